// The one table of terminal models and the rules that read it.
#include "terminals/terminal_models.h"

#include <gtest/gtest.h>

namespace zud::terminals {
namespace {

// These tests hold the model table to its expected rows and check the lookups built on it: by
// model code, by the model byte a terminal reports, by scheme code, and by model and link for a
// display name. An unknown code or byte gives an empty result, whereas a display name is always
// produced.
TEST(TerminalModels, CodesNamesSchemesAndModelBytes) {
    struct Case {
        std::int32_t code;
        const char* name;  // nullptr: unknown code
        EventScheme scheme;
        bool display;
    } cases[] = {
        {715, "K715", EventScheme::Simple, false},
        {716, "K716", EventScheme::Typed, true},
        {725, "K725", EventScheme::Simple, true},
        {717, nullptr, {}, false},
        {718, nullptr, {}, false},
        {0, nullptr, {}, false},
        {-1, nullptr, {}, false},
    };
    for (const auto& c : cases) {
        const TerminalModel* model = find_terminal_model(c.code);
        if (c.name == nullptr) {
            EXPECT_EQ(model, nullptr) << c.code;
            continue;
        }
        ASSERT_NE(model, nullptr) << c.code;
        EXPECT_EQ(model->name, c.name);
        EXPECT_EQ(model->scheme, c.scheme) << c.code;
        EXPECT_EQ(model->has_display, c.display) << c.code;
    }

    // One byte gives both model and link. The bytes follow no formula (K716 has 4 and 6, K725 has
    // 7 and 8), so they have to be looked up.
    struct Byte {
        int byte;
        std::int32_t code;  // 0: no current model
        ConnectionKind link;
    } bytes[] = {
        {3, 715, ConnectionKind::UsbCdc},
        {5, 715, ConnectionKind::Wifi},
        {4, 716, ConnectionKind::UsbCdc},
        {6, 716, ConnectionKind::Wifi},
        {7, 725, ConnectionKind::UsbCdc},
        {8, 725, ConnectionKind::Wifi},
        {1, 0, {}},
        {2, 0, {}},
        {9, 0, {}},
        {0, 0, {}},
    };
    for (const auto& c : bytes) {
        auto found = model_of_byte(c.byte);
        if (c.code == 0) {
            EXPECT_FALSE(found) << c.byte;
            continue;
        }
        ASSERT_TRUE(found) << c.byte;
        EXPECT_EQ(found->model->code, c.code) << c.byte;
        EXPECT_EQ(found->link, c.link) << c.byte;
    }
    // First-generation terminals report 1 (K715) and 2 (K716).
    EXPECT_EQ(find_terminal_model(715)->first_generation_byte, 1);
    EXPECT_EQ(find_terminal_model(716)->first_generation_byte, 2);
    // 0 means that there is no such byte. The three pointers are used unchecked here because the
    // first loop has already asserted that these codes are found.
    EXPECT_EQ(find_terminal_model(725)->first_generation_byte, 0);
}

// A scheme borrows the code of one model. K725 uses the Simple scheme, yet 725 is not a scheme
// code, so its scheme has to be read from its model entry.
TEST(TerminalModels, SchemeCodes) {
    EXPECT_EQ(scheme_code(EventScheme::Simple), 715);
    EXPECT_EQ(scheme_code(EventScheme::Typed), 716);
    struct Case {
        std::int32_t code;
        std::optional<EventScheme> scheme;
    } cases[] = {
        {715, EventScheme::Simple}, {716, EventScheme::Typed}, {725, std::nullopt},
        {0, std::nullopt},          {717, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scheme_of_code(c.code), c.scheme) << c.code;
    }
}

// Link 1 adds nothing, link 3 adds "WiFi", and the other links here, 7 and -1 included, add "W".
// An unknown model is shown as K715 under links 1 and 3 (999 with 3 is "K715WiFi"), and gets the
// general name under link 0.
TEST(TerminalModels, DisplayNames) {
    struct Case {
        int model;
        int link;
        const char* name;
    } cases[] = {
        {716, 1, "K716"},        {716, 2, "K716W"},  {725, 3, "K725WiFi"}, {715, 0, "K715W"},
        {0, 0, "Rejestrator"},   {0, 1, "K715"},     {725, 7, "K725W"},    {999, 3, "K715WiFi"},
        {717, 0, "Rejestrator"}, {716, -1, "K716W"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(model_display_name(c.model, c.link), c.name) << c.model << "/" << c.link;
    }
}

}  // namespace
}  // namespace zud::terminals
