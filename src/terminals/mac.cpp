#include "terminals/mac.h"

#include <cctype>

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

}  // namespace zud::terminals
