// The MAC address a terminal reports as its identity.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zud::terminals {

// Six groups of two hex digits separated by ':'; all 00 or all FF count as no MAC.
bool is_usable_mac(std::string_view mac);

struct TerminalModel;

// What an identity without a MAC names: the model, and whether it is a first-generation
// terminal's (its model name alone) rather than that of a terminal known by its model name
// before its MAC is known (the name with "W", or with "WIFI").
struct IdentityWithoutMac {
    const TerminalModel* model = nullptr;
    bool first_generation = false;
    // The number after the name: 1 where none follows, the largest value where it is larger.
    std::uint64_t number = 1;
};

// An identity a terminal that reports no MAC goes by: a serial terminal's model name with
// "W" ("K715W"), optionally followed by "IFI" ("K716WIFI"), or a first-generation
// terminal's model name ("K715"), any of them optionally followed by "-" and the number the
// discovery gives the second and further terminals of one name, from 2 ("K715W-2";
// "K715W-1" is none). Exact letters. Nothing for any other text.
std::optional<IdentityWithoutMac> identity_without_mac(std::string_view identity);
bool is_identity_without_mac(std::string_view identity);

// What a devices row may hold as its key: a usable MAC or an identity without a MAC.
bool is_terminal_identity(std::string_view identity);

}  // namespace zud::terminals
