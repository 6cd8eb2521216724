// Request layouts, the status-position rule and the frame dumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/terminal_model.h"
#include "usb/frame.h"
#include "usb/identity.h"

namespace zud::usb {
namespace {

// The frame bytes up to the last non-zero one, as hex digits.
std::string head(const Request& r) {
    // frame_of leaves out the leading report number, so the text starts with the command byte.
    auto f = frame_of(r);
    std::size_t end = f.size();
    // Zero parameters at the end are cut as well as padding, so a clear of five zero bytes shows
    // as just "FE07". The end > 0 test lets an all-zero frame give an empty string.
    while (end > 0 && f[end - 1] == 0) {
        --end;
    }
    return hex_digits(f.first(end));
}

// Compares whole requests through head(), so an expected string ends at the last non-zero byte of
// the frame.
TEST(FrameTest, RequestsAreLaidOutAsTheTerminalExpects) {
    std::vector<std::uint8_t> five_zero(5, 0);
    // Second, minute, hour, day, month, year, here 08:30:00 on 15 March 2024.
    std::vector<std::uint8_t> clock = {0x00, 0x1E, 0x08, 0x0F, 0x03, 0x18};
    std::string alias = "Biuro";
    std::vector<std::uint8_t> csv_read = {7, 0, 0, 0, 62, 0, 0, 0, 62};
    struct Case {
        const char* name;
        Request request;
        std::string expected;
    };
    // Register addresses are offset by 0x200000 and sent high byte first: register 0x13 becomes 00
    // 20 00 13. The length byte of a fill counts two more than its data (5 gives 07, 6 gives 08),
    // and that of a stored write counts the key too, so five letters give 06 and an empty value
    // 01.
    std::vector<Case> cases = {
        {"info block", register_read(0x00, 16), "FC0B0020000010"},
        {"mac", register_read(0x13, 6), "FC0B0020001306"},
        {"event chunk", read_request(0x000030, 48), "FC0B0000003030"},
        {"last event chunk", read_request(0x1FFFF0, 16), "FC0B001FFFF010"},
        {"tag clear fill", fill_buffer_request(five_zero), "FE07"},
        {"clock fill", fill_buffer_request(clock), "FE08001E080F0318"},
        {"save clock", save_buffer_request(0x02), "FD0600200002"},
        {"save sync request", save_buffer_request(0x21), "FD0600200021"},
        {"alias read", stored_read_request(0), "F5003C"},
        {"password clear", stored_write_request(3, {}), "F90103"},
        {"alias write",
         stored_write_request(0, std::span<const std::uint8_t>(
                                     reinterpret_cast<const std::uint8_t*>(alias.data()), 5)),
         "F90600426975726F"},
        {"erase", simple_request(cmd::kErase), "BB"},
        {"csv read", simple_request(cmd::kCsvRead, csv_read), "C1070000003E0000003E"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(head(c.request), c.expected) << c.name;
        EXPECT_EQ(c.request[0], 0) << c.name << ": the report number leads the buffer";
    }
}

TEST(FrameTest, FillBufferCarriesAtMost62Bytes) {
    // Eight bytes more than fit: the surplus is cut, and the length byte is 62 + 2 = 64. With the
    // report number, command and length in front, the data fills indexes 3 to 64.
    std::vector<std::uint8_t> data(70, 0xAA);
    Request r = fill_buffer_request(data);
    EXPECT_EQ(r[2], 64);
    EXPECT_EQ(r[64], 0xAA);  // 62 data bytes end at the last frame byte
}

// A status of 0xF0 or 0xF1 is accepted only as the first or second byte, so "12 34 F0" has none.
TEST(FrameTest, StatusPositionRule) {
    struct Case {
        std::string reply;
        bool found;
        std::uint8_t status;
        std::size_t payload;
    };
    // The payload index is the one right after the status. In "00 F1" it is 2, the reply's own
    // length, meaning that nothing follows.
    std::vector<Case> cases = {
        {"F0 01 02", true, 0xF0, 1}, {"F1 00", true, 0xF1, 1},  {"12 F0 01", true, 0xF0, 2},
        {"00 F1", true, 0xF1, 2},    {"12 34 F0", false, 0, 0}, {"", false, 0, 0},
        {"00", false, 0, 0},
    };
    for (const auto& c : cases) {
        auto bytes = sim::parse_hex(c.reply);
        auto at = locate_status(bytes);
        // Ends the test on a mismatch, since reading through an empty result below would be
        // undefined.
        ASSERT_EQ(at.has_value(), c.found) << c.reply;
        if (c.found) {
            EXPECT_EQ(at->status, c.status) << c.reply;
            EXPECT_EQ(at->payload, c.payload) << c.reply;
        }
    }
}

TEST(FrameTest, DumpsAreUpperCaseListsExceptForSecrets) {
    std::vector<std::uint8_t> bytes = {0x0A, 0xFF, 0x00};
    EXPECT_EQ(hex_list(bytes), "[0A, FF, 00]");
    std::string secret = "tajne";
    auto value = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(secret.data()),
                                               secret.size());
    Request password_write = stored_write_request(2, value);
    // A request is dumped by passing its frame twice: first to decide whether it carries a secret,
    // then as the bytes to show.
    EXPECT_EQ(dump(frame_of(password_write), frame_of(password_write), false),
              "[F9 klucz 2 dlugosc 5 (ukryte)]");
    Request password_read = stored_read_request(2);
    // Nothing in the reply names the key, so the dump takes command and key from the request and
    // only the length, 5, from the reply.
    std::vector<std::uint8_t> reply = {0xF0, 5, 't', 'a', 'j', 'n', 'e'};
    EXPECT_EQ(dump(frame_of(password_read), reply, true), "[F5 klucz 2 dlugosc 5 (ukryte)]");
    // Key 3 is secret even with an empty value, while key 0, the alias, is dumped in full.
    Request terminal_password = stored_write_request(3, {});
    EXPECT_TRUE(carries_secret(frame_of(terminal_password)));
    Request alias_read = stored_read_request(0);
    EXPECT_FALSE(carries_secret(frame_of(alias_read)));
    EXPECT_EQ(dump(frame_of(alias_read), bytes, true), "[0A, FF, 00]");
}

TEST(FrameTest, FirmwareTextAndMacText) {
    struct Case {
        std::uint8_t byte;
        const char* text;
    };
    // Bytes 0, 3 and 4 come out one higher, while 5 and above stand as they are. Both 4 and 5
    // therefore give "1.0.5", and the byte cannot be recovered from the text.
    for (auto c : std::vector<Case>{{0, "1.0.1"},
                                    {3, "1.0.4"},
                                    {4, "1.0.5"},
                                    {5, "1.0.5"},
                                    {13, "1.0.13"},
                                    {255, "1.0.255"}}) {
        // The cast makes a failure print the byte as a number instead of a character.
        EXPECT_EQ(firmware_text(c.byte), c.text) << int(c.byte);
    }
    std::array<std::uint8_t, 6> mac{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    EXPECT_EQ(format_mac_text(mac), "12:34:56:78:9A:BC");
}

}  // namespace
}  // namespace zud::usb
