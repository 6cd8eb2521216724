// The firmware levels the USB link checks before it uses a register block.
#pragma once

namespace zud::usb {

inline constexpr int kFirmwareDisplay = 12;  // display registers, clock status block
inline constexpr int kFirmwarePolicy = 13;   // time policy, SD-card CSV

}  // namespace zud::usb
