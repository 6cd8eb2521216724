#include "lang/utf8_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <locale>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/ascii_case.h"

namespace zud::lang {

namespace {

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
    for (size_t pos = 0; pos < text.size();) {
        const utf8::CodePoint cp = utf8::decode(text, pos);
        utf8::append(out, cp.valid ? map(cp.value) : utf8::kReplacement);
        pos += cp.length;
    }
    return out;
}

}  // namespace

std::string to_upper(std::string_view text) {
    const auto* facet = unicode_ctype();
    return map_case(text, [facet](char32_t cp) -> char32_t {
        if (facet != nullptr) {
            return static_cast<char32_t>(facet->toupper(static_cast<wchar_t>(cp)));
        }
        return cp < 0x80 ? static_cast<char32_t>(ascii_upper(static_cast<char>(cp))) : cp;
    });
}

std::string to_lower(std::string_view text) {
    const auto* facet = unicode_ctype();
    return map_case(text, [facet](char32_t cp) -> char32_t {
        if (facet != nullptr) {
            return static_cast<char32_t>(facet->tolower(static_cast<wchar_t>(cp)));
        }
        return cp < 0x80 ? static_cast<char32_t>(ascii_lower(static_cast<char>(cp))) : cp;
    });
}

TextFile read_text_file(const std::filesystem::path& path) {
    TextFile result;
    // Non-blocking, so that a FIFO in place of the file cannot hang the caller; it is refused
    // below like any other file that is not a regular one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return result;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxTextFileBytes) {
        ::close(fd);
        result.status = TextFile::Status::TooLarge;
        return result;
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
            return result;
        }
        content.append(buffer, static_cast<size_t>(n));
        if (content.size() > kMaxTextFileBytes) {  // grew while it was read
            ::close(fd);
            result.status = TextFile::Status::TooLarge;
            return result;
        }
    }
    ::close(fd);
    if (!is_valid_utf8(content)) {
        return result;
    }
    result.status = TextFile::Status::Ok;
    result.text = std::move(content);
    return result;
}

}  // namespace zud::lang
