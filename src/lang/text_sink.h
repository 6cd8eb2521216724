// Where loading a language writes the UiTexts properties. The UI side
// implements it over its UiTexts object; the language code knows no Qt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zud::lang {

class TextSink {
public:
    virtual ~TextSink() = default;
    // Sets the text property `key`.
    virtual void set_text(std::string_view key, const std::string& text) = 0;
    // Replaces the whole list property `key`.
    virtual void set_list(std::string_view key, const std::vector<std::string>& items) = 0;
};

}  // namespace zud::lang
