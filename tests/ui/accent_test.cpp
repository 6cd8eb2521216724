// The accent colour of the palette: the OKLCH conversion, the scheme's accent
// recoloured with the platform accent's chroma and hue, and the palette and
// the window following a change of the scheme or of the platform accent at once.
#include <gtest/gtest.h>

#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <cmath>
#include <memory>

#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/root/accent.h"
#include "ui/shared_globals.h"
#include "ui/theme.h"

namespace zud::ui {
namespace {

using colour::Oklch;
using colour::Rgb8;

// The scheme is told from the brightness of the palette's Window colour. The events are drained
// before returning, so callers can check the new accent straight away.
void set_scheme(bool dark) {
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(0x20, 0x20, 0x20) : QColor(0xf3, 0xf3, 0xf3));
    QGuiApplication::setPalette(palette);
    test::drain_events();
}

// Gives the form #RRGGBB in capitals, used for readable failure messages and for comparing colours
// as text.
std::string hex(Rgb8 c) {
    return QColor(c.r, c.g, c.b).name(QColor::HexRgb).toUpper().toStdString();
}

// Published OKLCH coordinates of the sRGB primaries, secondaries, white and black.
TEST(Oklch, ConversionGivesTheKnownCoordinates) {
    // Lightness runs from 0 to 1 and hue is in degrees.
    struct Case {
        Rgb8 rgb;
        Oklch expected;
    };
    const Case cases[] = {
        {{255, 0, 0}, {0.627955, 0.257683, 29.2339}},
        {{0, 255, 0}, {0.866440, 0.294827, 142.4953}},
        {{0, 0, 255}, {0.452014, 0.313214, 264.0520}},
        {{255, 255, 0}, {0.967983, 0.211006, 109.7692}},
        {{0, 255, 255}, {0.905399, 0.154550, 194.7689}},
        {{255, 0, 255}, {0.701674, 0.322491, 328.3634}},
        {{255, 255, 255}, {1.0, 0.0, 0.0}},
        {{0, 0, 0}, {0.0, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.rgb));
        Oklch got = colour::to_oklch(c.rgb);
        EXPECT_NEAR(got.l, c.expected.l, 1e-4);
        EXPECT_NEAR(got.c, c.expected.c, 1e-4);
        // Without chroma the hue has no meaning, so white and black are not compared on it. It
        // must still lie in the range checked below, where 360 itself is excluded because it
        // equals 0.
        if (c.expected.c > 0) {
            EXPECT_NEAR(got.h, c.expected.h, 1e-2);
        }
        EXPECT_GE(got.h, 0.0);
        EXPECT_LT(got.h, 360.0);
    }
}

TEST(Oklch, EveryColourComesBackUnchanged) {
    int mismatches = 0;
    // Steps of 15 include both ends, since 17 * 15 = 255. That gives 18 values per channel and
    // 5832 colours.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) {
                Rgb8 c{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                       static_cast<std::uint8_t>(b)};
                if (!(colour::from_oklch(colour::to_oklch(c)) == c)) {
                    ADD_FAILURE() << hex(c) << " came back as "
                                  << hex(colour::from_oklch(colour::to_oklch(c)));
                    // Stops at the sixth mismatch, so a broken conversion does not flood the log.
                    // The return also skips the greys below.
                    if (++mismatches > 5)
                        return;
                }
            }
    // Greys stay grey, with a chroma of (almost) nothing.
    for (int v = 0; v < 256; ++v) {
        Rgb8 grey{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                  static_cast<std::uint8_t>(v)};
        // Equal channels should cancel out in the conversion; the small bound leaves room for
        // floating-point error only.
        EXPECT_LT(colour::to_oklch(grey).c, 1e-6) << v;
        EXPECT_EQ(colour::from_oklch(colour::to_oklch(grey)), grey) << v;
    }
}

