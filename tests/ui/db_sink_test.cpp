// The database thread's results applied to the globals.
#include "ui/db_sink.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "ui/app_window.h"
#include "ui/device_rows.h"
#include "ui/lists_sink.h"
#include "ui/model_checks.h"
#include "ui/qt_app.h"
#include "ui/ui_routines.h"

namespace zud::ui {
namespace {

using TestSink = test::ListsSink;

// Builds an employee with empty position and department, the two fields between the last name and
// the tags. Fields left out of the braces at the end, such as joined_event_count, take their
// defaults; tests that need a count set it afterwards.
db::Worker worker(std::int64_t id, const char* first, const char* last,
                  std::vector<std::string> tags = {}) {
    return {id, first, last, "", "", std::move(tags)};
}

// An event carries its own copy of the employee's name and tag, so the caller must keep them in
// step with the worker and tag lists. An event without a worker takes std::nullopt and an empty
// name. The model 716 is the one the tests also set as the event scheme model.
db::Event event(std::int64_t id, const char* time, std::optional<std::int64_t> worker_id,
                const char* name, const char* tag) {
    db::Event e;
    e.id = id;
    e.dateTime = time;
    e.eventType = "RFID";
    e.eventMarker = "Start";
    e.eventSource = "USB";
    e.worker_id = worker_id;
    e.joined_worker_name = name;
    e.joined_tag_token = tag;
    e.joined_device_model = 716;
    e.joined_device_connection = 2;
    return e;
}

// Puts the three lists into the shape the sink receives. Workers, tags and events sit behind
// shared pointers, so a copy of the result shares them until a test replaces a pointer. The tests
// of event changes rely on this when they derive "after" from "before".
db::DbLists lists_of(std::vector<db::Worker> workers, std::vector<db::Tag> tags,
                     std::vector<db::Event> events) {
    db::DbLists lists;
    // The names and their ids are filled in one loop, so index i of both means the same employee.
    // It has to run before the vector is moved into the shared pointer below, which would leave
    // nothing to read.
    for (const auto& w : workers) {
        lists.names.push_back(w.firstName + " " + w.lastName);
        lists.name_ids.push_back(w.id);
    }
    lists.workers = std::make_shared<std::vector<db::Worker>>(std::move(workers));
    lists.tags = std::make_shared<std::vector<db::Tag>>(std::move(tags));
    lists.events = std::make_shared<db::EventList>(std::move(events));
    return lists;
}

// The members are declared in the order they depend on each other: the sink and the checks hold on
// to the globals, and C++ destroys members in reverse order, so the globals go last.
class DbSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Qt application has to exist before the models and signal spies of the tests are made
        // and events are drained.
        test::qt_app();
        globals = std::make_unique<SharedGlobals>();
        root = std::make_unique<RootState>();
        sink = std::make_unique<TestSink>(*globals, *root);
        checks = std::make_unique<test::ModelChecks>(*globals);
    }
    void TearDown() override {
        // The checks watch the models through the whole test, so a model fault fails a test even
        // when its own expectations hold. They are read and dropped here, while the globals they
        // were built on are still to be destroyed.
        EXPECT_EQ(checks->failures(), QStringList());
        checks.reset();
    }
    std::unique_ptr<SharedGlobals> globals;
    std::unique_ptr<RootState> root;
    std::unique_ptr<TestSink> sink;
    std::unique_ptr<test::ModelChecks> checks;
};

