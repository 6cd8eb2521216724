// The screens' shared widgets offscreen: the date picker, the time entry of the
// event dialogs, the employee multi-select, the dialog frame's keys, footers and
// destructive look, and the text input's Menu key.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/qt_translations.h"
#include "ui/quick_probe.h"

namespace zud::ui {
namespace {

using test::centre_of;
using test::find_item;
using test::settle;

// The probe records signals in one string, each entry led by "|", so a test can check both which
// signals came and their order. The accepted and confirmed handlers only log: what closes a popup
// is the popup's own doing. The date is bound after creation because the value handed to
// createObject is only a starting value, and a later change of pickerDate has to reach an open
// picker.
constexpr const char* kProbe = R"(import QtQuick
import QtQuick.Controls
import Zud
import "qrc:/ui/widgets"
Window {
    id: win
    width: 1000
    height: 800
    property string log: ""
    property var pickerDate: ({ day: 31, month: 3, year: 2024 })
    property var names: []
    property var checks: []

    function openPicker() {
        var c = Qt.createComponent("qrc:/ui/widgets/DatePickerPopup.qml");
        if (c.status !== Component.Ready) console.warn(c.errorString());
        var p = c.createObject(Overlay.overlay, { date: win.pickerDate });
        p.date = Qt.binding(function() { return win.pickerDate; });
        p.accepted.connect(function(d, m, y) { win.log += "|accepted " + d + "." + m + "." + y; });
        p.cancelled.connect(function() { win.log += "|cancelled"; });
        p.open();
        return p;
    }
    function openFrame(props) {
        var c = Qt.createComponent("qrc:/ui/widgets/DialogFrame.qml");
        var p = c.createObject(Overlay.overlay, props);
        p.confirmed.connect(function() { win.log += "|confirm"; });
        p.cancelled.connect(function() { win.log += "|cancel"; });
        p.ending.connect(function() { win.log += "|end"; });
        p.open();
        return p;
    }

    TimeEntryRows { objectName: "timeEntry"; x: 10; y: 10; width: 392; day: 31; yearIndex: 3 }
    EmployeeMultiSelect {
        objectName: "multiSelect"; x: 500; y: 10; popupWidth: 400; width: 400; height: 420
        names: win.names; checks: win.checks
        onChosen: win.log += "|chosen"
        onCancelled: win.log += "|cancelled"
        onRowToggled: (i, c) => win.log += "|row " + i + " " + c
        onAllToggled: (c) => win.log += "|all " + c
    }
    AppTextField { objectName: "field"; x: 10; y: 200; width: 200; text: "Kowalski" }
    property var comboModel: ["a", "b", "c", "d", "e"]
    AppComboBox { objectName: "keptCombo"; x: 10; y: 260; width: 200; model: win.comboModel }
}
)";

// SetUp opens a new probe window for each test, so the log, the names and the choosers start from
// the values written in the QML. Tests reach the widgets by object name and read them through
// properties.
class SharedWidgets : public test::WindowTest {
protected:
    void SetUp() override { open_probe(kProbe); }
    // Popup contents are found by the item tree.
    QQuickItem* item(const QString& name) { return tree_item(name); }
    // The key goes to the window, not to an item, so whatever holds the active focus receives it.
    // Tests that aim at one control must call forceActiveFocus on it first.
    void key(Qt::Key k) {
        QTest::keyClick(&window(), k);
        settle();
    }
    void click(QQuickItem* target) {
        QTest::mouseClick(&window(), Qt::LeftButton, Qt::NoModifier, centre_of(target));
        settle();
    }
    // Popups of the overlay that are still alive (shown or not).
    int live_popups(const char* type) {
        // A popup that has just been closed may still be on its way out, so events are settled
        // before counting.
        settle();
        int count = 0;
        // The class name of a component from a .qml file carries a generated suffix after the
        // file's name, so only the beginning is compared. The QQuickPopup check keeps out other
        // objects whose class name begins the same way.
        for (QObject* o : window().findChildren<QObject*>())
            if (o->inherits("QQuickPopup") &&
                QString(o->metaObject()->className()).startsWith(type))
                ++count;
        return count;
    }
    void set_cancel_text(const QString& text) {
        app->globals().texts().set_text("btn_cancel", text);
        settle();
    }
    // A property that does not exist reads as 0 here, just like a real 0.
    int prop(QObject* o, const char* name) { return o->property(name).toInt(); }
};

// ---------------------------------------------------------------- date picker

TEST_F(SharedWidgets, DatePickerShowsTheOwnersMonthWithBlankCellsBeforeTheFirst) {
    QObject* popup = call("openPicker");
    ASSERT_NE(popup, nullptr);
    QQuickItem* content = item("datePickerContent");
    EXPECT_EQ(prop(content, "shown_month"), 3);
    EXPECT_EQ(prop(content, "shown_year"), 2024);
    EXPECT_EQ(prop(content, "days_in_month"), 31);
    // Weekdays count from Monday as 0. 1 March 2024 is a Friday, hence 4, which is also the number
    // of blank cells before it.
    EXPECT_EQ(prop(content, "first_weekday"), 4);
    for (int i = 0; i < 42; ++i) {
        QQuickItem* cell = item(QString("dayCell%1").arg(i));
        ASSERT_NE(cell, nullptr);
        // The grid has six weeks of seven cells whatever the month. With four blanks in front,
        // cell i holds day i - 3: cell 4 is the 1st and cell 34 the 31st, while cells 0 to 3 and
        // 35 to 41 hold 0, the mark of a blank cell.
        const int expected = (i >= 4 && i < 35) ? i - 3 : 0;
        EXPECT_EQ(prop(cell, "day"), expected) << i;
        EXPECT_EQ(cell->property("is_selected").toBool(), expected == 31) << i;
    }
    EXPECT_EQ(item("weekdayHeader")->childItems().size(), 8);  // 7 texts and the repeater
    EXPECT_EQ(content->property("year_list").toStringList().size(), 100);
    EXPECT_TRUE(item("dialogKeys")->hasActiveFocus());
    // Seven columns fill the dialog's width less its 14 px margins, choosers included.
    (void)window().grabWindow();
    // Grabbing the window renders a frame, which makes the pending layout happen; the scene
    // rectangles are read only after that.
    const QRectF card = test::scene_rect(item("dialogKeys"));
    const QRectF last = test::scene_rect(item("dayCell6"));
    EXPECT_NEAR(test::scene_rect(item("dayCell0")).left(), card.left() + 14, 0.5);
    EXPECT_NEAR(last.right(), card.right() - 14, 0.5);
    EXPECT_LE(test::scene_rect(item("monthChooser")).right(), card.right() - 14 + 0.5);
}

TEST_F(SharedWidgets, DatePickerChoosersMoveTheSelectionAndClampTheDay) {
    call("openPicker");
    QQuickItem* content = item("datePickerContent");
    QQuickItem* month = item("monthChooser");
    QQuickItem* year = item("yearChooser");
    // Both choosers answer to the Up key, so the focus decides which of them moves. The day is cut
    // to the length of the new month at each step, and a cut day is not restored later: 31 becomes
    // 29, then 28, and stays 28 in May below.
    month->forceActiveFocus();
    key(Qt::Key_Up);  // March -> February: 31 March becomes 29 February 2024
    EXPECT_EQ(prop(content, "selected_day"), 29);
    EXPECT_EQ(prop(content, "selected_month"), 2);
    EXPECT_EQ(prop(content, "selected_year"), 2024);
    year->forceActiveFocus();
    key(Qt::Key_Up);  // 2024 -> 2023: 28 February 2023
    EXPECT_EQ(prop(content, "selected_day"), 28);
    EXPECT_EQ(prop(content, "selected_year"), 2023);
    EXPECT_EQ(prop(content, "shown_year"), 2023);
    // The chooser's index counts from the year 2000, so 2023 is entry 23.
    EXPECT_EQ(year->property("currentIndex").toInt(), 23);

    // A blank cell ignores the click; a day cell selects its day of the shown month.
    QMetaObject::invokeMethod(content, "chooseYear", Q_ARG(QVariant, 25));
    // Both functions take list indices, not calendar numbers: 25 is the year 2025 and 4 is May. 1
    // May 2025 is a Thursday, so three cells are blank; cell 0 is one of them and leaves the 28th
    // selected, and cell 14 holds day 14 - 3 + 1 = 12.
    QMetaObject::invokeMethod(content, "chooseMonth", Q_ARG(QVariant, 4));  // May 2025
    settle();
    EXPECT_EQ(prop(content, "first_weekday"), 3);
    click(item("dayCell0"));
    EXPECT_EQ(prop(content, "selected_day"), 28);
    click(item("dayCell14"));  // 12 May 2025
    EXPECT_EQ(prop(content, "selected_day"), 12);
    EXPECT_EQ(prop(content, "selected_month"), 5);
    EXPECT_EQ(prop(content, "selected_year"), 2025);
    EXPECT_TRUE(item("dayCell14")->property("is_selected").toBool());
}

// The title line shows the picked date in the order of the date format, with dots,
// and follows every click and every month or year pick (a shorter month cuts the day).
TEST_F(SharedWidgets, DatePickerTitleLineFollowsClicksAndPicks) {
    QObject* popup = call("openPicker");
    QQuickItem* content = item("datePickerContent");
    QQuickItem* line = item("dateTitleLine");
    auto title = [&] { return line->property("text").toString(); };
    auto& settings = app->globals().settings();
    // Formats 0, 1 and 2 begin with the day, the year and the month. Format 5 reads like 0, so a
    // number outside those three still gives a full date.
    const struct {
        int format;
        const char* text;
    } formats[] = {{0, "31.03.2024"}, {1, "2024.03.31"}, {2, "03.31.2024"}, {5, "31.03.2024"}};
    for (const auto& f : formats) {
        settings.set_date_format(f.format);
        settle();
        EXPECT_EQ(title(), f.text) << f.format;
    }
    // The rest of the test expects the day first, so the format goes back to 0 before the picks
    // start.
    settings.set_date_format(0);
    QMetaObject::invokeMethod(content, "chooseMonth", Q_ARG(QVariant, 3));  // April: 31 -> 30
    settle();
    EXPECT_EQ(title(), "30.04.2024");
    click(item("dayCell14"));  // April 2024 starts on a Monday: 15 April
    EXPECT_EQ(title(), "15.04.2024");
    QMetaObject::invokeMethod(content, "pickDay", Q_ARG(QVariant, 29));
    QMetaObject::invokeMethod(content, "chooseMonth", Q_ARG(QVariant, 1));  // February 2024
    settle();
    EXPECT_EQ(title(), "29.02.2024");
    QMetaObject::invokeMethod(content, "chooseYear", Q_ARG(QVariant, 23));  // 2023: 29 -> 28
    settle();
    EXPECT_EQ(title(), "28.02.2023");

    // "Wybierz datę" above, 17 px bold, 30 px below the heading (spacing, gap, spacing).
    EXPECT_EQ(test::inside(popup, "dialogTitleLabel")->property("text").toString(),
              QString::fromUtf8("Wybierz datę"));
    const QFont font = line->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 17);
    EXPECT_EQ(font.weight(), QFont::Bold);
    (void)window().grabWindow();
    EXPECT_NEAR(test::scene_rect(line).top() -
                    test::scene_rect(test::inside(popup, "dialogTitle")).bottom(),
                30, 0.5);
    EXPECT_NEAR(test::scene_rect(line).width(), 392, 0.5);
}

