// The table of the UiTexts properties: name, how a language file sets it, and
// its built-in Polish default. The data is generated at build time from
// src/ui/globals/UiTexts.json by tools/gen_ui_texts.py.
#pragma once

#include <span>
#include <string_view>

namespace zud::lang {

// How a language file's value for a key reaches the property.
enum class KeyClass {
    Always,        // a string becomes the text; anything else empties it
    StringOnly,    // only a string (the empty one too) is taken; else unchanged
    NonEmptyOnly,  // only a non-empty string is taken; else unchanged
    List,          // an array gives its string items; anything else empties the list
    NoKey,         // no language key: the property keeps its default in every language
};

struct UiTextProperty {
    std::string_view name;
    KeyClass key_class;
    std::string_view text;                    // default of a text property
    std::span<const std::string_view> items;  // default of a list property

    bool is_list() const { return key_class == KeyClass::List; }
    bool has_key() const { return key_class != KeyClass::NoKey; }
};

// Every property of UiTexts, in the table's order.
std::span<const UiTextProperty> ui_text_properties();

// The property of that name, or nullptr.
const UiTextProperty* find_ui_text_property(std::string_view name);

}  // namespace zud::lang
