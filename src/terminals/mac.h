// The MAC address a terminal reports as its identity.
#pragma once

#include <string_view>

namespace zud::terminals {

// Six groups of two hex digits separated by ':'; all 00 or all FF count as no MAC.
bool is_usable_mac(std::string_view mac);

// An identity the USB discovery gives a terminal that reports no MAC: a serial
// terminal's model name with "W" ("K715W"), or a first-generation terminal's model
// name ("K715"), either optionally followed by "-" and a number ("K715W-2").
bool is_identity_without_mac(std::string_view identity);

// What a devices row may hold as its key: a usable MAC or an identity without a MAC.
bool is_terminal_identity(std::string_view identity);

}  // namespace zud::terminals