// Day cells: 34 px, no border, clear unless selected or under the pointer, the number
// right-aligned 6 px from the edge, 2 px between rows and columns; weekday names 11 px
// in the default weight; the selected day's colours in both schemes.
TEST_F(SharedWidgets, DatePickerCalendarLook) {
    call("openPicker");
    (void)window().grabWindow();
    QQuickItem* first = item("dayCell4");  // 1 March 2024
    QQuickItem* second = item("dayCell5");
    // One row is seven cells, so the cell under number 4 is number 11.
    QQuickItem* below = item("dayCell11");
    EXPECT_DOUBLE_EQ(first->height(), 34);
    // Seven cells have six gaps of 2 px between them: 392 - 12 = 380 px, about 54.29 px for each
    // cell. The division must stay in floating point, or the expected width would lose its
    // fraction.
    EXPECT_DOUBLE_EQ(first->width(), (392.0 - 12) / 7);
    EXPECT_NEAR(test::scene_rect(second).left() - test::scene_rect(first).right(), 2, 0.01);
    EXPECT_NEAR(test::scene_rect(below).top() - test::scene_rect(first).bottom(), 2, 0.01);
    EXPECT_EQ(first->property("border").value<QObject*>()->property("width").toDouble(), 0);
    EXPECT_EQ(first->property("color").value<QColor>().alpha(), 0);
    QQuickItem* number = find_item(first, "dayNumber");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->property("text").toString(), "1");
    EXPECT_DOUBLE_EQ(number->width(), first->width() - 6);
    EXPECT_DOUBLE_EQ(number->x(), 0);
    EXPECT_EQ(number->property("horizontalAlignment").toInt(), Qt::AlignRight);
    // The clear background was checked above, before the pointer arrives; from here on the cell
    // has its hover colour.
    QTest::mouseMove(&window(), centre_of(first));
    settle();
    EXPECT_EQ(first->property("color").value<QColor>(), app->globals().theme_colors().rule());

    const QList<QQuickItem*> names = item("weekdayHeader")->childItems();
    ASSERT_FALSE(names.isEmpty());
    const QFont name_font = names.front()->property("font").value<QFont>();
    EXPECT_EQ(name_font.pixelSize(), 11);
    EXPECT_EQ(name_font.weight(), QFont::Normal);

    // The palette belongs to the whole application, so the one in force is kept and put back at
    // the end. Otherwise the last scheme would colour the tests that run later.
    QPalette original = QGuiApplication::palette();
    const struct {
        QColor window;
        QColor fill, text;
    } schemes[] = {{QColor(0xf0, 0xf0, 0xf0), QColor(0x15, 0x65, 0xC0), QColor(0xff, 0xff, 0xff)},
                   {QColor(0x20, 0x20, 0x20), QColor(0x4F, 0xC3, 0xF7), QColor(0, 0, 0)}};
    QQuickItem* selected = item("dayCell34");  // 31 March
    ASSERT_TRUE(selected->property("is_selected").toBool());
    for (const auto& scheme : schemes) {
        QPalette palette = original;
        // Only the Window colour changes between the two rounds, so the cell's fill and text
        // colours must follow from how light or dark that one is. The picker stays open meanwhile,
        // which also shows that the colours change without a new opening.
        palette.setColor(QPalette::Window, scheme.window);
        QGuiApplication::setPalette(palette);
        settle();
        EXPECT_EQ(selected->property("color").value<QColor>(), scheme.fill);
        EXPECT_EQ(find_item(selected, "dayNumber")->property("color").value<QColor>(), scheme.text);
    }
    QGuiApplication::setPalette(original);
    settle();
}

