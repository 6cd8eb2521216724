/*
 * Sends values and failures up a chain of small functions, parse_digit to twice to check, where
 * the carrying type changes from Result<int> to Status while the failure's text must arrive as it
 * was made. The later tests build results directly and look at what the chain leaves out: empty
 * texts, the failure's kind and values that can only be moved. The tests share no state.
 */
#include "platform/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zud {
namespace {

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') {
        // The character ends the text, so a space gives a text with two spaces at its end, as the
        // last row of the table expects.
        return fail(std::string("Nie jest cyfrą: ") + c);
    }
    return c - '0';
}

// Passes a failure up unchanged, or adds to the value.
Result<int> twice(char c) {
    auto digit = parse_digit(c);
    if (!digit) {
        return digit.failure();
    }
    return *digit * 2;
}

Status check(char c) {
    // Only the failure matters here: a Result<int> failure becomes a Status, and a doubled value
    // is dropped.
    if (auto r = twice(c); !r) {
        return r.failure();
    }
    return {};
}

TEST(Result, ValuesAndFailuresTravelUpUnchanged) {
    // '7' is parsed to 7 and doubled to 14; a success has an empty error text.
    struct Case {
        char input;
        bool ok;
        int value;
        std::string error;
    };
    for (const Case& c :
         {Case{'7', true, 14, ""}, Case{'0', true, 0, ""}, Case{'x', false, 0, "Nie jest cyfrą: x"},
          Case{' ', false, 0, "Nie jest cyfrą:  "}}) {
        Result<int> r = twice(c.input);
        EXPECT_EQ(r.ok(), c.ok) << c.input;
        EXPECT_EQ(static_cast<bool>(r), c.ok) << c.input;
        EXPECT_EQ(r.error(), c.error) << c.input;
        if (c.ok) {
            EXPECT_EQ(*r, c.value);
        }
        EXPECT_EQ(r.status().ok(), c.ok) << c.input;
        EXPECT_EQ(r.status().error(), c.error) << c.input;
        Status s = check(c.input);
        EXPECT_EQ(s.ok(), c.ok) << c.input;
        EXPECT_EQ(s.error(), c.error) << c.input;
    }
}

TEST(Result, StatusDefaultsToSuccessAndAnEmptyFailureTextStillFails) {
    EXPECT_TRUE(Status().ok());
    EXPECT_TRUE(Status::success().ok());
    // ok() decides, not the text: this failure's text is as empty as a success's.
    Status empty_text = fail("");
    EXPECT_FALSE(empty_text.ok());
    EXPECT_EQ(empty_text.failure().message, "");
    Result<std::string> empty_value = std::string();
    EXPECT_TRUE(empty_value.ok());
}

// A caller acts on the failure's kind, never on its text: the kind travels up with the
// text through failure() and status(), and a text alike to another kind's is not that kind.
TEST(Result, TheKindTravelsUpWithTheText) {
    auto mismatch = []() -> Result<int> {
        return fail(ErrorKind::IdentityMismatch, "Inny rejestrator");
    };
    auto passed_up = [&]() -> Result<std::string> {
        auto r = mismatch();
        if (!r) {
            return r.failure();
        }
        return std::string("nie");
    };
    const Result<std::string> up = passed_up();
    EXPECT_EQ(up.kind(), ErrorKind::IdentityMismatch);
    EXPECT_EQ(up.error(), "Inny rejestrator");
    const Status status = up.status();
    EXPECT_EQ(status.kind(), ErrorKind::IdentityMismatch);
    // A Status rebuilt from the bare failure must keep the kind too.
    EXPECT_EQ(Status(status.failure()).kind(), ErrorKind::IdentityMismatch);
    EXPECT_EQ(status.error(), "Inny rejestrator");

    // Without a kind given, fail() yields Other, even for the mismatch's own text.
    const Result<int> same_text = fail("Inny rejestrator");
    EXPECT_EQ(same_text.kind(), ErrorKind::Other);
    EXPECT_EQ(Result<int>(3).kind(), ErrorKind::Other);
    EXPECT_EQ(Status().kind(), ErrorKind::Other);
    EXPECT_EQ(Result<int>(3).failure().kind, ErrorKind::Other);
}

TEST(Result, HoldsMoveOnlyValues) {
    Result<std::unique_ptr<int>> r = std::make_unique<int>(5);
    ASSERT_TRUE(r);
    // A unique_ptr cannot be copied, so value() is called on an rvalue to move it out.
    std::unique_ptr<int> taken = std::move(r).value();
    EXPECT_EQ(*taken, 5);
    Result<std::vector<int>> rows = std::vector<int>{1, 2, 3};
    EXPECT_EQ(rows->size(), 3u);
}

}  // namespace
}  // namespace zud
