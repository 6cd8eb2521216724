/*
 * Downloads the terminal's event memory in chunks and decodes its fixed-size records into rows.
 * read_events chooses chunk size, reply check and exchange rules by terminal generation and passes
 * a read callback to read_event_memory, which tracks the address and repeats failed reads. Good
 * chunks go to an EventWalk, which collects rows, counts invalid records and reports progress. The
 * download ends at the end of the memory, at a refusal that the reply check lets through, or after
 * a long run of empty records. Erasing is a separate command that the download does not send.
 */
#include "usb/events.h"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <chrono>

#include "terminals/event_records.h"
#include "usb/frame.h"
#include "usb/transceive.h"

namespace zud::usb {
namespace {

const char* kHex = "0123456789ABCDEF";

}  // namespace

bool is_empty_record(std::span<const std::uint8_t, kRecordSize> r) {
    bool zeros = std::all_of(r.begin(), r.end(), [](std::uint8_t b) { return b == 0x00; });
    // All bytes must share one value: a record mixing 0x00 and 0xFF is not empty and goes on to
    // decoding.
    return zeros || std::all_of(r.begin(), r.end(), [](std::uint8_t b) { return b == 0xFF; });
}

Result<TerminalEventRow> decode_event_record(std::span<const std::uint8_t, kRecordSize> r,
                                             bool simple) {
    // The time is stored backwards, from the year in byte 6 down to byte 1; 24 in byte 6 means
    // 2024. A time that does not hold up makes the whole record invalid.
    const terminals::RecordedTime time{2000 + r[6], r[5], r[4], r[3], r[2], r[1]};
    if (auto problem = terminals::recorded_time_problem(time)) {
        return fail(std::move(*problem));
    }
    TerminalEventRow row;
    row.occurred_at = terminals::occurred_at_text(time);
    row.tag.reserve(10);
    // Five bytes give ten characters, high half first: 0x0A, 0x3F becomes "0A3F".
    for (int i = 7; i <= 11; ++i) {
        row.tag.push_back(kHex[r[static_cast<std::size_t>(i)] >> 4]);
        row.tag.push_back(kHex[r[static_cast<std::size_t>(i)] & 0x0F]);
    }
    row.type = terminals::event_type(r[0]);
    row.kind = terminals::event_kind(r[0], r[14], simple && r[13] != 0);
    if (debug_on()) {
        usb_log().debug("Event DateTime: {} rfid {}", row.occurred_at, row.tag);
    }
    return row;
}

std::uint32_t chunk_length(std::uint32_t a, std::uint32_t largest) {
    // The smallest of three limits, so that no read crosses a 256-byte boundary or the end of the
    // memory. With `largest` 48, the reads at 0, 48, 96, 144 and 192 take 48 bytes, the one at 240
    // takes 16, and 256 starts afresh. `a` must be below kEventMemoryEnd, or the unsigned
    // subtraction gives zero or wraps.
    return std::min({largest, 256u - a % 256u, kEventMemoryEnd - a});
}

EventWalk::EventWalk(bool simple, DownloadProgress progress, Pacer* clock, milliseconds interval)
    : simple_(simple), progress_(std::move(progress)), clock_(clock), interval_(interval) {}

void EventWalk::report(bool always) {
    if (!progress_) {
        return;
    }
    const auto events = static_cast<std::uint32_t>(events_.size());
    // The first and last reports skip these tests. In between, a count must have changed and, with
    // a clock, the interval must have passed; a change held back goes out with a later chunk, or
    // at the latest from finish().
    if (!always) {
        if (events == reported_events_ && invalid_ == reported_invalid_) {
            return;
        }
        if (clock_ != nullptr && clock_->now() - reported_at_ < interval_) {
            return;
        }
    }
    if (clock_ != nullptr) {
        reported_at_ = clock_->now();
    }
    reported_events_ = events;
    reported_invalid_ = invalid_;
    progress_(events, invalid_);
}

void EventWalk::start() {
    report(true);
}

bool EventWalk::feed(std::uint32_t address, std::span<const std::uint8_t> data) {
    bool stop = false;
    // Rounded down to whole records. A shorter tail is not carried into the next call, so chunks
    // have to end on a record boundary.
    std::size_t whole = data.size() / kRecordSize * kRecordSize;
    for (std::size_t off = 0; off < whole; off += kRecordSize) {
        std::uint32_t r = address + static_cast<std::uint32_t>(off);
        std::span<const std::uint8_t, kRecordSize> record(data.data() + off, kRecordSize);
        if (is_empty_record(record)) {
            // The run is a member and so continues across chunks.
            if (++empty_run_ >= kEmptyRunStop) {
                usb_log().info("USB: koniec skanu po {} kolejnych pustych rekordach @0x{:06X}",
                               kEmptyRunStop, r);
                stop = true;
                break;
            }
            continue;
        }
        // Any record with content breaks the run, even one that then fails to decode.
        empty_run_ = 0;
        auto row = decode_event_record(record, simple_);
        if (row) {
            events_.push_back(std::move(*row));
        } else {
            ++invalid_;
            // Only the first ten are logged one by one; the count goes on and appears in the
            // closing line.
            if (warned_ < 10) {
                ++warned_;
                usb_log().warn("Pominieto nieprawidlowe zdarzenie USB @0x{:06X}: {}", r,
                               row.error());
            }
        }
    }
    report(false);
    return stop;
}

void EventWalk::finish() {
    report(true);
    usb_log().info("USB: odczytano {} zdarzen, pominieto {} nieprawidlowych rekordow",
                   events_.size(), invalid_);
}

Result<EventDownload> read_event_memory(const LinkEnv& env, const EventMemoryWalk& how,
                                        const EventChunkRead& read,
                                        const DownloadProgress& progress) {
    EventWalk walk(how.simple_recording, progress, env.pacer, env.timing.progress_interval);
    walk.start();
    Frame reply{};
    std::uint32_t a = 0;
    while (a < kEventMemoryEnd) {
        const std::uint32_t length = chunk_length(a, how.chunk);
        const Request request = read_request(a, static_cast<std::uint8_t>(length));
        constexpr int kAttempts = 3;
        // Left only by a good read or by the return after the third failure, so there are at most
        // two pauses per chunk. A refusal reported as a failure is repeated like any other.
        for (int attempt = 1;; ++attempt) {
            auto done = read(request, length, reply);
            if (done) {
                break;
            }
            if (attempt == kAttempts) {
                // The last attempt's kind goes with it: a refusal is the terminal's answer.
                return fail(done.kind(),
                            fmt::format("Odczyt USB @0x{:06X}, len={}, nieudany po {} probach: {}",
                                        a, length, kAttempts, done.error()));
            }
            usb_log().warn("USB: blad odczytu @0x{:06X}, len={}, proba {}/{}: {}; ponawiam", a,
                           length, attempt, kAttempts, done.error());
            env.pacer->sleep(env.timing.event_retry);
        }
        if (how.trace != nullptr) {
            usb_log().debug("{} @0x{:06X}: TX {}, RX {}", how.trace, a, hex_list(request),
                            hex_list(reply));
        }
        // Only the first-generation check lets this status through. For a current terminal it is a
        // failure, and the loop above returns before this line.
        if (reply[0] == kRejected) {
            break;  // the end of the memory
        }
        // Records start after the status byte.
        if (walk.feed(a, std::span<const std::uint8_t>(reply.data() + 1, length))) {
            break;
        }
        a += length;
    }
    walk.finish();
    // The rows are moved out here, so finish(), which still reports their number, has to run
    // first.
    return EventDownload{std::move(walk.events()), walk.invalid()};
}

namespace {

// What a current terminal's chunk reply must hold: the status 0xF0 (frames
// starting with 0 are not skipped, so such a frame fails here too). 0xF1 is the
// terminal refusing the read: it answered, the link holds.
Status current_chunk_reply(const Reply& reply, std::size_t, std::uint32_t) {
    if (reply[0] != kAccepted) {
        return fail(reply[0] == kRejected ? ErrorKind::TerminalRefused : ErrorKind::Other,
                    fmt::format("Odrzucony odczyt CDC: status 0x{:02X}", reply[0]));
    }
    return {};
}

// A first-generation terminal's: 0xF1 (the end of the memory) or 0xF0 with the whole chunk.
Status first_generation_chunk_reply(const Reply& reply, std::size_t count, std::uint32_t length) {
    // `count` includes the status byte, so a chunk of 32 needs at least 33 bytes; a refusal may be
    // shorter.
    if (count <= length && reply[0] != kRejected) {
        return fail("Niepelna odpowiedz HID");
    }
    if (reply[0] != kAccepted && reply[0] != kRejected) {
        return fail(fmt::format("Nieprawidlowy status USB: 0x{:02X}", reply[0]));
    }
    return {};
}

}  // namespace

Result<EventDownload> read_events(const UsbLink& link, const DownloadProgress& progress) {
    const ByteLink* stream = link.stream();
    if (stream == nullptr) {
        return fail("No device connected");
    }
    const bool first_generation = link.first_generation();
    // A first-generation terminal is read in chunks of 32 with each chunk in the
    // debug log, its records without the simple-recording flag; a current one in
    // chunks of 48.
    const EventMemoryWalk how = first_generation ? EventMemoryWalk{false, kChunkHid, "HID events"}
                                                 : EventMemoryWalk{true, kChunkCdc, nullptr};
    const auto check = first_generation ? first_generation_chunk_reply : current_chunk_reply;
    ExchangeRules rules{link.timing().event_read_deadline, first_generation};
    rules.whole_write = true;
    rules.skip_zero_frames = false;
    rules.timeout_text = "Brak odpowiedzi urzadzenia (timeout)";
    // The callback holds references to locals, which is sound because read_event_memory calls it
    // only before it returns.
    return read_event_memory(
        link.env(), how,
        [&](const Request& request, std::uint32_t length, Frame& reply) -> Status {
            // Zeroed anew for each attempt, since the whole frame is copied on, however short the
            // reply was.
            Reply got{};
            auto count = stream->exchange(request, got, rules);
            if (!count) {
                return count.failure();
            }
            std::copy_n(got.begin(), kFrameSize, reply.begin());
            if (auto held = check(got, *count, length); !held) {
                stream->distrust_input();
                return held;
            }
            return {};
        },
        progress);
}

bool erase_flash_usb(const UsbLink& link) {
    const ByteLink* stream = link.stream();
    if (stream == nullptr) {
        return false;
    }
    Reply reply{};
    auto got =
        stream->exchange(simple_request(cmd::kErase), reply, {link.timing().erase_deadline, false});
    // `false` covers no connection, a failed exchange and a refusal alike, so it does not prove
    // that the memory is unchanged.
    return got && reply[0] == kAccepted;
}

}  // namespace zud::usb