TEST_F(SharedWidgets, DatePickerKeysChooseOrCancel) {
    struct Case {
        const char* cancel_text;
        Qt::Key key;
        const char* log;
        bool stays_open;
    };
    // Choosing leaves the picker open, for its owner to close; cancelling closes it. With an empty
    // Cancel text there is nothing to cancel with, so Escape chooses like Return. A key without a
    // meaning neither logs nor closes.
    const Case cases[] = {
        {"Anuluj", Qt::Key_Return, "|accepted 31.3.2024", true},
        {"Anuluj", Qt::Key_Enter, "|accepted 31.3.2024", true},
        {"Anuluj", Qt::Key_Escape, "|cancelled", false},
        {"", Qt::Key_Escape, "|accepted 31.3.2024", true},
        {"Anuluj", Qt::Key_A, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cancel_text << " " << c.key);
        set_cancel_text(c.cancel_text);
        // A cancelled picker destroys itself, and a plain pointer would then dangle. QPointer
        // turns null instead, which serves both as the check for a closed picker and as the guard
        // before the explicit close.
        QPointer<QObject> popup = call("openPicker");
        ASSERT_NE(popup, nullptr);
        // The cancel footer exists only while its text is not empty.
        EXPECT_EQ(find_item(qvariant_cast<QQuickItem*>(popup->property("contentItem")),
                            "dialogCancelFooter") != nullptr,
                  QString(c.cancel_text) != "");
        clear_log();
        key(c.key);
        EXPECT_EQ(log(), c.log);
        EXPECT_EQ(popup.isNull(), !c.stays_open);
        if (popup)
            QMetaObject::invokeMethod(popup, "close");
        settle();
    }
    EXPECT_EQ(live_popups("DatePickerPopup"), 0);
}

