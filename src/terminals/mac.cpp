/*
 * Decides whether a text can identify a terminal, either as a MAC address or as a model name with
 * an optional suffix and number. The name form is resolved against kTerminalModels, so a model
 * added there is recognised here too. The two forms cannot overlap, as the model names begin with
 * "K", which is no hex digit.
 */
#include "terminals/mac.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

#include "terminals/terminal_models.h"

namespace zud::terminals {

bool is_usable_mac(std::string_view mac) {
    if (mac.size() != 17) {
        return false;
    }
    bool all_zero = true;
    bool all_f = true;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        // In the 17 characters, indexes 2, 5, 8, 11 and 14 hold the separators.
        if (i % 3 == 2) {
            if (mac[i] != ':') {
                return false;
            }
            continue;
        }
        // The cast matters because isxdigit is undefined for a negative char.
        if (std::isxdigit(static_cast<unsigned char>(mac[i])) == 0) {
            return false;
        }
        all_zero = all_zero && mac[i] == '0';
        all_f = all_f && (mac[i] == 'f' || mac[i] == 'F');
    }
    return !all_zero && !all_f;
}

std::optional<IdentityWithoutMac> identity_without_mac(std::string_view identity) {
    // Without a dash, find gives npos and substr then keeps the whole text as the head.
    const std::size_t dash = identity.find('-');
    const std::string_view head = identity.substr(0, dash);
    std::uint64_t number = 1;
    if (dash != std::string_view::npos) {
        const std::string_view digits = identity.substr(dash + 1);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                           [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
        number = 0;
        for (const char c : digits) {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Saturates instead of wrapping, so a huge number cannot come round to a small one;
            // once at kMost it stays there.
            number = number > (kMost - digit) / 10 ? kMost : number * 10 + digit;
        }
        // "-0" and "-1" are refused, while leading zeros are accepted: "K715W-02" reads as 2.
        if (number < 2) {
            return std::nullopt;
        }
    }
    for (const auto& model : kTerminalModels) {
        if (!head.starts_with(model.name)) {
            continue;
        }
        const std::string_view rest = head.substr(model.name.size());
        if (rest == "W" || rest == "WIFI") {
            return IdentityWithoutMac{&model, false, number};
        }
        // The bare name counts only for a model with a first-generation byte, so "K715" is
        // accepted and "K725" is not.
        if (rest.empty() && model.first_generation_byte != 0) {
            return IdentityWithoutMac{&model, true, number};
        }
    }
    return std::nullopt;
}

bool is_identity_without_mac(std::string_view identity) {
    return identity_without_mac(identity).has_value();
}

bool is_terminal_identity(std::string_view identity) {
    return is_usable_mac(identity) || is_identity_without_mac(identity);
}

}  // namespace zud::terminals
