// The main window's QML tree, offscreen: geometry at 1280 x 900, page
// switching by the sidebar, the dialog host, the colours of both schemes, the
// shared widgets, and texts from outside shown as plain text.
#include <gtest/gtest.h>

#include <QFile>
#include <QIcon>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>

#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_clicks.h"
#include "ui/quick_probe.h"

namespace zud::ui {
namespace {

using test::centre_of;
using test::inside;
using test::scene_rect;
using test::settle;
using test::Warnings;

// The scheme follows the window colour of the application palette: lightness 32 stands for dark
// and 243 for light. The palette belongs to the whole process, so a change outlives the test that
// made it. The closing settle() lets callers read the new colours straight after the call.
void set_scheme(bool dark) {
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(0x20, 0x20, 0x20) : QColor(0xf3, 0xf3, 0xf3));
    QGuiApplication::setPalette(palette);
    settle();
}

// Sends one key click per byte to whichever item has the focus, so the caller has to focus a field
// first. The text must be plain ASCII: a UTF-8 letter of two bytes would arrive as two wrong keys.
void type_text(QWindow& window, const char* text) {
    for (const char* c = text; *c != '\0'; ++c)
        QTest::keyClick(&window, *c);
}

// Fixture for tests of the real main window. Each test starts in the light scheme with the window
// shown at 1280 x 900, and the fixed coordinates in the tests depend on that size.
class RootWindowTest : public test::WindowTest {
protected:
    // One test below provokes five Qt warnings on purpose. Tests that care about warnings collect
    // them in a Warnings object of their own and check its messages.
    RootWindowTest() : WindowTest(test::QtWarnings::Allowed) {}
    void SetUp() override {
        // The application object has to exist before set_scheme() works on its palette, and the
        // scheme is set before open() so that the window is built in light colours.
        test::qt_app();
        set_scheme(false);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use app
        // without checking it.
        ASSERT_TRUE(open());
        app->root().set_version_text("4.1.20");
        show(1280, 900);
    }
    // Light is put back after the base has finished its own teardown. Without it, a test ending in
    // the dark scheme would hand its palette on to the next test in the process.
    void TearDown() override {
        WindowTest::TearDown();
        set_scheme(false);
    }
    // Shown instances of a dialog (the host parents them to the window's overlay).
    int shown(const QString& name) {
        // Opening and closing have to finish first, otherwise a dialog on its way in or out would
        // be miscounted.
        settle_window();
        int count = 0;
        // The search goes by object name over the whole object tree. The type check leaves out
        // items of that name which are not popups, and the visible check leaves out closed
        // instances that still exist, so a result of 1 also proves that no second copy is showing.
        for (QObject* o : app->window().findChildren<QObject*>(name)) {
            if (o->inherits("QQuickPopup") && o->property("visible").toBool())
                ++count;
        }
        return count;
    }
    QObject* dialog(const QString& name) { return test::dialog(app->window(), name); }
    void click(QQuickItem* target) { test::click(app->window(), target); }
};

// The expected numbers interlock: entries cover x 20 to 210, the divider 220 to 225, and the page
// area starts at 235 and reaches the window's edges, as 235 + 1045 = 1280 and 20 + 880 = 900.
// Changing one width means changing its neighbours here too.
TEST_F(RootWindowTest, TheLayoutAt1280x900) {
    auto* page_area = item("pageArea");
    EXPECT_EQ(scene_rect(page_area), QRectF(235, 20, 1045, 880));
    EXPECT_EQ(scene_rect(item("dividerBar")), QRectF(220, 30, 5, 860));
    // This is the order on the screen, not the order of the page numbers: navReports stands above
    // navDevices, although its page is 4 and that of the devices is 3.
    const char* entries[] = {"navWorkers", "navTags",     "navEvents", "navReports",
                             "navDevices", "navSettings", "navAbout"};
    // Entries are 40 high with a gap of 10, so the tops run 20, 70, 120 and so on to 320 for the
    // seventh.
    double y = 20;
    for (const char* name : entries) {
        SCOPED_TRACE(name);
        EXPECT_EQ(scene_rect(item(name)), QRectF(20, y, 190, 40));
        y += 50;
    }
    QRectF fetch = scene_rect(item("fetchEventsButton"));
    // The button hangs from the bottom edge, 18 above it: its top is 900 - 18 - 40 = 842.
    EXPECT_EQ(fetch, QRectF(20, 900 - 18 - 40, 190, 40));
    EXPECT_EQ(app->window().minimumSize(), QSize(1280, 900));
    // An icon whose image could not be loaded reports no sizes, so this also shows that the image
    // was found.
    EXPECT_EQ(app->window().icon().availableSizes(), QList<QSize>{QSize(1141, 1125)});
    // Every page fills the page area.
    for (QQuickItem* page : page_area->childItems()) {
        EXPECT_EQ(page->size(), QSizeF(1045, 880)) << page->objectName().toStdString();
    }
    // The page is told the size of the window, not its own: 1280 here, while the page itself is
    // 1045 wide.
    EXPECT_EQ(item("workersPage")->property("windowWidth").toDouble(), 1280);
    EXPECT_EQ(item("workersPage")->property("windowHeight").toDouble(), 900);
}

// The language box of the settings' System tab is 32 high, its row with it.
TEST_F(RootWindowTest, TheLanguageBoxIs32High) {
    app->root().navigate(RootState::Settings);
    settle();
    QQuickItem* box =
        test::find_item(app->window().contentItem(), "languageCombo", test::Hidden::Skipped);
    ASSERT_NE(box, nullptr);
    // Both checks are lower bounds, so a control that its style makes taller still passes. The row
    // is checked as well because a lower row would cut or overlap the box.
    EXPECT_GE(box->height(), 32.0);
    EXPECT_GE(box->parentItem()->height(), 32.0);
}

// Walks the pages in the order of their numbers, so the array below must match that numbering:
// navigate(3) has to show devicesPage.
TEST_F(RootWindowTest, ExactlyTheCurrentPageIsShownAndHiddenPagesKeepTheirState) {
    const char* pages[] = {"workersPage", "tagsPage",     "eventsPage", "devicesPage",
                           "reportsPage", "settingsPage", "aboutPage"};
    // The mark lives on this one page object. If leaving the page destroyed it and coming back
    // built a new one, the value would be gone at the end of the test.
    item("workersPage")->setProperty("probeState", "half-filled filter");
    // A page is built the first time it is shown and kept from then on: in this walk
    // the pages after the current one do not exist yet.
    for (int page = 0; page < 7; ++page) {
        SCOPED_TRACE(pages[page]);
        app->root().navigate(page);
        settle();
        for (int other = 0; other < 7; ++other) {
            // The lookup is made directly because null is a valid answer here: at page 2, for
            // instance, pages 0 and 1 exist but are hidden, and pages 3 to 6 must not exist.
            auto* found = app->window().findChild<QQuickItem*>(pages[other]);
            if (other > page) {
                EXPECT_EQ(found, nullptr) << pages[other];
                continue;
            }
            ASSERT_NE(found, nullptr) << pages[other];
            EXPECT_EQ(found->isVisible(), other == page) << pages[other];
        }
    }
    app->root().navigate(0);
    settle();
    EXPECT_EQ(item("workersPage")->property("probeState").toString(), "half-filled filter");
}

// The cases run in order and build on each other: a refused click is recognised by the page
// staying where the previous case left it, so reordering the table changes the expected pages.
TEST_F(RootWindowTest, SidebarClicksSwitchPagesUnlessASettingsInputIsInvalid) {
    std::vector<int> changed;
    app->root().page_changed.set([&](int page) { changed.push_back(page); });
    struct Case {
        const char* entry;
        bool invalid;
        int page_after;
    };
    // The refusals start on page 5, the settings. With an invalid input, navWorkers and navAbout
    // leave the page at 5, while navSettings is accepted though it is already shown. The last case
    // clears the flag and shows that the sidebar works again.
    const Case cases[] = {
        {"navTags", false, 1},    {"navEvents", false, 2}, {"navReports", false, 4},
        {"navDevices", false, 3}, {"navAbout", false, 6},  {"navSettings", false, 5},
        {"navWorkers", true, 5},  {"navAbout", true, 5},   {"navSettings", true, 5},
        {"navWorkers", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // The flag is set directly, without typing anything into a settings field, so the test
        // covers only how the sidebar reacts to it.
        app->globals().settings().set_settings_input_invalid(c.invalid);
        size_t before = changed.size();
        click(item(c.entry));
        EXPECT_EQ(app->root().current_page(), c.page_after);
        // A click is refused only when an input is invalid and the target is another page than the
        // settings.
        bool accepted = !c.invalid || std::string(c.entry) == "navSettings";
        // The notification counts accepted clicks, not real changes: clicking navSettings while
        // page 5 is shown raises it once more. A refused click raises nothing.
        EXPECT_EQ(changed.size(), before + (accepted ? 1 : 0));
        // A refused entry must not light up, or the sidebar would mark a page that is not shown.
        EXPECT_EQ(item(c.entry)->property("active").toBool(), accepted);
    }
}

TEST_F(RootWindowTest, TheSidebarShowsCountsAndTheDownloadButtonStartsABatch) {
    auto text = [&](const char* name) { return item(name)->property("text").toString(); };
    int fetches = 0;
    app->root().fetch_all_events.set([&] { ++fetches; });
    // The countdown also moves on the window's own one-second timer, which a
    // loaded machine lets fire during settle(): the text follows the countdown.
    auto countdown_text = [&] {
        // Built from the countdown at the moment of the comparison. A text fixed earlier would
        // fail whenever the timer ticked in between.
        return QStringLiteral("Skanowanie za %1 s").arg(app->root().scan_countdown());
    };
    app->globals().devices().set_discovery_active(true);
    settle();
    EXPECT_EQ(text("connectedDevicesText"), "Podłączone urządzenia: 0");
    EXPECT_EQ(text("scanCountdownText"), countdown_text());
    // Only the range can be checked here, since the timer may have ticked during settle(); the
    // exact step is checked further down.
    EXPECT_GE(app->root().scan_countdown(), 1);
    EXPECT_LE(app->root().scan_countdown(), 5);
    // With no device connected the button is disabled, and a click on it must neither start a
    // batch nor open the dialog.
    EXPECT_FALSE(item("fetchEventsButton")->isEnabled());
    click(item("fetchEventsButton"));
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(shown("EventDownloadDialog"), 0);

    app->root().set_connected_devices(1);
    app->root().set_scan_countdown(5);
    // No event is processed between setting 5 and this tick, so the window's own timer cannot
    // interfere and exactly 4 is expected.
    app->root().scan_tick();
    EXPECT_EQ(app->root().scan_countdown(), 4);
    settle();
    EXPECT_EQ(text("connectedDevicesText"), "Podłączone urządzenia: 1");
    EXPECT_EQ(text("scanCountdownText"), countdown_text());
    EXPECT_TRUE(item("fetchEventsButton")->isEnabled());
    click(item("fetchEventsButton"));
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(shown("EventDownloadDialog"), 1);
    // Starting the batch also switches polling off.
    EXPECT_FALSE(app->root().polling_enabled());

    // Without discovery the countdown disappears but keeps its cell.
    double fetch_y = scene_rect(item("fetchEventsButton")).y();
    app->globals().devices().set_discovery_active(false);
    settle();
    EXPECT_FALSE(item("scanCountdownText")->isVisible());
    EXPECT_EQ(scene_rect(item("fetchEventsButton")).y(), fetch_y);
}

// The entries share one inset, worked out from the widest measured label. An entry is 190 wide and
// its label starts 36 after the inset, which leaves 154 for the label and the margins.
TEST_F(RootWindowTest, TheNavigationLabelsAreMeasuredForTheInset) {
    double widest = app->root().widest_nav_label();
    // Guards against a measurement that never took place: a width of 0 would still satisfy the
    // formula below, with an inset of 77.
    EXPECT_GT(widest, 40);
    // Half of what the label leaves free, but at least 6. A widest label of 100 gives (154 - 100)
    // / 2 = 27, and one of 150 would give 2 and is raised to 6.
    EXPECT_DOUBLE_EQ(item("navWorkers")->property("contentInset").toDouble(),
                     std::max((154 - widest) / 2, 6.0));
    UiTextsSink sink(app->globals().texts());
    sink.set_text("nav_about", "Bardzo długi tekst, którego się nie mierzy");
    settle();
    EXPECT_DOUBLE_EQ(app->root().widest_nav_label(), widest);  // the about label is not measured
    sink.set_text("nav_tags", "Znaczniki RFID i inne bardzo długie rzeczy");
    settle();
    // 142 is the turning point, since (154 - 142) / 2 is exactly 6. Any wider label runs into the
    // lower limit checked next.
    EXPECT_GT(app->root().widest_nav_label(), 142);
    EXPECT_DOUBLE_EQ(item("navWorkers")->property("contentInset").toDouble(), 6);
}

// Three sources feed the devices entry. Each of them raises its attention, but only the alert
// makes it urgent as well.
TEST_F(RootWindowTest, AttentionOfTheDevicesAndSettingsEntries) {
    auto& g = app->globals();
    auto flags = [&](const char* name) {
        // The pair is (attention, urgent), in the same order as the expected pairs in the table.
        return std::make_pair(item(name)->property("attention").toBool(),
                              item(name)->property("urgent").toBool());
    };
    struct Case {
        bool firmware, attention, alert;
        std::pair<bool, bool> devices;
    };
    const Case cases[] = {{false, false, false, {false, false}},
                          {true, false, false, {true, false}},
                          {false, true, false, {true, false}},
                          {false, false, true, {true, true}}};
    for (const auto& c : cases) {
        // All three flags are written for each case, so nothing is left over from the case before.
        g.firmware().set_firmware_attention(c.firmware);
        g.devices().set_devices_attention(c.attention);
        g.devices().set_devices_alert(c.alert);
        settle();
        EXPECT_EQ(flags("navDevices"), c.devices);
    }
    g.app_update().set_update_available(true);
    settle();
    EXPECT_TRUE(flags("navSettings").first);
    // Opening the settings silences the notice even though the update is still available.
    click(item("navSettings"));
    EXPECT_FALSE(flags("navSettings").first);
    // The flag falls and rises again, as when another update turns up. The entry then asks for
    // attention once more, so the visit silenced only the earlier notice.
    g.app_update().set_update_available(false);
    g.app_update().set_update_available(true);
    settle();
    EXPECT_TRUE(flags("navSettings").first);
}

// The item is looked up once and read in both schemes, so the colours have to change on the living
// objects, without the window being reopened. The last check shows that the scheme leaves the
// geometry alone.
TEST_F(RootWindowTest, TheWindowAndDividerFollowTheColourScheme) {
    auto* bar = item("dividerBar");
    EXPECT_EQ(app->window().color(), QColor("#CCCBC9"));
    EXPECT_EQ(bar->property("color").value<QColor>(), QColor("#7C7B71"));
    set_scheme(true);
    EXPECT_EQ(app->window().color(), QColor("#333333"));
    EXPECT_EQ(bar->property("color").value<QColor>(), QColor("#292828"));
    EXPECT_EQ(scene_rect(bar), QRectF(220, 30, 5, 860));
}

// WCAG contrast of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        // Turns a channel from 0 to 1 into linear light. Very dark values take the straight part
        // of the curve, the others the power part.
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    double la = luminance(a);
    double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The result
    // runs from 1 for equal colours to (1 + 0.05) / (0 + 0.05) = 21 for black and white, and the
    // added 0.05 keeps the divisor above zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The standard controls take the scheme's palette: in the dark scheme the sidebar's
// download button is dark, not a white slab, and the check box caption of the export
// and import dialogs reads on the dark card (it was black on #252525). Both schemes:
// the face of each control is as dark as the scheme, its text contrasts with it.
TEST_F(RootWindowTest, StandardControlsReadInBothSchemes) {
    // The download button is enabled only with a device connected, and the colours of interest are
    // those of the enabled button.
    app->root().set_connected_devices(1);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        set_scheme(dark);
        for (RootState::Dialog kind :
             {RootState::DbExportDialog, RootState::DbImportOptionsDialog}) {
            SCOPED_TRACE(RootState::dialog_name(kind).toStdString());
            app->root().open(kind);
            settle_window();
            // Faces are judged by the pixels actually drawn, because what a control paints can
            // differ from what its palette says. The picture is taken once the dialog has settled.
            QImage shot = app->window().grabWindow();
            ASSERT_FALSE(shot.isNull());
            auto pixel = [&](QPointF at) {
                // Item positions are in logical units and the picture is in device pixels. At a
                // ratio of 2, the point (26, 862) on the button is read at (52, 1724).
                QPointF scaled = at * app->window().devicePixelRatio();
                return shot.pixelColor(scaled.toPoint());
            };

            auto* button = item("fetchEventsButton");
            ASSERT_TRUE(button->isEnabled());
            auto* label = qvariant_cast<QQuickItem*>(button->property("contentItem"));
            ASSERT_NE(label, nullptr);
            QRectF face = scene_rect(button);
            // A point 6 inside the left edge at half height lies on the button's face, clear of
            // its border and of the caption.
            QColor button_face = pixel({face.left() + 6, face.center().y()});
            // Text colours come from the item's property. A pixel of a letter could be a smoothed
            // mix of text and background.
            QColor button_text = label->property("color").value<QColor>();
            // The comparison works both ways: the face must be below half lightness in the dark
            // scheme and must not be in the light one.
            EXPECT_EQ(button_face.lightness() < 128, dark) << button_face.name().toStdString();
            // 4.5 is the usual WCAG minimum for normal text. The frame of the box, which is not
            // text, is held to 3.0 below.
            EXPECT_GE(contrast(button_text, button_face), 4.5)
                << button_text.name().toStdString() << " on " << button_face.name().toStdString();

            auto* box = inside(dialog(RootState::dialog_name(kind)), "optionCheckBox");
            ASSERT_NE(box, nullptr);
            auto* caption = qvariant_cast<QQuickItem*>(box->property("contentItem"));
            ASSERT_NE(caption, nullptr);
            QRectF around = scene_rect(box);
            // Taken just inside the right end of the check box, where the card shows through
            // beside the caption.
            QColor card = pixel({around.right() - 2, around.center().y()});
            QColor caption_text = caption->property("color").value<QColor>();
            EXPECT_EQ(card.lightness() < 128, dark);
            EXPECT_GE(contrast(caption_text, card), 4.5)
                << caption_text.name().toStdString() << " on " << card.name().toStdString();
            // The box's frame shows on the card.
            auto* indicator = qvariant_cast<QQuickItem*>(box->property("indicator"));
            ASSERT_NE(indicator, nullptr);
            // The border is a grouped property, an object of its own, so the colour is reached in
            // two steps.
            QColor frame =
                indicator->property("border").value<QObject*>()->property("color").value<QColor>();
            EXPECT_GE(contrast(frame, card), 3.0) << frame.name().toStdString();
            // Closed before the next kind opens, so that each picture shows a single card.
            app->root().close(kind);
            settle();
        }
    }
}

// Dialog host ----------------------------------------------------------------------

TEST_F(RootWindowTest, EveryRootDialogOpensCentredAndClosesFromTheLogic) {
    // Collects warnings from here on. The check at the end requires that no dialog caused one
    // while it was built, shown or closed.
    Warnings warnings;
    for (auto kind : RootState::dialogs()) {
        QString name = RootState::dialog_name(kind);
        SCOPED_TRACE(name.toStdString());
        app->root().open(kind);
        // Fatal on purpose: the lines below use the dialog's pointer and would crash if it had not
        // opened.
        ASSERT_EQ(shown(name), 1);
        QObject* d = dialog(name);
        // The configuration dialog with its four tabs is the one wide dialog.
        const double width = kind == RootState::DeviceConfigDialog ? 640 : 420;
        EXPECT_DOUBLE_EQ(d->property("width").toDouble(), width);
        // Centred across the window: 420 wide gives x = 430, and 640 wide gives x = 320.
        EXPECT_DOUBLE_EQ(d->property("x").toDouble(), (1280 - width) / 2.0);
        double h = d->property("height").toDouble();
        // Heights depend on the content, so only limits are given. 860 leaves 20 above and below
        // in a window 900 high, and more than 60 rules out a card without content.
        EXPECT_GT(h, 60);
        EXPECT_LE(h, 860);
        EXPECT_DOUBLE_EQ(d->property("y").toDouble(), (900 - h) / 2);
        EXPECT_EQ(d->property("closePolicy").toInt(), 0);  // no automatic closing
        app->root().close(kind);
        EXPECT_EQ(shown(name), 0);
    }
    EXPECT_TRUE(warnings.messages.isEmpty()) << warnings.messages.join('\n').toStdString();
}

// The host opens the dialogs of the table only: another name (also a file of the
// folder or a path) opens nothing.
TEST_F(RootWindowTest, TheHostOpensOnlyTheDialogsOfTheTable) {
    Warnings warnings;
    for (const char* name :
         {"DialogFrame", "../widgets/DialogFrame", "RootState::NewTagDialog", "newtagdialog", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(app->root().is_root_dialog(name));
        // Raises the signal directly, past the functions that take a dialog kind, so the host
        // itself has to reject the name.
        emit app->root().open_dialog(name);
        settle_window();
        // Counts visible popups of any name, since a dialog opened by mistake need not carry the
        // name that was asked for.
        int popups = 0;
        for (QObject* o : app->window().findChildren<QObject*>())
            popups += o->inherits("QQuickPopup") && o->property("visible").toBool() ? 1 : 0;
        EXPECT_EQ(popups, 0);
    }
    // One warning for each of the five refused names. The count is exact, so an unrelated warning
    // during the loop would fail the test as well.
    EXPECT_EQ(warnings.messages.size(), 5);
    EXPECT_TRUE(app->root().is_root_dialog("NewTagDialog"));
}

// Opening a dialog that is already shown replaces it with a new instance holding the starting
// values. Other dialogs stay as they are, each closed by its own name.
TEST_F(RootWindowTest, ADialogShownAgainIsAFreshInstanceAndOthersStayOpen) {
    auto& settings = app->globals().settings();
    app->root().show_db_export();
    ASSERT_EQ(shown("DbExportDialog"), 1);
    auto* box = inside(dialog("DbExportDialog"), "optionCheckBox");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->property("checked").toBool());
    click(box);
    // The click reaches the setting at once, before any confirmation.
    EXPECT_TRUE(settings.export_anonymized());
    // Kept only to compare addresses with the later instance. It must not be dereferenced once the
    // dialog has been replaced.
    QObject* first = dialog("DbExportDialog");

    app->root().invoke_show_device_clear_result_dialog("OK_ERASE_FLASH");
    // Reopened after the result dialog, so the export dialog is now the upper one. The clicks
    // further down depend on this stacking.
    app->root().show_db_export();
    EXPECT_EQ(shown("DbExportDialog"), 1);
    EXPECT_NE(dialog("DbExportDialog"), first);
    EXPECT_FALSE(inside(dialog("DbExportDialog"), "optionCheckBox")->property("checked").toBool());
    EXPECT_EQ(shown("DeviceClearDialog"), 1);

    // A click outside does not close a dialog; closing one leaves the other.
    QTest::mouseClick(&app->window(), Qt::LeftButton, Qt::NoModifier, QPoint(1200, 880));
    // The point (1200, 880) lies outside both cards, which are 420 wide and cover x 430 to 850.
    EXPECT_EQ(shown("DbExportDialog"), 1);
    // The lower dialog takes no click while the modal one above it is shown.
    click(inside(dialog("DeviceClearDialog"), "dialogCloseButton"));
    EXPECT_EQ(shown("DeviceClearDialog"), 1);
    app->root().close(RootState::DeviceClearDialog);
    EXPECT_EQ(shown("DeviceClearDialog"), 0);
    EXPECT_EQ(shown("DbExportDialog"), 1);
    emit app->root().close_dialog("DeviceClearDialog");  // not shown: nothing happens
    EXPECT_EQ(shown("DbExportDialog"), 1);

    // The import options dialog opens with its box set.
    settings.set_import_keep_devices(false);
    // The setting was put to false just above, so the box found set shows that opening the dialog
    // resets the choice to true.
    app->root().show_db_import_options();
    EXPECT_EQ(shown("DbImportOptionsDialog"), 1);
    EXPECT_TRUE(
        inside(dialog("DbImportOptionsDialog"), "optionCheckBox")->property("checked").toBool());
}

// Only the confirm button passes the choice on. Cancel closes the dialog without calling the
// handler.
TEST_F(RootWindowTest, TheExportDialogsButtonsCloseItAndHandTheChoiceOn) {
    std::vector<bool> exports;
    app->globals().settings().on_export_database([&](bool anon) { exports.push_back(anon); });
    app->root().show_db_export();
    click(inside(dialog("DbExportDialog"), "optionCheckBox"));
    click(inside(dialog("DbExportDialog"), "confirmButton"));
    EXPECT_EQ(shown("DbExportDialog"), 0);
    app->root().show_db_export();
    click(inside(dialog("DbExportDialog"), "cancelButton"));
    EXPECT_EQ(shown("DbExportDialog"), 0);
    // A single entry proves two things: confirming handed on the ticked box, and cancelling the
    // second dialog added nothing.
    EXPECT_EQ(exports, std::vector<bool>{true});
}

TEST_F(RootWindowTest, ResultDialogsShowTheirCodes) {
    struct Case {
        const char* code;
        const char* message;
        const char* colour;
    };
    // Codes are compared with their case: the lower-case spelling of the success code gets the
    // failure text and colour.
    const Case clear[] = {{"OK_ERASE_FLASH", "Czyszczenie FLASH powiodło się", "#4CAF50"},
                          {"ERR_ERASE_FLASH", "Czyszczenie FLASH nie powiodło się", "#FF5722"},
                          {"ok_erase_flash", "Czyszczenie FLASH nie powiodło się", "#FF5722"}};
    for (const auto& c : clear) {
        SCOPED_TRACE(c.code);
        // The dialog is not closed between cases. Each call replaces the one before, so the count
        // stays at 1.
        app->root().invoke_show_device_clear_result_dialog(c.code);
        ASSERT_EQ(shown("DeviceClearDialog"), 1);
        auto* message = inside(dialog("DeviceClearDialog"), "resultMessage");
        EXPECT_EQ(message->property("text").toString(), c.message);
        EXPECT_EQ(message->property("color").value<QColor>(), QColor(c.colour));
        EXPECT_EQ(dialog("DeviceClearDialog")->property("title").toString(),
                  "Czyszczenie danych rejestratora");
    }
    const Case wifi[] = {
        {"OK_WIFI_DATA_SAVED", "Dane sieci WiFi zostały zapisane.", "#4CAF50"},
        {"ERR_WIFI_DATA_SAVE", "Nie udało się zapisać danych sieci WiFi.", "#FF5722"},
        {"ERR_WIFI_PASSWORD_SAVE",
         "Nazwa sieci WiFi w rejestratorze została zmieniona, ale hasła nie udało się zapisać: "
         "rejestrator ma nową nazwę sieci i poprzednie hasło, więc nie połączy się z siecią. "
         "Zapisz dane sieci ponownie.",
         "#FF5722"},
        {"ERR_NO_RESPONSE", "Brak poprawnej odpowiedzi rejestratora — spróbuj ponownie.",
         "#FF5722"},
        {"MUST_CONN_SAVE", "Rejestrator musi być podłączony, żeby zapisać dane WiFi.", "#FF5722"},
        {"INVALID_WIFI", "Niepoprawne dane sieci WiFi (sprawdź nazwę i hasło).", "#FF5722"},
        {"INVALID_WIFI_NAME_EMPTY", "Podaj nazwę sieci WiFi.", "#FF5722"},
        {"INVALID_WIFI_NAME_TOO_LONG",
         "Nazwa sieci WiFi jest za długa: rejestrator przyjmuje najwyżej 32 bajty (polska litera "
         "i każdy inny znak spoza ASCII zajmuje co najmniej 2).",
         "#FF5722"},
        {"INVALID_WIFI_PASSWORD_TOO_SHORT",
         "Hasło WiFi jest za krótkie: musi mieć co najmniej 8 znaków (sieć otwarta: pozostaw "
         "hasło puste).",
         "#FF5722"},
        {"INVALID_WIFI_PASSWORD_TOO_LONG",
         "Hasło WiFi jest za długie: może mieć najwyżej 63 znaki.", "#FF5722"},
        {"INVALID_WIFI_PASSWORD_NOT_ASCII",
         "Hasło WiFi może zawierać tylko drukowalne znaki ASCII: litery bez polskich znaków, "
         "cyfry, spację i znaki interpunkcyjne.",
         "#FF5722"},
        {"USB_WIFI_PASSWORD_TOO_LONG",
         "Przez USB można zapisać w rejestratorze hasło WiFi o długości najwyżej 60 znaków. "
         "Dłuższe hasło (do 63 znaków) zapisz przez WiFi, gdy rejestrator nie jest podłączony "
         "do komputera.",
         "#FF5722"},
        {"MUST_UPDATE_FIRMWARE",
         "Konfiguracja Wi-Fi wymaga firmware w wersji 1.0.5 lub nowszej. Zaktualizuj firmware "
         "rejestratora.",
         "#FF5722"},
        {"OK_WIFI_RESET", "Przywrócono fabryczną konfigurację Wi-Fi.", "#4CAF50"},
        {"ERR_WIFI_RESET", "Nie udało się przywrócić ustawień fabrycznych (NVS).", "#FF5722"},
        // An unknown code, or a known one in another spelling, is shown as it is.
        {"ok_wifi_data_saved", "ok_wifi_data_saved", "#FF5722"},
        {"OK_WIFI_RESET ", "OK_WIFI_RESET ", "#FF5722"},
        {"<b>X</b>", "<b>X</b>", "#FF5722"},
        {"<b>NEW_CODE</b>", "<b>NEW_CODE</b>", "#FF5722"}};
    for (const auto& c : wifi) {
        SCOPED_TRACE(c.code);
        app->root().invoke_show_wifi_result_dialog(c.code);
        // Fatal, because the next line looks inside the dialog.
        ASSERT_EQ(shown("WifiConfigResultDialog"), 1);
        auto* message = inside(dialog("WifiConfigResultDialog"), "resultMessage");
        EXPECT_EQ(message->property("text").toString(), QString::fromUtf8(c.message));
        EXPECT_EQ(message->property("color").value<QColor>(), QColor(c.colour));
        // With plain text, a code such as <b>X</b> appears letter for letter instead of as a bold
        // X.
        EXPECT_EQ(message->property("textFormat").toInt(), Qt::PlainText);
    }
    // The message follows a language change while the dialog is open.
    app->root().invoke_show_wifi_result_dialog("OK_WIFI_DATA_SAVED");
    // The text is replaced under its key while the dialog stays open. A message copied once at
    // opening would keep the old wording.
    UiTextsSink(app->globals().texts()).set_text("wifi_res_data_saved", "Saved.");
    settle();
    EXPECT_EQ(inside(dialog("WifiConfigResultDialog"), "resultMessage")->property("text"),
              "Saved.");
}

TEST_F(RootWindowTest, FirmwareAndImportDialogsShowTheirValues) {
    auto& g = app->globals();
    // The key and version are in place before the dialog is opened for the same key, AA.
    g.firmware().set_device_key("AA");
    g.firmware().set_installed_version("1.0.7");
    app->root().invoke_show_firmware_update_done_dialog("AA");
    EXPECT_EQ(dialog("FirmwareUpdateDoneDialog")->property("title").toString(),
              "Aktualizacja firmware zakończona");
    EXPECT_EQ(inside(dialog("FirmwareUpdateDoneDialog"), "secondLine")->property("text"),
              "Zainstalowana wersja: 1.0.7");
    EXPECT_DOUBLE_EQ(dialog("FirmwareUpdateDoneDialog")->property("height").toDouble(), 260);
    // While no label is set, the title is the general one. Setting a label changes the title of
    // the dialog that is already open.
    g.firmware().set_device_label("K716 (Hala)");
    settle_window();
    EXPECT_EQ(dialog("FirmwareUpdateDoneDialog")->property("title").toString(),
              "Rejestrator K716 (Hala)");
    // A title longer than the card is cut at the card's inner width.
    g.firmware().set_device_label(QString(80, QChar('W')));
    settle_window();
    auto* heading = inside(dialog("FirmwareUpdateDoneDialog"), "dialogTitle");
    // The card is 420 x 260, centred at (430, 320). With a padding of 14 on each side the heading
    // starts at (444, 334) and is 420 - 28 = 392 wide, however long the label is.
    EXPECT_EQ(scene_rect(heading), QRectF(430 + 14, (900 - 260) / 2.0 + 14, 392, 30));

    g.settings().set_imported_worker_count(12);
    g.settings().set_imported_event_count(1234567);
    app->root().show_db_import_done();
    EXPECT_EQ(inside(dialog("DbImportDoneDialog"), "workersLine")->property("text"),
              "Pracownicy: 12");
    // No tag count was set, so the line shows 0 rather than disappearing.
    EXPECT_EQ(inside(dialog("DbImportDoneDialog"), "tagsLine")->property("text"),
              "Znaczniki RFID: 0");
    // Large numbers appear without thousands separators.
    EXPECT_EQ(inside(dialog("DbImportDoneDialog"), "eventsLine")->property("text"),
              "Zdarzenia: 1234567");

    g.settings().set_workers_import_read(12);
    g.settings().set_workers_import_added(10);
    g.settings().set_workers_import_skipped(2);
    app->root().show_import_summary();
    EXPECT_EQ(inside(dialog("ImportSummaryDialog"), "workersRead")->property("text"),
              "Wczytano 12 pracowników");
    EXPECT_EQ(inside(dialog("ImportSummaryDialog"), "workersAdded")->property("text"),
              "   Dodano 10, pominięto 2");
    // The warning line is hidden until there is a message, and then appears in the open dialog.
    EXPECT_FALSE(inside(dialog("ImportSummaryDialog"), "importWarning")->isVisible());
    g.settings().set_workers_import_message("Ostrzeżenie");
    settle();
    EXPECT_TRUE(inside(dialog("ImportSummaryDialog"), "importWarning")->isVisible());
    // The skipped tags' lines: the dialog grows past its fixed height to show them.
    EXPECT_FALSE(inside(dialog("ImportSummaryDialog"), "skippedTags")->isVisible());
    // Taken while the list of skipped tags is hidden, as the base for the growth check below.
    const double fixed = dialog("ImportSummaryDialog")->property("height").toDouble();
    QString skipped = "Pominięte znaczniki:";
    for (int i = 0; i < 11; ++i)
        skipped += "\n„AB0000000" + QString::number(i) + "” (Ewa Nowa): już przypisany";
    // The text has twelve lines, a heading and eleven tags, enough to need more room than the
    // fixed height gives.
    g.settings().set_workers_import_skipped_tags(skipped);
    settle_window();
    EXPECT_TRUE(inside(dialog("ImportSummaryDialog"), "skippedTags")->isVisible());
    EXPECT_EQ(inside(dialog("ImportSummaryDialog"), "skippedTags")->property("text"), skipped);
    EXPECT_GT(dialog("ImportSummaryDialog")->property("height").toDouble(), fixed);

    app->root().show_db_import_failed();
    EXPECT_FALSE(inside(dialog("DbImportFailedDialog"), "failedDetail")->isVisible());
    // The height without a detail line, which the same open dialog has to exceed once an error
    // text arrives.
    double without = dialog("DbImportFailedDialog")->property("height").toDouble();
    g.settings().set_db_import_error("Plik uszkodzony");
    settle_window();
    EXPECT_TRUE(inside(dialog("DbImportFailedDialog"), "failedDetail")->isVisible());
    EXPECT_GT(dialog("DbImportFailedDialog")->property("height").toDouble(), without);
}

// Puts one marked-up string into values that can come from devices, files or users, opens the
// dialogs that show them, and then inspects the text items of the window rather than a fixed list.
// A new text item is therefore covered once it is built and given the markup.
TEST_F(RootWindowTest, TextsFromOutsideAreShownAsPlainText) {
    // Holds a style tag and an image reference. A text item that interpreted markup would hide the
    // tags and try to load the file.
    const QString markup = "<b>x</b><img src=\"file:///etc/passwd\">";
    // A page is built the first time it is shown: every page is shown once.
    for (int page = 0; page < 7; ++page)
        app->root().navigate(page);
    auto& g = app->globals();
    g.new_tag().set_tag_token(markup);
    g.settings().set_db_import_error(markup);
    g.settings().set_workers_import_message(markup);
    g.settings().set_workers_import_skipped_tags(markup);
    g.firmware().set_device_key("K");
    g.firmware().set_device_label(markup);
    g.about().set_name(markup);
    app->root().set_download_device_name(markup);
    app->root().invoke_show_new_tag_dialog(markup, markup);
    app->root().show_db_import_failed();
    app->root().show_import_summary();
    app->root().invoke_show_firmware_update_failed_dialog("K");
    app->root().show_event_download();
    app->root().invoke_show_time_sync_result_dialog(markup, markup);
    g.tags().set_tag_to_delete(markup);
    // These dialogs open when their request counter changes, so the current value is raised by
    // one. The text is set first so that the dialog has it when it opens.
    g.tags().set_delete_dialog_request(g.tags().delete_dialog_request() + 1);
    g.devices().set_delete_dialog_title(markup);
    g.devices().set_delete_dialog_request(g.devices().delete_dialog_request() + 1);
    g.devices().set_firmware_dialog_title(markup);
    g.devices().set_firmware_dialog_request(g.devices().firmware_dialog_request() + 1);
    settle();
    int checked = 0;
    for (QQuickItem* text : app->window().contentItem()->window()->findChildren<QQuickItem*>()) {
        // Only items that draw text count; input fields are of another type. Looking for the raw
        // tag picks out those that received the markup.
        if (!text->inherits("QQuickText") || !text->property("text").toString().contains("<b>"))
            continue;
        EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText)
            << text->objectName().toStdString();
        ++checked;
    }
    // Without a minimum, the loop would also pass if no dialog had opened and nothing had been
    // checked.
    EXPECT_GE(checked, 10);
}

