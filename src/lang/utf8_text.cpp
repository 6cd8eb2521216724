#include "lang/utf8_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <locale>
#include <optional>
#include <stdexcept>

namespace zud::lang {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `pos`. On success returns true, sets `cp` and advances `pos`;
// on an ill-formed sequence returns false and advances `pos` past its maximal ill-formed
// part (at least one byte).
bool decode(std::string_view s, size_t& pos, char32_t& cp) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        cp = b0;
        ++pos;
        return true;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (b0 == 0xED) {
            high = 0x9F;  // no surrogates
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) {
            low = 0x90;
        } else if (b0 == 0xF4) {
            high = 0x8F;  // nothing past U+10FFFF
        }
    } else {
        ++pos;
        return false;
    }
    size_t i = pos + 1;
    for (size_t n = 1; n < length; ++n, ++i) {
        if (i >= s.size()) {
            pos = i;
            return false;
        }
        const unsigned char b = byte(i);
        const unsigned char lo = n == 1 ? low : 0x80;
        const unsigned char hi = n == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            pos = i;
            return false;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return true;
}

void encode(char32_t cp, std::string& out) {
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

// Case tables of the C.UTF-8 locale (independent of the process's own locale);
// plain ASCII mapping where that locale is missing.
std::optional<std::locale> unicode_locale() {
    for (const char* name : {"C.UTF-8", "C.utf8"}) {
        try {
            return std::locale(name);
        } catch (const std::runtime_error&) {
        }
    }
    return std::nullopt;
}

const std::ctype<wchar_t>* unicode_ctype() {
    static const std::optional<std::locale> locale = unicode_locale();
    return locale ? &std::use_facet<std::ctype<wchar_t>>(*locale) : nullptr;
}

template <typename Map>
std::string map_case(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        encode(decode(text, pos, cp) ? map(cp) : kReplacement, out);
    }
    return out;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    size_t pos = 0;
    char32_t cp = 0;
    while (pos < bytes.size()) {
        if (!decode(bytes, pos, cp)) {
            return false;
        }
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    return map_case(bytes, [](char32_t cp) { return cp; });
}

bool starts_with_bom(std::string_view bytes) {
    return bytes.starts_with("\xEF\xBB\xBF");
}

std::string to_upper(std::string_view text) {
    const auto* facet = unicode_ctype();
    return map_case(text, [facet](char32_t cp) -> char32_t {
        if (facet != nullptr) {
            return static_cast<char32_t>(facet->toupper(static_cast<wchar_t>(cp)));
        }
        return cp >= 'a' && cp <= 'z' ? cp - 'a' + 'A' : cp;
    });
}

std::string to_lower(std::string_view text) {
    const auto* facet = unicode_ctype();
    return map_case(text, [facet](char32_t cp) -> char32_t {
        if (facet != nullptr) {
            return static_cast<char32_t>(facet->tolower(static_cast<wchar_t>(cp)));
        }
        return cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp;
    });
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO in place of the file cannot hang the caller; it is refused
    // below like any other file that is not a regular one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return std::nullopt;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!is_valid_utf8(content)) {
        return std::nullopt;
    }
    return content;
}

}  // namespace zud::lang