TEST_F(SharedWidgets, DatePickerReturnsToTheOwnersDateWhenItChanges) {
    call("openPicker");
    QQuickItem* content = item("datePickerContent");
    // Index 6 is July. This move inside the picker must not overwrite the date binding made in
    // openPicker, or the owner's new date written below would never arrive.
    QMetaObject::invokeMethod(content, "chooseMonth", Q_ARG(QVariant, 6));
    settle();
    EXPECT_EQ(prop(content, "shown_month"), 7);
    QVariantMap date{{"day", 5}, {"month", 1}, {"year", 2025}};
    window().setProperty("pickerDate", date);
    settle();
    EXPECT_EQ(prop(content, "shown_month"), 1);
    EXPECT_EQ(prop(content, "shown_year"), 2025);
    EXPECT_EQ(prop(content, "selected_day"), 5);
    EXPECT_EQ(prop(content, "selected_month"), 1);
    EXPECT_EQ(prop(content, "selected_year"), 2025);
}

TEST_F(SharedWidgets, FiftyPickerOpeningsLeaveNoLiveInstance) {
    // Each opening creates a new popup object, so each one must be destroyed on closing and not
    // merely hidden. The Escape key does the closing here, which needs a Cancel text that is not
    // empty.
    for (int i = 0; i < 50; ++i) {
        QObject* popup = call("openPicker");
        ASSERT_NE(popup, nullptr);
        key(Qt::Key_Escape);
    }
    EXPECT_EQ(live_popups("DatePickerPopup"), 0);
}

// ----------------------------------------------------------------- time entry

TEST_F(SharedWidgets, TimeEntryMapsChooserIndicesAndWidths) {
    QQuickItem* rows = item("timeEntry");
    QQuickItem* day = item("entryDayChooser");
    QQuickItem* year = item("entryYearChooser");
    EXPECT_EQ(rows->property("day_list").toStringList().size(), 31);
    EXPECT_EQ(rows->property("entry_year_list").toStringList().last(), "2099");
    // The day goes in and out as a calendar number while its chooser counts from 0, so day 31 is
    // entry 30. The year is passed as a list index on both sides and needs no shift.
    EXPECT_EQ(day->property("currentIndex").toInt(), 30);
    EXPECT_EQ(year->property("currentIndex").toInt(), 3);
    year->forceActiveFocus();
    // Twenty steps down from index 3 end at 23. Every step has to come back through yearIndex,
    // which is the property an owner reads.
    for (int i = 0; i < 20; ++i)
        key(Qt::Key_Down);
    EXPECT_EQ(rows->property("yearIndex").toInt(), 23);  // "2043": past the old end at 2035
    day->forceActiveFocus();
    key(Qt::Key_Up);
    EXPECT_EQ(rows->property("day").toInt(), 30);
    (void)window().grabWindow();
    EXPECT_DOUBLE_EQ(rows->property("fieldColumnWidth").toDouble(), 282);
    // The month chooser is as wide as its longest name needs ("Październik"), more
    // than a third of the column; the day and the year share the rest.
    QQuickItem* month = item("entryMonthChooser");
    EXPECT_GT(month->width(), 274.0 / 3);
    EXPECT_DOUBLE_EQ(month->width(), month->implicitWidth());
    // The three choosers have 274 of the column's 282 px, the other 8 px being the space between
    // them. If the longest month name needed 100 px, the day and the year would get (274 - 100) /
    // 2 = 87 px each.
    EXPECT_NEAR(day->width(), (274.0 - month->width()) / 2, 0.01);
    EXPECT_NEAR(year->width(), day->width(), 0.01);
    // Two fields of 135 px take 270 of the 282 px and leave 12 px between them.
    EXPECT_DOUBLE_EQ(item("hourField")->width(), 135);
    EXPECT_DOUBLE_EQ(item("minuteField")->width(), 135);
    EXPECT_EQ(item("hourField")->property("placeholderText").toString(), "GG");
    EXPECT_EQ(item("minuteField")->property("placeholderText").toString(), "MM");
}

// The hour and minute fields take digits only: a typed letter does nothing.
TEST_F(SharedWidgets, TimeEntryFieldsTakeDigitsOnly) {
    for (const char* name : {"hourField", "minuteField"}) {
        SCOPED_TRACE(name);
        QQuickItem* field = item(name);
        field->forceActiveFocus();
        // Letters, the dash and the space are dropped one by one while the digits around them
        // still count. The field holds two digits, so 1 and 2 stay and the 3 is refused.
        for (char c : std::string("a1-b2 c3"))
            QTest::keyClick(&window(), c);
        settle();
        EXPECT_EQ(field->property("text").toString(), "12");
        // The empty field is tried as well: a letter must be refused even when it would be the
        // first character.
        QMetaObject::invokeMethod(field, "clear");
        QTest::keyClick(&window(), 'x');
        settle();
        EXPECT_EQ(field->property("text").toString(), "");
    }
}