// Replacing the dialog by one for another tag must not count as its end. Otherwise polling would
// resume while a dialog is still waiting for an answer.
TEST_F(RootWindowTest, TheNewTagDialogEndsOnceAndAReplacementDoesNotEndIt) {
    int finished = 0;
    // Stands in for the application logic, which resumes polling when the dialog ends.
    app->globals().new_tag().on_new_tag_finished([&] {
        ++finished;
        app->root().resume_polling();
    });
    app->root().invoke_show_new_tag_dialog("0A1B2C3D4E", "Hala");
    // The second call comes while the first dialog is still open: one dialog remains, with the new
    // tag number, and nothing has finished.
    app->root().invoke_show_new_tag_dialog("FFFFFFFFFF", "");
    EXPECT_EQ(shown("NewTagDialog"), 1);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(inside(dialog("NewTagDialog"), "tagInput")->property("text"), "FFFFFFFFFF");
    // The replacement has to take the focus over, or key presses would not reach it.
    EXPECT_TRUE(dialog("NewTagDialog")->property("activeFocus").toBool());
    EXPECT_FALSE(app->root().polling_enabled());
    click(inside(dialog("NewTagDialog"), "dialogCancelFooter"));
    EXPECT_EQ(shown("NewTagDialog"), 0);
    // Exactly one end for two openings.
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(app->root().polling_enabled());
}

