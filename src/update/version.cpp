/*
 * Cuts both version texts into lists of numbers and compares them from the left; a dropped part
 * moves the later ones forward, so "1.x.3" compares as 1, 3.
 */
#include "update/version.h"

#include <optional>

namespace zud::update {
namespace {

std::optional<std::uint32_t> read_part(std::string_view part) {
    if (part.starts_with('+')) {
        part.remove_prefix(1);
    }
    if (part.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so `value` starts a round at 0xFFFFFFFF at most and the 64-bit
        // product cannot overflow, however long the part is.
        if (value > 0xFFFFFFFFull) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::vector<std::uint32_t> version_parts_collect(std::string_view version) {
    std::vector<std::uint32_t> parts;
    while (true) {
        const std::size_t dot = version.find('.');
        if (auto n = read_part(version.substr(0, dot))) {
            parts.push_back(*n);
        }
        if (dot == std::string_view::npos) {
            return parts;
        }
        version.remove_prefix(dot + 1);
    }
}

bool is_newer_version(std::string_view candidate, std::string_view own) {
    const auto a = version_parts_collect(candidate);
    const auto b = version_parts_collect(own);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) {
            return a[i] > b[i];
        }
    }
    // The shared parts are equal here: 1.2.0 beats 1.2.
    return a.size() > b.size();
}

}  // namespace zud::update
