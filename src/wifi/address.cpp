#include "wifi/address.h"

#include <arpa/inet.h>

#include "platform/ascii_case.h"
#include "platform/utf8.h"
#include "terminals/terminal_models.h"

namespace zud::wifi {
namespace {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// The text without Unicode white space at either end.
std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto cp = utf8::decode(text, begin);
        if (!cp.valid || !is_white_space(cp.value))
            break;
        begin += cp.length;
    }
    // The end moves only past characters that are not white space, so inner spaces survive: " a b
    // " gives begin 1, end 4 and "a b". Text of white space alone gives an empty view. Invalid
    // bytes count as text.
    std::size_t end = begin;
    std::size_t pos = begin;
    while (pos < text.size()) {
        auto cp = utf8::decode(text, pos);
        pos += cp.length;
        if (!cp.valid || !is_white_space(cp.value))
            end = pos;
    }
    return text.substr(begin, end - begin);
}

std::string_view without_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

bool is_http_url(std::string_view text) {
    return text.starts_with("http://") || text.starts_with("https://");
}

bool ends_with_local(std::string_view text) {
    constexpr std::string_view kLocal = ".local";
    if (text.size() < kLocal.size())
        return false;
    auto tail = text.substr(text.size() - kLocal.size());
    for (std::size_t i = 0; i < kLocal.size(); ++i) {
        if (ascii_lower(tail[i]) != kLocal[i])
            return false;
    }
    return true;
}

bool is_ip_address(const std::string& text) {
    // Sixteen bytes hold an IPv6 address, the larger of the two forms.
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

std::string without_colons(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ':')
            out += c;
    }
    return out;
}

}  // namespace

std::string normalize_device_address(std::string_view address) {
    // White space goes first, otherwise a slash before a trailing space would stay: "lamp/ "
    // becomes "lamp" and then "lamp.local".
    std::string text(without_trailing_slashes(trim(address)));
    if (is_http_url(text) || ends_with_local(text) || is_ip_address(text))
        return text;
    return text + ".local";
}

std::string device_base_url(std::string_view address) {
    // Only slashes are removed here; white space and a missing ".local" are left as they are.
    auto rest = without_trailing_slashes(address);
    if (is_http_url(rest))
        return std::string(rest);
    return "http://" + std::string(rest);
}

std::string format_terminal_identifier(std::string_view id) {
    std::string out;
    out.reserve(id.size() + id.size() / 2);
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Expects an identifier without colons: "a1b2c3" gives "A1:B2:C3".
        if (i > 0 && i % 2 == 0)
            out += ':';
        out += ascii_upper(id[i]);
    }
    return out;
}

bool same_terminal(std::string_view a, std::string_view b) {
    auto left = without_colons(a);
    auto right = without_colons(b);
    return same_ascii_case_insensitive(left, right);
}

std::int32_t model_code_from_hw(std::uint8_t hw_version) {
    // A byte that maps to no known model is treated as a K715.
    return terminals::model_code_from_byte(hw_version).value_or(terminals::kModelK715);
}

std::string terminal_label(const WifiAddressMap& map, const std::string& address) {
    std::string label = address;
    if (!map)
        return label;
    map->update([&](const auto& entries) {
        for (const auto& [id, stored] : entries) {
            // The address must match the stored text exactly; without a match, or without a map,
            // the label stays the address.
            if (stored == address) {
                label = id;
                return;
            }
        }
    });
    return label;
}

}  // namespace zud::wifi
