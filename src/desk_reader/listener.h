// The desk RFID reader's listener: the one attached reader, the assembly of its
// keystrokes into ten-character tags, and the tile of the devices page. Its
// results go to a sink; the UI side posts them to the window.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desk_reader/key_source.h"

namespace zud::desk_reader {

enum class ReaderStatus : std::uint8_t {
    Checking = 0,
    Unreachable = 1,
    FormatOk = 2,
    FormatWrong = 3
};

struct AttachedReader {
    std::int64_t connection_id = 0;
    std::optional<std::string> config_path;
    bool accept_reads = true;
    ReaderStatus status = ReaderStatus::Checking;
};

// The record shared by the listener and the reader's check and settings threads;
// each takes the lock only to copy or change the record.
struct ReaderShared {
    std::mutex mutex;
    std::optional<AttachedReader> reader;
};

// One row of the devices page's desk reader block.
struct ReaderTile {
    std::string reader_id;  // connection id in decimal
    std::string reader_name = "Czytnik RFID K834";
    bool format_ok = false;
    bool connect_failed = false;
    bool checking = false;
    bool reads_ignored = false;
    bool operator==(const ReaderTile&) const = default;
};

// The tile list of the attached reader (empty without one).
std::vector<ReaderTile> reader_tiles(ReaderShared& shared);

class ReaderSink {
public:
    virtual ~ReaderSink() = default;
    virtual void tiles(std::vector<ReaderTile> tiles) = 0;
    virtual void tag_read(const std::string& tag) = 0;
};

// Ten keystrokes of 0-9 (top row or keypad) and A-F make a tag; a gap of more
// than 1 s or any other key starts it over.
class TagAssembler {
public:
    // The finished tag, if this key completed one.
    std::optional<std::string> key_down(std::uint16_t code,
                                        std::chrono::steady_clock::time_point at);

private:
    std::string buffer_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

// The listener's rules, run on its thread (or by the tests).
class ReaderListener {
public:
    // `start_check` starts the reader's format check for a newly attached reader.
    ReaderListener(std::shared_ptr<ReaderShared> shared, ReaderSink& sink, KeySource& source,
                   std::function<void(std::int64_t)> start_check);

    void handle(const KeyEvent& event);
    // Serves the source until it ends: the readers present first, then its events.
    void run();

private:
    void arrived(const Arrival& arrival);
    void removed(const Removal& removal);
    void key(const Key& key);

    std::shared_ptr<ReaderShared> shared_;
    ReaderSink& sink_;
    KeySource& source_;
    std::function<void(std::int64_t)> start_check_;
    std::map<std::int64_t, bool> readers_;  // connection id -> is a desk reader
    TagAssembler assembler_;
};

// Exactly ten characters 0-9, A-F or a-f.
bool is_tag_text(const std::string& text);

}  // namespace zud::desk_reader
