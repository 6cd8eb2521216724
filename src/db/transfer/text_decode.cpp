/*
 * Turns the bytes of a text file whose encoding is not known beforehand into UTF-8, and strips
 * names down to the characters they may hold. A byte-order mark decides the encoding first.
 * Without one, bytes that include a value above 0x7F and read as Latin-script UTF-8 pass
 * unchanged, and the rest goes through the Windows-1250 table. Input that fails under a marked
 * encoding becomes U+FFFD and sets the malformed flag, which the table path leaves false. Name
 * cleaning expects the decoded UTF-8, not the file's own bytes.
 */
#include "db/transfer/text_decode.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/utf8.h"

namespace zud::db::transfer {

namespace {

// Code points of the bytes 0x80-0xFF.
constexpr std::array<char16_t, 128> kWindows1250 = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

using utf8::kReplacement;

// Every byte that is not part of a well-formed sequence becomes one U+FFFD.
DecodedText decode_utf8(std::string_view s) {
    DecodedText out;
    out.utf8.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const utf8::CodePoint cp = utf8::decode(s, i);
        if (!cp.valid) {
            utf8::append(out.utf8, kReplacement);
            out.malformed = true;
            // One byte, not cp.length, so that decoding resumes at the very next byte: 41 FF 42
            // gives "A", U+FFFD, "B".
            ++i;
        } else {
            out.utf8.append(s.substr(i, cp.length));
            i += cp.length;
        }
    }
    return out;
}

// Joins bytes into 16-bit units and surrogate pairs into one code point. The caller removes the
// byte-order mark first; left in, it would be decoded as a character of the text.
DecodedText decode_utf16(std::string_view s, bool big_endian) {
    DecodedText out;
    auto unit = [&](std::size_t i) -> char16_t {
        auto lo = static_cast<unsigned char>(s[big_endian ? i + 1 : i]);
        auto hi = static_cast<unsigned char>(s[big_endian ? i : i + 1]);
        return static_cast<char16_t>((hi << 8) | lo);
    };
    std::size_t i = 0;
    while (i + 1 < s.size()) {
        char16_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < s.size()) {
                char16_t low = unit(i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    i += 2;
                    // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                    // U+1F600.
                    utf8::append(out.utf8, 0x10000 + ((char32_t(u) - 0xD800) << 10) +
                                               (char32_t(low) - 0xDC00));
                    continue;
                }
            }
            // A high surrogate without its partner. The unit after it has not been consumed, so
            // the next round decodes it by itself: D83D 0041 gives U+FFFD and "A".
            utf8::append(out.utf8, kReplacement);
            out.malformed = true;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            utf8::append(out.utf8, kReplacement);
            out.malformed = true;
        } else {
            utf8::append(out.utf8, u);
        }
    }
    if (i < s.size()) {  // an odd byte at the end
        utf8::append(out.utf8, kReplacement);
        out.malformed = true;
    }
    return out;
}

// Copies whole code points that `keep` accepts; ill-formed bytes are dropped one at a time,
// without a replacement. The result may be empty, so a caller that needs a name has to check it.
template <typename Keep>
std::string keep_only(std::string_view name, Keep keep) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const utf8::CodePoint cp = utf8::decode(name, i);
        if (!cp.valid) {
            ++i;
            continue;
        }
        if (keep(cp.value)) {
            out.append(name.substr(i, cp.length));
        }
        i += cp.length;
    }
    return out;
}

bool letter_or_digit(char32_t cp) {
    return QChar::isLetterOrNumber(cp);
}

bool has_multi_byte(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

// Stops at the first byte that rules UTF-8 out. D3 A3 is well-formed but decodes to U+04E3, a
// Cyrillic letter, so the answer is false. Only letters are asked for their script; digits and
// punctuation pass. Empty or pure ASCII text gives true.
bool read_as_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const utf8::CodePoint cp = utf8::decode(bytes, i);
        if (!cp.valid ||
            (QChar::isLetter(cp.value) && QChar::script(cp.value) != QChar::Script_Latin)) {
            return false;
        }
        i += cp.length;
    }
    return true;
}

std::string windows1250_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        // The table starts at 0x80, so 0xB3 takes entry 0x33 (51), which is U+0142.
        utf8::append(out, b < 0x80 ? char32_t(b) : char32_t(kWindows1250[b - 0x80]));
    }
    return out;
}

DecodedText decode_legacy_text(std::string_view bytes) {
    if (utf8::starts_with_bom(bytes)) {
        return decode_utf8(bytes.substr(3));
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return decode_utf16(bytes.substr(2), false);
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return decode_utf16(bytes.substr(2), true);
    }
    // A list saved as UTF-8 without the mark (read_as_utf8); a list in capitals saved
    // in Windows-1250 may be well-formed UTF-8 too, of Cyrillic letters.
    if (has_multi_byte(bytes) && read_as_utf8(bytes)) {
        return {std::string(bytes), false};
    }
    // Pure ASCII comes here too and is unchanged, since bytes below 0x80 map to themselves.
    return {windows1250_to_utf8(bytes), false};
}

// A U+FFFD left by decoding is neither a letter nor a digit, so it disappears from the name here.
std::string clean_first_name(std::string_view name) {
    return keep_only(name, [](char32_t c) { return c == ' ' || c == '-' || letter_or_digit(c); });
}

std::string clean_last_name(std::string_view name) {
    return keep_only(
        name, [](char32_t c) { return c == ' ' || c == '-' || c == '.' || letter_or_digit(c); });
}

}  // namespace zud::db::transfer
