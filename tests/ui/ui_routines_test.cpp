// The callbacks the UI answers itself: widths, filters, sorts, presets, dialog preparation.
#include "ui/ui_routines.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/fake/fakes.h"
#include "ui/model_checks.h"
#include "ui/qt_app.h"
#include "ui/table_rows.h"

namespace zud::ui::routines {
namespace {

// Common ground for the tests that go through the installed callbacks. The clock is declared
// before the globals, so it is destroyed after them. Tests that move the clock after SetUp still
// see the new time in the answers, so the clock must live as long as the callbacks that read it.
class RoutinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qt_app();
        globals = std::make_unique<SharedGlobals>();
        // The presets tested later rest on this date: with 15 January 2025 as today, the current
        // month is January 2025 and the previous one is December 2024, across the turn of the
        // year.
        clock.set_utc(2025, 1, 15, 10, 30);
        install(*globals, clock);
        checks = std::make_unique<test::ModelChecks>(*globals);
    }
    void TearDown() override {
        // Model faults gathered while the test ran fail it here, even when its own expectations
        // passed. The checker was given a reference to the globals, so it is dropped while they
        // still exist.
        EXPECT_EQ(checks->failures(), QStringList());
        checks.reset();
    }
    fake::FakeClock clock;
    std::unique_ptr<SharedGlobals> globals;
    std::unique_ptr<test::ModelChecks> checks;
};

TEST(ColumnWidths, FollowThePageWidth) {
    struct Case {
        double width;
        double event_narrow, event_wide, worker_wide, worker_narrow, report;
    };
    // Up to 1280 the columns keep their base widths, and the width above that is shared out. At
    // 1330 the extra 50 gives 25 to either event column and a third (16.67) to the employees' wide
    // column and to the narrow width. At 1400 the extra is 120: the narrow event column stops at
    // 250, so the wide one takes the other 70 and reaches 370, while the employee columns grow by
    // 40. The rows for 1700 and 2000 hold the upper limits.
    const Case cases[] = {
        {1000, 200, 300, 300, 180, 300},
        {1280, 200, 300, 300, 180, 300},
        {1330, 225, 325, 316.66666666666669, 196.66666666666666, 350},
        {1380, 250, 350, 333.33333333333331, 213.33333333333334, 400},
        {1400, 250, 370, 340, 220, 420},
        {1700, 250, 450, 450, 300, 450},
        {2000, 250, 450, 450, 300, 450},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_DOUBLE_EQ(event_columns(c.width).narrow, c.event_narrow);
        EXPECT_DOUBLE_EQ(event_columns(c.width).wide, c.event_wide);
        EXPECT_DOUBLE_EQ(worker_columns(c.width).wide, c.worker_wide);
        EXPECT_DOUBLE_EQ(worker_columns(c.width).narrow, c.worker_narrow);
        EXPECT_DOUBLE_EQ(report_name_column(c.width), c.report);
    }
}