TEST_F(RootWindowTest, ACloseRequestTheLogicRefusesKeepsTheWindowOpen) {
    int asked = 0;
    bool keep = true;
    // The handler's answer decides: true keeps the window open, false lets it close. It captures
    // keep by reference, so changing the variable later changes the answer.
    app->root().close_requested.set([&] {
        ++asked;
        return keep;
    });
    app->window().close();
    settle();
    // Asked once per attempt, and the refused attempt does not stop the next one from asking
    // again.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(app->window().isVisible());
    keep = false;
    app->window().close();
    settle();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(app->window().isVisible());
}

TEST_F(RootWindowTest, TheAboutButtonOpensOnlyAWebAddress) {
    std::vector<QUrl> opened;
    // Records the address instead of starting a browser, and reports success.
    app->root().set_url_opener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    app->root().navigate(RootState::About);
    settle();
    app->globals().about().set_url("file:///etc/passwd");
    // The button can be clicked with a file address too, but nothing may be passed to the opener.
    click(item("aboutWebButton"));
    EXPECT_TRUE(opened.empty());
    app->globals().about().set_url("https://www.brenholt.pl");
    click(item("aboutWebButton"));
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://www.brenholt.pl"));
    app->globals().about().set_phone("");
    settle();
    EXPECT_EQ(item("aboutPhone")->property("text").toString(), "Tel: ");
}

