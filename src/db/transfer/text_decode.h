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
// the bytes hold at least one multi-byte sequence and read_as_utf8 takes them (a list
// saved as UTF-8 without the mark).
DecodedText decode_legacy_text(std::string_view bytes);

// Whether text without a byte-order mark is UTF-8 rather than Windows-1250: it is
// well-formed UTF-8 and every letter it decodes to is of the Latin script. Polish
// letters saved in Windows-1250 are single bytes 0x80-0xFF; most of them never make
// well-formed UTF-8, but capitals can: "ÓŁ" is D3 A3, "ÓŻ" D3 AF, "ŃŚ" D1 8C, the
// UTF-8 of Cyrillic letters, which no list of this program's employees in UTF-8 holds
// beside its Latin ones.
bool read_as_utf8(std::string_view bytes);

// The bytes decoded as Windows-1250 (every byte has a character there).
std::string windows1250_to_utf8(std::string_view bytes);

// Keeps letters, digits, spaces and "-" (the last name also keeps ".").
std::string clean_first_name(std::string_view name);
std::string clean_last_name(std::string_view name);

}  // namespace zud::db::transfer