// --------------------------------------------------------------- multi-select

TEST_F(SharedWidgets, MultiSelectRowsFollowTheNamesAndTheFooterSharesTheWidth) {
    QQuickItem* list = item("employeeList");
    // The list goes from none to three to one, so rows are both added and removed. Each round
    // looks the rows up again by index, because a changed list may have replaced the row items.
    for (const QStringList& names :
         {QStringList{}, QStringList{"Anna Nowak", "Jan Kowalski", "Ewa Lis"},
          QStringList{"Ola"}}) {
        window().setProperty("names", names);
        settle();
        (void)window().grabWindow();
        EXPECT_EQ(list->property("count").toInt(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            QQuickItem* row = item(QString("employeeRow%1").arg(i));
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->property("text").toString(), names[i]);
            // The widget is 400 px wide; 14 px margins on both sides leave 372 px, and a row is 4
            // px narrower than that.
            EXPECT_DOUBLE_EQ(row->width(), 372 - 4);
        }
    }
    QQuickItem* choose = item("chooseButton");
    QQuickItem* cancel = item("cancelButton");
    const QRectF c = test::scene_rect(choose);
    const QRectF k = test::scene_rect(cancel);
    EXPECT_DOUBLE_EQ(c.left(), 500 + 14);
    // The two buttons share the inner 372 px with a 10 px gap: (372 - 10) / 2 = 181 px each.
    EXPECT_DOUBLE_EQ(c.width(), 181);
    EXPECT_DOUBLE_EQ(k.left(), c.right() + 10);
    EXPECT_DOUBLE_EQ(k.width(), 181);
    EXPECT_DOUBLE_EQ(c.height(), 30);

    clear_log();
    click(choose);
    click(cancel);
    // The keys are handled by the widget itself, so it needs the focus back after the button
    // clicks. Return and Escape then report the same as the two buttons, and the A key adds
    // nothing to the log.
    item("multiSelect")->forceActiveFocus();
    key(Qt::Key_Return);
    key(Qt::Key_Escape);
    key(Qt::Key_A);
    EXPECT_EQ(log(), "|chosen|cancelled|chosen|cancelled");
}

// "Zaznacz wszystkich" is never checked over an empty list, a click included; over
// rows it shows what its owner says, after a click too.
TEST_F(SharedWidgets, MultiSelectAllIsUncheckedWithoutRows) {
    QQuickItem* multi = item("multiSelect");
    QQuickItem* all = item("selectAll");
    window().setProperty("names", QStringList{});
    multi->setProperty("allChecked", true);
    settle();
    EXPECT_FALSE(all->property("checked").toBool());
    clear_log();
    // The box shows unticked, so the click asks the owner for true, even with no rows to tick. A
    // check box flips its own state when clicked, so the widget has to set it back to what the
    // rows and allChecked say.
    click(all);
    EXPECT_EQ(log(), "|all true");
    EXPECT_FALSE(all->property("checked").toBool());
    multi->setProperty("allChecked", false);
    click(all);
    EXPECT_FALSE(all->property("checked").toBool());

    window().setProperty("names", QStringList{"Anna Nowak"});
    multi->setProperty("allChecked", true);
    settle();
    EXPECT_TRUE(all->property("checked").toBool());
    clear_log();
    click(all);  // the owner has not unticked the rows yet: the box still shows them ticked
    EXPECT_EQ(log(), "|all false");
    EXPECT_TRUE(all->property("checked").toBool());
    multi->setProperty("allChecked", false);
    settle();
    EXPECT_FALSE(all->property("checked").toBool());
    window().setProperty("names", QStringList{});
    settle();
}

// -------------------------------------------------------------- dialog frame

