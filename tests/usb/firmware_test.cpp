// Firmware upload frames, pacing, progress and failures against the simulator on a pty.
#include "usb/firmware.h"

#include <gtest/gtest.h>

#include <numeric>

#include "usb/identity.h"
#include "usb_fixture.h"

namespace zud::usb {
namespace {

using sim::FaultAction;
using test::fault;

// Every image ends with a frame of fewer than 62 bytes, so a length that is a multiple of 62 gets
// an extra frame with count 0, and an empty image still gives one frame.
TEST(FirmwareFrames, CutIntoFramesOf62WithTheRestInTheLast) {
    struct Case {
        std::size_t length;
        std::vector<int> counts;
    };
    for (const Case& c : {Case{0, {0}}, Case{61, {61}}, Case{62, {62, 0}}, Case{124, {62, 62, 0}},
                          Case{125, {62, 62, 1}}}) {
        std::vector<std::uint8_t> image(c.length);
        // Counting from 1 keeps zero out of these short images, so data cannot be mistaken for the
        // padding checked below.
        std::iota(image.begin(), image.end(), std::uint8_t{1});
        auto frames = firmware_data_frames(image);
        std::vector<int> counts;
        std::vector<std::uint8_t> joined;
        for (const auto& f : frames) {
            EXPECT_EQ(f[0], 0xFB);
            counts.push_back(f[1]);
            // Bytes 0 and 1 are the command and the count; the data starts at 2, and what follows
            // it must be zero.
            joined.insert(joined.end(), f.begin() + 2, f.begin() + 2 + f[1]);
            EXPECT_TRUE(std::all_of(f.begin() + 2 + f[1], f.end(), [](auto b) { return b == 0; }));
        }
        EXPECT_EQ(counts, c.counts) << c.length;
        EXPECT_EQ(joined, image) << c.length;
    }
    // The image size follows 0xFA with its low byte first: 1000000 is 0x000F4240, sent as 40 42 0F
    // 00.
    Frame start = firmware_start_frame(1000000);
    EXPECT_EQ(hex_digits(std::span(start).first(5)), "FA40420F00");
    EXPECT_TRUE(std::all_of(start.begin() + 5, start.end(), [](auto b) { return b == 0; }));
}

class FirmwareTest : public test::PtyFixture {};

TEST_F(FirmwareTest, TwoHundredFramesArriveIntactPacedAndReportedByPercent) {
    // 199 full frames and one of 5 bytes: 12343 bytes in 200 frames.
    std::vector<std::uint8_t> image(62 * 199 + 5);
    for (std::size_t i = 0; i < image.size(); ++i) {
        // The pattern repeats every 256 bytes, so two full frames are alike only when 128 apart; a
        // lost or swapped neighbour changes the image.
        image[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }
    std::vector<std::uint32_t> progress;
    // Drops waits recorded before the upload, as the counts below must cover the upload alone.
    pacer_.clear_sleeps();
    auto done = upload_firmware_cdc(
        *scaled_, image, [&](std::uint32_t p) { progress.push_back(p); }, env_);
    ASSERT_TRUE(done) << done.error();

    // The simulator serves frames in order: once it answers, it has read them all.
    ASSERT_TRUE(read_registers(link()));
    EXPECT_EQ(model_.firmware_image(), image);
    // Two hundred frames give about two per percent, yet each percent from 1 to 100 is reported
    // once, and 0 is not reported.
    std::vector<std::uint32_t> expected(100);
    std::iota(expected.begin(), expected.end(), 1u);
    expected.push_back(100);  // the final report of the bytes sent
    EXPECT_EQ(progress, expected);
    // 500 ms after the accepted start, 20 ms after frames 64, 128 and 192.
    auto sleeps = pacer_.sleeps();
    // Only waits of exactly this length are counted, so other pauses do not disturb the check. The
    // 8 frames after number 192 do not fill another group of 64 and add no pause.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(20)), 3);
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(500)), 1);
}

TEST_F(FirmwareTest, RefusalsAndSilenceEndTheUploadAndLeaveTheLinkUsable) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
        std::optional<sim::Fault> fault;
        std::string error;
    };
    // Long enough to need two data frames (62 and 38 bytes), so an upload that went on after a
    // failed start would show up as 0xFB requests.
    const std::vector<std::uint8_t> image(100, 0xAB);
    const std::vector<Case> cases = {
        {"empty", {}, std::nullopt, "Pusty plik firmware"},
        {"refused", image, fault("FA", FaultAction::Status, 0xF1),
         "Urzadzenie odrzucilo aktualizacje"},
        {"silent", image, fault("FA", FaultAction::NoReply),
         "Nie udalo sie rozpoczac OTA: Brak odpowiedzi urządzenia (timeout)"},
    };
    for (const auto& c : cases) {
        model_.clear_faults();
        // Removes the follow-up register read of the previous case, so the checks below see this
        // upload's requests only.
        model_.clear_requests();
        if (c.fault) {
            model_.add_fault(*c.fault);
        }
        auto done = upload_firmware_cdc(
            *scaled_, c.image, [](std::uint32_t) {}, env_);
        ASSERT_FALSE(done) << c.name;
        EXPECT_EQ(done.error(), c.error) << c.name;
        for (const auto& q : model_.requests()) {
            EXPECT_NE(q[0], 0xFB) << c.name << ": no data after a failed start";
        }
        // Must come before the register read at the end of the loop, which itself adds requests.
        if (c.image.empty()) {
            EXPECT_TRUE(model_.requests().empty()) << "nothing is sent for an empty image";
        }
        model_.clear_faults();
        EXPECT_TRUE(read_registers(link())) << c.name << ": the link stays usable";
    }
}

}  // namespace
}  // namespace zud::usb
