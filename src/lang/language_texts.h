// Applies the content of a language file to the UiTexts properties, key by
// key, by the class of each key (see ui_text_table.h).
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "lang/text_sink.h"

namespace zud::lang {

// Visits every property that has a language key and sets it from the member
// of the same name (exact, case-sensitive). A content that is not an object
// counts as one without any member. Properties without a key are never touched.
void apply_language_texts(const nlohmann::json& content, TextSink& sink);

// The string items of the array member `key`, in order (other items dropped);
// empty when the member is missing or not an array.
std::vector<std::string> language_text_list(const nlohmann::json& content, std::string_view key);

// The built-in Polish texts as a language file's content: every key with its
// default, language_name included. The same content as the shipped pl.json.
nlohmann::json builtin_polish_content();

}  // namespace zud::lang
