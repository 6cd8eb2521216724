// Network state over USB, the terminal password, and no secret in the log.
#include <gtest/gtest.h>

#include "usb/frame.h"
#include "usb/wifi_usb.h"
#include "usb_fixture.h"

namespace zud::usb {
namespace {

using sim::FaultAction;
using test::fault;

class WifiUsbTest : public test::PtyFixture {};

TEST_F(WifiUsbTest, Status) {
    model_.set_wifi(true, "Biuro");
    auto s = wifi_status(link());
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->connected);
    EXPECT_EQ(s->ssid, "Biuro");

    // The reply is altered so that its length byte says 4 while five letters follow it. The name
    // is cut to that length, so "Biuro" comes back as "Biur".
    model_.add_fault(fault("F801", FaultAction::Patch, 5, 1, 4));
    EXPECT_EQ(wifi_status(link())->ssid, "Biur") << "the length byte rules";
    model_.set_wifi(false, std::string(58, 'n'));
    // A length byte of 200 claims more than the 58 letters the reply carries. The result still
    // arrives, ending with the last letter that is there.
    model_.add_fault(fault("F801", FaultAction::Patch, 5, 1, 200));
    auto cut = wifi_status(link());
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->ssid.size(), 58u);
    EXPECT_FALSE(cut->connected);

    model_.add_fault(fault("F801", FaultAction::Status, 0xF1, 1));
    EXPECT_FALSE(wifi_status(link()));
    model_.add_fault(fault("F801", FaultAction::NoReply));
    EXPECT_FALSE(wifi_status(link()));
}

TEST_F(WifiUsbTest, StoredNetwork) {
    // Slot 1 holds the network name and slot 2 its password. An empty name is a valid answer and
    // not a failed read.
    model_.set_stored(1, "");
    model_.set_stored(2, "haslo");
    auto d = read_wifi_data_usb(link());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->ssid, "");
    EXPECT_EQ(d->password, "haslo");

    test::DebugLogCapture log;
    // A length of 61 is refused as a whole instead of being cut, and the log gives only the slot
    // and the length.
    model_.set_stored(1, std::string(61, 's'));
    EXPECT_FALSE(read_wifi_data_usb(link()));
    EXPECT_TRUE(log.contains("[ERROR] [read_wifi_data_usb] invalid length for slot 1: 61"));
}

TEST_F(WifiUsbTest, PasswordClearLogsSuccessOnlyWhenAccepted) {
    test::DebugLogCapture log;
    clear_device_password_usb(link());
    EXPECT_TRUE(log.contains(
        "[DEBUG] [clear_device_password_usb] wyczyszczono hasło rejestratora (NVS slot 3)"));

    // The success line of the first call must go, or the last check below would find its
    // "wyczyszczono".
    log.clear();
    model_.add_fault(fault("F90103", FaultAction::Status, 0xF1));
    clear_device_password_usb(link());
    EXPECT_TRUE(
        log.contains("[ERROR] [clear_device_password_usb] nie udało się wyczyścić hasła "
                     "rejestratora (NVS slot 3)"));
    EXPECT_FALSE(log.any_contains("wyczyszczono"));
}

// At debug level, with every frame dumped, no byte of a password reaches the log.
TEST_F(WifiUsbTest, NoPasswordReachesTheLog) {
    const std::string password = "Zx9#tajneHaslo";
    // The same bytes as a frame dump would show them, so that a password logged as hex is found as
    // well as one logged as text.
    std::string hex_password = hex_list(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
    hex_password = hex_password.substr(1, hex_password.size() - 2);  // "5A, 78, ..."
    model_.set_stored(2, password);
    model_.set_stored(3, password);
    test::DebugLogCapture log;
    auto d = read_wifi_data_usb(link());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->password, password);
    // The second read takes the error path, which logs the first byte and the length of the reply.
    model_.add_fault(fault("F502", FaultAction::Status, 0x12, 1));
    EXPECT_FALSE(read_wifi_data_usb(link()));
    EXPECT_TRUE(log.contains(
        "[ERROR] [read_wifi_data_usb] unexpected response for slot 2: byte[0]=0x12 len=14"));
    clear_device_password_usb(link());
    // With an empty log the loop below would pass without checking a line.
    ASSERT_FALSE(log.lines().empty());
    EXPECT_TRUE(
        log.any_contains("[DEBUG] [cmd_transceive][CDC] RX: [F5 klucz 2 dlugosc 14 (ukryte)]"));
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(password), std::string::npos) << line;
        // Twelve characters are the first three bytes, "5A, 78, 39, ", so a partial dump is caught
        // too.
        EXPECT_EQ(line.find(hex_password.substr(0, 12)), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace zud::usb
