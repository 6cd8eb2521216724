// The events screen's handlers: what each callback sends to the database thread,
// the page change of the sidebar and the selection carried over from the reports
// page.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "main/handlers/screen_handlers.h"
#include "main/scripted_file_dialogs.h"
#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"

namespace zud::app {
namespace {

// Calls the events screen's callbacks on an open window and checks the database commands they
// queue. The handlers write into a channel whose receiver the fixture keeps; sent() empties it,
// and only() unwraps the result when exactly one command is expected. Page changes go through the
// root state and need settle() before the channel is read. Since reading empties the channel, a
// command left unread by one step would be counted in the next.
class EventsHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::open_window(window));
        auto channel = make_channel<db::DbCommand>();
        // Moving the receiver out leaves the sender in channel.first usable for the registration
        // that follows.
        inbox = std::make_unique<Receiver<db::DbCommand>>(std::move(channel.second));
        register_events_handlers(
            {*window, channel.first, paths, clock, std::make_shared<test::ScriptedFileDialogs>()});
    }
    // Everything sent so far, in order.
    std::vector<db::DbCommand> sent() {
        std::vector<db::DbCommand> out;
        while (auto command = inbox->try_recv())
            out.push_back(std::move(*command));
        return out;
    }
    // Returns the single expected command by value. A wrong count or type is recorded as a failure
    // and a default T is returned, so the caller's remaining checks still run instead of std::get
    // throwing. T therefore has to be default constructible.
    template <class T>
    T only(std::vector<db::DbCommand> commands) {
        EXPECT_EQ(commands.size(), 1u);
        if (commands.size() != 1 || !std::holds_alternative<T>(commands.front())) {
            ADD_FAILURE() << "not the one expected command";
            return T{};
        }
        return std::get<T>(commands.front());
    }
    ui::EventsState& events() { return window->globals().events(); }

    fake::TempAppPaths paths;
    fake::FakeClock clock;
    std::unique_ptr<ui::AppWindow> window;
    std::unique_ptr<Receiver<db::DbCommand>> inbox;
};

// The screen's placeholders are turned into absent values before sending: worker -1 becomes no id
// at all, and the tag "--" becomes an empty token. So (8, "--") is sent as id 8 with token "",
// while (-1, "AAAA000002") keeps its token and has no id.
TEST_F(EventsHandlers, AddEventCarriesTheEmployeeIdAndNoTagForTwoHyphens) {
    struct Case {
        qint64 worker;
        const char* tag;
        std::optional<std::int64_t> worker_id;
        const char* token;
    };
    const Case cases[] = {{7, "AAAA000001", 7, "AAAA000001"},
                          {8, "--", 8, ""},
                          {9, "", 9, ""},
                          {-1, "AAAA000002", std::nullopt, "AAAA000002"}};
    for (const auto& c : cases) {
        events().add_event(c.worker, c.tag, "Stop", "2025-03-07T08:05:00Z");
        auto add = only<db::AddEvent>(sent());
        EXPECT_EQ(add.worker_id, c.worker_id) << c.worker;
        EXPECT_EQ(add.worker_name, "") << "the name is never used to find the employee";
        EXPECT_EQ(add.tag_token, c.token);
        EXPECT_EQ(add.event_marker, "Stop");
        EXPECT_EQ(add.event_type, "RFID");
        EXPECT_EQ(add.occurred_at, "2025-03-07T08:05:00Z");
    }
}

