// Selections follow their items across the database thread's refills: the
// employees chosen for the events and reports pages by employee id, the current
// worker, tag and event rows by their ids.
#include "ui/selection.h"

#include <gtest/gtest.h>

#include <memory>

#include "ui/db_sink.h"
#include "ui/lists_sink.h"
#include "ui/qt_app.h"
#include "ui/root_state.h"

namespace zud::ui {
namespace {

using TestSink = test::ListsSink;

// The pointers refer to string literals in these tests, so a Person owns nothing; lists_of copies
// the text into strings of its own.
struct Person {
    std::int64_t id;
    const char* first;
    const char* last;
};

// Names, name_ids and workers are filled in one pass, so index i means the same person in each of
// them; a filter or sort added to just one would pair names with the wrong ids. Tags and events
// left out still become empty lists behind non-null shared pointers.
db::DbLists lists_of(const std::vector<Person>& people, std::vector<db::Tag> tags = {},
                     std::vector<db::Event> events = {}) {
    db::DbLists lists;
    std::vector<db::Worker> workers;
    for (const auto& p : people) {
        lists.names.push_back(std::string(p.first) + " " + p.last);
        lists.name_ids.push_back(p.id);
        workers.push_back({p.id, p.first, p.last, "", "", {}});
    }
    lists.workers = std::make_shared<std::vector<db::Worker>>(std::move(workers));
    lists.tags = std::make_shared<std::vector<db::Tag>>(std::move(tags));
    lists.events = std::make_shared<db::EventList>(std::move(events));
    return lists;
}

TEST(Selection, FlagsFollowTheirIds) {
    struct Case {
        const char* what;
        std::vector<qint64> old_ids;
        std::vector<int> old_flags;
        std::vector<qint64> new_ids;
        std::vector<int> flags;
    };
    // In the second case id 2 was chosen and is gone, so the result is all zeros; carrying flags
    // over by position would have chosen id 3, which now sits in its row. In the short-flags case
    // only id 1 has a flag: id 3 counts as unchosen, which gives 0, 1 for the new order 3, 1.
    const Case cases[] = {
        {"same list", {1, 2, 3}, {0, 1, 0}, {1, 2, 3}, {0, 1, 0}},
        {"one removed, one added: nobody else becomes chosen",
         {1, 2, 3},
         {0, 1, 0},
         {1, 3, 4},
         {0, 0, 0}},
        {"re-ordered", {1, 2, 3}, {1, 0, 1}, {3, 2, 1}, {1, 0, 1}},
        {"a new employee starts unchosen", {1, 2}, {1, 1}, {1, 5, 2}, {1, 0, 1}},
        {"flags shorter than the ids", {1, 2, 3}, {1}, {3, 1}, {0, 1}},
        {"empty list", {1, 2}, {1, 1}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(selection::flags_by_id(c.old_ids, c.old_flags, c.new_ids), c.flags);
    }
}

// The sink is built on references to the globals and the root state, so both must exist before it
// and outlive it. Members are destroyed in reverse order of declaration, which makes the sink go
// first; keep it declared last.
class SelectionRefill : public ::testing::Test {
protected:
    void SetUp() override {
        test::qt_app();
        globals = std::make_unique<SharedGlobals>();
        root = std::make_unique<RootState>();
        sink = std::make_unique<TestSink>(*globals, *root);
    }
    std::unique_ptr<SharedGlobals> globals;
    std::unique_ptr<RootState> root;
    std::unique_ptr<TestSink> sink;
};

TEST_F(SelectionRefill, ChosenEmployeesStayChosenByIdAcrossARefill) {
    sink->apply_lists(lists_of({{1, "Anna", "Nowak"}, {2, "Jan", "Kowalski"}, {3, "Ewa", "Lis"}}));
    auto& events = globals->events();
    events.worker_selected()->reset_rows({0, 1, 0});  // Jan Kowalski
    // Jan Kowalski is deleted and Piotr Zając added: the list keeps its length.
    sink->apply_lists(lists_of({{1, "Anna", "Nowak"}, {3, "Ewa", "Lis"}, {4, "Piotr", "Zając"}}));
    EXPECT_EQ(events.worker_selected()->rows(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(events.selected_worker_count(), 0);
    EXPECT_EQ(events.selected_workers_summary(), "");

    events.worker_selected()->reset_rows({1, 0, 1});  // Anna, Piotr
    // A re-read in another order (name order changed): the same people stay chosen.
    sink->apply_lists(lists_of({{4, "Piotr", "Zając"}, {3, "Ewa", "Lis"}, {1, "Anna", "Nowak"}}));
    EXPECT_EQ(events.worker_selected()->rows(), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(events.selected_worker_count(), 2);
    EXPECT_EQ(events.selected_workers_summary(), globals->texts().text("lbl_multi_workers"));
    // One left chosen: the summary is the name.
    events.worker_selected()->reset_rows({0, 0, 1});
    // The rows stand in the order 4, 3, 1 here, so the flags 0, 0, 1 mark Anna. When Piotr leaves,
    // her flag moves with her from row 2 to row 1.
    sink->apply_lists(lists_of({{3, "Ewa", "Lis"}, {1, "Anna", "Nowak"}}));
    EXPECT_EQ(events.worker_selected()->rows(), (std::vector<int>{0, 1}));
    EXPECT_EQ(events.selected_workers_summary(), "Anna Nowak");
}

TEST_F(SelectionRefill, TheCurrentWorkerRowFollowsItsWorker) {
    sink->apply_lists(lists_of({{1, "Anna", "Nowak"}, {2, "Jan", "Kowalski"}, {3, "Ewa", "Lis"}}));
    auto& workers = globals->workers();
    // The rows are fetched again at each call because a refill may change them. A negative index
    // would become a huge size_t and make at() throw, hence the ASSERT_GE before its use.
    auto at = [&](int index) {
        return workers.visible_worker_rows()->rows().at(static_cast<std::size_t>(index)).worker_id;
    };
    // Jan's row is searched by id, so the test does not depend on how the model orders its visible
    // rows. The reference is read only before the next refill.
    const auto& rows = workers.visible_worker_rows()->rows();
    int jan = -1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].worker_id == 2)
            jan = static_cast<int>(i);
    ASSERT_GE(jan, 0);
    workers.set_current_row_index(jan);
    // Someone is added ahead of him.
    sink->apply_lists(lists_of(
        {{5, "Adam", "Adamski"}, {1, "Anna", "Nowak"}, {2, "Jan", "Kowalski"}, {3, "Ewa", "Lis"}}));
    ASSERT_GE(workers.current_row_index(), 0);
    EXPECT_EQ(at(workers.current_row_index()), 2);
    // He is deleted: no row is current.
    sink->apply_lists(lists_of({{5, "Adam", "Adamski"}, {1, "Anna", "Nowak"}, {3, "Ewa", "Lis"}}));
    EXPECT_EQ(workers.current_row_index(), -1);
}

}  // namespace
}  // namespace zud::ui
