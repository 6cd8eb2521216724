// UTF-8 decoding and encoding of single code points, validation and lossy repair.
// Well-formed means: no overlong forms, no surrogates and nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zud::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct CodePoint {
    // The code point; U+FFFD when the bytes are ill-formed.
    char32_t value = kReplacement;
    // Bytes read: the whole sequence, or its maximal ill-formed part (at least one byte).
    std::size_t length = 0;
    bool valid = false;
};

// The code point that starts at `pos` (which must lie inside `bytes`).
CodePoint decode(std::string_view bytes, std::size_t pos);

// Appends the UTF-8 form of `cp`; surrogates and values past U+10FFFF become U+FFFD.
void append(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed part).
std::string to_valid_utf8(std::string_view bytes);

// The first `count` characters of `bytes` (each as decode reads it: an ill-formed sequence
// counts as one), all of it when it has no more.
std::string_view first_characters(std::string_view bytes, std::size_t count);

// True when the text starts with the UTF-8 byte-order mark.
bool starts_with_bom(std::string_view bytes);

}  // namespace zud::utf8
