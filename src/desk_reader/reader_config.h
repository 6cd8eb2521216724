// The desk reader's output format: checked through its configuration interface
// (interface 1, HID feature reports of 256 bytes) when it is attached, and
// rewritten with the user's consent, then or from the reader's settings button.
// Runs on short-lived threads; the user's answer comes through a ConsentGate.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "desk_reader/listener.h"
#include "platform/hid_backend.h"

namespace zud::desk_reader {

using Report = std::array<std::uint8_t, 256>;

Report status_query();
Report configuration_write();
// Flags (byte 13) 0x07 and format (byte 17) 0x00.
bool format_right(const Report& status);
// "aa 00 01".
std::string hex_dump(std::span<const std::uint8_t> bytes);
// An optional sign and decimal digits, within 64 bits.
std::optional<std::int64_t> parse_connection_id(const std::string& text);

// The user's answer to the format question. One question at a time: a newer
// question answers the older one false, a dialog closed without a choice answers
// false, and an asking thread gives up (false) after the time-out.
class ConsentGate {
public:
    explicit ConsentGate(std::chrono::milliseconds timeout = std::chrono::minutes(5))
        : timeout_(timeout) {}
    // Asking thread: `show` puts the question on screen (false: it could not).
    bool ask(const std::function<bool()>& show);
    // UI thread: the dialog's answer; only the first answer to a question counts.
    void answer(bool allow);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t question_ = 0;
    std::optional<bool> answer_;
    std::uint64_t answered_ = 0;  // the question the answer belongs to
    std::chrono::milliseconds timeout_;
};

struct ReaderConfigDeps {
    HidBackend* backend = nullptr;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<bool()> ask_consent;
    std::function<void(bool)> set_full_mode;
    std::function<void()> post_tiles;
};

std::optional<Report> query_reader_status(const std::string& path, const ReaderConfigDeps& deps);
bool write_reader_configuration(const std::string& path, const ReaderConfigDeps& deps);

// The check of a newly attached reader (its own thread).
void keyboard_reader_connected(ReaderShared& shared, std::int64_t id, const ReaderConfigDeps& deps);
// The settings button (its own thread); a second press while a rewrite runs is ignored.
void reconfigure_keyboard_reader(ReaderShared& shared, std::atomic<bool>& rewrite_running,
                                 const std::string& id_text, const ReaderConfigDeps& deps);

}  // namespace zud::desk_reader
