// The configuration dialog's logic: availability, scales, one change, replies
// and the re-send of a change made while a request was outstanding.
#include "time_sync/device_config.h"

#include <gtest/gtest.h>

#include "platform/fake/fakes.h"

namespace zud::time_sync {
namespace {

using Kind = ConfigChange::Kind;

// Checks the functions behind the dialog: which rows may be configured, how one change lands in a
// ConfigDialog, and how a reply or an error text is taken into it. apply_display_configuration
// ignores an answer whose identifier or request number does not match, and otherwise fills the
// dialog or marks an error. It returns the next pending change to send, or nothing. Pending fields
// hold -1 when no change waits. Tests call these functions several times on one dialog, so each
// step depends on the ones before it.
TEST(DeviceConfig, ConfigurableAndAvailableTerminals) {
    struct Case {
        const char* name;
        std::function<void(TerminalRow&)> change;
        bool configurable;
        bool available;
    };
    // Firmware 4 makes a terminal configurable and 12 makes it available as well. The rows after
    // the firmware ones keep firmware 12, so there a refusal comes from the field they change.
    const Case cases[] = {
        {"firmware 3", [](TerminalRow& r) { r.firmware_version = 3; }, false, false},
        {"firmware 4", [](TerminalRow& r) { r.firmware_version = 4; }, true, false},
        {"firmware 11", [](TerminalRow& r) { r.firmware_version = 11; }, true, false},
        {"firmware 12", [](TerminalRow& r) { r.firmware_version = 12; }, true, true},
        {"first-generation link", [](TerminalRow& r) { r.usb_link = 1; }, false, false},
        {"model 700", [](TerminalRow& r) { r.model_number = 700; }, false, false},
        {"an operation running", [](TerminalRow& r) { r.operation_flags = 0b1000; }, false, false},
        {"not connected", [](TerminalRow& r) { r.connected_usb = false; }, false, false},
        {"over Wi-Fi",
         [](TerminalRow& r) {
             r.connected_usb = false;
             r.connected_wifi = true;
         },
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The starting row passes both checks, as the firmware 12 case shows, so a wrong answer
        // points at the change made to it.
        TerminalRow row;
        row.key = "AA";
        row.connected_usb = true;
        row.usb_link = 2;
        row.firmware_version = 12;
        row.model_number = 725;
        c.change(row);
        EXPECT_EQ(is_device_configurable({row}, "AA"), c.configurable);
        EXPECT_EQ(is_device_available({row}, "AA"), c.available);
        // This says something only for the rows that are configurable as AA; for the others the
        // answer is false anyway.
        EXPECT_FALSE(is_device_configurable({row}, "aa")) << "exact identifier";
    }
}

TEST(DeviceConfig, OneChangeIntoTheDialog) {
    ConfigDialog d;
    // The change carries a level from 0 to 10 and the dialog keeps a percentage: 5 gives 50, and
    // the 12 further down is cut to 10 and gives 100.
    apply_display_setting(d, {Kind::Brightness, 5});
    EXPECT_EQ(d.brightness_percent, 50);
    apply_display_setting(d, {Kind::IdleBrightness, 7});
    EXPECT_EQ(d.idle_brightness, 5) << "never above the brightness";
    EXPECT_EQ(d.idle_brightness_slider, 5.0f) << "idle off: the slider follows the brightness";
    // With idle on, the slider shows the idle level itself: 3 lies below the brightness of 5 and
    // is kept.
    apply_display_setting(d, {Kind::Idle, 1});
    apply_display_setting(d, {Kind::IdleBrightness, 3});
    EXPECT_EQ(d.idle_brightness_slider, 3.0f);
    apply_display_setting(d, {Kind::IdleBrightness, -2});
    EXPECT_EQ(d.idle_brightness, 0);
    apply_display_setting(d, {Kind::Brightness, 12});
    EXPECT_EQ(d.brightness_percent, 100);
    apply_display_setting(d, {Kind::Contrast, 52});
    EXPECT_EQ(d.contrast_slider, 52.0f);
}

// Holds a dialog that waits for request 3 of terminal AA, and a reply that is accepted as it
// stands. Tests spoil or change a copy of that reply.
class ReplyTest : public ::testing::Test {
protected:
    ReplyTest() {
        dialog.device_identifier = "AA";
        dialog.request_number = 3;
        dialog.loading = true;
    }
    static ConfigReply reply() {
        ConfigReply r;
        r.has_display = true;
        r.simple_model_name = "K715W";
        // With a display, byte 16 becomes 50 in the dialog, while the 5 used further down is
        // refused.
        r.contrast = 16;
        r.brightness = 55;        // level 4
        r.idle_brightness = 204;  // level 9
        // These bits together turn on idle, icons and the last event reminder. A later test keeps
        // only 0x80 to get a reply with the icons off.
        r.idle_flags = 0x80 | 0x40 | 0x08;
        return r;
    }
    ConfigDialog dialog;
};

TEST_F(ReplyTest, AReplyFillsTheDialog) {
    // An empty result means that no pending change has to be sent again.
    EXPECT_FALSE(apply_display_configuration(dialog, "AA", 3, reply()));
    EXPECT_FALSE(dialog.loading);
    EXPECT_TRUE(dialog.loaded);
    EXPECT_FALSE(dialog.error);
    EXPECT_TRUE(dialog.extra_options);
    EXPECT_EQ(dialog.simple_model_name, "K715W");
    EXPECT_EQ(dialog.contrast, 50);
    EXPECT_EQ(dialog.brightness, 4);
    EXPECT_EQ(dialog.idle_brightness, 4) << "shown no higher than the brightness";
    EXPECT_TRUE(dialog.idle && dialog.icons && dialog.last_event_reminder);
    EXPECT_FALSE(dialog.reader || dialog.undifferentiated);

    // The value asked for is shown rather than the one read back.
    ConfigReply r = reply();
    // Byte 16 in this reply would give 50, as above; applied turns the result into 52.
    r.applied = ConfigChange{Kind::Contrast, 52};
    (void)apply_display_configuration(dialog, "AA", 3, r);
    EXPECT_EQ(dialog.contrast, 52);

    // Unknown brightness byte: the earlier values stay, marked unknown.
    r = reply();
    // Unlike 55, the byte 100 has no level. The 4 checked below is left over from the earlier
    // replies.
    r.brightness = 100;
    r.idle_brightness.reset();
    (void)apply_display_configuration(dialog, "AA", 3, r);
    EXPECT_FALSE(dialog.brightness_known);
    EXPECT_EQ(dialog.brightness, 4);

    // No display: any contrast is taken.
    r = reply();
    r.has_display = false;
    // Without a display, byte 30 comes out as 100 and raises no error.
    r.contrast = 30;
    (void)apply_display_configuration(dialog, "AA", 3, r);
    EXPECT_EQ(dialog.contrast, 100);
    EXPECT_FALSE(dialog.error);
}

TEST_F(ReplyTest, FailuresAndRepliesForSomethingElse) {
    dialog.pending_icons = 1;
    dialog.pending_contrast = 40;
    ConfigReply bad = reply();
    // The reply arrives whole, but its contrast is not accepted, so it has to end as a failure.
    bad.contrast = 5;
    // Another terminal or an older request changes nothing, even an error.
    EXPECT_FALSE(apply_display_configuration(dialog, "BB", 3, std::string("Device disconnected")));
    EXPECT_FALSE(apply_display_configuration(dialog, "AA", 2, std::string("Device disconnected")));
    // The answer to request 3 is still to come, so the dialog keeps loading and the pending change
    // must survive until then.
    EXPECT_TRUE(dialog.loading);
    EXPECT_EQ(dialog.pending_icons, 1);

    // The capture starts only after the ignored answers, so the single line counted below belongs
    // to the bad reply.
    fake::LogCapture log;
    EXPECT_FALSE(apply_display_configuration(dialog, "AA", 3, bad));
    EXPECT_TRUE(dialog.error);
    EXPECT_FALSE(dialog.loaded);
    // A failure drops the pending changes instead of sending them again.
    EXPECT_EQ(dialog.pending_icons, -1);
    EXPECT_EQ(dialog.pending_contrast, -1);
    // The slider goes to 10 even though the brightness byte of the bad reply stands for level 4.
    EXPECT_EQ(dialog.brightness_slider, 10.0f);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("[ERROR] Display configuration for AA failed: "));

    // An error text is the second way to fail and has the same effect on the dialog; the log shows
    // it in quotes.
    dialog.pending_brightness = 3;
    (void)apply_display_configuration(dialog, "AA", 3, std::string("Device unavailable"));
    EXPECT_TRUE(dialog.error);
    EXPECT_EQ(dialog.pending_brightness, -1);
    EXPECT_TRUE(
        log.contains("[ERROR] Display configuration for AA failed: \"Device unavailable\""));
}

TEST_F(ReplyTest, PendingChangesAreSentAgainOneAtATime) {
    ConfigReply icons_off = reply();
    icons_off.idle_flags = 0x80;
    dialog.pending_icons = 1;
    dialog.pending_contrast = 70;
    // 0 is a real request to switch idle off, which is why only -1 can mean that nothing waits.
    dialog.pending_idle = 0;
    // Waiting changes go out in the order icons, contrast, idle, one for each reply taken.
    auto resend = apply_display_configuration(dialog, "AA", 3, icons_off);
    EXPECT_EQ(resend, (ConfigChange{Kind::Icons, 1}));
    EXPECT_EQ(dialog.pending_icons, -1);
    EXPECT_EQ(dialog.pending_contrast, 70) << "the others wait for the next reply";

    // Icons already on: cleared, and the next pending value is looked at.
    dialog.pending_icons = 5;  // any value but 0 counts as on
    resend = apply_display_configuration(dialog, "AA", 3, reply());
    EXPECT_EQ(dialog.pending_icons, -1);
    EXPECT_EQ(resend, (ConfigChange{Kind::Contrast, 70}));
    // Contrast 70 was cleared when the previous call returned it, so it is not repeated although
    // this reply still reads 50.
    resend = apply_display_configuration(dialog, "AA", 3, reply());
    EXPECT_EQ(resend, (ConfigChange{Kind::Idle, 0}));
    EXPECT_FALSE(apply_display_configuration(dialog, "AA", 3, reply()));

    // A pending brightness equal to the terminal's is simply cleared.
    dialog.pending_brightness = 4;
    // Byte 55 in the reply is level 4, so there is nothing to send.
    EXPECT_FALSE(apply_display_configuration(dialog, "AA", 3, reply()));
    EXPECT_EQ(dialog.pending_brightness, -1);
}

}  // namespace
}  // namespace zud::time_sync