// Shared widgets ---------------------------------------------------------------------

constexpr const char* kWidgetProbeQml = R"(import QtQuick
import Zud
import "qrc:/ui/widgets"
Window {
    width: 800
    height: 600
    property int headerClicks: 0
    SidebarNavButton { objectName: "nav"; x: 10; y: 10; width: 190; height: 40; text: "Pracownicy"; icon: "workers" }
    TableHeaderCellWidget { objectName: "header"; x: 10; y: 60; width: 100; text: "Nazwisko i imię pracownika"; onClicked: headerClicks++ }
    TableHeaderCellWidget { objectName: "narrowHeader"; x: 10; y: 100; width: 20; text: "Abc" }
    TableCellWidget { objectName: "cell"; x: 10; y: 140; width: 100; height: 34; text: "Jan Kowalski-Nowak z Bielska" }
    DialogTitle { objectName: "title"; x: 300; y: 10; width: 392; text: "Import bazy danych" }
    DialogTitle { objectName: "wrapTitle"; x: 300; y: 60; width: 200; wrap: true
                  text: "Konfiguracja rejestratora K716W w hali numer dwa przy wejściu" }
    property string editLog: ""
    property string choiceLog: ""
    AppTextField { objectName: "field"; x: 10; y: 300; width: 200; onEdited: (t) => editLog += "|" + t }
    AppTextField { objectName: "secret"; x: 10; y: 350; width: 200; password: true }
    AppTextField { objectName: "locked"; x: 10; y: 400; width: 200; readOnly: true; text: "abc" }
    AppComboBox { objectName: "combo"; x: 300; y: 300; width: 200
                  model: ["a", "b", "c", "d", "e", "f", "g", "h"]
                  onChosen: (i, t) => choiceLog += "|" + i + t }
}
)";

