// The backup-battery poll: once a second the UI thread walks the device rows
// and asks each connected terminal that has a clock battery for a reading at
// most every 30 s per connection, through the USB worker or the Wi-Fi worker;
// each reading becomes the row's voltage text and low-battery flag.
//
// The rules work on plain records (BatteryRow); the DevicesState forms copy the
// device rows in and the written fields out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zud::ui {

namespace globals {
class DevicesState;
}
using globals::DevicesState;

struct BatteryRow {
    std::string key;
    bool connected_usb = false;
    bool connected_wifi = false;
    int usb_link = 0;  // 1 first-generation (HID), 2 serial, 3 Wi-Fi
    std::uint32_t connection_number = 0;
    std::int32_t firmware_version = 0;
    std::int32_t model_number = 0;
    bool operation_pending = false;
    int operation_flags = 0;  // three flags, bits 0-2

    // Written by the poll and the readings.
    std::string battery_text;  // "2.995 V"; empty when none
    bool battery_low = false;

    bool operator==(const BatteryRow&) const = default;
};

// A reading byte b stands for 2000 + 5 b millivolts; below 161 (2.805 V) is low.
inline constexpr std::uint8_t kBatteryLowBelow = 161;
std::string battery_voltage_text(std::uint8_t reading);  // 199 -> "2.995 V"
bool battery_reading_low(std::uint8_t reading);

// Firmware 12 or later, a known model, connected over Wi-Fi or over a USB link
// other than the first-generation one.
bool battery_poll_eligible(const BatteryRow& row);

// How a request reaches a terminal; each answers whether it was sent.
struct BatteryRequestSenders {
    std::function<bool(const std::string& key, std::uint32_t connection)> usb;
    // The terminal's network address, if the Wi-Fi worker knows one.
    std::function<std::optional<std::string>(const std::string& key)> wifi_address;
    std::function<bool(const std::string& address, const std::string& key,
                       std::uint32_t connection)>
        wifi;
};

inline constexpr std::chrono::seconds kBatteryRequestInterval{30};

class BatteryPoll {
public:
    using Clock = std::chrono::steady_clock;

    // The last request sent for a terminal.
    struct Request {
        std::uint32_t connection_number = 0;
        std::int32_t firmware_version = 0;
        Clock::time_point sent;
    };

    explicit BatteryPoll(BatteryRequestSenders senders) : senders_(std::move(senders)) {}

    // One tick: rows no longer eligible lose their voltage text; the others are
    // asked for a reading when due. Returns whether some row changed.
    bool tick(std::vector<BatteryRow>& rows, Clock::time_point now);

    const std::map<std::string, Request>& requests() const { return requests_; }

private:
    BatteryRequestSenders senders_;
    std::map<std::string, Request> requests_;
};

// A reading for the row of this key and connection (still eligible, neither the
// second nor the third operation flag set): its voltage text and low flag, or
// both cleared when the battery was not read. Returns the index of the row
// written, or -1 when the reading matched no row and was dropped.
int apply_battery_reading(std::vector<BatteryRow>& rows, const std::string& key,
                          std::uint32_t connection, bool present, std::uint8_t reading);

// The device rows as records, and the battery fields written back (rows whose
// key moved meanwhile are left alone; equal rows are not rewritten).
std::vector<BatteryRow> battery_rows(const DevicesState& devices);
void write_battery_rows(DevicesState& devices, const std::vector<BatteryRow>& rows);

// The same on the UI thread's device list.
void battery_poll_tick(DevicesState& devices, BatteryPoll& poll,
                       BatteryPoll::Clock::time_point now);
void apply_battery_reading(DevicesState& devices, const std::string& key, std::uint32_t connection,
                           bool present, std::uint8_t reading);
// battery_warning: some eligible row shows a low battery.
void update_battery_warning(DevicesState& devices);

}  // namespace zud::ui
