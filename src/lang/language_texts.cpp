#include "lang/language_texts.h"

#include "lang/ui_text_table.h"

namespace zud::lang {

namespace {

const nlohmann::json* member(const nlohmann::json& content, std::string_view key) {
    if (!content.is_object()) {
        return nullptr;
    }
    auto it = content.find(std::string(key));
    return it == content.end() ? nullptr : &*it;
}

}  // namespace

std::vector<std::string> language_text_list(const nlohmann::json& content, std::string_view key) {
    std::vector<std::string> items;
    const nlohmann::json* value = member(content, key);
    if (value == nullptr || !value->is_array()) {
        return items;
    }
    for (const auto& item : *value) {
        if (item.is_string()) {
            items.push_back(item.get<std::string>());
        }
    }
    return items;
}

void apply_language_texts(const nlohmann::json& content, TextSink& sink) {
    static const std::string kEmpty;
    for (const auto& property : ui_text_properties()) {
        const nlohmann::json* value = member(content, property.name);
        const std::string* text = value != nullptr && value->is_string()
                                      ? &value->get_ref<const std::string&>()
                                      : nullptr;
        switch (property.key_class) {
            case KeyClass::Always:
                sink.set_text(property.name, text != nullptr ? *text : kEmpty);
                break;
            case KeyClass::StringOnly:
                if (text != nullptr) {
                    sink.set_text(property.name, *text);
                }
                break;
            case KeyClass::NonEmptyOnly:
                if (text != nullptr && !text->empty()) {
                    sink.set_text(property.name, *text);
                }
                break;
            case KeyClass::List:
                sink.set_list(property.name, language_text_list(content, property.name));
                break;
            case KeyClass::NoKey:
                break;
        }
    }
}

nlohmann::json builtin_polish_content() {
    nlohmann::json content = nlohmann::json::object();
    for (const auto& property : ui_text_properties()) {
        if (!property.has_key()) {
            continue;
        }
        if (property.is_list()) {
            auto& items = content[std::string(property.name)] = nlohmann::json::array();
            for (auto item : property.items) {
                items.push_back(std::string(item));
            }
        } else {
            content[std::string(property.name)] = std::string(property.text);
        }
    }
    return content;
}

}  // namespace zud::lang
