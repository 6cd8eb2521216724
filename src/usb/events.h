// The event memory: 16-byte records, their decoding, the chunked download
// that stops after 32 empty records, and erasing the memory.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"
#include "terminals/events.h"
#include "usb/frame.h"
#include "usb/link.h"

namespace zud::usb {

// One downloaded event.
using TerminalEventRow = terminals::TerminalEvent;

inline constexpr std::size_t kRecordSize = 16;
inline constexpr int kEmptyRunStop = 32;
inline constexpr std::uint32_t kChunkHid = 32;
inline constexpr std::uint32_t kChunkCdc = 48;

// A record: frame byte, second, minute, hour, day, month, year - 2000, the tag
// (5 bytes), the simple-recording mark (byte 13), the type (byte 14).
Result<TerminalEventRow> decode_event_record(std::span<const std::uint8_t, kRecordSize> record,
                                             bool simple);

bool is_empty_record(std::span<const std::uint8_t, kRecordSize> record);

// min(C, 256 - a mod 256, 0x200000 - a).
std::uint32_t chunk_length(std::uint32_t address, std::uint32_t largest);

// (events so far, invalid records so far)
using DownloadProgress = std::function<void(std::uint32_t, std::uint32_t)>;

// The record walk both download loops share: feed each chunk's data, it
// decodes, counts, warns and tells when the run of empty records ends the read.
// With a clock, a change of the counts is reported only when `interval` has
// passed since the last report (the first and the last report always go).
class EventWalk {
public:
    EventWalk(bool simple, DownloadProgress progress, Pacer* clock = nullptr,
              milliseconds interval = milliseconds(0));
    // Reports (0, 0).
    void start();
    // The data of the chunk read at `address` (L bytes from reply byte 1). True: stop reading.
    bool feed(std::uint32_t address, std::span<const std::uint8_t> data);
    // Reports the last progress and logs the summary.
    void finish();

    std::vector<TerminalEventRow>& events() { return events_; }
    std::uint32_t invalid() const { return invalid_; }

private:
    void report(bool always);

    bool simple_;
    DownloadProgress progress_;
    Pacer* clock_;
    milliseconds interval_;
    SteadyTime reported_at_{};
    std::uint32_t reported_events_ = 0;
    std::uint32_t reported_invalid_ = 0;
    std::vector<TerminalEventRow> events_;
    std::uint32_t invalid_ = 0;
    std::uint32_t warned_ = 0;
    int empty_run_ = 0;
};

struct EventDownload {
    std::vector<TerminalEventRow> events;
    std::uint32_t invalid = 0;
};

// One read of a chunk of the event memory over a link: fills `reply` (status
// byte, then the chunk) or fails with the reason.
using EventChunkRead =
    std::function<Status(const Request& request, std::uint32_t length, Frame& reply)>;

// How a link walks the event memory.
struct EventMemoryWalk {
    bool simple_recording = false;  // records decoded with the simple-recording flag
    std::uint32_t chunk = 0;        // the longest chunk one read asks for
    const char* trace = nullptr;    // when set, each chunk's request and reply are logged under it
};

// The whole event memory, chunk by chunk from address 0, each chunk tried three
// times (with the link's retry pause) before the download fails; a reply whose
// status says the memory ends there, or the records' own end, ends the walk.
// Progress goes at most once per the link's progress interval, and at the end.
Result<EventDownload> read_event_memory(const LinkEnv& env, const EventMemoryWalk& how,
                                        const EventChunkRead& read,
                                        const DownloadProgress& progress);

// The whole event memory over the link, each chunk in one exchange that drops
// no frame: a current terminal in chunks of at most 48 bytes with the records'
// simple-recording flag, each reply with the status 0xF0 (a late rest of any
// other is drained before the next request); a first-generation one in chunks
// of at most 32, each reply 0xF0 with the whole chunk or 0xF1, a report written
// short failing its attempt at once.
Result<EventDownload> read_events(const UsbLink& link, const DownloadProgress& progress);
// The serial and HID callers' names for it.
inline Result<EventDownload> read_events_cdc(const UsbLink& link,
                                             const DownloadProgress& progress) {
    return read_events(link, progress);
}
inline Result<EventDownload> read_events_hid(const UsbLink& link,
                                             const DownloadProgress& progress) {
    return read_events(link, progress);
}

// True when the terminal confirmed erasing its event memory.
bool erase_flash_usb(const UsbLink& link);

}  // namespace zud::usb
