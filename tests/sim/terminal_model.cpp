/*
 * Plays the terminal's side of the request protocol from state held in memory. A serving layer
 * hands a frame to respond(), which logs it, lets handle_locked() change the state and build the
 * normal reply for the command in byte 0, and then lets matching faults alter what goes out. Tests
 * prepare and inspect the same state through setters and getters, so one mutex guards it; the
 * _locked helpers expect it to be held already. Some commands work in sequence: FE fills the
 * buffer that FD saves, FA starts an image that FB extends, and C0 supplies the handle that C1 and
 * C2 must name.
 */
#include "sim/terminal_model.h"

#include <algorithm>
#include <cctype>

namespace zud::sim {

using namespace std::chrono;

namespace {

constexpr std::uint32_t kMemorySize = 0x200000;

// Addresses in FC and FD frames have the high byte first: 00 20 00 13 gives 0x200013. The casts
// come before the shifts because a byte would otherwise be promoted to a signed int, which a shift
// by 24 can overflow.
std::uint32_t be32(const Frame& f, std::size_t at) {
    return (static_cast<std::uint32_t>(f[at]) << 24) |
           (static_cast<std::uint32_t>(f[at + 1]) << 16) |
           (static_cast<std::uint32_t>(f[at + 2]) << 8) | f[at + 3];
}
// Firmware and CSV fields have the low byte first, unlike the addresses read by be32: 07 00 00 00
// gives 7.
std::uint32_t le32(const Frame& f, std::size_t at) {
    return f[at] | (static_cast<std::uint32_t>(f[at + 1]) << 8) |
           (static_cast<std::uint32_t>(f[at + 2]) << 16) |
           (static_cast<std::uint32_t>(f[at + 3]) << 24);
}
// Counterpart of le32 for the CSV size and handle in replies: 300 (0x12C) is written as 2C 01 00
// 00.
void put_le32(Frame& f, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

}  // namespace

// Drops every character that is not a hex digit and pairs up the rest, so "24:0A" gives 24 0A. A
// "0x" in front still contributes its 0 and shifts the pairs: "0xF9" gives the single byte 0F.
std::vector<std::uint8_t> parse_hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits.push_back(c);
        }
    }
    // The bound i + 1 leaves out a last digit without a partner: "FC0" gives only FC.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The clock starts at 2024-03-15 08:30:00 and stands still until set_clock_bytes() starts it.
// Event memory starts as 0xFF, the value the BB command also resets it to.
TerminalModel::TerminalModel() : memory_(kMemorySize, 0xFF) {
    regs_[0x00] = 6;   // K716 with Wi-Fi
    regs_[0x01] = 14;  // firmware
    std::array<std::uint8_t, 6> mac{0x24, 0x0A, 0xC4, 0x12, 0xAB, 0xFE};
    std::copy(mac.begin(), mac.end(), regs_.begin() + 0x13);
    regs_[0x19] = 18;   // contrast
    regs_[0x1A] = 255;  // brightness level 10
    regs_[0x1B] = 0x00;
    regs_[0x1C] = 55;  // idle brightness level 4
    regs_[0x1D] = 170;
    regs_[0x1E] = 0xA1;
    regs_[0x1F] = 0;
    regs_[0x20] = 0;
    regs_[0x27] = 0xD1;
    regs_[0x28] = 1;
    regs_[0x29] = 0xC1;
    clock_ = {0, 30, 8, 15, 3, 24};
}

void TerminalModel::record_requests(bool on) {
    std::lock_guard lock(mutex_);
    record_requests_ = on;
}

void TerminalModel::set_model(std::uint8_t model_byte, std::uint8_t firmware) {
    std::lock_guard lock(mutex_);
    regs_[0] = model_byte;
    regs_[1] = firmware;
}

void TerminalModel::set_mac(std::optional<std::array<std::uint8_t, 6>> mac) {
    std::lock_guard lock(mutex_);
    std::array<std::uint8_t, 6> bytes{};
    if (mac) {
        bytes = *mac;
    }
    std::copy(bytes.begin(), bytes.end(), regs_.begin() + 0x13);
}

// Registers end at 0x2F; at() throws std::out_of_range for a higher number.
void TerminalModel::set_register(std::uint8_t low, std::uint8_t value) {
    std::lock_guard lock(mutex_);
    regs_.at(low) = value;
}