TEST_F(DbSinkTest, ListsRefillEveryModelOfTheGlobals) {
    auto& events = globals->events();
    auto& settings = globals->settings();
    int restores = 0;
    globals->reports().on_restore_filters([&] { ++restores; });
    // Dates are given as day, month, year: the period is the whole of March 2025. It has to be set
    // before the lists are applied, as the event table is filled according to it.
    events.set_range_start({1, 3, 2025});
    events.set_range_end({31, 3, 2025});
    events.set_event_group_filter(2);
    events.set_event_scheme_model(716);
    // The filter is set before any list is there, so the test also shows that a new list is
    // filtered on arrival. "nowak" must find "Nowak", so case does not matter.
    globals->workers().set_filter_text("nowak");
    auto lists =
        lists_of({worker(4, "Jan", "Kowalski", {"AAAA000001"}), worker(9, "Anna", "Nowak")},
                 {{1, "AAAA000001", 4, std::string("Jan Kowalski")}},
                 {event(70, "2025-03-14T08:05:00Z", 4, "Jan Kowalski", "AAAA000001"),
                  event(71, "2025-03-15T08:05:00Z", std::nullopt, "", ""),
                  event(72, "2025-03-13T08:05:00Z", 9, "Anna Nowak", "")});
    sink->apply_lists(lists);
    test::drain_events();

    EXPECT_EQ(globals->workers().worker_rows()->size(), 2u);
    // Both employees are in the full table, but only Anna Nowak, id 9, passes the filter. Pages
    // show the visible rows; the full rows remain the source for the next filter.
    ASSERT_EQ(globals->workers().visible_worker_rows()->size(), 1u);
    EXPECT_EQ(globals->workers().visible_worker_rows()->row(0)->worker_id, 9);
    // The tag counts as used because event 70 carries the token AAAA000001. The link is made from
    // the events, not from a field of the tag.
    EXPECT_TRUE(globals->tags().tag_rows()->row(0)->has_events);
    // The choices start with two entries that are no employees, the placeholder and "add new". The
    // id list has -1 for both, so position 2 is the first real employee in either list.
    EXPECT_EQ(globals->tags().worker_choices()->rows(),
              (std::vector<QString>{globals->texts().text("placeholder_choose_worker"),
                                    globals->texts().text("lbl_add_new_worker"), "Jan Kowalski",
                                    "Anna Nowak"}));
    // Each entry with its employee's id, so that namesakes stay apart.
    EXPECT_EQ(globals->tags().worker_choice_ids()->rows(), (std::vector<qint64>{-1, -1, 4, 9}));
    EXPECT_EQ(events.worker_names()->rows(), (std::vector<QString>{"Jan Kowalski", "Anna Nowak"}));
    EXPECT_EQ(globals->reports().worker_ids()->rows(), (std::vector<qint64>{4, 9}));
    // One flag for each employee, at the index of his name in worker_names. The first list finds
    // no flags of the same number, so all start at 0.
    EXPECT_EQ(events.worker_selected()->rows(), (std::vector<int>{0, 0}));
    EXPECT_EQ(events.selected_worker_count(), 0);
    // No employee selected: the events without a worker.
    ASSERT_EQ(events.event_rows()->size(), 1u);
    EXPECT_EQ(events.event_rows()->row(0)->event_id, "71");
    EXPECT_EQ(settings.worker_count(), 2);
    EXPECT_EQ(settings.tag_count(), 1);
    EXPECT_EQ(settings.event_count(), 3);
    // The last event is the newest by time, not the last in the list: 71 of 15 March stands
    // between 70 and 72. That day was a Saturday, hence the Polish "SO".
    EXPECT_EQ(settings.last_event_text(), "SO   15-03-2025   08:05");
    EXPECT_EQ(restores, 1);

    // The same number of employees keeps the selection; the table follows it.
    events.worker_selected()->set_row(1, 1);
    // The count is kept beside the flags and does not follow from set_row, so the test sets both,
    // as a real choice would have to leave them.
    events.set_selected_worker_count(1);
    sink->apply_lists(lists);
    // Two flags and two employees: the numbers agree, so the flags stay. Flag 1 belongs to Anna
    // Nowak, whose only event is 72; event 71, without a worker, leaves the table now that
    // somebody is selected.
    EXPECT_EQ(events.worker_selected()->rows(), (std::vector<int>{0, 1}));
    EXPECT_EQ(events.selected_worker_count(), 1);
    ASSERT_EQ(events.event_rows()->size(), 1u);
    EXPECT_EQ(events.event_rows()->row(0)->event_id, "72");

    // Another number of employees clears it.
    events.set_selected_workers_summary("Anna Nowak");
    // One employee against two flags: positions no longer mean the same people, so flags and
    // summary start again. With no events left, the last event text becomes a dash.
    sink->apply_lists(lists_of({worker(4, "Jan", "Kowalski")}, {}, {}));
    EXPECT_EQ(events.worker_selected()->rows(), (std::vector<int>{0}));
    EXPECT_EQ(events.selected_workers_summary(), "");
    EXPECT_EQ(settings.last_event_text(), "—");
}

// While two employees share a name, the tag and event tables and the edit dialog show
// each by his label (the reports table's names come with its request: the report
// handlers' tests), the pickers' "name (position, department)"; once the
// name is his own again, the bare name.
TEST_F(DbSinkTest, NamesakesAreShownByTheirLabelsInTheTables) {
    auto& events = globals->events();
    events.set_range_start({1, 3, 2025});
    events.set_range_end({31, 3, 2025});
    events.set_event_group_filter(2);
    events.set_event_scheme_model(716);
    // Only the first name of employee 7 varies; his last name is Kowalski in both cases. His
    // department is empty, so his label must hold the position alone, without a comma.
    auto staff = [](const char* second_first_name) {
        return std::vector<db::Worker>{{4, "Jan", "Kowalski", "Magazynier", "Hala A", {}, 0},
                                       {7, second_first_name, "Kowalski", "Kierowca", "", {}, 0},
                                       {9, "Anna", "Nowak", "Księgowa", "Biuro", {}, 0}};
    };
    // Tags AA and BB carry the same joined name, so the name cannot tell their owners apart; the
    // worker ids 4 and 7 must. The list stays as it is when employee 7 is renamed.
    const std::vector<db::Tag> tags = {{1, "AA", 4, std::string("Jan Kowalski")},
                                       {2, "BB", 7, std::string("Jan Kowalski")},
                                       {3, "CC", 9, std::string("Anna Nowak")}};
    // The event of the second namesake is marked DELETED, so its cells are struck through. This
    // shows that the label is put in before the row is struck, not lost by it.
    auto events_of = [](const char* second_name) {
        db::Event deleted = event(71, "2025-03-15T08:05:00Z", 7, second_name, "BB");
        deleted.eventSource = "DELETED";
        return std::vector<db::Event>{event(70, "2025-03-14T08:05:00Z", 4, "Jan Kowalski", "AA"),
                                      deleted,
                                      event(72, "2025-03-13T08:05:00Z", 9, "Anna Nowak", "CC")};
    };
    // The lists are applied twice because the selection can only be made once the employees are
    // known. The first call sizes the flags to three, the reset chooses all three, and the second
    // call, with the same number of employees, keeps them and fills the table.
    auto show = [&](const char* second_first_name, const char* second_name) {
        sink->apply_lists(lists_of(staff(second_first_name), tags, events_of(second_name)));
        events.worker_selected()->reset_rows({1, 1, 1});
        sink->apply_lists(lists_of(staff(second_first_name), tags, events_of(second_name)));
        test::drain_events();
    };
    // Finds the row by event id, since its place depends on the sort order. The strike-through is
    // removed so that deleted and live events compare alike, and a missing row gives a readable
    // text instead of a null row.
    auto worker_in_event = [&](const char* id) {
        const int at = events.event_rows()->index_of(rows::event_id_field(), QVariant(QString(id)));
        return at >= 0 ? rows::remove_strike_through(
                             events.event_rows()->row(at)->worker_name.toStdString())
                       : std::string("(not listed)");
    };
    auto tag_owner = [&](int i) {
        return globals->tags().tag_rows()->row(i)->assigned_worker.toStdString();
    };
    show("Jan", "Jan Kowalski");
    const std::string first = "Jan Kowalski (Magazynier, Hala A)";
    const std::string second = "Jan Kowalski (Kierowca)";
    EXPECT_EQ(tag_owner(0), first);
    EXPECT_EQ(tag_owner(1), second);
    EXPECT_EQ(tag_owner(2), "Anna Nowak");
    EXPECT_EQ(worker_in_event("70"), first);
    EXPECT_EQ(worker_in_event("71"), second) << "struck through like the rest of its row";
    EXPECT_EQ(worker_in_event("72"), "Anna Nowak");
    // The edit dialog is prepared from the current row of the event table, so the row has to be
    // chosen first. It must hand over the id 4 as well, because the bare name would fit two
    // employees.
    events.set_current_row_index(
        events.event_rows()->index_of(rows::event_id_field(), QVariant(QString("70"))));
    routines::prepare_edit_dialog(events);
    EXPECT_EQ(events.edit_worker_name().toStdString(), first);
    EXPECT_EQ(events.edit_worker_id(), 4);

    // The second one renamed: no namesakes left.
    show("Janusz", "Janusz Kowalski");
    EXPECT_EQ(tag_owner(0), "Jan Kowalski");
    EXPECT_EQ(worker_in_event("70"), "Jan Kowalski");
    EXPECT_EQ(worker_in_event("71"), "Janusz Kowalski");
}