TEST(Oklch, ColoursOutsideTheGamutAreClampedChannelByChannel) {
    struct Case {
        Oklch lch;
        Rgb8 expected;
    };
    // The third row has the chroma and hue of pure red at a lower lightness. Green and blue fall
    // below 0 and stop there, leaving CC0000. Chroma is not reduced to fit, so a clamped colour
    // may drift from the lightness or hue asked for.
    const Case cases[] = {
        {{1.3, 0.0, 0.0}, {255, 255, 255}},  // lighter than white
        {{-0.2, 0.0, 0.0}, {0, 0, 0}},       // darker than black
        // Very saturated: the channels that leave 0..1 stop at their bounds.
        {{0.491465, 0.257683, 29.2339}, {0xCC, 0x00, 0x00}},
        {{0.627955, 0.5, 29.2339}, {0xFF, 0x00, 0x00}},
        {{0.866440, 0.5, 142.4953}, {0x00, 0xFF, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lch.l << " " << c.lch.c << " " << c.lch.h);
        EXPECT_EQ(hex(colour::from_oklch(c.lch)), hex(c.expected));
    }
}

// The palette's accent for a scheme and what the platform reports.
TEST(Accent, TakesTheSchemeLightnessAndThePlatformHue) {
    // The accents of the two schemes. They come back unchanged when the platform reports an
    // invalid colour or one with alpha 0, whatever its other channels hold.
    const QColor light_base(0x00, 0x5f, 0xb8);
    const QColor dark_base(0x60, 0xcd, 0xff);
    struct Case {
        const char* name;
        bool dark;
        QColor platform;
        QColor expected;
    };
    // The platform's own lightness is ignored: mid grey and white both give 616161 in the light
    // scheme, because only their zero chroma is taken over. The same red gives CC0000 in light and
    // FF6551 in dark, as the lightness comes from the scheme.
    const Case cases[] = {
        {"nothing reported (alpha 0), light", false, QColor(0, 0, 0, 0), light_base},
        {"nothing reported (alpha 0), dark", true, QColor(0, 0, 0, 0), dark_base},
        {"a colour with alpha 0 is no accent", false, QColor(255, 0, 0, 0), light_base},
        {"no colour at all", true, QColor(), dark_base},
        {"the scheme colour itself, light", false, light_base, light_base},
        {"the scheme colour itself, dark", true, dark_base, dark_base},
        {"grey, light", false, QColor(0x80, 0x80, 0x80), QColor(0x61, 0x61, 0x61)},
        {"grey, dark", true, QColor(0x80, 0x80, 0x80), QColor(0xbf, 0xbf, 0xbf)},
        {"white and black have no hue either", false, QColor(255, 255, 255),
         QColor(0x61, 0x61, 0x61)},
        {"black, dark", true, QColor(0, 0, 0), QColor(0xbf, 0xbf, 0xbf)},
        {"red, light (clamped into sRGB)", false, QColor(255, 0, 0), QColor(0xcc, 0, 0)},
        {"red, dark", true, QColor(255, 0, 0), QColor(0xff, 0x65, 0x51)},
        {"half transparent red counts as red", false, QColor(255, 0, 0, 0x80), QColor(0xcc, 0, 0)},
        {"green, light", false, QColor(0, 255, 0), QColor(0, 0x82, 0)},
        {"green, dark", true, QColor(0, 255, 0), QColor(0, 0xe9, 0)},
        {"orange, light", false, QColor(0xff, 0x8c, 0), QColor(0xa6, 0x39, 0)},
        {"purple, dark", true, QColor(0x88, 0x17, 0x98), QColor(0xfa, 0x8d, 0xff)},
        {"the other scheme's blue, light", false, dark_base, QColor(0x00, 0x6b, 0x99)},
        {"the other scheme's blue, dark", true, light_base, QColor(0x73, 0xc2, 0xff)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QColor got = theme::accent(c.dark, c.platform);
        // name() leaves out the alpha, so opacity is checked separately. The result must be opaque
        // even for the half transparent red.
        EXPECT_EQ(got.name().toUpper(), c.expected.name().toUpper());
        EXPECT_EQ(got.alpha(), 255);
    }
}

// Where no channel needs clamping the result keeps the scheme's lightness and
// takes the platform's hue: moderate platform accents all round the hue circle.
TEST(Accent, KeepsTheSchemeLightnessWhereTheColourFitsSrgb) {
    const Rgb8 schemes[] = {{0x00, 0x5f, 0xb8}, {0x60, 0xcd, 0xff}};
    for (Rgb8 scheme : schemes) {
        Oklch base = colour::to_oklch(scheme);
        for (int hue = 0; hue < 360; hue += 15) {
            // A chroma of 0.06 is low enough to stay inside sRGB at each hue tried. With stronger
            // colours the clamping would shift the lightness and the checks below would not hold.
            Rgb8 platform = colour::from_oklch({0.6, 0.06, static_cast<double>(hue)});
            SCOPED_TRACE(hex(scheme) + " with " + hex(platform));
            // The tint is measured from the rounded 8-bit colour, not taken from `hue`, so the
            // rounding of the platform colour does not count as an error of the function under
            // test.
            Oklch tint = colour::to_oklch(platform);
            Oklch got = colour::to_oklch(colour::accent_with_platform_hue(scheme, platform));
            EXPECT_NEAR(got.l, base.l, 0.003);
            EXPECT_NEAR(got.c, tint.c, 0.003);
            // Brings the difference into -180..180, so that hues on both sides of 0 count as
            // close. For 359 and 1: 358 + 540 = 898, modulo 360 is 178, minus 180 is -2.
            double hue_apart = std::fmod(got.h - tint.h + 540.0, 360.0) - 180.0;
            EXPECT_NEAR(hue_apart, 0.0, 1.5);
        }
    }
}

// The palette of a window ---------------------------------------------------------

class AccentOfThePalette : public ::testing::Test {
protected:
    // The application has to exist before its palette can be set, and the light scheme is set
    // before the globals are made, so that they start from it.
    void SetUp() override {
        test::qt_app();
        set_scheme(false);
        globals = std::make_unique<SharedGlobals>();
    }
    // The globals go first, so the return to the light scheme no longer reaches them. The palette
    // belongs to the whole application and would otherwise stay dark for later tests.
    void TearDown() override {
        globals.reset();
        set_scheme(false);
    }
    std::unique_ptr<SharedGlobals> globals;
};

TEST_F(AccentOfThePalette, FollowsTheSchemeAndThePlatformAccentAtOnce) {
    auto& theme = globals->theme_colors();
    QSignalSpy changed(&theme, &ThemeColors::accentChanged);
    // Alpha 0 stands for "the platform reports none", which is why the light scheme's own accent
    // is expected next.
    EXPECT_EQ(theme.system_accent().alpha(), 0);
    EXPECT_EQ(theme.accent(), QColor(0x00, 0x5f, 0xb8));

    // The steps build on each other. The dark step sets no platform colour and expects FF6551
    // because red is still in force from the steps before, so their order matters.
    struct Step {
        const char* name;
        int scheme;  // 0 unchanged, 1 dark, 2 light
        QColor platform;
        bool set_platform;
        QColor expected;
        int notifications;
    };
    const Step steps[] = {
        {"the platform reports red", 0, QColor(255, 0, 0), true, QColor(0xcc, 0, 0), 1},
        {"the same red again", 0, QColor(255, 0, 0), true, QColor(0xcc, 0, 0), 0},
        {"the scheme turns dark", 1, {}, false, QColor(0xff, 0x65, 0x51), 1},
        {"the platform reports grey", 0, QColor(0x80, 0x80, 0x80), true, QColor(0xbf, 0xbf, 0xbf),
         1},
        {"the platform stops reporting one", 0, QColor(0, 0, 0, 0), true, QColor(0x60, 0xcd, 0xff),
         1},
        {"the scheme turns light", 2, {}, false, QColor(0x00, 0x5f, 0xb8), 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Clears the count so that it covers this step alone. Setting the same red again must give
        // 0: the signal reports a changed accent, not a call of the setter.
        changed.clear();
        if (s.scheme != 0)
            set_scheme(s.scheme == 1);
        if (s.set_platform)
            theme.set_system_accent(s.platform);  // no event loop in between
        EXPECT_EQ(theme.accent(), s.expected);
        // Reads the value through the property system as well, the way QML bindings see it.
        EXPECT_EQ(theme.property("accent").value<QColor>(), s.expected);
        EXPECT_EQ(changed.count(), s.notifications);
    }
}

TEST_F(AccentOfThePalette, TheActiveSidebarEntryIsRecolouredAtOnce) {
    // The window brings its own globals, which the test uses from here on, so the fixture's are
    // dropped first. TearDown can reset the empty pointer again without effect.
    globals.reset();
    std::unique_ptr<AppWindow> app;
    ASSERT_TRUE(test::open_window(app));
    app->window().show();
    test::drain_events();
    auto* entry = app->window().findChild<QQuickItem*>("navWorkers");
    ASSERT_NE(entry, nullptr);
    // The colours below are those of an active entry, so the test stops here if the workers page
    // is not the one shown at the start.
    ASSERT_TRUE(entry->property("active").toBool());
    // Reads the property afresh on each call, so a check sees the item's colour at that moment.
    auto colour = [&] { return entry->property("color").value<QColor>(); };
    EXPECT_EQ(colour(), QColor(0x00, 0x5f, 0xb8));
    app->globals().theme_colors().set_system_accent(QColor(0x80, 0x80, 0x80));
    // No events are processed between the setter and this check, so the entry's colour has to
    // follow within the call itself.
    EXPECT_EQ(colour(), QColor(0x61, 0x61, 0x61));
    set_scheme(true);
    EXPECT_EQ(colour(), QColor(0xbf, 0xbf, 0xbf));
    // Withdrawing the platform accent while the scheme is dark must lead back to the dark scheme's
    // own blue, not to the light one seen at the start.
    app->globals().theme_colors().set_system_accent(QColor(0, 0, 0, 0));
    EXPECT_EQ(colour(), QColor(0x60, 0xcd, 0xff));
    app->window().hide();
}

}  // namespace
}  // namespace zud::ui
