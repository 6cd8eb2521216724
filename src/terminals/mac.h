// The MAC address a terminal reports as its identity.
#pragma once

#include <string_view>

namespace zud::terminals {

// Six groups of two hex digits separated by ':'; all 00 or all FF count as no MAC.
bool is_usable_mac(std::string_view mac);

}  // namespace zud::terminals
