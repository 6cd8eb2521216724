/*
 * Answers questions about terminals by scanning kTerminalModels in order, so the first matching
 * entry wins. Returned model pointers refer into that table and are not the caller's to free.
 */
#include "db/terminal_models.h"

namespace zud::db {

const TerminalModel* find_terminal_model(std::int32_t code) {
    for (const auto& model : kTerminalModels) {
        if (model.code == code) {
            return &model;
        }
    }
    return nullptr;
}

// In each entry the USB byte is tested before the Wi-Fi byte, so the match also tells the link.
std::optional<ModelByte> model_of_byte(int byte) {
    for (const auto& model : kTerminalModels) {
        if (byte == model.usb_model_byte) {
            return ModelByte{&model, ConnectionKind::UsbCdc};
        }
        if (byte == model.wifi_model_byte) {
            return ModelByte{&model, ConnectionKind::Wifi};
        }
    }
    return std::nullopt;
}

std::int32_t scheme_code(EventScheme scheme) {
    for (const auto& model : kTerminalModels) {
        if (model.scheme == scheme) {
            return model.code;
        }
    }
    return 0;
}

// Inverts scheme_code by trying each listed scheme. A code that is not its scheme's first in the
// table gives nothing, and a scheme missing from this list is not found.
std::optional<EventScheme> scheme_of_code(std::int32_t code) {
    for (EventScheme scheme : {EventScheme::Simple, EventScheme::Typed}) {
        if (scheme_code(scheme) == code) {
            return scheme;
        }
    }
    return std::nullopt;
}

std::string model_display_name(std::int32_t code, std::int32_t link) {
    const TerminalModel* model = find_terminal_model(code);
    std::string name(model ? model->name : kTerminalModels.front().name);
    switch (static_cast<ConnectionKind>(link)) {
        case ConnectionKind::UsbHid:
            return name;
        case ConnectionKind::UsbCdc:
            return name + "W";
        case ConnectionKind::Wifi:
            return name + "WiFi";
        default:
            // An unknown code gets the first model's name on the known links; only here, with an
            // unknown link too, does it become the general word.
            return model ? name + "W" : "Rejestrator";
    }
}

}  // namespace zud::db