// "Dodaj" refused for its tag: the sentences of the language loaded, with the names the
// user meets filled in (the tags page, the new tag's window from a terminal, titled by it
// and asking what to do, and from the desk reader, and its button); a stored tag may go.
TEST_F(EventsHandlers, TheAddRefusalsAreTheLanguagesSentencesNamingTheWindowsMet) {
    ui::TagTableRow stored;
    stored.token = "AAAA000001";
    // The refusal is decided from the tag rows held by the window. An empty answer means the event
    // may be added.
    window->globals().tags().tag_rows()->reset_rows({stored});
    EXPECT_EQ(events().add_refusal("AAAA000001"), "");
    EXPECT_EQ(events().add_refusal("--"),
              QString::fromUtf8(
                  "Nie wybrano znacznika RFID, a zdarzenie go wymaga. Wybierz znacznik pracownika "
                  "z listy; pracownikowi bez znacznika przydziel go najpierw na stronie „Znaczniki "
                  "RFID”. Nowy znacznik trafia na tę stronę, gdy odczyta go rejestrator lub "
                  "czytnik RFID podłączony do komputera: zbliż do niego znacznik i w oknie, które "
                  "się wtedy otworzy, wybierz „Dodaj”. Przy rejestratorze okno nosi jego nazwę "
                  "(„Rejestrator …”) i pyta: „Wykryto nowy tag. Co zrobić?”; przy czytniku nazywa "
                  "się „Wykryto nowy RFID”."));
    EXPECT_EQ(events().add_refusal("BBBB000002"),
              QString::fromUtf8("Znacznika RFID „BBBB000002” nie ma w bazie danych, a zdarzenie "
                                "wymaga zapisanego znacznika. Wybierz znacznik pracownika z "
                                "listy."));

    // The texts are replaced while the window is open, and the next refusal must already use them,
    // so the sentence has to be built on each call.
    auto& texts = window->globals().texts();
    const struct {
        const char* key;
        const char* text;
    } english[] = {
        {"lbl_add_refusal_no_tag",
         "No tag. Page {page}; window {device}/{question} or {reader}: {add}."},
        {"lbl_add_refusal_unknown_tag", "Tag {tag} is not stored."},
        {"nav_tags", "RFID tags"},
        {"btn_add_tag", "Add"},
        {"lbl_device_prefix", "Terminal "},
        {"lbl_new_tag_detected", "New tag."},
        {"lbl_new_tag_what_to_do", "What now?"},
        {"popup_new_rfid_title", "New RFID"},
    };
    // A text that is not accepted stops the test here and names its key; the comparisons below
    // would otherwise fail on a mixed sentence that is harder to trace.
    for (const auto& t : english)
        ASSERT_TRUE(texts.set_text(t.key, QString::fromUtf8(t.text))) << t.key;
    // An empty tag is refused just like "--". The two label texts are joined with a space to fill
    // {question}, giving "New tag. What now?", and {device} receives the bare prefix "Terminal "
    // with no terminal name.
    EXPECT_EQ(events().add_refusal(""),
              "No tag. Page RFID tags; window Terminal /New tag. What now? or New RFID: Add.");
    EXPECT_EQ(events().add_refusal("BBBB000002"), "Tag BBBB000002 is not stored.");
}

// The id arrives as text and must be a whole decimal number in ASCII digits with an optional sign;
// anything else is sent as -1. "+42" gives 42, while "4 2", the Arabic digits and a number too
// large for 64 bits all give -1. The command is still sent in those cases.
TEST_F(EventsHandlers, EditAndDeleteNameTheEventByItsIdText) {
    struct Case {
        const char* id;
        std::int64_t sent;
    };
    const Case cases[] = {{"42", 42}, {"+42", 42}, {"-7", -7}, {"4 2", -1},
                          {"", -1},   {"x1", -1},  {"١٢", -1}, {"99999999999999999999", -1}};
    for (const auto& c : cases) {
        events().edit_event(c.id, 5, "--", "2024-04-30T23:59:00Z", "Break");
        auto edit = only<db::EditEvent>(sent());
        EXPECT_EQ(edit.event_id, c.sent) << c.id;
        EXPECT_EQ(edit.worker_id, 5);
        EXPECT_EQ(edit.tag_token, "");
        EXPECT_EQ(edit.event_type, "RFID");
        EXPECT_EQ(edit.event_marker, "Break");
        EXPECT_EQ(edit.occurred_at, "2024-04-30T23:59:00Z");
        events().delete_event(c.id);
        // Deleting must convert the text exactly as editing does, so both are checked against the
        // same table.
        EXPECT_EQ(only<db::DeleteEvent>(sent()).event_id, c.sent) << c.id;
    }
}

