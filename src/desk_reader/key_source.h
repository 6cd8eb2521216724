// What the desk reader's listener hears from the system: readers arriving and
// leaving, and key events of a reader's keyboard node. The Linux source reads a
// udev monitor and the reader's evdev node; tests feed events by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace zud::desk_reader {

// Vendor and product of the desk reader K834.
inline constexpr std::uint16_t kReaderVendor = 0xFFFF;
inline constexpr std::uint16_t kReaderProduct = 0x0035;

struct Arrival {
    std::int64_t connection_id = 0;  // the keyboard node's device number (st_rdev)
    bool is_reader = false;          // its USB parent is FFFF:0035
    std::string name;                // the node's path, for the log
};
struct Removal {
    std::int64_t connection_id = 0;
};
struct Key {
    std::int64_t connection_id = 0;
    std::uint16_t code = 0;  // KEY_* of linux/input-event-codes.h
    std::int32_t value = 0;  // 0 release, 1 press, 2 auto-repeat
    std::chrono::steady_clock::time_point at{};
};
using KeyEvent = std::variant<Arrival, Removal, Key>;

class KeySource {
public:
    virtual ~KeySource() = default;
    // The readers present now (reported as arrivals at start).
    virtual std::vector<Arrival> present() = 0;
    // Blocks until the next event; nothing when the source has ended.
    virtual std::optional<KeyEvent> next() = 0;
    // Light mode: reader nodes are not read; full mode: their key events are.
    virtual void set_full_mode(bool full) = 0;
};

}  // namespace zud::desk_reader
