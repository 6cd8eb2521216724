// Every operation against a terminal that answers with random frames: an error
// text or an invalid reading, never a crash, and the link stays usable.
#include <gtest/gtest.h>

#include <random>

#include "usb/clock_write.h"
#include "usb/display.h"
#include "usb/events.h"
#include "usb/identity.h"
#include "usb/sd_csv.h"
#include "usb/transceive.h"
#include "usb/wifi_usb.h"
#include "usb_fixture.h"

namespace zud::usb {
namespace {

// Answers every write with one random frame, often with a plausible status byte.
class RandomPort : public SerialPort {
public:
    // The seed fixes the whole byte sequence, so a seed printed by a failed assertion replays the
    // same frames.
    explicit RandomPort(unsigned seed) : random_(seed) {}
    Status clear_input() override {
        // Drops the unread rest of the frame; reads then time out until the next write.
        pending_ = 0;
        return {};
    }
    Status write(std::span<const std::uint8_t>) override {
        for (auto& b : frame_) {
            b = static_cast<std::uint8_t>(random_());
        }
        // One frame in four starts with 0xF0 and one in four with 0xF1. Left to chance, 0xF0 would
        // lead about one frame in 256 and the code behind an accepted status would rarely run.
        switch (random_() % 4) {
            case 0:
                frame_[0] = 0xF0;
                break;
            case 1:
                frame_[0] = 0xF1;
                break;
            default:
                break;
        }
        pending_ = 64;
        return {};
    }
    Status set_read_timeout(std::chrono::milliseconds) override { return {}; }
    SerialRead read(std::span<std::uint8_t> buffer) override {
        if (pending_ == 0) {
            // Returns at once without waiting; it is the pacer that moves time towards the
            // deadline.
            return {SerialRead::Kind::TimedOut, 0, {}};
        }
        // Hands the frame out in pieces of random size. With 64 bytes pending and a draw of 20,
        // bytes 0 to 19 go out, 44 stay pending and the next piece starts at 64 - 44 = 20.
        std::size_t n = std::min<std::size_t>({buffer.size(), pending_, 1 + random_() % 64});
        std::copy_n(frame_.begin() + (64 - pending_), n, buffer.begin());
        pending_ -= n;
        return {SerialRead::Kind::Data, n, {}};
    }

private:
    std::mt19937 random_;
    std::array<std::uint8_t, 64> frame_{};
    std::size_t pending_ = 0;
};

// Steps a fixed amount on every look, so a deadline always passes.
class SteppingPacer : public Pacer {
public:
    // Looking at the clock moves it, so a 10 s wait ends after about 40 looks even if the port
    // keeps delivering data.
    SteadyTime now() override { return t_ += std::chrono::milliseconds(250); }
    void sleep(std::chrono::nanoseconds d) override { t_ += d; }

private:
    SteadyTime t_{};
};

TEST(RandomReplyTest, OperationsSurviveRandomFrames) {
    SteppingPacer pacer;
    LinkEnv env{&pacer, Timing{}};
    auto dir =
        std::filesystem::temp_directory_path() / ("zud_random_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (unsigned seed = 1; seed <= 300; ++seed) {
        RandomPort port(seed);
        UsbLink link = open_link(port, env);
        (void)read_registers(link);
        (void)read_mac(link);
        (void)read_alias_usb(link);
        (void)get_model_and_firmware(link);
        (void)wifi_status(link);
        (void)read_wifi_data_usb(link);
        clear_device_password_usb(link);
        (void)erase_flash_usb(link);
        (void)ensure_time_policy(link, 1);
        for (int k = 0; k <= 8; ++k) {
            (void)configure_display_usb(
                link, DeviceConfigChange{static_cast<DeviceConfigChange::Kind>(k), 3});
        }
        time_sync::TimeSyncContext c;
        c.reference.instant = pacer.now();
        c.reference.utc = std::chrono::sys_days(std::chrono::year(2025) / 6 / 10);
        // The two flags follow the seed modulo 2 and modulo 3, so any six seeds in a row cover all
        // four combinations.
        c.automatic = seed % 2 == 0;
        (void)sync_time_usb(link, c, seed % 3 == 0);
        auto events = read_events_cdc(link, nullptr);
        if (events) {
            for (const auto& e : events->events) {
                // Whatever bytes an event was decoded from, its time text must keep the fixed
                // length of 20.
                ASSERT_EQ(e.occurred_at.size(), 20u);
            }
        }
        // A name of its own for each seed: a copy that succeeded earlier would otherwise make
        // later ones fail because the destination exists.
        std::string name = "p";
        name += std::to_string(seed);
        name += ".csv";
        auto path = dir / name;
        auto copied = save_device_csv(link, path);
        if (!copied) {
            // A failed copy must leave no destination, while the temporary file must be gone after
            // success and failure alike.
            ASSERT_FALSE(std::filesystem::exists(path)) << seed;
        }
        ASSERT_FALSE(std::filesystem::exists(csv_temp_path(path))) << seed;
    }
    std::filesystem::remove_all(dir);
}

TEST(RandomReplyTest, TimeSyncRepliesOfEveryLength) {
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from 0 to 15, so the parser also meets empty and cut-off replies.
        std::vector<std::uint8_t> reply(random() % 16);
        for (auto& b : reply) {
            b = static_cast<std::uint8_t>(random());
        }
        // Odd rounds get the accepted status and every third round 0xA2 in byte 1. Round 3 gets
        // both if it is long enough, which takes the parser past its first checks far more often
        // than chance would.
        if (!reply.empty() && i % 2) {
            reply[0] = 0xF0;
        }
        if (reply.size() > 1 && i % 3 == 0) {
            reply[1] = 0xA2;
        }
        auto r = time_sync::parse_time_sync_reply(reply);
        // A reply may give an error, no outcome or an outcome; only a skip for being within
        // tolerance has a bound to check, 5 either way.
        if (r && r->has_value() &&
            (*r)->kind == time_sync::TimeSyncOutcome::Kind::SkippedWithinTolerance) {
            ASSERT_LE(std::abs((*r)->difference), 5);
        }
    }
}

}  // namespace
}  // namespace zud::usb
