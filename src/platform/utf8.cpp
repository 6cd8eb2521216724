/*
 * Decodes one UTF-8 sequence at a time and builds validation, repair and cutting on that one step.
 * Each of these loops advances by the length decode reports, which is at least one byte even for
 * ill-formed input, so they end on any input and agree on where a character stops.
 */
#include "platform/utf8.h"

namespace zud::utf8 {

CodePoint decode(std::string_view bytes, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        return {b0, 1, true};
    }
    std::size_t length = 0;
    char32_t cp = 0;
    // Allowed range of the second byte; it alone rules out overlong forms, surrogates
    // and values past U+10FFFF.
    unsigned char low = 0x80;
    // Only the second byte's range is narrowed: E0 80 would be an overlong form, ED A0 a
    // surrogate, and F4 90 a value past the limit.
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) {
            low = 0xA0;
        } else if (b0 == 0xED) {
            high = 0x9F;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) {
            low = 0x90;
        } else if (b0 == 0xF4) {
            high = 0x8F;
        }
    } else {
        // A stray continuation byte, C0, C1 or F5 and above cannot start a sequence, so just that
        // byte is consumed.
        return {kReplacement, 1, false};
    }
    for (std::size_t n = 1; n < length; ++n) {
        const std::size_t i = pos + n;
        if (i >= bytes.size()) {
            // The text ends inside the sequence; the `n` bytes that were good so far form one
            // ill-formed part.
            return {kReplacement, n, false};
        }
        const unsigned char b = byte(i);
        if (b < (n == 1 ? low : 0x80) || b > (n == 1 ? high : 0xBF)) {
            // The offending byte is not consumed, as it may start the next character: E2 82 41
            // gives one replacement of length 2, then "A".
            return {kReplacement, n, false};
        }
        // Each continuation byte adds six bits: C5 82 starts with 5, and 5 * 64 + 2 is 0x142.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, length, true};
}

void append(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        cp = kReplacement;
    }
    // The bounds are the first values that no longer fit in 7, 11 and 16 bits, so the shortest
    // form is chosen.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Stops at the first ill-formed part; empty input is valid.
bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const CodePoint cp = decode(bytes, pos);
        if (!cp.valid) {
            return false;
        }
        pos += cp.length;
    }
    return true;
}

std::string_view first_characters(std::string_view bytes, std::size_t count) {
    std::size_t end = 0;
    // The cut falls between sequences, so a well-formed character is never split. The result is a
    // view into the caller's bytes and lives no longer than they do.
    for (std::size_t n = 0; n < count && end < bytes.size(); ++n) {
        end += decode(bytes, end).length;
    }
    return bytes.substr(0, end);
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const CodePoint cp = decode(bytes, pos);
        if (cp.valid) {
            out.append(bytes.substr(pos, cp.length));
        } else {
            // The replacement takes three bytes, so the result can outgrow the reserved size: a
            // single FF becomes EF BF BD.
            append(out, kReplacement);
        }
        pos += cp.length;
    }
    return out;
}

bool starts_with_bom(std::string_view bytes) {
    return bytes.starts_with("\xEF\xBB\xBF");
}

}  // namespace zud::utf8