// Fixture for single widgets in the small QML window above instead of the main window.
// app->window() is then that 800 x 600 window, whose properties headerClicks, editLog and
// choiceLog record the signals of the widgets.
class WidgetProbe : public test::WindowTest {
protected:
    WidgetProbe() : WindowTest(test::QtWarnings::Allowed) {}
    void SetUp() override {
        test::qt_app();
        set_scheme(false);
        open_probe(kWidgetProbeQml);
    }
    void TearDown() override {
        WindowTest::TearDown();
        set_scheme(false);
    }
    QColor colour(QQuickItem* it) { return it->property("color").value<QColor>(); }
};

// Runs all 3 x 2 x 2 x 2 x 2 = 48 combinations of pointer, scheme and flags on one entry and works
// out the expected colour for each.
TEST_F(WidgetProbe, NavEntryColoursFollowItsStateInBothSchemes) {
    auto* nav = item("nav");
    auto* label = nav->findChild<QQuickItem*>("navLabel");
    enum Pointer { idle, hover, pressed };
    struct Case {
        bool active, attention, urgent;
        Pointer pointer;
    };
    // Pressing comes last: the hover cases run before any press.
    std::vector<std::pair<bool, Case>> cases;
    for (Pointer p : {idle, hover, pressed})
        for (bool dark : {false, true})
            for (bool active : {false, true})
                for (bool attention : {false, true})
                    for (bool urgent : {false, true})
                        cases.push_back({dark, {active, attention, urgent, p}});
    for (const auto& [dark, c] : cases) {
        // The scheme is switched only when it differs, which saves a palette change in most of the
        // cases.
        if (app->globals().theme_flag().dark_mode() != dark)
            set_scheme(dark);
        // Read after the switch, since the accent may differ between the schemes.
        QColor accent = app->globals().theme_colors().accent();
        QColor on_accent = dark ? QColor("#000000") : QColor("#FFFFFF");
        // The normal face is translucent white: nearly clear in the dark scheme, strong in the
        // light one.
        QColor fill = dark ? QColor(255, 255, 255, 0x0f) : QColor(255, 255, 255, 0xb3);
        QColor alert = dark ? QColor("#6E2B22") : QColor("#F1B9B0");
        QColor neutral = dark ? QColor("#E8E8E8") : QColor("#000000");
        SCOPED_TRACE(testing::Message()
                     << "dark " << dark << " active " << c.active << " attention " << c.attention
                     << " urgent " << c.urgent << " pointer " << c.pointer);
        nav->setProperty("active", c.active);
        nav->setProperty("attention", c.attention);
        nav->setProperty("urgent", c.urgent);
        QPoint centre = centre_of(nav);
        // For the idle cases the pointer is parked at (780, 580), a corner without widgets.
        QTest::mouseMove(&app->window(), c.pointer == idle ? QPoint(780, 580) : centre);
        if (c.pointer == pressed)
            QTest::mousePress(&app->window(), Qt::LeftButton, Qt::NoModifier, centre);
        settle();
        QColor base = (c.attention || c.urgent) ? alert : fill;
        // Order matters here. An active entry shows the accent whatever the pointer does, unless
        // it is urgent. Otherwise pressing wins over hovering, and both darken the base. Active
        // and urgent while hovered gives the alert colour darkened by 103, with the neutral label.
        QColor expected = c.active && !c.urgent  ? accent
                          : c.pointer == pressed ? base.darker(110)
                          : c.pointer == hover   ? base.darker(103)
                                                 : base;
        EXPECT_EQ(colour(nav), expected);
        EXPECT_EQ(colour(label), c.active && !c.urgent ? on_accent : neutral);
        // Released away from the entry, so the press does not turn into a click and no button
        // stays down for the next case.
        if (c.pointer == pressed)
            QTest::mouseRelease(&app->window(), Qt::LeftButton, Qt::NoModifier, QPoint(780, 580));
    }
}

