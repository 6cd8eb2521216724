// What Orca says of the events page's dialogs that open on their confirming button, by
// real keys on the X server with Orca itself running beside the window (bus_session.sh
// --orca): "Dodaj zdarzenie" and "Edytuj zdarzenie", opened from a row, say every value one
// Return stores, each after its caption, with no caption or ':' of their layout alone; and
// while an add waits for zud.db, held by another program, the dialog says it waits and
// Escape closes nothing.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bus_fixture.h"
#include "db/other_program.h"
#include "orca_speech.h"
#include "support/sqlite_shell.h"

namespace zud::app {
namespace {

using namespace bus;
using test::wait_until;

class OrcaEventDialog : public BusAccessibility {
protected:
    void SetUp() override {
        ASSERT_TRUE(speech.running()) << "run through bus_session.sh --orca (ctest -R ui_orca)";
        BusAccessibility::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // The window takes the X focus; Orca has said it (after what the test before left).
        speech.quiet(std::chrono::milliseconds(2000), std::chrono::milliseconds(45000));
        const auto start = speech.mark();
        x_keys({});
        const auto heard = speech.since(
            start,
            [](const auto& after) {
                return OrcaSpeech::contains(after, " frame") ||
                       OrcaSpeech::contains(after, "Pracownicy");
            },
            std::chrono::milliseconds(30000));
        ASSERT_TRUE(OrcaSpeech::contains(heard, " frame") ||
                    OrcaSpeech::contains(heard, "Pracownicy"))
            << OrcaSpeech::joined(speech.said());
        speech.quiet(std::chrono::milliseconds(1000), std::chrono::milliseconds(20000));
        // The events page: both employees, March 2025; the row of Jan Kowalski's Start at
        // the K716 "Hala A" is the current one.
        auto& events = globals().events();
        root().navigate(ui::RootState::Events);
        test::settle();
        ASSERT_TRUE(wait_until([&] { return events.worker_names()->count() >= 2; }));
        events.worker_selected()->reset_rows(
            std::vector<int>(static_cast<std::size_t>(events.worker_names()->count()), 1));
        events.select_current_month();
        QMetaObject::invokeMethod(shown("eventsPage"), "chooseScheme", Q_ARG(QVariant, 1));
        auto row_of_first = [&] {
            for (int i = 0; i < static_cast<int>(events.event_rows()->size()); ++i)
                if (events.event_rows()->row(i)->event_id == "1")
                    return i;
            return -1;
        };
        ASSERT_TRUE(wait_until([&] { return row_of_first() >= 0; }));
        events.set_current_row_index(row_of_first());
        test::settle();
    }
    QQuickItem* focused() { return window().window().activeFocusItem(); }
    std::string focused_name() {
        return focused() != nullptr ? focused()->objectName().toStdString() : "(none)";
    }
    // The control `name` of the page takes the keyboard (as Tab gives it) and Space
    // presses it on the X server.
    void press_by_space(const QString& name) {
        QQuickItem* button = shown(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(wait_until([&] { return button->isEnabled(); })) << name.toStdString();
        button->forceActiveFocus(Qt::TabFocusReason);
        test::settle();
        x_keys({"space"});
    }
    // What Orca said after `mark`, once it has said `text` (at most 15 s) and then kept
    // quiet for a while.
    std::vector<std::string> said_with(std::size_t mark, const std::string& text) {
        speech.heard(mark, text, std::chrono::milliseconds(15000));
        return speech.settled(mark, std::chrono::milliseconds(1000),
                              std::chrono::milliseconds(8000));
    }
    OrcaSpeech speech;
};

// Both dialogs, opened from the row by keys, start on the button Return presses: Orca says
// the dialog and, in one utterance and in the order shown, every value stored (the tag,
// the kind, the date and time among them), each after its caption; never the date row's
// caption alone, a bare ':' or a caption's own colon doubled.
TEST_F(OrcaEventDialog, ADialogOpeningOnItsButtonSaysEveryValueItStores) {
    struct Case {
        const char* button;
        const char* dialog;
        const char* title;
        const char* focused;  // where the keyboard is at the opening
    };
    const Case cases[] = {
        {"addEventButton", "AddEventDialog", "Dodaj zdarzenie", "dialogConfirmButton"},
        {"editEventButton", "EditEventDialog", "Edytuj zdarzenie", "dialogConfirmButton"},
    };
    const std::string values =
        "Pracownik: Jan Kowalski, Znacznik: AAAA000001, Typ urządzenia: K716x, Typ zdarzenia: "
        "Start, Data: 2025-03-03, Godzina: 07:00";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        const auto before = speech.mark();
        press_by_space(c.button);
        ASSERT_TRUE(wait_until([&] { return shown_dialog(c.dialog) != nullptr; }));
        EXPECT_EQ(focused_name(), c.focused);
        const auto said = said_with(before, values);
        // The title and the values in one utterance, the title first.
        bool one = false;
        for (const auto& line : said) {
            const auto title = line.find(c.title);
            const auto told = line.find(values);
            one = one || (title != std::string::npos && told != std::string::npos && title < told);
        }
        EXPECT_TRUE(one) << OrcaSpeech::joined(said);
        for (const char* stray : {"Data. :", ". :", "::"}) {
            EXPECT_FALSE(OrcaSpeech::contains(said, stray)) << "'" << stray << "' in:\n"
                                                            << OrcaSpeech::joined(said);
        }
        // The tree says the same: the dialog's description.
        const auto read = tree("dialog", c.title);
        ASSERT_FALSE(read.empty());
        EXPECT_EQ(read.front().description, values) << describe(read.front());
        x_keys({"Escape"});
        ASSERT_TRUE(wait_until([&] { return shown_dialog(c.dialog) == nullptr; }));
        speech.quiet(std::chrono::milliseconds(1000), std::chrono::milliseconds(20000));
    }
}

// "Dodaj" (at another hour) by Return while another program (the sqlite3 shell, as a database
// browser) holds a write transaction on zud.db: Orca says the dialog waits for the database; Escape
// then closes nothing and Orca says it again; once that program commits, the event is stored and
// the dialog closes, with no box: what Orca said is what was stored.
TEST_F(OrcaEventDialog, AnAddWaitingForTheFileIsSaidAndEscapeClosesNothing) {
    if (std::system("sqlite3 -version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no sqlite3 shell";
    }
    test::SqliteShell shell(db_path(), app_dir() / "sqlite3-errors.txt");
    shell.send("BEGIN; INSERT INTO workers (first_name, last_name) VALUES ('Obcy', 'Program');");
    ASSERT_TRUE(shell.holds(db_path(), db::OtherHolder::Kind::Writing));
    press_by_space("addEventButton");
    QObject* dialog = nullptr;
    ASSERT_TRUE(wait_until([&] { return (dialog = shown_dialog("AddEventDialog")) != nullptr; }));
    // Another hour than the row's event (the same event again is refused as stored).
    QQuickItem* hour = test::find_item(qvariant_cast<QQuickItem*>(dialog->property("contentItem")),
                                       "hourField", test::Hidden::Skipped);
    ASSERT_NE(hour, nullptr);
    hour->setProperty("text", "11");
    speech.quiet(std::chrono::milliseconds(1000), std::chrono::milliseconds(20000));
    ASSERT_EQ(focused_name(), "dialogConfirmButton");
    const std::string waits = "Zdarzenie jest zapisywane w bazie danych. Poczekaj na odpowiedź";
    const auto sent = speech.mark();
    // Return, then Escape at once (SQLite waits 5 s for the file): the keys first, then
    // what Orca said of them, whenever it says it.
    x_keys({"Return", "Escape"});
    const bool waited = dialog->property("awaitingAnswer").toBool();
    EXPECT_NE(shown_dialog("AddEventDialog"), nullptr) << "Escape closes nothing while it waits";
    shell.send("COMMIT;");
    EXPECT_EQ(shell.finish(), "");
    EXPECT_TRUE(speech.heard(sent, waits, std::chrono::milliseconds(15000)))
        << OrcaSpeech::joined(speech.said());
    EXPECT_TRUE(waited) << "the busy wait ran out before the keys were through";
    ASSERT_TRUE(wait_until([&] {
        return shown_dialog("AddEventDialog") == nullptr || !database().boxes.shown.empty();
    }));
    if (database().boxes.shown.empty()) {
        SQLite::Database check(db_path().string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM events").getInt(), 3)
            << "one event stored for one Return";
    } else {
        // The machine was too slow for SQLite's busy wait: not stored, the box says so and
        // the dialog stays.
        EXPECT_NE(shown_dialog("AddEventDialog"), nullptr) << database().boxes.shown.front().text;
        SQLite::Database check(db_path().string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM events").getInt(), 2);
    }
}

}  // namespace
}  // namespace zud::app
