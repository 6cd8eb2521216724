// Decoding of the older employee text files and the cleaning of their names.
#pragma once

#include <string>
#include <string_view>

namespace zud::db::transfer {

struct DecodedText {
    std::string utf8;
    // Some input could not be decoded; it became U+FFFD.
    bool malformed = false;
};

// Windows-1250 as the WHATWG Encoding Standard defines it, unless a byte-order
// mark of UTF-8, UTF-16LE or UTF-16BE selects that encoding (the mark is removed), or
// the bytes are well-formed UTF-8 holding at least one multi-byte sequence (a list saved
// as UTF-8 without the mark), which are taken as UTF-8.
DecodedText decode_legacy_text(std::string_view bytes);

// Keeps letters, digits, spaces and "-" (the last name also keeps ".").
std::string clean_first_name(std::string_view name);
std::string clean_last_name(std::string_view name);

}  // namespace zud::db::transfer