// An inset below 6 is raised to 6, so 0 and -5 both place the icon at 6. The label follows 36
// later, after the icon's 30 and a gap of 6: an inset of 27 puts it at 63.
TEST_F(WidgetProbe, NavEntryInsetPlacesIconAndLabel) {
    auto* nav = item("nav");
    auto* icon = nav->findChild<QQuickItem*>("navIcon");
    auto* label = nav->findChild<QQuickItem*>("navLabel");
    struct Case {
        double inset;
        double x;
    };
    for (auto c : {Case{27, 27}, Case{6, 6}, Case{0, 6}, Case{-5, 6}, Case{40, 40}}) {
        nav->setProperty("contentInset", c.inset);
        settle();
        EXPECT_EQ(icon->position(), QPointF(c.x, 2)) << c.inset;
        EXPECT_EQ(icon->size(), QSizeF(30, 40));
        EXPECT_EQ(label->position(), QPointF(c.x + 36, 2)) << c.inset;
        EXPECT_EQ(label->height(), 36);
    }
}

TEST_F(WidgetProbe, TableCellsElideCentreAndReportClicks) {
    auto* header = item("header");
    auto* title = header->findChild<QQuickItem*>("headerTitle");
    EXPECT_EQ(header->height(), 34);
    EXPECT_EQ(title->x(), 12);
    // The title keeps 12 free on both sides: 100 - 24 = 76. In the header that is only 20 wide
    // nothing would be left, and its title is hidden.
    EXPECT_EQ(title->width(), 76);
    EXPECT_TRUE(title->property("truncated").toBool());
    EXPECT_DOUBLE_EQ(title->y(), (34 - title->height()) / 2);
    EXPECT_EQ(colour(header), QColor("#7C7B71"));
    EXPECT_EQ(colour(title), QColor("#000000"));
    EXPECT_FALSE(item("narrowHeader")->findChild<QQuickItem*>("headerTitle")->isVisible());

    QTest::mouseClick(&app->window(), Qt::LeftButton, Qt::NoModifier, centre_of(header));
    // Pressed on the band, released outside: no click.
    QTest::mousePress(&app->window(), Qt::LeftButton, Qt::NoModifier, centre_of(header));
    QTest::mouseRelease(&app->window(), Qt::LeftButton, Qt::NoModifier, QPoint(700, 500));
    settle();
    // Two presses but one click: only the first was also released on the band.
    EXPECT_EQ(app->window().property("headerClicks").toInt(), 1);

    auto* cell = item("cell");
    auto* value = cell->findChild<QQuickItem*>("cellValue");
    EXPECT_TRUE(value->property("truncated").toBool());
    EXPECT_DOUBLE_EQ(value->y(), (34 - value->height()) / 2);
    EXPECT_EQ(colour(value), QColor("#000000"));
    // The text of a selected cell turns white in the light scheme and black in the dark one. The
    // scheme is switched while the cell is selected, then the selection is removed to see the
    // ordinary dark colour.
    cell->setProperty("selected", true);
    settle();
    EXPECT_EQ(colour(value), QColor("#FFFFFF"));
    set_scheme(true);
    EXPECT_EQ(colour(value), QColor("#000000"));
    cell->setProperty("selected", false);
    settle();
    EXPECT_EQ(colour(value), QColor("#E8E8E8"));
    EXPECT_EQ(colour(header), QColor("#292828"));
    EXPECT_EQ(colour(title), QColor("#9E9E9E"));
}

