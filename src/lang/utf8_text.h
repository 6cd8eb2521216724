// UTF-8 text helpers shared by the language files and the company data:
// validation, lossy conversion of file names, Unicode case mapping and
// reading a whole file as UTF-8 text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace zud::lang {

// Validation, lossy repair and the byte-order mark test come from the platform layer.
using utf8::is_valid_utf8;
using utf8::starts_with_bom;
using utf8::to_valid_utf8;

// Unicode simple case mapping of a UTF-8 text (de -> DE, ę -> Ę); ill-formed bytes become U+FFFD.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// Language files and company-info.json hold a few hundred short texts; a larger
// file is refused without being read.
inline constexpr std::uintmax_t kMaxTextFileBytes = 1024 * 1024;

struct TextFile {
    enum class Status { Ok, Unreadable, TooLarge };
    Status status = Status::Unreadable;
    std::string text;  // the whole content when Ok
};

// The whole content of a regular file (links followed) of at most kMaxTextFileBytes
// if it is valid UTF-8. Unreadable when it cannot be opened or read, is not a regular
// file, or is not UTF-8; TooLarge when it holds more than kMaxTextFileBytes.
TextFile read_text_file(const std::filesystem::path& path);

// How the language and company modules read their files; tests pass one that counts.
using TextFileReader = std::function<TextFile(const std::filesystem::path&)>;

}  // namespace zud::lang
