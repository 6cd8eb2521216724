/*
 * Answers questions about terminal models by scanning kTerminalModels, keyed by stored code, model
 * byte, name or scheme. The byte questions about current terminals go through model_of_byte, so
 * they agree on which bytes exist. First-generation bytes are looked up separately, and the scheme
 * codes depend on the order of the table's rows.
 */
#include "terminals/terminal_models.h"

namespace zud::terminals {

const TerminalModel* find_terminal_model(std::int32_t code) {
    for (const auto& model : kTerminalModels) {
        if (model.code == code) {
            return &model;
        }
    }
    return nullptr;
}

// Byte 6 gives K716 over Wi-Fi; the first-generation bytes 1 and 2 give nothing here. The result
// points into the static table and needs no freeing.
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

std::optional<std::int32_t> model_code_from_byte(int byte) {
    auto found = model_of_byte(byte);
    if (!found) {
        return std::nullopt;
    }
    return found->model->code;
}

bool is_current_model_byte(int byte) {
    return model_of_byte(byte).has_value();
}

bool has_display(int byte) {
    auto found = model_of_byte(byte);
    return found && found->model->has_display;
}

bool offers_event_selection(int byte) {
    auto found = model_of_byte(byte);
    return found && found->model->scheme == EventScheme::Typed;
}

std::optional<std::string> simple_model_name(int byte) {
    auto found = model_of_byte(byte);
    if (!found || found->model->scheme != EventScheme::Typed) {
        return std::nullopt;
    }
    // Only bytes 4 and 6, both of K716, get this far, and the names returned are nevertheless
    // those of K715.
    return found->link == ConnectionKind::Wifi ? std::string("K715WIFI") : std::string("K715W");
}

std::optional<std::string> first_generation_name(int byte) {
    for (const auto& model : kTerminalModels) {
        // The check for 0 keeps byte 0 from matching K725, whose 0 means that it has no such
        // variant.
        if (model.first_generation_byte != 0 && model.first_generation_byte == byte) {
            return std::string(model.name);
        }
    }
    return std::nullopt;
}

std::int32_t first_generation_code(std::string_view name) {
    for (const auto& model : kTerminalModels) {
        if (model.first_generation_byte != 0 && model.name == name) {
            return model.code;
        }
    }
    return 0;
}

// The first row of a scheme wins: K715 stands before K725, so Simple gives 715. Reordering the
// rows would change the codes.
std::int32_t scheme_code(EventScheme scheme) {
    for (const auto& model : kTerminalModels) {
        if (model.scheme == scheme) {
            return model.code;
        }
    }
    return 0;
}

// Inverts scheme_code by trying each scheme, so 725 gives nothing although K725 is a simple
// terminal.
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
    // The enum has a fixed underlying type, so casting an unlisted link is well defined and lands
    // in the default branch.
    switch (static_cast<ConnectionKind>(link)) {
        case ConnectionKind::UsbHid:
            return name;
        case ConnectionKind::UsbCdc:
            return name + "W";
        case ConnectionKind::Wifi:
            return name + "WiFi";
        default:
            // Code 725 with link 0 gives "K725W"; code 0 with link 0 gives "Rejestrator", but with
            // link 2 "K715W".
            return model ? name + "W" : "Rejestrator";
    }
}

}  // namespace zud::terminals