TEST(TextHelpers, ShortenLabelCountsCharacters) {
    // Eighteen Polish letters and ten ASCII ones. Each is a single UTF-16 unit, so size() equals
    // the number of characters here, which is not so for the emoji below.
    QString twenty_eight = QString("ąęćłńóśźżĄĘĆŁŃÓŚŹŻabcdefghij");
    ASSERT_EQ(twenty_eight.size(), 28);
    QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
    struct Case {
        QString text;
        QString shortened;
    };
    // The limit is 28 characters with the ellipsis included: 28 stay whole, 29 become 27 and "…".
    // Twenty-eight emoji are 56 UTF-16 units and must still pass uncut. A cut counted in units
    // would shorten them and could split a surrogate pair.
    const Case cases[] = {
        {"", ""},
        {twenty_eight, twenty_eight},
        {twenty_eight + "X", twenty_eight.left(27) + "…"},
        {emoji.repeated(28), emoji.repeated(28)},
        {emoji.repeated(29), emoji.repeated(27) + "…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shorten_label(c.text), c.shortened) << c.text.toStdString();
}

TEST(TextHelpers, WorkersBoxTextByTheNumberOfChosenEmployees) {
    struct Case {
        int count;
        const char* label;
        const char* text;
    };
    // The label counts for exactly one chosen employee. With 0 or 2 the number is shown and the
    // label ignored, and a negative count reads as 0. One employee with an empty label leaves the
    // space and the arrow alone.
    const Case cases[] = {
        {0, "", "Wybrano 0 pracowników ▼"},
        {-2, "Jan Kowalski", "Wybrano 0 pracowników ▼"},
        {1, "Jan Kowalski (Magazyn)", "Jan Kowalski (Magazyn) ▼"},
        {1, "", " ▼"},
        {2, "Wielu pracowników", "Wybrano 2 pracowników ▼"},
        {137, "", "Wybrano 137 pracowników ▼"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(workers_box_text(c.count, QString::fromUtf8(c.label), "Wybrano", "pracowników"),
                  QString::fromUtf8(c.text));
    }
}

// The box's name on the bus: its caption and what it shows, without the arrow drawn.
TEST(TextHelpers, WorkersBoxNameIsItsCaptionAndTextWithoutTheArrow) {
    struct Case {
        int count;
        const char* label;
        const char* name;
    };
    // The same counts as for the drawn text, with the caption in front. With one employee and an
    // empty label the name ends at the caption's colon, with no trailing space.
    const Case cases[] = {
        {0, "", "Pracownicy: Wybrano 0 pracowników"},
        {-2, "Jan Kowalski", "Pracownicy: Wybrano 0 pracowników"},
        {1, "Jan Kowalski (Magazyn)", "Pracownicy: Jan Kowalski (Magazyn)"},
        {1, "", "Pracownicy:"},
        {2, "Wielu pracowników", "Pracownicy: Wybrano 2 pracowników"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = workers_box_name(c.count, QString::fromUtf8(c.label), "Wybrano",
                                              "pracowników", "Pracownicy:");
        EXPECT_EQ(name, QString::fromUtf8(c.name));
        // U+25BC is the arrow the drawn text ends with. It is looked for by code point, so the
        // check does not depend on how the expected strings above are written.
        EXPECT_FALSE(name.contains(QChar(0x25BC)));
    }
}

TEST(TextHelpers, SanitizeKeepsLettersDigitsSpacesHyphensAndFullStops) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Refused characters are dropped, not replaced by a space: the tab between "Anna" and the
    // quoted "Ann" vanishes and the two words join. A letter is judged by Unicode and not by the
    // Polish or Latin alphabet, so the Greek name passes unchanged.
    const Case cases[] = {
        {"Łucja Żółć-Kowalska", "Łucja Żółć-Kowalska"},
        {"O'Brien, Jr.", "OBrien Jr."},
        {"Anna\t\"Ann\" <b>", "AnnaAnn b"},
        {"Dział 3/B", "Dział 3B"},
        {"Άννα Ωμέγα", "Άννα Ωμέγα"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitize_name_text(c.in), QString(c.out)) << c.in;
}

TEST(TextHelpers, ReassignQuestionFillsEveryPlaceholder) {
    // The tag stands twice in the pattern and both places must be filled. A translation without
    // placeholders comes back as it is.
    EXPECT_EQ(format_reassign_question("{tag} → {worker}? ({tag})", "0A1B2C3D4E", "Jan"),
              "0A1B2C3D4E → Jan? (0A1B2C3D4E)");
    EXPECT_EQ(format_reassign_question("Przenieść?", "T", "W"), "Przenieść?");
}

// The row is filled by position, so reordering the fields of WorkerTableRow would move these
// values into other columns, often without a compile error, since most of them are texts.
WorkerTableRow worker(const char* name, const char* position, const char* department,
                      const char* tags, qint64 id) {
    return {department, "", name, "", position, tags, 1, id};
}

TEST_F(RoutinesTest, WorkerFilterAndSort) {
    auto& workers = globals->workers();
    workers.worker_rows()->reset_rows({worker("Zenon Ząb", "Magazynier", "Logistyka", "", 1),
                                       worker("Łukasz Nowak", "KIEROWNIK", "Biuro", "AB12", 2),
                                       worker("Anna Kowal", "Księgowa", "Biuro", "", 3)});
    // Reads the visible rows, the ones left by the filter, in the order shown. The full list in
    // worker_rows() is checked separately at the end.
    auto ids = [&] {
        std::vector<qint64> out;
        for (const auto& row : workers.visible_worker_rows()->rows())
            out.push_back(row.worker_id);
        return out;
    };
    // The three filters hit three different fields: the department of rows 2 and 3, the position
    // of row 2, and the beginning of row 2's tag. Case differs between the typed text and the
    // stored one each time. The empty filter brings all rows back in their stored order.
    workers.filter_workers("BIURO");
    EXPECT_EQ(ids(), (std::vector<qint64>{2, 3}));
    workers.filter_workers("kierownik");
    EXPECT_EQ(ids(), (std::vector<qint64>{2}));
    workers.filter_workers("ab1");
    EXPECT_EQ(ids(), (std::vector<qint64>{2}));
    workers.filter_workers("");
    EXPECT_EQ(ids(), (std::vector<qint64>{1, 2, 3}));
    // Sorted by UTF-8 bytes: "Ł" (C5 81) after "Z"; the stored filter is applied again.
    workers.set_filter_text("o");
    // Column 0 is the name. "o" occurs in all three rows, so the expected ids show the full order:
    // Anna, Zenon, Łukasz.
    workers.sort_worker_rows(0, true);
    EXPECT_EQ(ids(), (std::vector<qint64>{3, 1, 2}));
    // The order before this is 3, 1, 2. Logistyka (1) comes first, and the two rows of Biuro stay
    // as they were, 3 before 2. Sorting upwards and then reversing would give 2 before 3, so a
    // descending sort has to compare the other way round instead.
    workers.sort_worker_rows(2, false);  // department, descending, stable
    EXPECT_EQ(workers.worker_rows()->row(0)->worker_id, 1);
    EXPECT_EQ(workers.worker_rows()->row(1)->worker_id, 3);
    EXPECT_EQ(workers.worker_rows()->row(2)->worker_id, 2);
}

TEST_F(RoutinesTest, TagFilterAndSort) {
    auto& tags = globals->tags();
    tags.tag_rows()->reset_rows({{"00AB000001", "", false, -1, 1},
                                 {"0000000002", "Abby Kowal", true, 5, 2},
                                 {"0000000003", "Jan", false, 6, 3}});
    // "ab" is found in the token 00AB000001 and in the name Abby Kowal, so one filter text
    // searches both columns.
    tags.filter_tags("ab");
    ASSERT_EQ(tags.visible_tag_rows()->size(), 2u);
    // Column 0 is the token; 5 sorts by the employee, with the empty name before "Abby Kowal". The
    // sort reorders the full list, not just the two rows the filter shows.
    tags.sort_tag_rows(5, true);
    EXPECT_EQ(tags.tag_rows()->row(0)->assigned_worker, "");
    EXPECT_EQ(tags.tag_rows()->row(1)->assigned_worker, "Abby Kowal");
    // The tokens are compared as text: the first two characters are equal, and at the third "A" is
    // above "0", so 00AB000001 leads when descending.
    tags.sort_tag_rows(0, false);
    EXPECT_EQ(tags.tag_rows()->row(0)->token, "00AB000001");
}

// Sets the fields that the sorts and the dialogs read and leaves the others at their defaults. The
// employee's id is among those left, so a test that needs one sets it on the returned row.
EventTableRow event_row(const char* time, const char* kind, const char* worker = "Jan",
                        const char* tag = "AAAA000001", const char* id = "1") {
    EventTableRow row;
    row.sort_time = time;
    row.kind_code = kind;
    row.worker_name = worker;
    row.tag_text = tag;
    row.event_id = id;
    return row;
}

TEST_F(RoutinesTest, EventSortPutsTheNewestFirstAndIsStable) {
    auto& events = globals->events();
    events.event_rows()->reset_rows({event_row("2025-01-01T08:00:00Z", "Start", "B", "", "1"),
                                     event_row("2025-03-01T08:00:00Z", "Stop", "A", "", "2"),
                                     event_row("2025-02-01T08:00:00Z", "Start", "B", "", "3")});
    auto order = [&] {
        QStringList ids;
        for (const auto& row : events.event_rows()->rows())
            ids.push_back(row.event_id);
        return ids;
    };
    // Column 2 is the time: March, February, January. The same call again must leave the order
    // alone, because the direction comes from the argument and is not toggled inside the sort.
    events.sort_event_rows(2, false);
    EXPECT_EQ(order(), (QStringList{"2", "3", "1"}));
    events.sort_event_rows(2, false);
    EXPECT_EQ(order(), (QStringList{"2", "3", "1"}));
    events.sort_event_rows(0, true);  // by worker, equal keys keep their order
    EXPECT_EQ(order(), (QStringList{"2", "3", "1"}));
    // UTF-8 byte order, a prefix first: "" < "Z" < "Za" < "z" < "Ż" < "😀".
    events.event_rows()->reset_rows(
        {event_row("t", "Start", "😀", "", "6"), event_row("t", "Start", "Ż", "", "5"),
         event_row("t", "Start", "z", "", "4"), event_row("t", "Start", "Za", "", "3"),
         event_row("t", "Start", "Z", "", "2"), event_row("t", "Start", "", "", "1")});
    // The rows were loaded in reverse, so an ascending sort has to move them all. The first bytes
    // decide most pairs: Z is 5A, z is 7A, Ż starts with C5 and the emoji with F0. A comparison by
    // language rules would put Ż beside the other two.
    events.sort_event_rows(0, true);
    EXPECT_EQ(order(), (QStringList{"1", "2", "3", "4", "5", "6"}));
    events.sort_event_rows(0, false);
    EXPECT_EQ(order(), (QStringList{"6", "5", "4", "3", "2", "1"}));
}

TEST(PeriodPresets, MonthsAndTheirLastDays) {
    // No callbacks are installed here: the preset functions get today's date as an argument, so a
    // month's end can be tried without moving a clock.
    test::qt_app();
    SharedGlobals globals;
    auto& events = globals.events();
    struct Case {
        CivilDate today;
        bool previous;
        UiDate start, end;
    };
    // Today is written year, month, day, while the expected dates are day, month, year. January
    // steps back to December of the year before, and February ends on the 29th in 2024 but on the
    // 28th in 2025 and 2026. The last day of a month, 30 April or 31 December, still belongs to
    // the current month.
    const Case cases[] = {
        {{2025, 1, 15}, true, {1, 12, 2024}, {31, 12, 2024}},
        {{2024, 3, 10}, true, {1, 2, 2024}, {29, 2, 2024}},
        {{2025, 3, 10}, true, {1, 2, 2025}, {28, 2, 2025}},
        {{2026, 2, 3}, false, {1, 2, 2026}, {28, 2, 2026}},
        {{2025, 4, 30}, false, {1, 4, 2025}, {30, 4, 2025}},
        {{2025, 12, 31}, false, {1, 12, 2025}, {31, 12, 2025}},
    };
    for (const auto& c : cases) {
        if (c.previous) {
            select_previous_month(events, c.today);
        } else {
            select_current_month(events, c.today);
        }
        EXPECT_EQ(events.range_start(), c.start);
        EXPECT_EQ(events.range_end(), c.end);
    }
    select_whole_period(events);
    EXPECT_EQ(events.range_start(), (UiDate{1, 1, 2000}));
    EXPECT_EQ(events.range_end(), (UiDate{31, 12, 2099}));
}

TEST_F(RoutinesTest, PresetCallbacksUseTheLocalDateAndAskForTheTable) {
    int requests = 0;
    globals->events().on_request_event_table([&] { ++requests; });
    clock.set_utc(2025, 2, 28, 23, 30);  // 1 March, 00:30 in Poland
    clock.offset = std::chrono::hours(1);
    // In UTC it is still February, so a preset that took the UTC date would start on 1 February.
    // Both presets write the same period, held by the events globals, which is why the reports
    // call below is checked there too.
    globals->events().select_current_month();
    EXPECT_EQ(globals->events().range_start(), (UiDate{1, 3, 2025}));
    EXPECT_EQ(requests, 1);
    globals->reports().select_previous_month();
    EXPECT_EQ(globals->events().range_end(), (UiDate{28, 2, 2025}));
    EXPECT_EQ(requests, 1);  // the reports page asks for its own table
}

TEST_F(RoutinesTest, CallbacksAreAnsweredThroughTheGlobals) {
    globals->workers().page_width_changed(1400);
    EXPECT_DOUBLE_EQ(globals->workers().wide_column_width(), 340);
    EXPECT_DOUBLE_EQ(globals->workers().second_narrow_column_width(), 220);
    globals->events().page_width_changed(1330);
    EXPECT_DOUBLE_EQ(globals->events().narrow_column_width(), 225);
    globals->reports().page_width_changed(1380);
    EXPECT_DOUBLE_EQ(globals->reports().name_column_width(), 400);
    EXPECT_EQ(globals->workers().sanitize_name_text("O'Neil"), "ONeil");
    EXPECT_EQ(globals->reports().shorten_label(QString(30, 'x')), QString(27, 'x') + "…");
    // The pattern is set after the callbacks were installed and is still the one used, so the
    // question's text is read when it is asked for and a change of language needs no new
    // registration.
    globals->texts().set_text("popup_reassign_tag_question", "{tag}:{worker}");
    EXPECT_EQ(globals->tags().format_reassign_question("T", "W"), "T:W");
}

// The pages report their widths while the window loads, before start-up registers
// the width handlers: registration runs each once with the latest width, so the
// columns follow the window from the start. A page that has reported nothing yet
// leaves its defaults; the other callbacks keep nothing for later.
TEST(WidthHandlers, RunOnceAtRegistrationWithTheLatestWidthReported) {
    test::qt_app();
    fake::FakeClock clock;
    SharedGlobals globals;
    globals.workers().page_width_changed(1330);
    globals.workers().page_width_changed(1400);
    globals.events().page_width_changed(1330);
    int sorts = 0;
    // Called while nobody listens. The count must still be 0 after a handler is registered further
    // down, which shows that a sort is not replayed the way a width is.
    globals.workers().sort_worker_rows(1, true);
    EXPECT_DOUBLE_EQ(globals.workers().wide_column_width(), 300);  // nobody listened yet
    install(globals, clock);
    EXPECT_DOUBLE_EQ(globals.workers().wide_column_width(), 340);
    EXPECT_DOUBLE_EQ(globals.workers().first_narrow_column_width(), 220);
    EXPECT_DOUBLE_EQ(globals.events().narrow_column_width(), 225);
    EXPECT_DOUBLE_EQ(globals.events().wide_column_width(), 325);
    EXPECT_DOUBLE_EQ(globals.reports().name_column_width(), 300);  // no width reported

    // A handler registered later starts from the latest width too, once; a callback
    // that is not a width runs only when invoked.
    std::vector<double> widths;
    // The width 1330 arrives during the registration itself, with no new report from the page. The
    // report of 1500 then adds exactly one more entry.
    globals.events().on_page_width_changed([&](double width) { widths.push_back(width); });
    globals.workers().on_sort_worker_rows([&](int, bool) { ++sorts; });
    EXPECT_EQ(widths, std::vector<double>{1330});
    EXPECT_EQ(sorts, 0);
    globals.events().page_width_changed(1500);
    EXPECT_EQ(widths, (std::vector<double>{1330, 1500}));
}

TEST_F(RoutinesTest, AddDialogStartsFromTheCurrentRowOrFromNow) {
    auto& events = globals->events();
    // Now in the program's local time (winter: UTC+1); the PC's zone has no say.
    clock.set_utc(2025, 1, 15, 7, 5);
    clock.offset = std::chrono::hours(-5);
    // There are no rows yet, so index 0 points at nothing and the dialog falls back to the current
    // time. 07:05 UTC is 08:05 in winter time; the clock's own offset of -5 hours would have given
    // 02:05.
    events.set_current_row_index(0);
    events.prepare_add_dialog();
    // The year list starts at 2020, so 2025 is position 5 and 2024, further down, position 4.
    // Months are counted from 0, days from 1, and the hour and minute are texts of two digits.
    EXPECT_EQ(events.add_year_index(), 5);
    EXPECT_EQ(events.add_month_index(), 0);
    EXPECT_EQ(events.add_day(), 15);
    EXPECT_EQ(events.add_hour(), "08");
    EXPECT_EQ(events.add_minute(), "05");
    EXPECT_EQ(events.add_worker_name(), "");
    EXPECT_EQ(events.add_device_type_index(), 1);
    EXPECT_EQ(events.add_dialog_serial(), 1);

    EXPECT_EQ(events.add_worker_id(), -1);
    std::vector<qint64> tags_asked;
    events.on_request_worker_tags([&](qint64 id) { tags_asked.push_back(id); });
    EXPECT_TRUE(tags_asked.empty()) << "no row: no employee to ask for";

    // The table shows this name struck through. The dialog must get the plain name back, as the
    // expected "Jan Kowalski" below shows, and the "--" in the tag column must become an empty
    // text.
    std::string struck = rows::strike_through("Jan Kowalski");
    auto deleted = event_row("2024-11-03T21:40:00Z", "NA", struck.c_str(), "--");
    deleted.worker_id = 41;
    auto remote = event_row("2023-06-30T06:00:00Z", "Remote", "Anna", "AAAA000002");
    remote.worker_id = 42;
    events.event_rows()->reset_rows({deleted, remote});
    // A request for one opening: the preparation itself clears it, so it does not carry over to
    // the next dialog.
    events.set_propose_first_tag(true);
    events.prepare_add_dialog();
    EXPECT_FALSE(events.propose_first_tag());
    EXPECT_EQ(events.add_worker_name(), "Jan Kowalski");
    EXPECT_EQ(events.add_worker_id(), 41);
    EXPECT_EQ(tags_asked, std::vector<qint64>{41}) << "the row's employee's tags, by id";
    EXPECT_EQ(events.add_tag_text(), "");
    EXPECT_EQ(events.add_device_type_index(), 0);
    EXPECT_EQ(events.add_kind_index(), 0);
    EXPECT_EQ(events.add_year_index(), 4);
    EXPECT_EQ(events.add_month_index(), 10);
    EXPECT_EQ(events.add_day(), 3);
    // The row's time is taken as written, 21:40, with no shift to local time; a conversion in
    // November would give 22.
    EXPECT_EQ(events.add_hour(), "21");
    EXPECT_EQ(events.add_minute(), "40");
    events.set_current_row_index(1);
    events.prepare_add_dialog();
    // The position within the codes of the chosen terminal family: Remote is the fourth of Break,
    // Stop, Start, Remote. For the NA row above, the other family has a single code, hence
    // position 0 there.
    EXPECT_EQ(events.add_kind_index(), 3);
    EXPECT_EQ(events.add_device_type_index(), 1);
    EXPECT_EQ(events.add_tag_text(), "AAAA000002");
    EXPECT_EQ(events.add_worker_id(), 42);
    EXPECT_EQ(events.add_dialog_serial(), 3);
    EXPECT_EQ(tags_asked, (std::vector<qint64>{41, 42}));
    // A row without an employee asks for nothing.
    auto nobody = event_row("2023-06-30T06:00:00Z", "Start", "--", "--");
    events.event_rows()->reset_rows({nobody});
    events.set_current_row_index(0);
    events.prepare_add_dialog();
    EXPECT_EQ(events.add_worker_id(), -1);
    EXPECT_EQ(events.add_worker_name(), "");
    EXPECT_EQ(tags_asked.size(), 2u);
}

TEST_F(RoutinesTest, EditDialogTakesTheCurrentRow) {
    auto& events = globals->events();
    events.event_rows()->reset_rows({event_row("2024-11-03T21:40:00Z", "NA"),
                                     event_row("2025-02-01T07:15:00Z", "Break"),
                                     event_row("short", "Stop")});
    struct Case {
        int row;
        int kind, device, day;
    };
    // The rows are taken in this order for a reason. The third has a time too short to parse, so
    // its expected day 1 is the one left by the second row. NA is position 4 here, because the
    // edit dialog counts in the full list of five codes and not within a family.
    const Case cases[] = {{0, 4, 0, 3}, {1, 0, 1, 1}, {2, 1, 1, 1}};
    int serial = 0;
    for (const auto& c : cases) {
        events.set_current_row_index(c.row);
        events.prepare_edit_dialog();
        EXPECT_EQ(events.edit_kind_index(), c.kind) << c.row;
        EXPECT_EQ(events.edit_device_type_index(), c.device) << c.row;
        EXPECT_EQ(events.edit_day(), c.day) << c.row;  // a short time leaves the date alone
        EXPECT_EQ(events.edit_dialog_serial(), ++serial);
    }
    // An index beyond the three rows still counts as a preparation and raises the serial, but the
    // id and the employee are emptied, so nothing of the event edited before remains to be saved
    // to.
    events.set_current_row_index(7);
    events.prepare_edit_dialog();
    EXPECT_EQ(events.edit_dialog_serial(), ++serial);
    EXPECT_EQ(events.edit_event_id(), "");
    EXPECT_EQ(events.edit_worker_id(), -1);
}

// The edit dialog saves to the event it was opened for: the id, employee and tag
// are taken when it is prepared, and neither a refill nor another current row
// changes them.
TEST_F(RoutinesTest, EditDialogKeepsTheEventItWasPreparedFor) {
    auto& events = globals->events();
    std::string struck = rows::strike_through("Ewa Nowak");
    auto first = event_row("2025-02-01T07:15:00Z", "Break", struck.c_str(), "--", "17");
    first.worker_id = 5;
    auto second = event_row("2025-02-02T07:15:00Z", "Start", "Jan", "AAAA000001", "18");
    second.worker_id = 6;
    events.event_rows()->reset_rows({first, second});
    events.set_current_row_index(0);
    events.prepare_edit_dialog();
    EXPECT_EQ(events.edit_event_id(), "17");
    EXPECT_EQ(events.edit_worker_id(), 5);
    EXPECT_EQ(events.edit_worker_name(), "Ewa Nowak");
    EXPECT_EQ(events.edit_tag_text(), "");
    // Row 0 is now event 18 of employee 6. Reading the current row again at this point would turn
    // an edit of event 17 into a change of another one.
    events.event_rows()->reset_rows({second, first});
    events.set_current_row_index(0);
    EXPECT_EQ(events.edit_event_id(), "17");
    EXPECT_EQ(events.edit_worker_id(), 5);
}

// The stored kind codes the event dialogs send, answered through the globals as
// QML asks for them: the edit dialog's positions, the add dialog's families.
TEST_F(RoutinesTest, KindCodesByPositionAndByTerminalFamily) {
    auto& events = globals->events();
    // The order is part of the rule: the edit dialog sends a position, and this list turns it into
    // the stored code. Positions outside it, -1 and 5, give an empty code.
    const QStringList all{"Break", "Stop", "Start", "Remote", "NA"};
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(events.type_code(i), all[i]) << i;
    EXPECT_EQ(events.type_code(-1), "");
    EXPECT_EQ(events.type_code(5), "");
    // The built-in list of the texts keeps the same positions.
    EXPECT_EQ(globals->texts().list("event_type_codes"), all);
    EXPECT_EQ(events.kind_codes(1), QStringList({"Break", "Stop", "Start", "Remote"}));
    EXPECT_EQ(events.kind_codes(0), QStringList({"NA"}));
    EXPECT_EQ(events.kind_codes(-1), QStringList({"NA"}));
}

// The add dialog's kind names beside those codes, from the texts the window has; and
// the terminal families the event dialogs name.
TEST_F(RoutinesTest, KindNamesFollowTheTerminalFamilyAndTheTextsGiven) {
    auto& events = globals->events();
    const TextRoutinesApi text_routines;
    const QStringList options{"Przerwa", "Stop", "Start", "Wyjście służbowe", "Start/Stop"};
    struct Case {
        int family;
        QStringList options;
        QStringList names;
    } cases[] = {
        {1, options, {"Przerwa", "Stop", "Start", "Wyjście służbowe"}},
        {1, {"Break", "Stop"}, {"Break", "Stop", "", ""}},
        {1, {}, {"", "", "", ""}},
        {0, options, {"Odbicie"}},
        {-1, options, {"Odbicie"}},
        {2, options, {"Odbicie"}},
    };
    // The dialog pairs names and codes by position, so both lists must have the same length. A
    // list of texts that is too short is filled up with empty names, as with {"Break", "Stop"},
    // rather than shifting or dropping codes. The other families take the single name passed in
    // and ignore the options.
    for (const auto& c : cases) {
        EXPECT_EQ(text_routines.kind_names(c.family, "Odbicie", c.options), c.names) << c.family;
        EXPECT_EQ(text_routines.kind_names(c.family, "Odbicie", c.options).size(),
                  events.kind_codes(c.family).size())
            << "one name a code: " << c.family;
    }
    EXPECT_EQ(text_routines.family_names(), QStringList({"K715x / K725x", "K716x"}));
}

// The values an event dialog stores, as assistive technology is told them: each caption
// once, without the colon some captions carry ("Typ urządzenia:"), an empty value said as
// such, never a stray colon or comma.
TEST(ValuesSaid, EachValueAfterItsCaptionWithNoStrayPunctuation) {
    // The captions decide how many parts are said: a caption with no value beside it is said as
    // "brak", and a value beyond the last caption is left out. An empty caption leaves its value
    // alone, without a colon. Spaces around captions and values are trimmed, and so are repeated
    // colons at a caption's end.
    const TextRoutinesApi text_routines;
    struct Case {
        QStringList captions;
        QStringList values;
        const char* said;
    } cases[] = {
        {{"Pracownik", "Typ urządzenia:", "Godzina"},
         {"Anna Kowalczyk", "K716x", "09:00"},
         "Pracownik: Anna Kowalczyk, Typ urządzenia: K716x, Godzina: 09:00"},
        {{" Znacznik : ", "Data"}, {"  ", " 2026-12-30 "}, "Znacznik: brak, Data: 2026-12-30"},
        {{"Pracownik", "Znacznik"}, {"Jan Nowak"}, "Pracownik: Jan Nowak, Znacznik: brak"},
        {{"", "Typ zdarzenia::"}, {"Start", ""}, "Start, Typ zdarzenia: brak"},
        {{}, {"Start"}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_routines.values_said(c.captions, c.values, "brak"),
                  QString::fromUtf8(c.said))
            << c.said;
    }
}

// A scheme chosen on either page: its model code, then the page's own table; the
// events page's choice is also the reports page's.
TEST_F(RoutinesTest, ASchemeChoiceSetsItsModelThenAsksForThePagesTable) {
    auto& events = globals->events();
    auto& reports = globals->reports();
    QStringList calls;
    // The callbacks note the model at the moment they are called, so the expected list proves that
    // the choice was stored before the table was asked for.
    events.on_request_event_table([&] {
        calls
            << QString("events %1 %2").arg(events.event_scheme_model()).arg(reports.event_scheme());
    });
    reports.on_generate_report_table(
        [&] { calls << QString("reports %1").arg(reports.event_scheme_model()); });
    reports.on_check_device_types([&] { calls << "types"; });
    events.choose_event_scheme(1);
    events.choose_event_scheme(0);
    reports.choose_event_scheme(1);
    reports.choose_event_scheme(0);
    EXPECT_EQ(calls, QStringList({"events 716 1", "events 715 0", "reports 716", "reports 715"}));
    // The reports page's chooser shows the choice of the model code, the other way.
    for (int index : {0, 1}) {
        EXPECT_EQ(routines::scheme_index(routines::scheme_model(index)), index);
    }
    EXPECT_EQ(routines::scheme_index(725), 0) << "a model without a scheme code: simple";

    // A preset of the reports page: the period, the terminal types, then the event table.
    struct Case {
        // 0 is the whole period, 1 the previous month, 2 the current one, counted from the
        // fixture's 15 January 2025.
        int kind;
        UiDate start, end;
    } cases[] = {
        {0, {1, 1, 2000}, {31, 12, 2099}},
        {1, {1, 12, 2024}, {31, 12, 2024}},
        {2, {1, 1, 2025}, {31, 1, 2025}},
    };
    for (const auto& c : cases) {
        calls.clear();
        // A start that no preset produces, so a preset that left the period alone could not pass
        // on the result of the case before it.
        events.set_range_start({5, 5, 2020});
        reports.apply_preset(c.kind);
        EXPECT_EQ(events.range_start(), c.start) << c.kind;
        EXPECT_EQ(events.range_end(), c.end) << c.kind;
        EXPECT_EQ(calls, QStringList({"types", "events 715 0"})) << c.kind;
    }
}

// A day chosen for one end of the period: written first, so the terminal types and
// then the event table are asked for the new period; the other end stays.
TEST_F(RoutinesTest, APeriodDayIsWrittenThenTheTypesThenTheEventTable) {
    auto& events = globals->events();
    auto& reports = globals->reports();
    QStringList calls;
    // Evaluated inside the callbacks, so the text recorded is the period as it stood when the
    // question was asked, not at the end of the test.
    auto period = [&] {
        return QString("%1.%2.%3-%4.%5.%6")
            .arg(events.range_start().day)
            .arg(events.range_start().month)
            .arg(events.range_start().year)
            .arg(events.range_end().day)
            .arg(events.range_end().month)
            .arg(events.range_end().year);
    };
    reports.on_check_device_types([&] { calls << "types " + period(); });
    events.on_request_event_table([&] { calls << "events " + period(); });
    // Writing the period directly asks for nothing: the four expected entries all come from the
    // two choices below, whose first argument is true for the start and false for the end.
    events.set_range_start({1, 2, 2024});
    events.set_range_end({29, 2, 2024});
    events.choose_period_day(true, 5, 1, 2024);
    events.choose_period_day(false, 31, 3, 2024);
    EXPECT_EQ(calls, QStringList({"types 5.1.2024-29.2.2024", "events 5.1.2024-29.2.2024",
                                  "types 5.1.2024-31.3.2024", "events 5.1.2024-31.3.2024"}));
}

// Deleting an employee asks first when tags or stored events go with him; a row
// that is not listed asks nothing.
TEST_F(RoutinesTest, DeletingAnEmployeeAsksFirstWhenTagsOrEventsGoWithHim) {
    auto& workers = globals->workers();
    // A fresh row has no tags and no events, the one listed case that is deleted without a
    // question. The two others add one reason each, so either alone must be enough. Rows -1 and 3
    // lie outside the list.
    WorkerTableRow bare;
    bare.worker_id = 1;
    WorkerTableRow tagged = bare;
    tagged.worker_id = 2;
    tagged.tags_text = "AAAA000001";
    WorkerTableRow counted = bare;
    counted.worker_id = 3;
    counted.event_count = 4;
    workers.visible_worker_rows()->reset_rows({bare, tagged, counted});
    const struct {
        int row;
        bool asks;
    } cases[] = {{0, false}, {1, true}, {2, true}, {-1, false}, {3, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(workers.delete_asks_first(c.row), c.asks) << c.row;
    }
}

// Which rows of the event table the edit and restore actions take.
TEST_F(RoutinesTest, EventRowsEditableAndDeleted) {
    struct Case {
        const char* kind;
        const char* source;
        bool editable, deleted;
    };
    // Editable takes two things: one of the five stored kind codes, spelled in exactly that case,
    // and a source other than DELETED. Deleted depends on the source alone, so no row here is
    // both.
    const Case cases[] = {
        {"Start", "USB", true, false},      {"Stop", "APP", true, false},
        {"Break", "WIFI", true, false},     {"Remote", "USB", true, false},
        {"NA", "APP", true, false},         {"Start", "DELETED", false, true},
        {"NA", "DELETED", false, true},     {"PowerON", "USB", false, false},
        {"Date", "USB", false, false},      {"", "USB", false, false},
        {"NA_SIMPLE", "USB", false, false},  // rows show it as NA
        {"start", "USB", false, false},
    };
    auto& events = globals->events();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + "/" + c.source);
        EXPECT_EQ(events.event_editable(c.kind, c.source), c.editable);
        EXPECT_EQ(events.event_deleted(c.source), c.deleted);
    }
}

// The new-tag dialog's check is the rule add_tag and the database hold.
TEST_F(RoutinesTest, TagTokenRule) {
    struct Case {
        const char* typed;
        bool valid;
    };
    // Ten characters from 0-9 and A-F in either case, and not all zeros. Three of the refused
    // texts are ten characters long as well: one with a leading space, which is not trimmed, one
    // ending in a Polish letter, and one starting with a full-width zero, a digit to Unicode but
    // not an ASCII one.
    const Case cases[] = {
        {"04A1B2C3D4", true},  {"04a1b2c3d4", true},  // typed lower case counts upper-cased
        {"0000000001", true},  {"FFFFFFFFFF", true},   {"0000000000", false},
        {"04A1B2C3D", false},  {"04A1B2C3D4E", false}, {"04A1B2C3D4E5", false},
        {"04A1B2C3DG", false}, {"ABCDEFGHIJ", false},  {"", false},
        {" 04A1B2C3D", false}, {"04A1B2C3Dą", false},  {"０4A1B2C3D4", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(globals->tags().valid_tag_token(QString::fromUtf8(c.typed)), c.valid) << c.typed;
        EXPECT_EQ(valid_tag_token(QString::fromUtf8(c.typed)), c.valid) << c.typed;
    }
}

TEST_F(RoutinesTest, ConfigurationTabRule) {
    struct Case {
        bool alias_only, display, wifi;
        int chosen, tab;
    };
    // With the alias alone to edit, the tab is 0 whatever was chosen. Otherwise 2 and 3 are kept
    // in the rows where the display and Wi-Fi are both on, and become 1 in the rows where one of
    // them is off.
    const Case cases[] = {
        {true, true, true, 3, 0},   {true, true, true, 0, 0},    {false, false, true, 3, 1},
        {false, true, false, 2, 1}, {false, false, false, 2, 1}, {false, true, true, 2, 2},
        {false, true, true, 3, 3},  {false, false, false, 1, 1},
    };
    auto& devices = globals->devices();
    for (const auto& c : cases) {
        devices.set_config_alias_only(c.alias_only);
        devices.set_config_display_supported(c.display);
        devices.set_wifi_features_enabled(c.wifi);
        // No case expects -1, so a call that set nothing would fail instead of passing on the tab
        // left by the previous case.
        devices.set_config_tab(-1);
        choose_config_tab(devices, c.chosen);
        EXPECT_EQ(devices.config_tab(), c.tab) << c.alias_only << c.display << c.wifi << c.chosen;
    }
}

}  // namespace
}  // namespace zud::ui::routines