TEST_F(SharedWidgets, DialogFrameKeysAndFooters) {
    struct Case {
        const char* name;
        QVariantMap props;
        const char* cancel_text;
        Qt::Key key;
        const char* log;  // what the dialog did
        bool closed;
        bool footer;  // the Cancel footer exists
    };
    const QVariantMap confirm{
        {"keyRule", "standard"}, {"confirmText", "Dodaj"}, {"closeButton", false}};
    // The deletion props start as a copy of the form props, so the two kinds of dialog differ only
    // in the two flags set here.
    QVariantMap deletion = confirm;
    deletion["destructive"] = true;
    deletion["deleteConfirms"] = true;
    QVariantMap no_return{{"keyRule", "standard"}, {"returnConfirms", false}};
    const QVariantMap close_only{{"keyRule", "close"}};
    const QVariantMap no_keys{{"keyRule", "none"}};
    // Confirming only reports and leaves the frame open for its owner to close. Cancelling reports
    // and ends it, and a frame with the "close" rule ends without a cancel. An empty Cancel text
    // removes a form's footer and makes Escape confirm, but a deletion keeps its footer, and
    // Escape there never confirms. Frames that have nothing to confirm show no Cancel footer even
    // when the text is set.
    const Case cases[] = {
        {"form Escape cancels", confirm, "Anuluj", Qt::Key_Escape, "|cancel|end", true, true},
        {"form Return confirms", confirm, "Anuluj", Qt::Key_Return, "|confirm", false, true},
        {"form Delete ignored", confirm, "Anuluj", Qt::Key_Delete, "", false, true},
        {"form without Cancel: Escape confirms", confirm, "", Qt::Key_Escape, "|confirm", false,
         false},
        {"deletion Delete confirms", deletion, "Anuluj", Qt::Key_Delete, "|confirm", false, true},
        {"deletion Escape cancels", deletion, "Anuluj", Qt::Key_Escape, "|cancel|end", true, true},
        {"deletion without Cancel text: Escape still cancels", deletion, "", Qt::Key_Escape,
         "|cancel|end", true, true},
        {"reader question: Return ignored", no_return, "Anuluj", Qt::Key_Return, "", false, false},
        {"reader question: Escape closes", no_return, "Anuluj", Qt::Key_Escape, "|cancel|end", true,
         false},
        {"result: Return closes", close_only, "Anuluj", Qt::Key_Return, "|end", true, false},
        {"result: Escape closes", close_only, "Anuluj", Qt::Key_Escape, "|end", true, false},
        {"no keys", no_keys, "Anuluj", Qt::Key_Escape, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_cancel_text(c.cancel_text);
        QObject* popup = call("openFrame", c.props);
        ASSERT_NE(popup, nullptr);
        QPointer<QObject> guard(popup);
        auto* content = qvariant_cast<QQuickItem*>(popup->property("contentItem"));
        EXPECT_EQ(find_item(content, "dialogCancelFooter") != nullptr, c.footer);
        if (c.footer) {
            // The deletion case with an empty Cancel text passes through here too, so its footer
            // must fall back to a word of its own and not appear blank.
            EXPECT_EQ(find_item(content, "dialogCancelFooter")->property("text").toString(),
                      "Anuluj");
        }
        clear_log();
        key(c.key);
        EXPECT_EQ(log(), c.log);
        EXPECT_EQ(guard.isNull(), c.closed);
        // A frame left open by its case must go before the next one opens: it could take the next
        // key, and it would still be counted as alive at the end.
        if (guard)
            QMetaObject::invokeMethod(guard, "close");
        settle();
    }
    EXPECT_EQ(live_popups("DialogFrame"), 0);
}

// The Cancel footer of an open frame follows the Cancel text (it goes while the
// text is empty and comes back with it) and a click on it cancels and ends.
TEST_F(SharedWidgets, CancelFooterFollowsItsTextAndCancelsOnAClick) {
    set_cancel_text("Anuluj");
    const QVariantMap confirm{
        {"keyRule", "standard"}, {"confirmText", "Dodaj"}, {"closeButton", false}};
    QObject* popup = call("openFrame", confirm);
    ASSERT_NE(popup, nullptr);
    QPointer<QObject> guard(popup);
    auto* content = qvariant_cast<QQuickItem*>(popup->property("contentItem"));
    const struct {
        const char* text;
        bool footer;
    } steps[] = {{"Anuluj", true}, {"Porzuć", true}, {"", false}, {"Wróć", true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        set_cancel_text(QString::fromUtf8(step.text));
        // The footer is looked up anew at each step because it is removed with an empty text and
        // made again later; a pointer kept from an earlier step could refer to a destroyed item.
        QQuickItem* footer = find_item(content, "dialogCancelFooter");
        // The last step has a text, so passing this check in every round also ensures that the
        // footer clicked below exists.
        ASSERT_EQ(footer != nullptr, step.footer);
        if (footer != nullptr) {
            EXPECT_EQ(footer->property("text").toString().toStdString(), step.text);
        }
    }
    clear_log();
    click(find_item(content, "dialogCancelFooter"));
    EXPECT_EQ(log(), "|cancel|end");
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(live_popups("DialogFrame"), 0);
}

TEST_F(SharedWidgets, DestructiveConfirmButtonLooksRedInBothSchemes) {
    const QVariantMap deletion{{"keyRule", "standard"},
                               {"confirmText", "Usuń"},
                               {"closeButton", false},
                               {"destructive", true}};
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        QPalette palette;
        palette.setColor(QPalette::Window,
                         dark ? QColor(0x20, 0x20, 0x20) : QColor(0xf3, 0xf3, 0xf3));
        // The palette is set before the dialog opens, so each round builds the button under its
        // own scheme. It applies to the whole application and is reset after the loop.
        QGuiApplication::setPalette(palette);
        settle();
        QObject* popup = call("openFrame", deletion);
        auto* content = qvariant_cast<QQuickItem*>(popup->property("contentItem"));
        QQuickItem* button = find_item(content, "dialogConfirmButton");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->property("face").value<QColor>(), QColor(dark ? "#6E2B22" : "#F1B9B0"));
        // It opens with the keyboard and its focus ring; its own red border shows once
        // the keyboard moves on.
        QObject* border = button->property("border").value<QObject*>();
        EXPECT_TRUE(button->hasActiveFocus());
        EXPECT_EQ(border->property("width").toInt(), 2);
        // The focus is moved with the Tab reason, as if by the keyboard, so the button gives up
        // its 2 px ring the way it does for a keyboard user. Only then can its 1 px red border be
        // measured.
        find_item(content, "dialogCancelFooter")->forceActiveFocus(Qt::TabFocusReason);
        settle();
        EXPECT_EQ(border->property("width").toInt(), 1);
        EXPECT_EQ(border->property("color").value<QColor>(), QColor(dark ? "#B5483A" : "#C0392B"));
        EXPECT_EQ(find_item(button, "frameButtonLabel")->property("color").value<QColor>(),
                  QColor("#FF5722"));
        EXPECT_DOUBLE_EQ(button->width(), 191);
        QMetaObject::invokeMethod(popup, "close");
        settle();
    }
    QGuiApplication::setPalette(QPalette());
    settle();
}