// A change of a few events reaches the tables as row inserts, removals and data
// changes; the tables then equal those built from the whole changed list.
TEST_F(DbSinkTest, EventChangesGiveTheRowsOfTheWholeList) {
    // The same settings are given to the globals under change and to those built afresh; a
    // difference in period or filter would make the two tables differ for the wrong reason.
    auto prepare = [](SharedGlobals& g) {
        g.events().set_range_start({1, 3, 2025});
        g.events().set_range_end({31, 3, 2025});
        g.events().set_event_group_filter(2);
        g.events().set_event_scheme_model(716);
    };
    // Both employees chosen once the names are there.
    auto choose_both = [](SharedGlobals& g) { g.events().worker_selected()->reset_rows({1, 1}); };
    auto with_tag = [](db::Event e, const char* tag) {
        e.joined_tag_token = tag;
        return e;
    };
    const std::vector<db::Worker> staff{worker(4, "Jan", "Kowalski", {"AA"}),
                                        worker(9, "Anna", "Nowak", {"BB"})};
    const std::vector<db::Tag> tags{{1, "AA", 4, std::string("Jan Kowalski")},
                                    {2, "BB", 9, std::string("Anna Nowak")},
                                    {3, "CC", std::nullopt, std::nullopt}};
    // Events 71 and 72 share one time, so their order rests on the tie rule alone. Event 73 lies
    // in February, outside the period: it belongs to the list but never to the table.
    const std::vector<db::Event> start{event(70, "2025-03-14T08:05:00Z", 4, "Jan Kowalski", "AA"),
                                       event(71, "2025-03-13T08:05:00Z", 9, "Anna Nowak", "BB"),
                                       event(72, "2025-03-13T08:05:00Z", 4, "Jan Kowalski", "AA"),
                                       event(73, "2025-02-01T08:05:00Z", 4, "Jan Kowalski", "AA")};
    // Event 71 moves from 13 to 15 March, past event 70 of 14 March, so its row has to change
    // place. A change of an event is given as its old key removed and the new event added.
    db::Event moved = start[1];
    moved.dateTime = "2025-03-15T09:00:00Z";
    db::Event deleted = start[0];
    deleted.eventSource = "DELETED";
    // One change: the keys taken out, the events put in, and whether the event table may be
    // rebuilt. All cases here expect false, so each must be done by editing rows.
    struct Case {
        const char* what;
        std::vector<db::EventKey> removed;
        std::vector<db::Event> added;
        bool resets;  // rebuilt as a whole (the change cannot be applied to the rows)
    } cases[] = {
        {"an event added on top",
         {},
         {event(80, "2025-03-20T10:00:00Z", 9, "Anna Nowak", "BB")},
         false},
        {"an event of the same time, between others",
         {},
         {event(71 + 0 * 1, "2025-03-13T08:05:00Z", 9, "Anna Nowak", "BB")},
         false},
        {"an event outside the period",
         {},
         {event(81, "2025-04-02T10:00:00Z", 4, "Jan", "AA")},
         false},
        {"an event marked deleted in place", {db::key_of(start[0])}, {deleted}, false},
        {"an event moved to another time", {db::key_of(start[1])}, {moved}, false},
        {"an event removed, its tag without events", {db::key_of(start[1])}, {}, false},
        {"an event of a tag without events so far",
         {},
         {with_tag(event(82, "2025-03-21T10:00:00Z", std::nullopt, "", ""), "CC")},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<db::Event> base = start;
        if (std::string(c.what) == "an event of the same time, between others") {
            base.erase(base.begin() + 1);  // 71 comes back between 70 and 72
        }
        auto before = lists_of(staff, tags, base);
        // A new sink for each case, bound to the globals of that case, which are replaced at the
        // end of the loop.
        auto applied = std::make_unique<TestSink>(*globals, *root);
        prepare(*globals);
        // Posted, employees chosen, posted again (the table follows the choice).
        applied->apply_lists(before);
        choose_both(*globals);
        // The first call has set the flags for two employees, both have been chosen since, and
        // this call fills the table for them. Without it the table would still show the state
        // before the choice.
        applied->apply_lists(before);
        auto* rows = globals->events().event_rows();
        ASSERT_EQ(rows->size(), base.size() - 1);  // all but the February event
        // The generation tells a rebuild from an edit of single rows. It is read after the table
        // is complete, so only the change under test can move it.
        const auto generation = rows->generation();
        auto& staff_rows = *globals->workers().worker_rows();
        auto& shown_staff = *globals->workers().visible_worker_rows();
        const auto staff_generations =
            std::make_pair(staff_rows.generation(), shown_staff.generation());
        // A current row follows its event (or is gone with it).
        globals->events().set_current_row_index(1);
        // The id is kept rather than the index, because the change may shift the row. With event
        // 80 added on top, 71 goes from row 1 to row 2; when 71 itself is removed, no row is
        // current any more.
        const QString current_id = rows->row(1)->event_id;

        // The change names the list it starts from by its pointer. It can be applied row by row
        // only if that is the list on screen, so before.events has to be the very object given to
        // apply_lists.
        db::EventChange change{before.events, c.removed, c.added};
        auto after = before;
        // The full new list is given along with the change. It is a new object made by merging, so
        // the old list stays intact for the comparison.
        after.events = std::make_shared<db::EventList>(*before.events->merged(c.removed, c.added));
        // The employees' event counts follow the events.
        auto counted = staff;
        // The 3 is the same in every case and is not counted from the events. What matters is that
        // it differs from the old value, so a row of the employees' table has to be edited, and
        // that both sinks get it.
        counted[0].joined_event_count = 3;
        after.workers = std::make_shared<std::vector<db::Worker>>(counted);
        applied->apply_event_change(after, change);
        EXPECT_EQ(rows->generation() != generation, c.resets);
        // The counts change in the employees' rows: their tables are not rebuilt.
        EXPECT_EQ(std::make_pair(staff_rows.generation(), shown_staff.generation()),
                  staff_generations);

        // The measure for the result: fresh globals that get the changed list as a whole and never
        // see the change itself. Rows, tags, counts and last event text must agree with those
        // reached by editing.
        SharedGlobals whole_globals;
        RootState whole_root;
        TestSink whole(whole_globals, whole_root);
        prepare(whole_globals);
        whole.apply_lists(after);
        choose_both(whole_globals);
        whole.apply_lists(after);
        EXPECT_EQ(rows->rows(), whole_globals.events().event_rows()->rows());
        EXPECT_EQ(globals->tags().tag_rows()->rows(), whole_globals.tags().tag_rows()->rows());
        EXPECT_EQ(globals->tags().visible_tag_rows()->rows(),
                  whole_globals.tags().visible_tag_rows()->rows());
        EXPECT_EQ(globals->settings().event_count(), whole_globals.settings().event_count());
        EXPECT_EQ(globals->settings().last_event_text(),
                  whole_globals.settings().last_event_text());
        EXPECT_EQ(globals->workers().worker_rows()->rows(),
                  whole_globals.workers().worker_rows()->rows());
        EXPECT_EQ(globals->workers().visible_worker_rows()->rows(),
                  whole_globals.workers().visible_worker_rows()->rows());
        // The row marked as current must be the one where the kept event now stands in the fresh
        // table. If the event is gone, index_of gives a negative index, and the current index must
        // be that too.
        const int current = globals->events().current_row_index();
        EXPECT_EQ(current, whole_globals.events().event_rows()->index_of(rows::event_id_field(),
                                                                         QVariant(current_id)));
        globals = std::make_unique<SharedGlobals>();
    }
    // A change of another list than the one shown, or a table the user sorted: rebuilt.
    auto before = lists_of(staff, tags, start);
    prepare(*globals);
    // The fixture's sink was made for globals the loop has since replaced, so a new one is needed
    // for the present ones.
    sink = std::make_unique<TestSink>(*globals, *root);
    sink->apply_lists(before);
    choose_both(*globals);
    sink->apply_lists(before);
    auto* rows = globals->events().event_rows();
    // Here the change does start from the list on screen; the user's sorting alone is what rules
    // out placing the new row among the others. The generation is read after the sort, so the
    // sort's own effect is not counted.
    routines::sort_event_rows(globals->events(), 0, true);
    const auto sorted = rows->generation();
    db::EventChange change{before.events, {}, {event(83, "2025-03-22T10:00:00Z", 4, "Jan", "AA")}};
    auto after = before;
    after.events = std::make_shared<db::EventList>(*before.events->merged({}, change.added));
    sink->apply_event_change(after, change);
    EXPECT_NE(rows->generation(), sorted);
    // Four rows: 70, 71, 72 and the new 83, without 73 of February. Event 83 is the newest and
    // stands first again after the rebuild.
    ASSERT_EQ(rows->size(), 4u);
    EXPECT_EQ(rows->row(0)->event_id, "83");
}

// An event added where only the employees' event counts change: the employees' table
// the user sorted and filtered keeps its order and filter, with the new count.
TEST_F(DbSinkTest, EventCountsChangeInTheSortedAndFilteredEmployeesTable) {
    const std::vector<db::Worker> staff{worker(4, "Jan", "Kowalski", {"AA"}),
                                        worker(9, "Anna", "Nowak", {"BB"})};
    auto before = lists_of(staff, {{1, "AA", 4, std::string("Jan Kowalski")}},
                           {event(70, "2025-03-14T08:05:00Z", 4, "Jan Kowalski", "AA")});
    globals->events().set_range_start({1, 3, 2025});
    globals->events().set_range_end({31, 3, 2025});
    globals->events().set_event_group_filter(2);
    globals->events().set_event_scheme_model(716);
    sink->apply_lists(before);
    // The flags exist only after the first call, so the choice is made between two calls with the
    // same lists.
    globals->events().worker_selected()->reset_rows({1, 1});
    sink->apply_lists(before);
    auto& workers = globals->workers();
    routines::sort_worker_rows(workers, 0, true);  // "Anna Nowak" first
    // The empty filter shows both employees, "Kow" only Jan Kowalski. In the second pass the
    // visible table is therefore shorter than the full one, and an index in one is not an index in
    // the other.
    for (const char* filter : {"", "Kow"}) {
        SCOPED_TRACE(filter);
        workers.set_filter_text(filter);
        routines::filter_workers(workers, workers.filter_text());
        // A copy, not a reference: the change edits the rows, and the old order is needed for the
        // comparison.
        const auto shown = workers.visible_worker_rows()->rows();
        db::EventChange change{
            before.events, {}, {event(83, "2025-03-22T10:00:00Z", 4, "Jan Kowalski", "AA")}};
        auto after = before;
        after.events = std::make_shared<db::EventList>(*before.events->merged({}, change.added));
        auto counted = staff;
        counted[0].joined_event_count = 2;
        after.workers = std::make_shared<std::vector<db::Worker>>(counted);
        // The spy starts after sorting and filtering, whose own resets would otherwise be counted.
        QSignalSpy resets(workers.visible_worker_rows(), &QAbstractItemModel::modelReset);
        sink->apply_event_change(after, change);
        EXPECT_EQ(resets.size(), 0);
        ASSERT_EQ(workers.worker_rows()->size(), 2u);
        // Anna Nowak, id 9, is still first, so the sort has held although the new list has Jan
        // Kowalski first. Only his count moves, to 2.
        EXPECT_EQ(workers.worker_rows()->row(0)->worker_id, 9);
        EXPECT_EQ(workers.worker_rows()->row(1)->event_count, 2);
        ASSERT_EQ(workers.visible_worker_rows()->size(), shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const auto* row = workers.visible_worker_rows()->row(static_cast<int>(i));
            EXPECT_EQ(row->worker_id, shown[i].worker_id);
            EXPECT_EQ(row->event_count, row->worker_id == 4 ? 2 : 0);
        }
        // The next change has to start from the list now on screen. Starting from the older one
        // would count as a change of another list and rebuild the tables.
        before = after;
    }
}

TEST_F(DbSinkTest, DeviceListKeepsTheStateOfKnownTerminalsAndTakesWaitingNews) {
    auto& devices = globals->devices();
    DeviceInfos known;
    known.key = "AA";
    known.usb_linked = true;
    known.firmware_number = 13;
    known.connecting = true;
    devices.device_infos()->reset_rows({known});
    // Neither BB nor CC has a row yet, so their versions are put in the queue until a device list
    // brings the key.
    devices::update_firmware_info(*globals, "BB", devices::version_read("2.0", 20));
    devices::update_firmware_info(*globals, "CC", devices::version_read("3.0", 30));
    sink->apply_device_list({{1, "BB", "Hala", 716, 3}, {2, "AA", "", 715, 2}});
    const auto& rows = devices.device_infos()->rows();
    ASSERT_EQ(rows.size(), 2u);
    // AA comes second in the list but first in the table, as it is linked by USB. Its firmware
    // number 13 is kept, connecting is cleared, and the model 715 is taken from the list.
    EXPECT_EQ(rows[0].key, "AA");  // the connected terminal first
    EXPECT_EQ(rows[0].firmware_number, 13);
    EXPECT_FALSE(rows[0].connecting);
    EXPECT_EQ(rows[0].model_code, 715);
    EXPECT_EQ(rows[1].key, "BB");
    EXPECT_EQ(rows[1].alias, "Hala");
    EXPECT_EQ(rows[1].current_version_str, "2.0");
    EXPECT_EQ(rows[1].connection_kind, 3);
    // BB found its row and took "2.0" from the queue. CC is in no list, so its news goes on
    // waiting.
    ASSERT_EQ(devices.pending_device_infos()->size(), 1u);
    EXPECT_EQ(devices.pending_device_infos()->row(0)->pending_key, "CC");
    EXPECT_EQ(root->connected_devices(), 1);
}

TEST_F(DbSinkTest, WaitingFirmwareNewsMergesOnlyTheFirmwareFields) {
    auto& devices = globals->devices();
    // A terminal whose clock and battery were read.
    DeviceInfos live;
    live.key = "AA";
    live.usb_linked = true;
    live.clock_text = "2025-01-02 10:00";
    live.clock_state = 1;
    live.battery_text = "3.000 V";
    live.sd_state = 1;
    live.model_variant = 4;
    // The news came while the list had no row for it; then the live row is there.
    devices::update_firmware_info(*globals, "AA", devices::version_read("1.0.9", 9));
    ASSERT_EQ(devices.pending_device_infos()->size(), 1u);
    // The row is put in directly, so the queued news stays where it is. This makes a live row and
    // waiting news exist for one key, and the next device list has to join them.
    devices.device_infos()->reset_rows({live});
    sink->apply_device_list({{1, "AA", "Hala", 716, 2}});
    const auto* row = devices.device_infos()->row(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->current_version_str, "1.0.9");
    EXPECT_EQ(row->firmware_number, 9);
    EXPECT_TRUE(row->usb_linked);
    EXPECT_EQ(row->clock_text, "2025-01-02 10:00");
    EXPECT_EQ(row->battery_text, "3.000 V");
    EXPECT_EQ(row->sd_state, 1);
    EXPECT_EQ(row->model_variant, 4);  // the queued row knew no model byte
    EXPECT_EQ(row->alias, "Hala");
    EXPECT_TRUE(devices.pending_device_infos()->empty());
}

TEST_F(DbSinkTest, TheFirmwareNumberSurvivesARefreshAndAnUnchangedListMovesNothing) {
    auto& devices = globals->devices();
    sink->apply_device_list({{2, "BB", "", 715, 2}, {1, "AA", "", 716, 2}});
    devices::update_firmware_info(*globals, "AA", devices::version_read("1.0.13", 13));
    // The spies are attached after the version was written, so that edit is not among those
    // counted.
    QSignalSpy resets(devices.device_infos(), &QAbstractItemModel::modelReset);
    QSignalSpy edits(devices.device_infos(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(devices.device_infos(), &QAbstractItemModel::rowsInserted);
    sink->apply_device_list({{2, "BB", "", 715, 2}, {1, "AA", "", 716, 2}});
    EXPECT_EQ(devices.device_infos()->row(1)->firmware_number, 13);
    EXPECT_EQ(devices.device_infos()->row(1)->current_version_str, "1.0.13");
    EXPECT_EQ(resets.size() + edits.size() + inserts.size(), 0);
    // An alias change edits that row alone.
    sink->apply_device_list({{2, "BB", "", 715, 2}, {1, "AA", "Hala", 716, 2}});
    EXPECT_EQ(resets.size() + inserts.size(), 0);
    // The spies keep counting from the start of the test part: no edit after the unchanged list,
    // one after the alias. One signal for the table means BB was not written again.
    EXPECT_EQ(edits.size(), 1);
    EXPECT_EQ(devices.device_infos()->row(1)->firmware_number, 13);
}

TEST_F(DbSinkTest, IdentityMergeRenamesTheKeysAndRetiresTheOldOne) {
    auto& devices = globals->devices();
    DeviceInfos row;
    row.key = "USB-7";
    devices.device_infos()->reset_rows({row});
    devices.set_config_device_key("USB-7");
    devices.set_usb_device_key("USB-7");
    // This key names another terminal and must stay. A merge replaces a key only where it equals
    // the old one.
    devices.set_download_device_key("OTHER");
    devices.set_wifi_device_key("USB-7");
    sink->apply_identity_merge("USB-7", "11:22:33:44:55:66");
    EXPECT_EQ(devices.device_infos()->row(0)->key, "11:22:33:44:55:66");
    EXPECT_EQ(devices.config_device_key(), "11:22:33:44:55:66");
    EXPECT_EQ(devices.usb_device_key(), "11:22:33:44:55:66");
    EXPECT_EQ(devices.wifi_device_key(), "11:22:33:44:55:66");
    EXPECT_EQ(devices.download_device_key(), "OTHER");
    // The question takes the key alone, without the globals, so the record does not belong to this
    // fixture. Use an old key of its own in each test of a merge.
    EXPECT_TRUE(devices::is_identity_retired("USB-7"));
}

TEST_F(DbSinkTest, AMergedIdentityKeepsOneRowUnderTheNewKey) {
    auto& devices = globals->devices();
    DeviceInfos old_row;
    old_row.key = "USB-9";
    old_row.alias = "Hala";
    old_row.connection_number = 7;
    old_row.connection_kind = 2;
    old_row.wifi_linked = true;
    old_row.current_version_str = "1.0.8";
    old_row.firmware_number = 8;
    old_row.restarting = true;
    old_row.clock_text = "old clock";
    DeviceInfos new_row;
    new_row.key = "24:0A:C4:12:AB:FE";
    new_row.connection_number = 3;
    new_row.model_variant = 4;
    new_row.current_version_str = "1.0.9";
    new_row.firmware_number = 9;
    new_row.clock_text = "new clock";
    DeviceInfos other;
    other.key = "OTHER";
    // Both keys have a row here, so renaming the old one would leave two rows with one key. The
    // merge has to fold them into one, and the unrelated row stays: three rows become two.
    devices.device_infos()->reset_rows({other, old_row, new_row});
    devices.set_delete_device_key("USB-9");
    sink->apply_identity_merge("USB-9", "24:0A:C4:12:AB:FE");
    ASSERT_EQ(devices.device_infos()->size(), 2u);
    const DeviceInfos* merged = devices::find_row(devices, "24:0A:C4:12:AB:FE");
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->alias, "Hala");                 // the old alias wins
    EXPECT_EQ(merged->current_version_str, "1.0.9");  // the version under the new key wins
    EXPECT_EQ(merged->firmware_number, 9);
    EXPECT_EQ(merged->model_variant, 4);
    EXPECT_TRUE(merged->restarting);  // the old row's firmware state
    EXPECT_EQ(merged->clock_text, "new clock");
    // Neither row sets usb_linked here, so the merge itself marks the terminal as linked by USB.
    // The Wi-Fi link comes from the old row, and so do connection number 7 and kind 2, although
    // the new row had number 3.
    EXPECT_TRUE(merged->usb_linked && merged->wifi_linked);
    EXPECT_EQ(merged->connection_number, 7);
    EXPECT_EQ(merged->connection_kind, 2);
    EXPECT_EQ(devices.delete_device_key(), "24:0A:C4:12:AB:FE");
    // A late result for the old key neither changes a row nor queues one.
    devices::update_firmware_info(*globals, "USB-9", devices::version_read("1.0.1", 1));
    // The old key is retired by now. Otherwise its result would find no row and be queued, and
    // would wait for a terminal that no longer goes by that key.
    EXPECT_EQ(devices::find_row(devices, "USB-9"), nullptr);
    EXPECT_TRUE(devices.pending_device_infos()->empty());
    // Only waiting news under the old key: it becomes the row, and leaves the queue.
    devices.device_infos()->reset_rows({});
    devices::update_firmware_info(*globals, "USB-10", devices::version_read("1.0.4", 4));
    sink->apply_identity_merge("USB-10", "AA:AA:AA:AA:AA:AA");
    // With no row under either key, the queued news is made into a row with the new key, so
    // version 1.0.4 is not lost.
    ASSERT_EQ(devices.device_infos()->size(), 1u);
    EXPECT_EQ(devices.device_infos()->row(0)->key, "AA:AA:AA:AA:AA:AA");
    EXPECT_EQ(devices.device_infos()->row(0)->current_version_str, "1.0.4");
    EXPECT_TRUE(devices.pending_device_infos()->empty());
}

TEST_F(DbSinkTest, RequestsAndSelections) {
    auto& tags = globals->tags();
    auto& workers = globals->workers();
    EXPECT_EQ(workers.last_added_worker_id(), -1);
    EXPECT_EQ(tags.reassign_worker_id(), -1);
    sink->show_added_worker(9, "Anna Nowak");
    sink->show_added_worker(12, "Jan Kowalski");
    EXPECT_EQ(workers.last_added_worker(), "Jan Kowalski");
    EXPECT_EQ(workers.last_added_worker_id(), 12);
    // The serial counts calls, so the page notices each added employee, even one with the same
    // name as the last. The request numbers of the tag dialogs below rise in the same way.
    EXPECT_EQ(workers.worker_added_serial(), 2);
    sink->ask_tag_reassignment("AAAA000001", 9, "Anna Nowak");
    EXPECT_EQ(tags.reassign_tag(), "AAAA000001");
    EXPECT_EQ(tags.reassign_worker(), "Anna Nowak");
    EXPECT_EQ(tags.reassign_worker_id(), 9);
    EXPECT_EQ(tags.reassign_dialog_request(), 1);
    sink->confirm_assigned_tag_delete("AAAA000002");
    EXPECT_EQ(tags.tag_to_delete(), "AAAA000002");
    EXPECT_EQ(tags.delete_dialog_request(), 1);
    sink->show_tag_has_events();
    EXPECT_EQ(tags.delete_blocked_request(), 1);
    workers.set_current_row_index(3);
    tags.set_current_row_index(2);
    sink->clear_tag_selection();
    EXPECT_EQ(tags.current_row_index(), -1);
    // Clearing the tag selection leaves the employee's row 3 current, whereas clearing the worker
    // selection below clears both.
    EXPECT_EQ(workers.current_row_index(), 3);
    tags.set_current_row_index(2);
    sink->clear_worker_selection();
    EXPECT_EQ(tags.current_row_index(), -1);
    EXPECT_EQ(workers.current_row_index(), -1);
    // The order of the arguments is employees, events, tags; three different numbers would show a
    // mix-up.
    sink->apply_database_counts(5, 600, 7);
    EXPECT_EQ(globals->settings().worker_count(), 5);
    EXPECT_EQ(globals->settings().event_count(), 600);
    EXPECT_EQ(globals->settings().tag_count(), 7);
}

// What the database stored new is said, once it has answered: the employee by his name,
// the tag by its token and the employee it is given to (none for a free one), which
// also becomes the tags page's current row.
TEST_F(DbSinkTest, AnEmployeeOrTagStoredNewIsSaid) {
    // show_added_tag gets only the token, so the owner's name has to come from lists applied
    // before. The same lists hold the row that becomes current.
    sink->apply_lists(lists_of({worker(4, "Jan", "Kowalski", {"AAAA000001"})},
                               {{1, "AAAA000001", 4, std::string("Jan Kowalski")},
                                {2, "BBBB000002", std::nullopt, std::nullopt}},
                               {}));
    QSignalSpy said(root.get(), &RootState::said);
    sink->show_added_worker(4, "Jan Kowalski");
    sink->show_added_tag("AAAA000001");
    sink->show_added_tag("BBBB000002");
    ASSERT_EQ(said.size(), 3);
    EXPECT_EQ(said[0][0].toString(), "Dodano pracownika: Jan Kowalski.");
    EXPECT_EQ(said[1][0].toString(), "Dodano znacznik RFID: AAAA000001, Jan Kowalski.");
    EXPECT_EQ(said[2][0].toString(), "Dodano znacznik RFID: BBBB000002.");
    const int current = globals->tags().current_row_index();
    ASSERT_GE(current, 0);
    // The current index counts in the visible rows, not in the full list. The tag announced last
    // is the one left current.
    EXPECT_EQ(globals->tags().visible_tag_rows()->row(current)->token, "BBBB000002");
}

// The tags of the employee the add dialog shows fill its list; the first is proposed
// only after he was chosen there, each time he is (also with the same tag as before);
// the tags of an employee asked for before are dropped.
TEST_F(DbSinkTest, WorkerTagsFollowTheEmployeeOfTheAddDialog) {
    auto& events = globals->events();
    std::vector<qint64> asked;
    events.on_request_worker_tags([&](qint64 id) { asked.push_back(id); });
    auto list = [&] {
        std::vector<std::string> out;
        for (const QString& tag : events.worker_tags()->rows())
            out.push_back(tag.toStdString());
        return out;
    };
    // The employee is set directly, not through choose_add_worker, so his tags fill the list but
    // none is proposed.
    events.set_tags_worker_id(7);
    sink->apply_worker_tags(7, {"AAAA000001", "AAAA000002"});
    EXPECT_EQ(list(), (std::vector<std::string>{"AAAA000001", "AAAA000002"}));
    EXPECT_EQ(events.proposed_tag_serial(), 0) << "not chosen: the field keeps its tag";

    struct Answer {
        qint64 worker;
        std::vector<std::string> tags;
    };
    // Each case is one choice and the answers that follow it. In the last one, the tags of
    // employee 7 come too late and are dropped, and employee 10 has none, so the proposal is
    // empty.
    const struct {
        qint64 chosen;
        std::vector<Answer> answers;  // in the order they arrive
        const char* proposed;
        std::vector<std::string> listed;
    } cases[] = {
        {8, {{8, {"BBBB000001"}}}, "BBBB000001", {"BBBB000001"}},
        // The same employee again: the same tag is proposed again.
        {8, {{8, {"BBBB000001"}}}, "BBBB000001", {"BBBB000001"}},
        // The list of the one asked for before arrives first: dropped, proposes nothing.
        {9,
         {{8, {"BBBB000001"}}, {9, {"CCCC000001", "CCCC000002"}}},
         "CCCC000001",
         {"CCCC000001", "CCCC000002"}},
        {10, {{7, {"AAAA000001"}}, {10, {}}}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        asked.clear();
        const int serial = events.proposed_tag_serial();
        // The choice empties list and proposal at once and asks for the tags. The old employee's
        // tags must not stay on offer while the answer is on its way.
        routines::choose_add_worker(events, c.chosen);
        EXPECT_EQ(asked, std::vector<qint64>{c.chosen});
        EXPECT_EQ(events.proposed_tag(), "") << "nothing of the employee shown before";
        EXPECT_EQ(list(), std::vector<std::string>{});
        for (const Answer& answer : c.answers)
            sink->apply_worker_tags(answer.worker, answer.tags);
        EXPECT_EQ(events.proposed_tag(), c.proposed);
        // One step comes from emptying at the choice, one from the answer. An answer that is
        // dropped adds none, and an empty answer still adds its own: from serial 2 the next case
        // ends at 4.
        EXPECT_EQ(events.proposed_tag_serial(), serial + 2) << "emptied, then proposed once";
        EXPECT_EQ(list(), c.listed);
        // The wish for a proposal is used up by the matching answer, so a later refresh of the
        // same tags does not overwrite what the user has put in the field.
        EXPECT_FALSE(events.propose_first_tag());
    }
}

TEST_F(DbSinkTest, ImportResultsFillTheirDialogs) {
    QSignalSpy opened(root.get(), &RootState::open_dialog);
    auto& settings = globals->settings();
    sink->db_import_failed("Nie można otworzyć bazy importu: x.db");
    sink->db_import_done(3, 4, 500);
    // After the message come employees and tags added, then read and skipped for employees, then
    // the same for tags. The numbers add up: 5 read less 3 skipped gives 2, and 6 less 3 gives 3.
    sink->workers_import_summary("Uwaga", 2, 3, 5, 3, 6, 3,
                                 "Pominięte znaczniki:\n„AB” (Ewa Nowa)");
    EXPECT_EQ(settings.db_import_error(), "Nie można otworzyć bazy importu: x.db");
    EXPECT_EQ(settings.imported_worker_count(), 3);
    EXPECT_EQ(settings.imported_tag_count(), 4);
    EXPECT_EQ(settings.imported_event_count(), 500);
    EXPECT_EQ(settings.workers_import_added(), 2);
    EXPECT_EQ(settings.workers_imported(), 2);
    EXPECT_EQ(settings.tags_import_added(), 3);
    EXPECT_EQ(settings.tags_imported(), 3);
    EXPECT_EQ(settings.workers_import_read(), 5);
    EXPECT_EQ(settings.workers_import_skipped(), 3);
    EXPECT_EQ(settings.tags_import_read(), 6);
    EXPECT_EQ(settings.tags_import_skipped(), 3);
    EXPECT_EQ(settings.workers_import_message(), "Uwaga");
    EXPECT_EQ(settings.workers_import_skipped_tags(), "Pominięte znaczniki:\n„AB” (Ewa Nowa)");
    // Each result opens its own dialog through the root's signal, in the order of the calls.
    ASSERT_EQ(opened.count(), 3);
    EXPECT_EQ(opened.at(0).at(0).toString(), "DbImportFailedDialog");
    EXPECT_EQ(opened.at(1).at(0).toString(), "DbImportDoneDialog");
    EXPECT_EQ(opened.at(2).at(0).toString(), "ImportSummaryDialog");
}

TEST_F(DbSinkTest, ReportAndNameOrderResults) {
    int tables = 0;
    globals->reports().on_generate_report_table([&] { ++tables; });
    sink->apply_report_device_type(716);
    EXPECT_EQ(globals->events().event_scheme_model(), 716);
    // The table is asked for once, after the terminal's model has arrived, as the report depends
    // on it.
    EXPECT_EQ(tables, 1);
    sink->apply_first_worker_name("Kowalski Jan");
    EXPECT_EQ(globals->reports().selected_worker_name(), "Kowalski Jan");
    EXPECT_EQ(globals->events().add_worker_name(), "Kowalski Jan");
    globals::EventTableRow row;
    row.event_id = "5";
    // Two rows with the same id: the first match wins. Row 1 is made current beforehand, so the
    // move to 0 proves that a selection took place.
    globals->events().event_rows()->reset_rows({row, row});
    globals->events().set_current_row_index(1);
    sink->select_event_from_report("5");
    EXPECT_EQ(globals->events().current_row_index(), 0);
    // The event was found in the table, so no id may be left waiting; it would otherwise be
    // selected again later.
    EXPECT_EQ(globals->events().pending_select_event_id(), "");
}

TEST_F(DbSinkTest, FinishedFirmwareUpdateOpensItsDialogForTheShownTerminal) {
    // The fixture does not connect these handlers. They turn the finished update into the request
    // for a dialog that the spy below counts.
    install_result_dialog_handlers(*root, *globals);
    QSignalSpy opened(root.get(), &RootState::open_dialog);
    DeviceInfos row;
    row.key = "AA";
    row.usb_linked = true;
    globals->devices().device_infos()->reset_rows({row});
    // The firmware page shows the same terminal whose update ends. The key has to match for the
    // installed version and the dialog to concern what the user is looking at.
    globals->firmware().set_device_key("AA");
    sink->firmware_update_finished("AA", 21, "2.1");
    EXPECT_EQ(globals->devices().device_infos()->row(0)->current_version_str, "2.1");
    EXPECT_EQ(globals->firmware().installed_version(), "2.1");
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), "FirmwareUpdateDoneDialog");
}

}  // namespace
}  // namespace zud::ui
