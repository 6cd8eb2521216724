// The desk reader as the system reports it: readers arriving and leaving, the key
// stream of every keyboard, and for each reader that arrives the format check over
// its configuration interface, whose device list and feature reports come from the
// input too; now and then the settings button's rewrite. Every tag handed on is ten
// hexadecimal characters and the tile list never shows more than the one reader.
#include <linux/input-event-codes.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desk_reader/listener.h"
#include "desk_reader/reader_config.h"
#include "fuzz/fuzz_hid_backend.h"
#include "fuzz/fuzz_input.h"

namespace {

using namespace zud::desk_reader;
using zud::fuzz::FuzzInput;
using Clock = std::chrono::steady_clock;

// The configuration interface: each report read takes a length byte (255 a failed
// read) and that many bytes of the report; each report sent takes a byte (255 a
// failed write).
class FuzzDevice : public zud::HidDevice {
public:
    explicit FuzzDevice(FuzzInput& in) : in_(in) {}
    zud::Result<std::size_t> write(std::span<const std::uint8_t>) override {
        return zud::fail("no output reports");
    }
    zud::Result<std::size_t> read(std::span<std::uint8_t>, std::chrono::milliseconds) override {
        return std::size_t{0};
    }
    zud::Result<std::size_t> send_feature_report(std::span<const std::uint8_t> report) override {
        if (in_.byte() == 255) {
            return zud::fail("Broken pipe");
        }
        return report.size();
    }
    zud::Result<std::size_t> get_feature_report(std::span<std::uint8_t> buffer) override {
        const std::uint8_t n = in_.byte();
        if (n == 255) {
            return zud::fail("Broken pipe");
        }
        // The length counts in steps of two, so a whole report is within reach.
        auto report = in_.bytes(std::min<std::size_t>(std::size_t{n} * 2, buffer.size()));
        std::copy(report.begin(), report.end(), buffer.begin());
        return report.size();
    }

private:
    FuzzInput& in_;
};

// The devices of the reader's vendor and product, each with the interface number its
// byte gives.
zud::fuzz::FuzzHidBackend reader_devices(FuzzInput& in) {
    return zud::fuzz::FuzzHidBackend(
        in,
        [](std::uint8_t listed, std::string path, std::uint16_t vendor, std::uint16_t product) {
            return zud::HidDeviceInfo{std::move(path), vendor, product, listed % 3 - 1};
        },
        [input = &in] { return std::make_unique<FuzzDevice>(*input); });
}

class CheckingSink : public ReaderSink {
public:
    void tiles(std::vector<ReaderTile> tiles) override {
        if (tiles.size() > 1) {
            __builtin_trap();
        }
    }
    void tag_read(const std::string& tag) override {
        if (!is_tag_text(tag)) {
            __builtin_trap();
        }
    }
};

// The listener is fed by hand, so the source gives nothing.
class NoSource : public KeySource {
public:
    std::vector<Arrival> present() override { return {}; }
    std::optional<KeyEvent> next() override { return std::nullopt; }
    void set_full_mode(bool) override {}
};

// The codes a reader types, a few others, and any code at all.
std::uint16_t key_code(std::uint8_t pick) {
    static constexpr std::uint16_t kCodes[] = {
        KEY_0,   KEY_1,   KEY_2,   KEY_3,   KEY_4,     KEY_5,       KEY_6,         KEY_7,
        KEY_8,   KEY_9,   KEY_KP0, KEY_KP1, KEY_KP2,   KEY_KP3,     KEY_KP4,       KEY_KP5,
        KEY_KP6, KEY_KP7, KEY_KP8, KEY_KP9, KEY_A,     KEY_B,       KEY_C,         KEY_D,
        KEY_E,   KEY_F,   KEY_G,   KEY_Z,   KEY_ENTER, KEY_KPENTER, KEY_LEFTSHIFT, KEY_SPACE};
    constexpr std::size_t n = sizeof kCodes / sizeof kCodes[0];
    return pick < n ? kCodes[pick] : pick;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    zud::fuzz::FuzzHidBackend backend = reader_devices(in);
    Clock::time_point now{std::chrono::hours(1)};
    ReaderConfigDeps deps;
    deps.backend = &backend;
    deps.sleep = [&now](std::chrono::milliseconds d) { now += d; };
    deps.now = [&now] { return now; };
    deps.ask_consent = [&in] { return (in.byte() & 1) != 0; };
    deps.set_full_mode = [](bool) {};
    deps.post_tiles = [] {};

    auto shared = std::make_shared<ReaderShared>();
    CheckingSink sink;
    NoSource source;
    std::atomic<bool> rewrite_running{false};
    ReaderListener listener(shared, sink, source,
                            [&](std::int64_t id) { keyboard_reader_connected(*shared, id, deps); });

    // Each event: a kind byte, the keyboard (one of four), then its own bytes.
    while (!in.empty()) {
        const std::uint8_t kind = in.byte();
        const std::int64_t id = in.byte() % 4;
        switch (kind % 8) {
            case 0:
                listener.handle(Arrival{id, (in.byte() & 1) != 0, "/dev/input/event9"});
                break;
            case 1:
                listener.handle(Removal{id});
                break;
            case 2:
                // The settings button of a tile: the id as the tile shows it, or any text.
                if ((in.byte() & 1) != 0) {
                    reconfigure_keyboard_reader(*shared, rewrite_running, std::to_string(id), deps);
                } else {
                    reconfigure_keyboard_reader(*shared, rewrite_running,
                                                std::string(in.text_until(0)), deps);
                }
                break;
            default: {
                // A key: its code, press, release or repeat, and the time since the last one
                // (up to about 2 s, so the 1 s gap of a tag is crossed either way).
                const std::uint16_t code = key_code(in.byte());
                const std::int32_t value = in.byte() % 3;
                now += std::chrono::milliseconds(std::size_t{in.byte()} * 8);
                listener.handle(Key{id, code, value, now});
                break;
            }
        }
    }
    (void)reader_tiles(*shared);
    return 0;
}