TEST_F(SharedWidgets, ATallDialogScrollsWithinTheWindow) {
    window().resize(1000, 300);
    settle();
    QObject* popup = call("openFrame", QVariantMap{{"keyRule", "close"}});
    ASSERT_NE(popup, nullptr);
    auto* body =
        find_item(qvariant_cast<QQuickItem*>(popup->property("contentItem")), "dialogBody");
    ASSERT_NE(body, nullptr);
    body->setProperty("implicitHeight", 400);
    // Passing the body as parent makes it both the spacer's visual parent and its owner, so the
    // spacer is destroyed together with the dialog.
    auto* spacer = new QQuickItem(body);
    spacer->setImplicitHeight(400);
    spacer->setImplicitWidth(10);
    settle();
    (void)window().grabWindow();
    // The dialog stops 40 px short of the 300 px window, at 260 px. The body alone asks for 400
    // px, so the content has to scroll.
    EXPECT_DOUBLE_EQ(popup->property("height").toDouble(), 260);
    auto* scroller =
        find_item(qvariant_cast<QQuickItem*>(popup->property("contentItem")), "dialogScroller");
    ASSERT_NE(scroller, nullptr);
    EXPECT_TRUE(scroller->property("interactive").toBool());
    EXPECT_GT(scroller->property("contentHeight").toDouble(), 400);
    QMetaObject::invokeMethod(popup, "close");
    settle();
}

// -------------------------------------------------------------- accessibility

struct AccessibleNode {
    // The interface belongs to Qt's accessibility layer and must not be deleted here. It is usable
    // only as long as the object behind it lives.
    QAccessibleInterface* iface;
    QAccessible::Role role;
    QString name;
};

// Parents are listed before their children, so a search from the front finds the outermost match
// first. The depth limit stops the recursion should the tree ever lead back into itself. Roles and
// names are read once, as a snapshot.
void collect_nodes(QAccessibleInterface* iface, std::vector<AccessibleNode>& out, int depth = 0) {
    if (iface == nullptr || depth > 64)
        return;
    out.push_back({iface, iface->role(), iface->text(QAccessible::Name)});
    for (int i = 0; i < iface->childCount(); ++i)
        collect_nodes(iface->child(i), out, depth + 1);
}

TEST_F(SharedWidgets, AssistiveTechnologySeesEachControlByKindAndName) {
    // The employee rows and the picker must exist before the nodes are collected, since anything
    // created later would not be in the snapshot.
    window().setProperty("names", QStringList{"Anna Nowak", "Jan Kowalski"});
    call("openPicker");
    std::vector<AccessibleNode> nodes;
    collect_nodes(QAccessible::queryAccessibleInterface(&window()), nodes);
    auto find = [&](QAccessible::Role role, const QString& name) -> QAccessibleInterface* {
        for (const auto& n : nodes)
            if (n.role == role && n.name == name)
                return n.iface;
        return nullptr;
    };
    struct Case {
        QAccessible::Role role;
        const char* name;
    };
    const Case cases[] = {
        {QAccessible::Dialog, "Wybierz datę"},   // the picker, named by its title
        {QAccessible::Button, "Wybierz"},        // its confirm button
        {QAccessible::Button, "Anuluj"},         // its Cancel footer
        {QAccessible::Cell, "12.03.2024"},       // a day cell, by its whole date
        {QAccessible::ComboBox, "Rok"},          // the year and month choosers, named by
        {QAccessible::ComboBox, "Miesiąc"},      // what each chooses
        {QAccessible::EditableText, "Godzina"},  // the two fields of one row, by what
        {QAccessible::EditableText, "Minuta"},   // each holds
        {QAccessible::CheckBox, "Anna Nowak"},   // an employee row
        {QAccessible::CheckBox, "Zaznacz wszystkich"},
        {QAccessible::StaticText, "Pn"},  // the weekday header
        {QAccessible::StaticText, "Nd"},
    };
    for (const Case& c : cases)
        EXPECT_NE(find(c.role, c.name), nullptr) << c.name;

    // Press actions act like clicks: a day cell selects its day, the confirm button chooses.
    QAccessibleInterface* day = find(QAccessible::Cell, "12.03.2024");
    ASSERT_NE(day, nullptr);
    ASSERT_NE(day->actionInterface(), nullptr);
    // The picker opened on the 31st. Only if this press really moves the selection does the
    // confirm button report the 12th further down.
    day->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    clear_log();
    QAccessibleInterface* choose = nullptr;
    // The confirm button is searched by object name, because a search by role and name returns the
    // first match, which could be another button with the same text. Nodes without an object
    // behind them are skipped.
    for (const auto& n : nodes)
        if (n.iface->object() != nullptr &&
            n.iface->object()->objectName() == "dialogConfirmButton")
            choose = n.iface;
    ASSERT_NE(choose, nullptr);
    EXPECT_EQ(choose->role(), QAccessible::Button);
    EXPECT_EQ(choose->text(QAccessible::Name), "Wybierz");
    ASSERT_NE(choose->actionInterface(), nullptr);
    choose->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(log(), "|accepted 12.3.2024");
    QAccessibleInterface* row = find(QAccessible::CheckBox, "Jan Kowalski");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->actionInterface(), nullptr);
    clear_log();
    row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    settle();
    // Rows count from 0, so Jan Kowalski is row 1. No checks were given, so his box starts
    // unticked and toggling it reports true.
    EXPECT_EQ(log(), "|row 1 true");
}