TEST_F(EventsHandlers, TagsAndTableRequests) {
    events().request_worker_tags(12);
    auto tags = only<db::GetTagsForWorker>(sent());
    EXPECT_EQ(tags.worker_id, std::optional<std::int64_t>(12));
    EXPECT_EQ(tags.worker_name, "");
    events().request_event_table();
    // The result is dropped on purpose: only() itself fails the test unless exactly this one
    // command was sent.
    only<db::GenerateEventTable>(sent());
}

// The sidebar: the events page asks for its table, then for the report row's
// events; the reports page asks for its own table; a second click on the shown
// events page asks for the table only.
TEST_F(EventsHandlers, PageChangesAskForTheirTablesAndCarryTheReportRow) {
    auto& reports = window->globals().reports();
    int report_tables = 0;
    // Counts the reports page's requests directly, because they go through this callback and not
    // through the channel that sent() reads.
    reports.on_generate_report_table([&] { ++report_tables; });
    ui::ReportTableRow row;
    row.worker_name = "Jan Kowalski";
    row.start_datetime = "2025-03-07 08:05";
    row.end_datetime = "2025-03-07 16:00";
    reports.report_rows()->reset_rows({row});
    reports.set_selected_report_row(0);

    window->root().navigate(ui::RootState::Events);
    test::settle();
    auto commands = sent();
    // The order matters as well as the count: the table request must come before the selection
    // that refers to its events.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<db::GenerateEventTable>(commands[0]));
    ASSERT_TRUE(std::holds_alternative<db::SyncEventSelectionFromReport>(commands[1]));
    const auto& sync = std::get<db::SyncEventSelectionFromReport>(commands[1]);
    EXPECT_EQ(sync.worker_name, "Jan Kowalski");
    EXPECT_EQ(sync.period_start, "2025-03-07 08:05");
    EXPECT_EQ(sync.period_end, "2025-03-07 16:00");

    window->root().navigate(ui::RootState::Events);
    test::settle();
    // The report row is still selected, but the page is already shown, so the selection must not
    // be carried over again.
    only<db::GenerateEventTable>(sent());

    window->root().navigate(ui::RootState::Reports);
    test::settle();
    EXPECT_TRUE(sent().empty());

    // A namesake's row shows his label; his events are looked up by his name.
    reports.worker_ids()->reset_rows({4, 7});
    // The row's id 7 is among the worker ids, so the plain name from this list must be sent
    // instead of the label "Jan Kowalski (Kierowca)" that the row displays.
    window->globals().events().worker_names()->reset_rows({"Jan Kowalski", "Jan Kowalski"});
    row.worker_name = "Jan Kowalski (Kierowca)";
    row.worker_id = 7;
    reports.report_rows()->reset_rows({row});
    reports.set_selected_report_row(0);
    window->root().navigate(ui::RootState::Events);
    test::settle();
    commands = sent();
    ASSERT_EQ(commands.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<db::SyncEventSelectionFromReport>(commands[1]));
    EXPECT_EQ(std::get<db::SyncEventSelectionFromReport>(commands[1]).worker_name, "Jan Kowalski");
    // Still one after four navigations, as one of them went to the reports page and the moves to
    // the events page must not ask for its table.
    EXPECT_EQ(report_tables, 1);

    // No report row chosen (or one past the table): the table only.
    for (int selected : {-1, 3}) {
        // -1 means no row is chosen, and 3 lies past a table of one row; both must be treated as
        // no selection.
        reports.set_selected_report_row(selected);
        window->root().navigate(ui::RootState::Events);
        test::settle();
        only<db::GenerateEventTable>(sent());
        // Leaving the events page makes the next round a real page change. A repeated click would
        // skip the report row anyway and prove nothing about the index 3.
        window->root().navigate(ui::RootState::Tags);
        test::settle();
        EXPECT_TRUE(sent().empty());
    }
}

}  // namespace
}  // namespace zud::app
