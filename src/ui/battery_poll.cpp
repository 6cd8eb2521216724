/*
 * Turns battery readings into row texts and decides when a terminal is asked for the next one. A
 * tick copies the device list into plain records, lets BatteryPoll send what is due, and writes
 * the records back if a text was cleared. Answers come later through apply_battery_reading,
 * matched by key and connection number. The requests_ map carries the time of the last successful
 * request from tick to tick. Both paths end by recomputing the battery warning.
 */
#include "ui/battery_poll.h"

#include <cstdio>

#include "terminals/terminal_models.h"
#include "ui/device_rows.h"
#include "ui/shared_globals.h"

namespace zud::ui {
namespace {

constexpr int kFirstGenerationLink = terminals::connection_code(terminals::ConnectionKind::UsbHid);

bool known_model(std::int32_t model) {
    return terminals::find_terminal_model(model) != nullptr;
}

bool over_usb(const BatteryRow& row) {
    return row.connected_usb && row.usb_link != kFirstGenerationLink;
}

}  // namespace

std::string battery_voltage_text(std::uint8_t reading) {
    // Whole millivolts keep the arithmetic exact; the padded remainder keeps its zeros, so reading
    // 10 gives 2050 and "2.050 V". The largest reading, 255, gives "3.275 V", well within the
    // buffer.
    const int millivolts = 2000 + 5 * reading;
    char text[16];
    std::snprintf(text, sizeof text, "%d.%03d V", millivolts / 1000, millivolts % 1000);
    return text;
}

bool battery_reading_low(std::uint8_t reading) {
    return reading < kBatteryLowBelow;
}

bool battery_poll_eligible(const BatteryRow& row) {
    return row.firmware_version >= 12 && known_model(row.model_number) &&
           (row.connected_wifi || over_usb(row));
}

bool BatteryPoll::tick(std::vector<BatteryRow>& rows, Clock::time_point now) {
    bool changed = false;
    for (BatteryRow& row : rows) {
        if (!battery_poll_eligible(row)) {
            if (!row.battery_text.empty()) {
                row.battery_text.clear();
                row.battery_low = false;
                changed = true;
            }
            // Forgetting the request means a terminal that becomes eligible again is asked on that
            // tick, without waiting out the old interval.
            requests_.erase(row.key);
            continue;
        }
        // A busy terminal is not asked, but its last voltage stays on show and its request record
        // is kept.
        if (row.operation_pending || (row.operation_flags & 0b111) != 0) {
            continue;
        }
        auto asked = requests_.find(row.key);
        // The interval holds only for the same connection and firmware; a reconnect or an update
        // makes the row due at once.
        if (asked != requests_.end() && asked->second.connection_number == row.connection_number &&
            asked->second.firmware_version == row.firmware_version &&
            now - asked->second.sent < kBatteryRequestInterval) {
            continue;
        }
        bool sent = false;
        // USB wins when both links are up, and a failed USB send does not fall back to Wi-Fi. A
        // first-generation USB link fails this test, so such a row goes out over Wi-Fi.
        if (over_usb(row)) {
            sent = senders_.usb && senders_.usb(row.key, row.connection_number);
        } else if (senders_.wifi_address && senders_.wifi) {
            if (auto address = senders_.wifi_address(row.key)) {
                sent = senders_.wifi(*address, row.key, row.connection_number);
            }
        }
        // Only a request that went out starts the interval; a failed one is tried again on the
        // next tick.
        if (sent) {
            requests_[row.key] = {row.connection_number, row.firmware_version, now};
        }
    }
    return changed;
}

int apply_battery_reading(std::vector<BatteryRow>& rows, const std::string& key,
                          std::uint32_t connection, bool present, std::uint8_t reading) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        BatteryRow& row = rows[i];
        // The connection number drops late answers from an earlier connection. The first operation
        // flag stops new requests in tick but does not block an answer here.
        if (row.key != key || row.connection_number != connection || !battery_poll_eligible(row) ||
            (row.operation_flags & 0b110) != 0) {
            continue;
        }
        row.battery_text = present ? battery_voltage_text(reading) : std::string();
        row.battery_low = present && battery_reading_low(reading);
        return static_cast<int>(i);
    }
    return -1;
}

std::vector<BatteryRow> battery_rows(const DevicesState& devices) {
    std::vector<BatteryRow> out;
    const auto& rows = devices.device_infos()->rows();
    out.reserve(rows.size());
    for (const DeviceInfos& row : rows) {
        auto r = devices::plain_row<BatteryRow>(row);
        r.battery_text = row.battery_text.toStdString();
        r.battery_low = row.battery_weak;
        out.push_back(std::move(r));
    }
    return out;
}

void write_battery_rows(DevicesState& devices, const std::vector<BatteryRow>& rows) {
    auto* list = devices.device_infos();
    const int count = std::min(static_cast<int>(rows.size()), list->rowCount());
    for (int i = 0; i < count; ++i) {
        const BatteryRow& r = rows[static_cast<std::size_t>(i)];
        DeviceInfos row = list->rows()[static_cast<std::size_t>(i)];
        // Rows are paired by position, so the key check keeps a voltage from landing on another
        // terminal.
        if (row.key.toStdString() != r.key) {
            continue;  // the list changed meanwhile
        }
        row.battery_text = QString::fromStdString(r.battery_text);
        row.battery_weak = r.battery_low;
        list->set_row(i, std::move(row));  // equal rows are left alone
    }
}

void battery_poll_tick(DevicesState& devices, BatteryPoll& poll,
                       BatteryPoll::Clock::time_point now) {
    auto rows = battery_rows(devices);
    if (poll.tick(rows, now)) {
        write_battery_rows(devices, rows);
    }
    update_battery_warning(devices);
}

void apply_battery_reading(DevicesState& devices, const std::string& key, std::uint32_t connection,
                           bool present, std::uint8_t reading) {
    auto rows = battery_rows(devices);
    if (apply_battery_reading(rows, key, connection, present, reading) >= 0) {
        write_battery_rows(devices, rows);
    }
    update_battery_warning(devices);
}

// Runs even when no battery text changed, since the eligibility of a row may have.
void update_battery_warning(DevicesState& devices) {
    devices.set_battery_warning(devices::battery_warning(devices));
}

}  // namespace zud::ui