// Reads the stored array directly, so 0x02 to 0x07 do not show the clock here as they do in an FC
// reply; clock_bytes() gives the time.
std::uint8_t TerminalModel::reg(std::uint8_t low) const {
    std::lock_guard lock(mutex_);
    return regs_.at(low);
}

void TerminalModel::set_clock_bytes(std::array<std::uint8_t, 6> bytes, bool running) {
    std::lock_guard lock(mutex_);
    clock_ = bytes;
    clock_running_ = running;
    // The anchor is the moment these bytes were true; clock_now_locked() adds the time elapsed
    // since then.
    clock_anchor_ = steady_clock::now();
}

std::array<std::uint8_t, 6> TerminalModel::clock_bytes() const {
    std::lock_guard lock(mutex_);
    return clock_now_locked();
}

// Needs mutex_ held by the caller. handle_locked() must use this and not clock_bytes(), which
// would lock the non-recursive mutex a second time. Bytes run second, minute, hour, day, month,
// year since 2000.
std::array<std::uint8_t, 6> TerminalModel::clock_now_locked() const {
    if (!clock_running_) {
        return clock_;
    }
    year_month_day date{year(2000 + clock_[5]), month(clock_[4]), day(clock_[3])};
    // Bytes that form no real date or time come back unchanged even when the clock runs, so a test
    // can present a broken clock.
    if (!date.ok() || clock_[2] > 23 || clock_[1] > 59 || clock_[0] > 59) {
        return clock_;
    }
    sys_seconds t = sys_days(date) + hours(clock_[2]) + minutes(clock_[1]) + seconds(clock_[0]);
    // Adding to a time point carries through every field: 58 59 23 31 12 24 three seconds later
    // reads 1 0 0 1 1 25.
    t += duration_cast<seconds>(steady_clock::now() - clock_anchor_);
    auto d = floor<days>(t);
    year_month_day ymd(d);
    hh_mm_ss<seconds> hms(t - d);
    return {static_cast<std::uint8_t>(hms.seconds().count()),
            static_cast<std::uint8_t>(hms.minutes().count()),
            static_cast<std::uint8_t>(hms.hours().count()),
            static_cast<std::uint8_t>(static_cast<unsigned>(ymd.day())),
            static_cast<std::uint8_t>(static_cast<unsigned>(ymd.month())),
            static_cast<std::uint8_t>(static_cast<int>(ymd.year()) - 2000)};
}

void TerminalModel::set_last_tag(std::array<std::uint8_t, 5> tag) {
    std::lock_guard lock(mutex_);
    std::copy(tag.begin(), tag.end(), regs_.begin() + 0x0B);
}

// Records lie back to back, 16 bytes each, so index 2 starts at address 32. The index must stay
// below 131072, the number that fit in memory.
void TerminalModel::set_record(std::uint32_t index, const std::array<std::uint8_t, 16>& record) {
    std::lock_guard lock(mutex_);
    std::copy(record.begin(), record.end(), memory_.begin() + index * 16);
}

// Derives each record from its index, so the contents are the same on every run. Record 3661 gets
// the time 01:01:01 on day 1, month 2, and carries its index as 00 0E 4D in bytes 8 to 10. The
// month changes from one record to the next, so the dates are not in ascending order.
void TerminalModel::fill_records(std::uint32_t count) {
    std::lock_guard lock(mutex_);
    count = std::min<std::uint32_t>(count, kMemorySize / 16);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::array<std::uint8_t, 16> r{0xFE,
                                       static_cast<std::uint8_t>(i % 60),
                                       static_cast<std::uint8_t>(i / 60 % 60),
                                       static_cast<std::uint8_t>(i / 3600 % 24),
                                       static_cast<std::uint8_t>(1 + i / 86400 % 28),
                                       static_cast<std::uint8_t>(1 + i % 12),
                                       24,
                                       0x00,
                                       static_cast<std::uint8_t>(i >> 16),
                                       static_cast<std::uint8_t>(i >> 8),
                                       static_cast<std::uint8_t>(i),
                                       0x01,
                                       0x00,
                                       0x00,
                                       static_cast<std::uint8_t>(1 + i % 4),
                                       0x00};
        std::copy(r.begin(), r.end(), memory_.begin() + i * 16);
    }
}