TEST_F(WidgetProbe, DialogTitlesHaveTheirFixedSizes) {
    auto* title = item("title");
    EXPECT_EQ(title->height(), 30);
    auto* divider = title->findChild<QQuickItem*>("dialogTitleDivider");
    // The line takes the last unit of the height: 29 + 1 = 30.
    EXPECT_EQ(divider->y(), 29);
    EXPECT_EQ(divider->height(), 1);
    EXPECT_EQ(colour(divider), QColor("#7C7B71"));
    auto* label = title->findChild<QQuickItem*>("dialogTitleLabel");
    EXPECT_EQ(colour(label), QColor("#000000"));

    auto* wrapped = item("wrapTitle");
    auto* wrapped_label = wrapped->findChild<QQuickItem*>("dialogTitleLabel");
    EXPECT_GT(wrapped_label->property("lineCount").toInt(), 1);
    // The height follows the wrapped text, rounded up to a whole unit, plus 12. A text 50.4 high
    // gives 51 + 12 = 63.
    EXPECT_EQ(wrapped->height(), std::ceil(wrapped_label->implicitHeight()) + 12);
    double before = wrapped->height();
    wrapped->setWidth(392);
    settle();
    EXPECT_LT(wrapped->height(), before);  // a wider heading needs fewer lines

    set_scheme(true);
    EXPECT_EQ(colour(divider), QColor("#292828"));
    EXPECT_EQ(colour(label), QColor("#E8E8E8"));
}

