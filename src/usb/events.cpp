#include "usb/events.h"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <chrono>

#include "usb/frame.h"
#include "usb/transceive.h"

namespace zud::usb {
namespace {

const char* kHex = "0123456789ABCDEF";

void put2(std::string& out, unsigned v) {
    out.push_back(static_cast<char>('0' + v / 10 % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

terminals::EventKind event_kind(std::uint8_t frame, std::uint8_t type, bool simple_recording) {
    using terminals::EventKind;
    if (simple_recording && frame == kFrameTag && type == 0) {
        return EventKind::NaSimple;
    }
    switch (type) {
        case 1:
            return EventKind::Start;
        case 2:
            return EventKind::Stop;
        case 3:
            return EventKind::Remote;
        case 4:
            return EventKind::Break;
        default:
            return EventKind::Na;
    }
}

terminals::EventType event_type(std::uint8_t frame) {
    using terminals::EventType;
    switch (frame) {
        case kFrameTag:
            return EventType::Rfid;
        case kFrameDate:
            return EventType::Date;
        case kFramePowerOn:
            return EventType::PowerOn;
        default:
            return EventType::Unknown;
    }
}

bool is_empty_record(std::span<const std::uint8_t, kRecordSize> r) {
    bool zeros = std::all_of(r.begin(), r.end(), [](std::uint8_t b) { return b == 0x00; });
    return zeros || std::all_of(r.begin(), r.end(), [](std::uint8_t b) { return b == 0xFF; });
}

Result<TerminalEventRow> decode_event_record(std::span<const std::uint8_t, kRecordSize> r,
                                             bool simple) {
    using namespace std::chrono;
    unsigned mo = r[5];
    if (mo < 1 || mo > 12) {
        return fail(fmt::format("miesiac poza zakresem: {}", mo));
    }
    unsigned y = 2000u + r[6];
    unsigned d = r[4];
    if (d < 1 || !year_month_day(year(static_cast<int>(y)), month(mo), day(d)).ok()) {
        return fail(fmt::format("dzien poza zakresem: {}", d));
    }
    if (r[3] > 23) {
        return fail(fmt::format("godzina poza zakresem: {}", r[3]));
    }
    if (r[2] > 59) {
        return fail(fmt::format("minuta poza zakresem: {}", r[2]));
    }
    if (r[1] > 59) {
        return fail(fmt::format("sekunda poza zakresem: {}", r[1]));
    }
    TerminalEventRow row;
    row.occurred_at.reserve(20);
    put2(row.occurred_at, y / 100);
    put2(row.occurred_at, y % 100);
    row.occurred_at.push_back('-');
    put2(row.occurred_at, mo);
    row.occurred_at.push_back('-');
    put2(row.occurred_at, d);
    row.occurred_at.push_back('T');
    put2(row.occurred_at, r[3]);
    row.occurred_at.push_back(':');
    put2(row.occurred_at, r[2]);
    row.occurred_at.push_back(':');
    put2(row.occurred_at, r[1]);
    row.occurred_at.push_back('Z');
    row.tag.reserve(10);
    for (int i = 7; i <= 11; ++i) {
        row.tag.push_back(kHex[r[static_cast<std::size_t>(i)] >> 4]);
        row.tag.push_back(kHex[r[static_cast<std::size_t>(i)] & 0x0F]);
    }
    row.type = event_type(r[0]);
    row.kind = event_kind(r[0], r[14], simple && r[13] != 0);
    if (debug_on()) {
        usb_log().debug("Event DateTime: {} rfid {}", row.occurred_at, row.tag);
    }
    return row;
}

std::uint32_t chunk_length(std::uint32_t a, std::uint32_t largest) {
    return std::min({largest, 256u - a % 256u, kEventMemoryEnd - a});
}

EventWalk::EventWalk(bool simple, DownloadProgress progress, Pacer* clock, milliseconds interval)
    : simple_(simple), progress_(std::move(progress)), clock_(clock), interval_(interval) {}

void EventWalk::report(bool always) {
    if (!progress_) {
        return;
    }
    const auto events = static_cast<std::uint32_t>(events_.size());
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
    std::size_t whole = data.size() / kRecordSize * kRecordSize;
    for (std::size_t off = 0; off < whole; off += kRecordSize) {
        std::uint32_t r = address + static_cast<std::uint32_t>(off);
        std::span<const std::uint8_t, kRecordSize> record(data.data() + off, kRecordSize);
        if (is_empty_record(record)) {
            if (++empty_run_ >= kEmptyRunStop) {
                usb_log().info("USB: koniec skanu po {} kolejnych pustych rekordach @0x{:06X}",
                               kEmptyRunStop, r);
                stop = true;
                break;
            }
            continue;
        }
        empty_run_ = 0;
        auto row = decode_event_record(record, simple_);
        if (row) {
            events_.push_back(std::move(*row));
        } else {
            ++invalid_;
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

namespace {

// One attempt of one chunk READ on the serial link. Frames starting with 0 are
// not skipped here: the status must be 0xF0. Only an attempt that failed leaves
// anything to clear before the next one.
Status event_read_attempt(SerialPort& port, const Request& request, Frame& reply,
                          const LinkEnv& env) {
    settle_input(port, env, false);
    if (auto written = cdc_write_request(port, request); !written) {
        return written;
    }
    if (auto set = port.set_read_timeout(env.timing.serial_read_timeout); !set) {
        port.set_backlog(SerialPort::Backlog::LateReply);
        return set;
    }
    if (auto read = cdc_read_reply(port, reply, env.pacer->now() + env.timing.event_read_deadline,
                                   env, false, "Brak odpowiedzi urzadzenia (timeout)");
        !read) {
        return read;
    }
    if (reply[0] != kAccepted) {
        port.set_backlog(SerialPort::Backlog::LateReply);
        return fail(fmt::format("Odrzucony odczyt CDC: status 0x{:02X}", reply[0]));
    }
    return {};
}

}  // namespace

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
        for (int attempt = 1;; ++attempt) {
            auto done = read(request, length, reply);
            if (done) {
                break;
            }
            if (attempt == kAttempts) {
                return fail(fmt::format("Odczyt USB @0x{:06X}, len={}, nieudany po {} probach: {}",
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
        if (reply[0] == kRejected) {
            break;  // the end of the memory
        }
        if (walk.feed(a, std::span<const std::uint8_t>(reply.data() + 1, length))) {
            break;
        }
        a += length;
    }
    walk.finish();
    return EventDownload{std::move(walk.events()), walk.invalid()};
}

Result<EventDownload> read_events_cdc(const UsbLink& link, const DownloadProgress& progress) {
    if (link.kind() != UsbLink::Kind::Cdc) {
        return fail("No device connected");
    }
    const LinkEnv& env = link.env();
    return read_event_memory(
        env, {true, kChunkCdc, nullptr},
        [&](const Request& request, std::uint32_t, Frame& reply) {
            return event_read_attempt(link.port(), request, reply, env);
        },
        progress);
}

bool erase_flash_usb(const UsbLink& link) {
    Request request = simple_request(cmd::kErase);
    const LinkEnv& env = link.env();
    if (link.kind() == UsbLink::Kind::HidOld) {
        std::array<std::uint8_t, kFrameSize> reply{};
        auto n = hid_exchange(link.hid(), request, reply, false, env.timing.erase_deadline, env);
        return n && reply[0] == kAccepted;
    }
    if (link.kind() == UsbLink::Kind::Cdc) {
        Frame reply{};
        auto s = cdc_exchange(link.port(), request, reply, env.timing.erase_deadline, env, false);
        return s && reply[0] == kAccepted;
    }
    return false;
}

}  // namespace zud::usb
