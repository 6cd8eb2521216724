// The clock view of the connected terminals: once a second it asks each capable
// terminal for its clock at most every 10 s, places the readings that come back
// in UTC under the terminals' local-time rule, and writes the running clock text
// and the status values into the rows. A plain tick over (state, rows, now);
// start-up calls it from a timer.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "time_sync/clock_reading.h"
#include "time_sync/terminal_row.h"
#include "time_sync/transport.h"

namespace zud::time_sync {

inline constexpr std::chrono::seconds kClockRequestInterval{10};
inline constexpr std::chrono::seconds kPlacementTolerance{3};

// The UTC instant of a terminal's local wall-clock time at the given offset
// (hours), or nothing when the rule gives another offset for that instant.
std::optional<Seconds> device_timestamp_offset(Seconds local, int offset_hours);
// The UTC instants a local wall-clock time can mean: none in the spring gap, two
// in the repeated autumn hour, else one (+1 h first).
std::vector<Seconds> device_clock_collect(Seconds local);
// "07-03-2025   14:05:09" in the date order of `date_format_choice`; a fresh
// reading is prefixed by "[<read_label>] ".
std::string device_clock_text(Seconds local, int date_format_choice, bool fresh,
                              const std::string& read_label);
// A terminal that keeps its own clock by NTP (time policy 0) is connected.
bool ntp_terminal_present(const std::vector<TerminalRow>& rows);

struct MonitorInputs {
    bool download_running = false;
    std::chrono::steady_clock::time_point now{};
    int date_format_choice = 0;
    std::string read_label;  // the current text of lbl_device_clock_read
};

class ClockMonitor {
public:
    explicit ClockMonitor(std::shared_ptr<TerminalTransports> transports);

    // Updates the rows in place.
    void tick(std::vector<TerminalRow>& rows, const MonitorInputs& in);

    // Where the workers send the readings.
    const Sender<ClockReading>& channel() const { return sender_; }
    // Where the synchronisations say that they set a clock (or may have changed it).
    const Sender<ClockWritten>& written_channel() const { return written_sender_; }
    // The UTC instant of the terminal's last reading when it could be placed.
    std::optional<Seconds> placed_utc(const std::string& key) const;

private:
    struct Connection {
        std::uint32_t number = 0;
        std::int32_t firmware = 0;
        bool via_wifi = false;
        bool operator==(const Connection&) const = default;
    };
    struct Held {
        std::chrono::steady_clock::time_point received{};
        Seconds value{};
        bool utc = false;      // else the terminal's local wall-clock value
        bool written = false;  // the time the program set, not a reading
    };
    void take_reading(std::vector<TerminalRow>& rows, const ClockReading& reading, bool busy);
    void take_written(std::vector<TerminalRow>& rows, const ClockWritten& notice);

    std::shared_ptr<TerminalTransports> transports_;
    Sender<ClockReading> sender_;
    Receiver<ClockReading> readings_;
    Sender<ClockWritten> written_sender_;
    Receiver<ClockWritten> written_;
    std::uint32_t request_counter_ = 0;
    std::map<std::string, Connection> connections_;
    std::map<std::string, std::chrono::steady_clock::time_point> last_request_;
    std::map<std::string, Held> held_;
};

}  // namespace zud::time_sync
