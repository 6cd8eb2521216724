#include "terminals/mac.h"

#include <algorithm>
#include <cctype>

#include "terminals/terminal_models.h"

namespace zud::terminals {

bool is_usable_mac(std::string_view mac) {
    if (mac.size() != 17) {
        return false;
    }
    bool all_zero = true;
    bool all_f = true;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i % 3 == 2) {
            if (mac[i] != ':') {
                return false;
            }
            continue;
        }
        if (std::isxdigit(static_cast<unsigned char>(mac[i])) == 0) {
            return false;
        }
        all_zero = all_zero && mac[i] == '0';
        all_f = all_f && (mac[i] == 'f' || mac[i] == 'F');
    }
    return !all_zero && !all_f;
}

bool is_identity_without_mac(std::string_view identity) {
    const std::size_t dash = identity.find('-');
    const std::string_view head = identity.substr(0, dash);
    if (dash != std::string_view::npos) {
        const std::string_view number = identity.substr(dash + 1);
        if (number.empty() || !std::all_of(number.begin(), number.end(),
                                           [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
    }
    return std::any_of(kTerminalModels.begin(), kTerminalModels.end(), [&](const auto& model) {
        const bool serial = head.size() == model.name.size() + 1 &&
                            head.substr(0, model.name.size()) == model.name && head.back() == 'W';
        const bool first_generation = model.first_generation_byte != 0 && head == model.name;
        return serial || first_generation;
    });
}

bool is_terminal_identity(std::string_view identity) {
    return is_usable_mac(identity) || is_identity_without_mac(identity);
}

}  // namespace zud::terminals