// ------------------------------------------------------------------- combo box

TEST_F(SharedWidgets, AComboBoxKeepsItsIndexInRangeWhenItsListIsReplaced) {
    QQuickItem* combo = item("keptCombo");
    combo->setProperty("currentIndex", 3);
    struct Case {
        QStringList rows;
        int index;
    };
    // The cases build on each other, as the index is set only once, before the loop: 3 stays 3
    // with six rows, drops to 1 with two, to 0 with none, and stays 0 when rows return. Changing
    // their order changes the expected numbers.
    const Case cases[] = {
        {{"a", "b", "c", "d", "e", "f"}, 3},  // still in range: kept
        {{"a", "b"}, 1},                      // shrunk below it: the last row
        {{}, 0},                              // empty: 0
        {{"x", "y", "z"}, 0},                 // the empty list left it at 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.join(",").toStdString());
        window().setProperty("comboModel", c.rows);
        settle();
        EXPECT_EQ(combo->property("currentIndex").toInt(), c.index);
    }
}

// ------------------------------------------------------------------ text input

TEST_F(SharedWidgets, TheMenuKeyOpensTheTextInputsContextMenu) {
    QQuickItem* field = item("field");
    field->forceActiveFocus();
    key(Qt::Key_Menu);
    // The menu is a child of the field and outlives its closing: Escape only hides it, so the
    // pointer can still be read afterwards.
    QObject* menu = field->findChild<QObject*>("contextMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->property("visible").toBool());
    key(Qt::Key_Escape);
    EXPECT_FALSE(menu->property("visible").toBool());
}

// The menu's entries are Qt's own words in the language of Qt's installed catalogue,
// read anew at every opening, whatever the desktop's locale was when the window was
// made (the engine brings that locale's catalogue of its own).
TEST_F(SharedWidgets, TheTextInputsContextMenuSpeaksQtsLanguage) {
    auto entries = [&] {
        QQuickItem* field = item("field");
        // A gtest ASSERT returns without a value and cannot be used in a lambda that returns a
        // list, so a failed check is noted with EXPECT and the null is handled by hand.
        EXPECT_NE(field, nullptr);
        if (field == nullptr)
            return QStringList{};
        field->forceActiveFocus();
        key(Qt::Key_Menu);
        // The menu is made at its first opening.
        QObject* menu = field->findChild<QObject*>("contextMenu");
        EXPECT_NE(menu, nullptr);
        QStringList texts;
        for (const char* name : {"cutItem", "copyItem", "pasteItem", "selectAllItem"}) {
            QObject* entry = menu != nullptr ? menu->findChild<QObject*>(name) : nullptr;
            // A missing entry adds a question mark, so the list keeps its four places and the
            // comparison shows which entry is absent.
            texts << (entry != nullptr ? entry->property("text").toString() : QString("?"));
        }
        // The menu is closed again so that the next call really opens it; the texts are to be read
        // at an opening, after the language may have changed.
        key(Qt::Key_Escape);
        return texts;
    };
    const QStringList polish{"Wytnij", "Skopiuj", "Wklej", "Zaznacz wszystko"};
    const QStringList english{"Cut", "Copy", "Paste", "Select All"};
    // The default locale belongs to the whole process. Restoring it in a destructor also covers
    // the early return of a failed ASSERT_TRUE in the loop.
    struct Restore {
        QLocale before = QLocale();
        ~Restore() { QLocale::setDefault(before); }
    } restore;
    for (const char* desktop : {"C", "en_US", "pl_PL", "de_DE"}) {
        SCOPED_TRACE(desktop);
        // SetUp has already opened a window under the earlier locale, so the probe is opened again
        // after this line to start its engine under the new one.
        QLocale::setDefault(QLocale(QString::fromLatin1(desktop)));
        // The window made under that locale, then the program's language chosen.
        open_probe(kProbe);
        ASSERT_TRUE(use_qt_translations("pl"));
        EXPECT_EQ(entries(), polish);
        // An unknown language returns false but still takes effect: the Polish texts must go, and
        // Qt's built-in English shows.
        EXPECT_FALSE(use_qt_translations("xx"));
        EXPECT_EQ(entries(), english);
        ASSERT_TRUE(use_qt_translations("pl"));
        EXPECT_EQ(entries(), polish);
        // The language chosen before the window is made, as at start-up.
        app.reset();
        // The old window is gone before this call, so the translations are installed with no
        // engine running. The window opened next must not put the desktop locale's catalogue over
        // them.
        ASSERT_TRUE(use_qt_translations("pl"));
        open_probe(kProbe);
        EXPECT_EQ(entries(), polish);
        EXPECT_FALSE(use_qt_translations("xx"));
        EXPECT_EQ(entries(), english);
    }
}

}  // namespace
}  // namespace zud::ui