// The caller keeps address + n within the 2 MiB; the range is copied as given.
std::vector<std::uint8_t> TerminalModel::memory(std::uint32_t address, std::size_t n) const {
    std::lock_guard lock(mutex_);
    return {memory_.begin() + address, memory_.begin() + address + n};
}

void TerminalModel::set_stored(std::uint8_t key, const std::string& value) {
    std::lock_guard lock(mutex_);
    stored_.at(key) = value;
}

std::string TerminalModel::stored(std::uint8_t key) const {
    std::lock_guard lock(mutex_);
    return stored_.at(key);
}

void TerminalModel::set_wifi(bool connected, const std::string& ssid) {
    std::lock_guard lock(mutex_);
    wifi_connected_ = connected;
    wifi_ssid_ = ssid;
}

void TerminalModel::set_scan(std::vector<ScanEntry> list) {
    std::lock_guard lock(mutex_);
    scan_ = std::move(list);
}

void TerminalModel::set_csv(std::optional<std::string> bytes, std::uint32_t handle) {
    std::lock_guard lock(mutex_);
    csv_ = std::move(bytes);
    csv_handle_ = handle;
}

bool TerminalModel::csv_open() const {
    std::lock_guard lock(mutex_);
    return csv_open_;
}

void TerminalModel::set_sync_reply(std::optional<std::array<std::uint8_t, 10>> block) {
    std::lock_guard lock(mutex_);
    sync_block_ = block;
}

