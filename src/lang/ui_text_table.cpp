#include "lang/ui_text_table.h"

#include <unordered_map>

namespace zud::lang {

const UiTextProperty* find_ui_text_property(std::string_view name) {
    // Built once; the table is constant for the life of the program.
    static const auto index = [] {
        std::unordered_map<std::string_view, const UiTextProperty*> map;
        for (const auto& property : ui_text_properties()) {
            map.emplace(property.name, &property);
        }
        return map;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

}  // namespace zud::lang
