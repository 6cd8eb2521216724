// Which terminal sits on a link and what it holds: the information block
// (clearing a pending tag), the identity text, the alias, model and firmware.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "platform/hid_backend.h"
#include "platform/result.h"
#include "usb/link.h"

namespace zud::usb {

inline constexpr std::uint16_t kHidVendor = 0x1FC9;
inline constexpr std::uint16_t kHidProduct = 0x0004;

// Model, firmware, clock (6), three bytes not interpreted, last tag (5).
using InfoBlock = std::array<std::uint8_t, 16>;

Result<InfoBlock> read_registers(const UsbLink& link);
// Clears the pending tag: FILLBUFFER of zeros, then SAVEBUFFER to the last-tag
// register, the input left as it is.
Status reset_last_rfid(const UsbLink& link);

// The MAC text (current terminals) or the model name (first-generation ones).
std::optional<std::string> read_mac(const UsbLink& link);
// "AA:BB:CC:DD:EE:FF", upper-case.
std::string format_mac_text(std::span<const std::uint8_t, 6> bytes);

// An open first-generation terminal found by its identity, or nothing.
struct HidOpened {
    std::unique_ptr<HidDevice> device;
    std::string path;
};
std::optional<HidOpened> hid_open_by_mac(HidBackend& backend,
                                         const std::map<std::string, std::string>& path_identities,
                                         const std::string& identity, const LinkEnv& env);

std::optional<std::string> read_alias_usb(const UsbLink& link);

struct ModelAndFirmware {
    std::optional<int> model;  // 715, 716, 725
    std::uint8_t firmware = 0;
};
std::optional<ModelAndFirmware> get_model_and_firmware(const UsbLink& link);

// "1.0.n": n = byte + 1 for bytes 0-4, n = byte from 5 on.
std::uint32_t firmware_number(std::uint8_t byte);
std::string firmware_text(std::uint8_t byte);

// UTF-8 with ill-formed parts replaced by U+FFFD, trailing NULs removed.
std::string decode_stored_text(std::span<const std::uint8_t> bytes);

}  // namespace zud::usb