void TerminalModel::add_fault(Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

void TerminalModel::clear_faults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// Returns a copy, so a test can go through it while the serving thread adds more frames.
std::vector<Frame> TerminalModel::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TerminalModel::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::uint64_t TerminalModel::firmware_bytes() const {
    std::lock_guard lock(mutex_);
    return firmware_received_;
}

void TerminalModel::set_firmware_after_upload(std::optional<std::uint8_t> firmware) {
    std::lock_guard lock(mutex_);
    firmware_after_upload_ = firmware;
}

std::vector<std::uint8_t> TerminalModel::firmware_image() const {
    std::lock_guard lock(mutex_);
    return firmware_image_;
}

// Carries out one request with mutex_ held and returns the reply, zero-filled past the bytes it
// sets. Byte 0 is F0 for success and F1 for a rejected request; `reply` turns false only for
// firmware data.
Frame TerminalModel::handle_locked(const Frame& q, bool& reply) {
    Frame r{};
    reply = true;
    r[0] = 0xF0;
    switch (q[0]) {
        case 0xFC: {  // READ
            std::uint32_t address = be32(q, 2);
            // The length is in byte 6, capped at 63 because the status takes byte 0 of the reply.
            // Address 0x200013 with length 6 returns the MAC address in bytes 1 to 6.
            std::size_t n = std::min<std::size_t>(q[6], 63);
            if (address >= 0x200000) {
                // Taken once before the loop, so all clock bytes in a reply belong to the same
                // moment.
                auto clock = clock_now_locked();
                for (std::size_t i = 0; i < n; ++i) {
                    std::size_t low = address - 0x200000 + i;
                    std::uint8_t v = 0;
                    if (low >= 2 && low < 8) {
                        v = clock[low - 2];
                    } else if (low < regs_.size()) {
                        v = regs_[low];
                    }
                    r[1 + i] = v;
                }
            } else {
                // A read that reaches the end of event memory does not run on into the registers:
                // 8 bytes from 0x1FFFFC give 4 bytes and then zeros.
                n = std::min<std::size_t>(n, kMemorySize - address);
                std::copy_n(memory_.begin() + address, n, r.begin() + 1);
            }
            break;
        }
        case 0xFE:  // FILLBUFFER
            // Byte 1 counts two more than the data, so 8 means six bytes. They wait in fill_ until
            // FD names the address, and stay there for a further FD.
            fill_.assign(q.begin() + 2, q.begin() + 2 + std::min<int>(q[1] - 2, 62));
            break;
        case 0xFD: {  // SAVEBUFFER
            std::uint32_t address = be32(q, 2);
            // An address below 0x200000 wraps to a huge number, matches none of the branches and
            // leaves event memory untouched, though the reply is still F0.
            std::size_t low = address - 0x200000;
            // Setting the clock restarts the anchor, otherwise the time elapsed before the write
            // would be added to the new value. Whether the clock runs does not change.
            if (low == 0x02 && fill_.size() >= 6) {
                std::copy_n(fill_.begin(), 6, clock_.begin());
                clock_anchor_ = std::chrono::steady_clock::now();
            } else if (low == 0x21 && sync_block_) {
                // With a sync block set, the reply carries it in bytes 2 to 11 and register 0x21
                // is not written; without one the write is an ordinary register write.
                r[1] = 0xA2;
                std::copy(sync_block_->begin(), sync_block_->end(), r.begin() + 2);
            } else if (low < regs_.size()) {
                for (std::size_t i = 0; i < fill_.size() && low + i < regs_.size(); ++i) {
                    regs_[low + i] = fill_[i];
                }
            }
            break;
        }
        case 0xF5: {  // stored value read
            std::uint8_t key = q[1];
            if (key > 3) {
                r[0] = 0xF1;
                break;
            }
            const std::string& v = stored_[key];
            std::size_t n = std::min<std::size_t>(v.size(), 62);
            r[1] = static_cast<std::uint8_t>(v.size());
            std::copy_n(v.begin(), n, r.begin() + 2);
            break;
        }
        case 0xF9: {  // stored value write
            std::uint8_t key = q[2];
            // Byte 1 counts the key as well as the text, so 6 means five characters from byte 3.
            // Zero is handled apart because 0 - 1u wraps and would store 60 bytes; both 0 and 1
            // store an empty value.
            std::size_t n = q[1] == 0 ? 0 : std::min<std::size_t>(q[1] - 1u, 60);
            if (key > 3) {
                r[0] = 0xF1;
                break;
            }
            stored_[key].assign(q.begin() + 3, q.begin() + 3 + static_cast<std::ptrdiff_t>(n));
            break;
        }
        case 0xF8: {  // Wi-Fi status
            r[4] = wifi_connected_ ? 1 : 0;
            std::size_t n = std::min<std::size_t>(wifi_ssid_.size(), 58);
            r[5] = static_cast<std::uint8_t>(wifi_ssid_.size());
            std::copy_n(wifi_ssid_.begin(), n, r.begin() + 6);
            break;
        }
        case 0xF4:
            // Byte 1 selects the question: 0 asks for the number of networks, anything else for
            // the entry at index q[2]. The signal travels as a two's complement byte, -60 as 0xC4.
            if (q[1] == 0x00) {
                r[1] = static_cast<std::uint8_t>(scan_.size());
            } else if (q[2] < scan_.size()) {
                const auto& e = scan_[q[2]];
                r[2] = static_cast<std::uint8_t>(e.rssi);
                std::size_t n = std::min<std::size_t>(e.name.size(), 58);
                r[4] = static_cast<std::uint8_t>(e.name.size());
                std::copy_n(e.name.begin(), n, r.begin() + 5);
            } else {
                r[0] = 0xF1;
            }
            break;
        case 0xF2:
            r[1] = 0x01;
            wifi_connected_ = false;
            wifi_ssid_.clear();
            break;
        case 0xFA:
            // A new start frame discards whatever arrived of the image before.
            firmware_expected_ = le32(q, 1);
            firmware_received_ = 0;
            firmware_image_.clear();
            break;
        case 0xFB: {
            std::uint8_t n = std::min<std::uint8_t>(q[1], 62);
            firmware_received_ += n;
            firmware_image_.insert(firmware_image_.end(), q.begin() + 2, q.begin() + 2 + n);
            // The version changes only once the announced size is reached, so an upload cut short
            // keeps the old number.
            if (firmware_after_upload_ && firmware_received_ >= firmware_expected_) {
                regs_[1] = *firmware_after_upload_;
            }
            reply = false;
            break;
        }
        case 0xBB:
            std::fill(memory_.begin(), memory_.end(), 0xFF);
            break;
        case 0xB0:
        case 0xB1:
        case 0xB2:
        case 0xB3:
            // B0 to B3 map onto registers 0x19 to 0x1C. The value is echoed in byte 1, the byte
            // that WrongEcho alters.
            regs_[0x19 + (q[0] - 0xB0)] = q[1];
            r[1] = q[1];
            break;
        case 0xC0:
            if (!csv_) {
                r[0] = 0xF1;
                break;
            }
            put_le32(r, 1, static_cast<std::uint32_t>(csv_->size()));
            put_le32(r, 5, csv_handle_);
            csv_open_ = true;
            break;
        case 0xC1: {
            std::uint32_t handle = le32(q, 1);
            std::uint32_t offset = le32(q, 5);
            std::size_t n = std::min<std::size_t>(q[9], 62);
            // A read past the end is rejected whole, not shortened: with a 100-byte file, 62 bytes
            // at offset 62 fail while 38 succeed.
            if (!csv_ || handle != csv_handle_ || offset + n > csv_->size()) {
                r[0] = 0xF1;
                break;
            }
            r[1] = static_cast<std::uint8_t>(n);
            std::copy_n(csv_->begin() + offset, n, r.begin() + 2);
            break;
        }
        case 0xC2:
            if (le32(q, 1) != csv_handle_) {
                r[0] = 0xF1;
                break;
            }
            csv_open_ = false;
            break;
        default:
            r[0] = 0xF1;
            break;
    }
    return r;
}

// Handles the request first and applies faults afterwards, so a request whose reply is withheld
// has still taken effect: an F9 under NoReply stores its value. Faults run in the order added, and
// several can shape one response.
Response TerminalModel::respond(const Frame& request) {
    std::lock_guard lock(mutex_);
    if (record_requests_) {
        requests_.push_back(request);
    }
    Response out;
    bool reply = true;
    Frame frame = handle_locked(request, reply);
    if (reply) {
        out.frames[0] = frame;
        out.count = 1;
    }
    for (auto& f : faults_) {
        // The size check keeps std::equal from reading beyond the frame. An empty prefix matches
        // every request.
        if (f.prefix.size() > request.size() ||
            !std::equal(f.prefix.begin(), f.prefix.end(), request.begin())) {
            continue;
        }
        ++f.seen;
        // With after = 2 and times = 1, only the third matching request is affected; a negative
        // `times` never runs out.
        if (f.seen <= f.after || (f.times >= 0 && f.seen - f.after > f.times)) {
            continue;
        }
        switch (f.action) {
            case FaultAction::NoReply:
                out.count = 0;
                break;
            case FaultAction::Delay:
                out.delay_ms = f.arg;
                break;
            case FaultAction::Status:
                out.frames[0][0] = static_cast<std::uint8_t>(f.arg);
                break;
            case FaultAction::ZeroFirst:
                if (out.count > 0) {
                    // The real reply moves to second place, which is why WrongEcho and Patch
                    // address the last frame and not the first.
                    out.frames[1] = out.frames[0];
                    out.frames[0] = Frame{};
                    out.frames[0][1] = 0xF0;
                    out.count = 2;
                }
                break;
            case FaultAction::Pieces:
                out.pieces = std::max(1, f.arg);
                break;
            case FaultAction::StaleExtra:
                // Without a reply there is nothing to copy, and `frames` has room for three.
                if (out.count > 0 && out.count < 3) {
                    out.frames[out.count] = out.frames[out.count - 1];
                    ++out.count;
                }
                break;
            case FaultAction::WrongEcho:
                out.frames[out.count > 0 ? out.count - 1 : 0][1] ^= 0x01;
                break;
            case FaultAction::SucceedFrom:
                // Counts from the first match: with arg 3, requests 1 and 2 stay unanswered and
                // the third gets its reply.
                if (f.seen < f.arg) {
                    out.count = 0;
                }
                break;
            case FaultAction::Unplug:
                out.count = 0;
                out.unplug = true;
                break;
            case FaultAction::LateTail:
                // Kept within 1 to 63 so that both parts hold at least one byte; held_from 0 would
                // mean that nothing is held.
                out.held_from = std::clamp(f.arg, 1, 63);
                out.held_for_ms = std::max(0, f.arg2);
                break;
            case FaultAction::Patch:
                if (f.arg >= 0 && f.arg < 64) {
                    out.frames[out.count > 0 ? out.count - 1 : 0][static_cast<std::size_t>(f.arg)] =
                        static_cast<std::uint8_t>(f.arg2);
                }
                break;
        }
    }
    return out;
}

}  // namespace zud::sim
