// The information block, identity, alias, model and firmware, on both links.
#include <gtest/gtest.h>

#include "usb/frame.h"
#include "usb/identity.h"
#include "usb_fixture.h"

namespace zud::usb {
namespace {

using sim::FaultAction;
using test::fault;

// Reads the register block, address, alias and model from a simulated terminal, first over the
// pseudo-terminal serial link and then over the fake HID device. A test sets the model's state, or
// adds a fault chosen by the leading request bytes in hex, then calls the reader and checks its
// value or error text. Model state and faults carry over between the steps of one test, so their
// order matters and faults are cleared where a later step must not meet them.
class CdcIdentityTest : public test::PtyFixture {};

TEST_F(CdcIdentityTest, APendingTagIsReadOnceAndClearedInTheSameCall) {
    model_.set_last_tag({0x00, 0x12, 0x34, 0x56, 0x78});
    auto first = read_registers(link());
    ASSERT_TRUE(first) << first.error();
    // The tag fills bytes 11 to 15 of the block, that is registers 0x0B to 0x0F, and its leading
    // zero byte must survive as two digits.
    EXPECT_EQ(hex_digits(std::span<const std::uint8_t>(*first).subspan(11, 5)), "0012345678");
    EXPECT_EQ((*first)[0], 6);
    // Nothing is set between the two calls, so the zeros here show that the first call cleared the
    // tag as well as returning it.
    auto second = read_registers(link());
    ASSERT_TRUE(second);
    EXPECT_EQ(hex_digits(std::span<const std::uint8_t>(*second).subspan(11, 5)), "0000000000");
}

TEST_F(CdcIdentityTest, ARejectedTagClearIsADeviceErrorAndARejectedReadAZeroBlock) {
    model_.set_last_tag({0, 0, 0, 0, 1});
    // The block read still succeeds; only the clear that follows it is refused. Over serial that
    // turns the whole call into an error, where HID keeps the block.
    model_.add_fault(fault("FE07", FaultAction::Status, 0xF1));
    auto r = read_registers(link());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Device Error");

    model_.clear_faults();
    // This prefix is the block read itself: register 0x00, 0x10 bytes. Its refusal is reported as
    // a success holding zeros, and register 0x0F keeps the 1 that the refused clear above left
    // there.
    model_.add_fault(fault("FC0B0020000010", FaultAction::Status, 0xF1));
    auto zero = read_registers(link());
    ASSERT_TRUE(zero);
    EXPECT_EQ(*zero, InfoBlock{});
    EXPECT_EQ(model_.reg(0x0F), 1) << "nothing cleared";
    EXPECT_FALSE(read_registers(UsbLink::none()));
}

TEST_F(CdcIdentityTest, MacTexts) {
    struct Case {
        std::optional<std::array<std::uint8_t, 6>> mac;
        std::optional<std::string> text;
    };
    // Six 0xFF bytes count as no address, just like a model without one, while leading zero bytes
    // are kept and printed as two digits each.
    std::vector<Case> cases = {
        {std::array<std::uint8_t, 6>{0x24, 0x0A, 0xC4, 0x12, 0xAB, 0xFE}, "24:0A:C4:12:AB:FE"},
        {std::array<std::uint8_t, 6>{0, 0, 0, 0, 0, 1}, "00:00:00:00:00:01"},
        {std::array<std::uint8_t, 6>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        model_.set_mac(c.mac);
        EXPECT_EQ(read_mac(link()), c.text);
    }
    model_.add_fault(fault("FC0B0020001306", FaultAction::Status, 0xF1));
    EXPECT_EQ(read_mac(link()), std::nullopt);
}

TEST_F(CdcIdentityTest, AliasIsDecodedLossilyWithoutTrailingNuls) {
    struct Case {
        std::string stored;
        std::string alias;
    };
    // The explicit length 9 keeps the three NULs in the stored string. A lone 0xC5 begins a
    // two-byte UTF-8 character that never ends, so it becomes U+FFFD (EF BF BD), and 61 stored
    // bytes come back as 60.
    std::vector<Case> cases = {
        {std::string("Biurko\0\0\0", 9), "Biurko"},
        {"Łódź", "Łódź"},
        {"", ""},
        {std::string("ab\xC5", 3), "ab\xEF\xBF\xBD"},
        {std::string(61, 'x'), std::string(60, 'x')},
    };
    for (const auto& c : cases) {
        model_.set_stored(0, c.stored);
        EXPECT_EQ(read_alias_usb(link()), c.alias);
    }
    // A refused read gives no value, which differs from the empty string returned for an empty
    // alias.
    model_.add_fault(fault("F500", FaultAction::Status, 0xF1));
    EXPECT_EQ(read_alias_usb(link()), std::nullopt);
}

TEST_F(CdcIdentityTest, ModelAndFirmware) {
    struct Case {
        std::uint8_t model_byte;
        std::optional<int> code;
    };
    // An unlisted model byte such as 9 loses only the model code: the call succeeds and the
    // firmware number is still given.
    for (auto c : std::vector<Case>{{3, 715},
                                    {5, 715},
                                    {4, 716},
                                    {6, 716},
                                    {7, 725},
                                    {8, 725},
                                    {9, std::nullopt},
                                    {1, std::nullopt}}) {
        model_.set_model(c.model_byte, 13);
        auto mf = get_model_and_firmware(link());
        ASSERT_TRUE(mf);
        EXPECT_EQ(mf->model, c.code) << int(c.model_byte);
        EXPECT_EQ(mf->firmware, 13);
    }
    model_.add_fault(fault("FC0B0020000010", FaultAction::NoReply));
    EXPECT_FALSE(get_model_and_firmware(link()));
}

class HidIdentityTest : public test::HidFixture {};

TEST_F(HidIdentityTest, BlockNeedsMoreThan16BytesAndARejectedClearIsTolerated) {
    model_.set_last_tag({0, 0, 0, 0, 7});
    // A reply needs the status byte and 16 block bytes, 17 in all, so 16 bytes are one short and
    // give a zero block without an error.
    knobs().short_length = 16;
    auto short_reply = read_registers(link());
    ASSERT_TRUE(short_reply);
    EXPECT_EQ(*short_reply, InfoBlock{});

    knobs().short_length = 40;
    model_.add_fault(fault("FE07", FaultAction::Patch, 1, -1, 0xF1));  // F0 F1: rejected
    auto block = read_registers(link());
    ASSERT_TRUE(block) << block.error();
    EXPECT_EQ((*block)[0], 1);
    EXPECT_EQ((*block)[15], 7);
    EXPECT_EQ(model_.reg(0x0F), 7) << "the tag stays in the terminal";

    model_.clear_faults();
    // Unlike the refused FE07 clear, a refused FD06 request fails the whole read on this link.
    model_.add_fault(fault("FD06", FaultAction::Patch, 1, -1, 0xF1));
    auto err = read_registers(link());
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error(), "Device Error");
}

TEST_F(HidIdentityTest, IdentityIsTheModelName) {
    // Over HID the identity is a model name instead of an address, and a model byte without a name
    // gives no identity.
    model_.set_model(2, 9);
    EXPECT_EQ(read_mac(link()), "K716");
    model_.set_model(1, 9);
    EXPECT_EQ(read_mac(link()), "K715");
    model_.set_model(3, 9);
    EXPECT_EQ(read_mac(link()), std::nullopt);
}

TEST_F(HidIdentityTest, OpenByIdentity) {
    sim::TerminalModel second;
    second.set_model(2, 9);
    backend_.attach("/dev/hidraw1", second);

    // Nothing is remembered, so the devices are asked: hidraw0 still has model byte 1 from the
    // fixture, and only the second one matches.
    auto found = hid_open_by_mac(backend_, {}, "K716", env_);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, "/dev/hidraw1");

    model_.clear_requests();
    second.clear_requests();
    // The remembered pair wins even though the model at hidraw0 would answer with another name.
    auto remembered = hid_open_by_mac(backend_, {{"/dev/hidraw0", "K716"}}, "K716", env_);
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->path, "/dev/hidraw0");
    EXPECT_TRUE(model_.requests().empty()) << "a remembered path is not asked";
    EXPECT_TRUE(second.requests().empty());

    // There is no fall back to a search, although hidraw1 would still match.
    EXPECT_FALSE(hid_open_by_mac(backend_, {{"/dev/hidraw9", "K716"}}, "K716", env_))
        << "a remembered path that went away";
    knobs().open_fails = true;
    EXPECT_FALSE(hid_open_by_mac(backend_, {}, "K715", env_));
    backend_.enumerate_fails = true;
    EXPECT_FALSE(hid_open_by_mac(backend_, {}, "K716", env_));
}

}  // namespace
}  // namespace zud::usb
