// The download of events from one or more terminals (a batch), in plain C++: the
// terminals still to read, the one being read with its counts, the running totals
// of those done, and why a terminal failed. One batch at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "terminals/events.h"

namespace zud::terminals {

// One terminal of a batch: its key, and for a terminal read over Wi-Fi the address
// the address map held for it when the batch was made.
struct DownloadJob {
    std::string key;
    std::optional<std::string> wifi_address;

    bool operator==(const DownloadJob&) const = default;
};

// A terminal whose read failed, and why.
struct DownloadFailure {
    std::string key;
    std::string reason;

    bool operator==(const DownloadFailure&) const = default;
};

// How a batch ended: the totals of its terminals and the ones that failed.
struct BatchEnd {
    std::int64_t events = 0;
    std::int64_t invalid = 0;  // skipped and inconsistent events
    std::int64_t stored = 0;   // events new to the database (not those it held already)
    int terminals = 0;
    std::vector<DownloadFailure> failures;
};

// What to do next: read this terminal, or show how the batch ended.
using DownloadStep = std::variant<DownloadJob, BatchEnd>;

// A terminal's downloaded events as the database registers them: under the
// terminal's key, with its model code when the model table knows the code (0 otherwise).
struct DownloadedBatch {
    std::string terminal;
    std::int32_t model = 0;
    std::vector<TerminalEvent> events;
};

// The one conversion of the events read from a terminal over any link.
DownloadedBatch downloaded_batch(std::string terminal, std::int32_t model,
                                 std::vector<TerminalEvent> events);

class DownloadQueue {
public:
    // A new batch: the terminals read over USB in their order, then those of the
    // Wi-Fi address map that are not among them, in the map's order. Nothing while
    // a batch runs (the running one goes on untouched); otherwise the first terminal
    // to read, or the end of a batch without terminals.
    std::optional<DownloadStep> start(const std::vector<std::string>& usb_keys,
                                      const std::vector<std::pair<std::string, std::string>>& wifi);
    // A batch of the one terminal given.
    std::optional<DownloadStep> start_one(DownloadJob job);

    // The counts of the terminal being read so far: its events and the invalid
    // ones among them (a negative count as none). Between batches nothing is kept.
    void counted(std::int64_t events, std::int64_t invalid);
    // The database stored the terminal's events: `saved` of them, `inserted` of those
    // new to it, and `inconsistent` more joined the invalid ones.
    void registered(std::int64_t saved, std::int64_t inconsistent, std::int64_t inserted);
    // The database did not store the terminal's events: it counts none.
    void not_stored();

    // The terminal being read is done: its counts join the totals, and the next
    // terminal is returned, or the batch ends and its totals are returned.
    // Between batches: the end of an empty batch.
    DownloadStep next();

    // The read of the terminal being read failed: it counts none, and the reason is
    // kept for the batch's end. Between batches nothing is kept.
    void fail(std::string reason);

    // True while a terminal of a batch is being read.
    bool running() const { return current_.has_value(); }
    bool is_current(const std::string& key) const { return current_ && current_->key == key; }
    const std::optional<DownloadJob>& current() const { return current_; }
    // The terminals of the running batch.
    int terminals() const { return terminals_; }

private:
    DownloadStep advance();

    std::deque<DownloadJob> queue_;
    std::optional<DownloadJob> current_;
    std::int64_t events_ = 0;
    std::int64_t invalid_ = 0;
    std::int64_t stored_ = 0;
    std::int64_t total_events_ = 0;
    std::int64_t total_invalid_ = 0;
    std::int64_t total_stored_ = 0;
    int terminals_ = 0;
    std::vector<DownloadFailure> failures_;
};

}  // namespace zud::terminals
