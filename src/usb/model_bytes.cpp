#include "usb/model_bytes.h"

#include "db/terminal_models.h"

namespace zud::usb {

std::optional<int> model_code_from_byte(std::uint8_t b) {
    auto found = db::model_of_byte(b);
    if (!found) {
        return std::nullopt;
    }
    return found->model->code;
}

std::optional<std::string> hid_model_name(std::uint8_t b) {
    for (const auto& model : db::kTerminalModels) {
        if (model.first_generation_byte != 0 && model.first_generation_byte == b) {
            return std::string(model.name);
        }
    }
    return std::nullopt;
}

bool is_current_model_byte(std::uint8_t b) {
    return db::model_of_byte(b).has_value();
}

bool has_lcd(std::uint8_t b) {
    auto found = db::model_of_byte(b);
    return found && found->model->has_display;
}

bool has_event_selection(std::uint8_t b) {
    auto found = db::model_of_byte(b);
    return found && found->model->scheme == db::EventScheme::Typed;
}

std::optional<std::string> simple_model_name(std::uint8_t b) {
    auto found = db::model_of_byte(b);
    if (!found || found->model->scheme != db::EventScheme::Typed) {
        return std::nullopt;
    }
    return found->link == db::ConnectionKind::Wifi ? std::string("K715WIFI") : std::string("K715W");
}

}  // namespace zud::usb
