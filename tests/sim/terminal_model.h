// A simulated USB terminal: registers, 2 MiB of event memory, a clock, stored
// values, Wi-Fi state and scan list, display registers, an SD-card file and a
// firmware receiver, answering 64-byte request frames. A fault script per
// request prefix changes or withholds replies. Served on a pseudo-terminal
// (PtyTerminal) and by the fake HID backend (FakeHidBackend).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zud::sim {

using Frame = std::array<std::uint8_t, 64>;

enum class FaultAction {
    NoReply,      // withhold the reply
    Delay,        // reply after `arg` ms
    Status,       // byte 0 of the reply becomes `arg` (0xF1: rejected)
    ZeroFirst,    // a frame starting with 0 goes before the reply
    Pieces,       // the reply in `arg` pieces
    StaleExtra,   // a second copy of the reply follows it (stale for the next request)
    WrongEcho,    // byte 1 of the reply changes (LCD echo, CSV read length)
    SucceedFrom,  // no reply before the `arg`-th matching request
    Unplug,       // the terminal goes away instead of answering
    Patch,        // reply byte `arg` becomes `arg2`
    LateTail,     // the reply's first `arg` bytes at once, the rest when released
                  // (PtyTerminal::release_tail) or, with `arg2` > 0, after `arg2` ms
};

struct Fault {
    std::vector<std::uint8_t> prefix;  // matches requests starting with these bytes
    FaultAction action = FaultAction::NoReply;
    int arg = 0;
    int arg2 = 0;
    int after = 0;   // matching requests answered normally before it applies
    int times = -1;  // how many matching requests it applies to; -1 = all
    int seen = 0;    // matching requests so far
};

// What the serving layer sends for one request.
struct Response {
    std::array<Frame, 3> frames{};
    int count = 0;  // frames to send (0: nothing)
    int delay_ms = 0;
    int pieces = 1;
    bool unplug = false;
    int held_from = 0;    // > 0: the bytes from here on wait (LateTail)
    int held_for_ms = 0;  // how long they wait unless released; 0: until released
};

struct ScanEntry {
    std::string name;
    std::int8_t rssi = 0;
};

class TerminalModel {
public:
    TerminalModel();

    // Answers one request (serving layers call this from their own thread).
    Response respond(const Frame& request);

    // Set-up and inspection; every method locks.
    void set_model(std::uint8_t model_byte, std::uint8_t firmware);
    void set_mac(std::optional<std::array<std::uint8_t, 6>> mac);  // nothing: all zero
    void set_register(std::uint8_t low, std::uint8_t value);
    std::uint8_t reg(std::uint8_t low) const;
    // The clock: raw bytes (may be out of range); `running` adds the real time since.
    void set_clock_bytes(std::array<std::uint8_t, 6> bytes, bool running = false);
    std::array<std::uint8_t, 6> clock_bytes() const;
    void set_last_tag(std::array<std::uint8_t, 5> tag);
    void set_record(std::uint32_t index, const std::array<std::uint8_t, 16>& record);
    void fill_records(std::uint32_t count);  // valid RFID records 0 .. count-1
    std::vector<std::uint8_t> memory(std::uint32_t address, std::size_t n) const;
    void set_stored(std::uint8_t key, const std::string& value);
    std::string stored(std::uint8_t key) const;
    void set_wifi(bool connected, const std::string& ssid);
    void set_scan(std::vector<ScanEntry> list);
    void set_csv(std::optional<std::string> bytes, std::uint32_t handle = 7);
    bool csv_open() const;
    // The reply to a write of the time-sync request (0x200021): a plain
    // acknowledgement, or F0 A2 code flag difference.
    void set_sync_reply(std::optional<std::array<std::uint8_t, 10>> block);
    void add_fault(Fault fault);
    void clear_faults();

    // Every request frame received, in order.
    std::vector<Frame> requests() const;
    void clear_requests();
    std::uint64_t firmware_bytes() const;
    // The firmware number the terminal reports once a whole image has arrived (the
    // new firmware runs); none: it keeps reporting the one it had.
    void set_firmware_after_upload(std::optional<std::uint8_t> firmware);
    // The image bytes received since the last firmware start frame.
    std::vector<std::uint8_t> firmware_image() const;

private:
    Frame handle_locked(const Frame& request, bool& reply);
    std::array<std::uint8_t, 6> clock_now_locked() const;

    mutable std::mutex mutex_;
    std::array<std::uint8_t, 0x30> regs_{};
    std::vector<std::uint8_t> memory_;
    std::array<std::uint8_t, 6> clock_{};
    bool clock_running_ = false;
    std::chrono::steady_clock::time_point clock_anchor_{};
    std::vector<std::uint8_t> fill_;
    std::array<std::string, 4> stored_;
    bool wifi_connected_ = false;
    std::string wifi_ssid_;
    std::vector<ScanEntry> scan_;
    std::optional<std::string> csv_;
    std::uint32_t csv_handle_ = 7;
    bool csv_open_ = false;
    std::optional<std::array<std::uint8_t, 10>> sync_block_;
    std::uint64_t firmware_expected_ = 0;
    std::uint64_t firmware_received_ = 0;
    std::vector<std::uint8_t> firmware_image_;
    std::optional<std::uint8_t> firmware_after_upload_;
    std::vector<Fault> faults_;
    std::vector<Frame> requests_;
    bool record_requests_ = true;

public:
    // Keeping every request costs memory on long runs (the benchmark turns it off).
    void record_requests(bool on);
};

// "FC0B00200013" -> bytes; spaces and colons are ignored.
std::vector<std::uint8_t> parse_hex(const std::string& text);

// A fault of the requests that start with the bytes `prefix` ("F9", "B0"), applied to
// `times` of them (-1: all).
inline Fault fault(const std::string& prefix, FaultAction action, int arg = 0, int times = -1,
                   int arg2 = 0) {
    Fault f;
    f.prefix = parse_hex(prefix);
    f.action = action;
    f.arg = arg;
    f.arg2 = arg2;
    f.times = times;
    return f;
}

}  // namespace zud::sim
