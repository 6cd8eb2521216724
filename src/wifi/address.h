// How a Wi-Fi terminal is addressed: the address text the device list or
// discovery holds, the base URL of its requests, and its identifier as the
// device rows carry it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "wifi/address_map.h"

namespace zud::wifi {

// Trims white space and trailing "/"; keeps a full http(s) URL, a ".local" name
// and an IP address; anything else gets ".local" appended (a bare MAC becomes
// its multicast-DNS name).
std::string normalize_device_address(std::string_view address);

// "http://" + the address without trailing "/", unless it already is an http(s) URL.
std::string device_base_url(std::string_view address);

// The terminal's `id` grouped two characters at a time and joined with ":",
// in upper case (the case of USB identities and of the devices table):
// a1b2c3d4e5f6 gives A1:B2:C3:D4:E5:F6.
std::string format_terminal_identifier(std::string_view id);

// Whether two terminal identifiers name the same terminal: every ":" removed,
// the same length, ASCII letters compared without regard to case.
bool same_terminal(std::string_view a, std::string_view b);

// The model code of a `hw_version`: 3, 5 -> 715; 4, 6 -> 716; 7, 8 -> 725; else 715.
std::int32_t model_code_from_hw(std::uint8_t hw_version);

// The identifier under which the map holds exactly this address, or the address.
std::string terminal_label(const WifiAddressMap& map, const std::string& address);

}  // namespace zud::wifi