TEST_F(WidgetProbe, TextInputsOfferClearAndRevealWhileFocused) {
    auto& window = app->window();
    auto* field = item("field");
    auto* clear = field->findChild<QQuickItem*>("clearButton");
    EXPECT_FALSE(clear->isVisible());
    // The click gives the field the focus, which type_text needs and without which the clear
    // button would not appear.
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre_of(field));
    type_text(window, "ab");
    settle();
    EXPECT_EQ(field->property("text").toString(), "ab");
    EXPECT_TRUE(clear->isVisible());
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre_of(clear));
    settle();
    EXPECT_EQ(field->property("text").toString(), "");
    // Clearing must leave the focus in the field, so that typing can go on.
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_FALSE(clear->isVisible());
    // Each edit logs the whole text after a bar: a, then ab, then the empty text left by the clear
    // button, which shows as the final bar.
    EXPECT_EQ(window.property("editLog").toString(), "|a|ab|");
    // A screen setting the text raises no edit.
    field->setProperty("text", "xyz");
    settle();
    EXPECT_EQ(window.property("editLog").toString(), "|a|ab|");

    auto* secret = item("secret");
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre_of(secret));
    type_text(window, "tajne");
    settle();
    auto* toggle = secret->findChild<QQuickItem*>("revealToggle");
    // A password field offers the reveal toggle in place of the clear button, even with text in
    // it.
    EXPECT_FALSE(secret->findChild<QQuickItem*>("clearButton")->isVisible());
    EXPECT_TRUE(toggle->isVisible());
    // Five typed letters give five masking characters. The character is read from the field
    // because it depends on the platform.
    EXPECT_EQ(secret->property("displayText").toString(),
              QString(5, secret->property("passwordCharacter").toString().at(0)));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre_of(toggle));
    settle();
    EXPECT_EQ(secret->property("displayText").toString(), "tajne");
    EXPECT_TRUE(secret->hasActiveFocus());

    auto* locked = item("locked");
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre_of(locked));
    settle();
    EXPECT_TRUE(locked->hasActiveFocus());
    // The field has text and focus, but it is read-only, so there is no clear button.
    EXPECT_FALSE(locked->findChild<QQuickItem*>("clearButton")->isVisible());
}

TEST_F(WidgetProbe, ComboBoxChoicesByKeyStopAtTheEndsAndTheListShowsSixEntries) {
    auto& window = app->window();
    auto* combo = item("combo");
    // Key clicks go to the focused item, so the box needs the focus before the first one.
    combo->forceActiveFocus();
    combo->setProperty("currentIndex", 6);  // set by a screen: nothing raised
    settle();
    QTest::keyClick(&window, Qt::Key_Down);
    QTest::keyClick(&window, Qt::Key_Down);  // already the last entry
    QTest::keyClick(&window, Qt::Key_Up);
    settle();
    EXPECT_EQ(combo->property("currentIndex").toInt(), 6);
    // From index 6, Down chooses 7 (h), the second Down changes nothing and logs nothing, and Up
    // chooses 6 (g). The choice does not wrap round from the last entry to the first.
    EXPECT_EQ(window.property("choiceLog").toString(), "|7h|6g");
    combo->setProperty("currentIndex", 0);
    QTest::keyClick(&window, Qt::Key_Up);
    settle();
    EXPECT_EQ(combo->property("currentIndex").toInt(), 0);
    // Up on the first entry neither moves nor logs, and setting the index to 0 from outside left
    // no trace either.
    EXPECT_EQ(window.property("choiceLog").toString(), "|7h|6g");
    auto* popup = qvariant_cast<QObject*>(combo->property("popup"));
    double padding =
        popup->property("topPadding").toDouble() + popup->property("bottomPadding").toDouble();
    // Eight entries would need more room: the list is limited to 240, six rows of 40, plus the
    // popup's own padding.
    EXPECT_DOUBLE_EQ(popup->property("height").toDouble(), 240 + padding);
}

}  // namespace
}  // namespace zud::ui
