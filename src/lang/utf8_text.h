// UTF-8 text helpers shared by the language files and the company data:
// validation, lossy conversion of file names, Unicode case mapping and
// reading a whole file as UTF-8 text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zud::lang {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed part).
std::string to_valid_utf8(std::string_view bytes);

// True when the text starts with the UTF-8 byte-order mark.
bool starts_with_bom(std::string_view bytes);

// Unicode simple case mapping of a UTF-8 text (de -> DE, ę -> Ę); ill-formed bytes become U+FFFD.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// The whole content of a regular file (links followed) if it is valid UTF-8;
// nothing when it cannot be opened or read, is not a regular file, or is not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace zud::lang
