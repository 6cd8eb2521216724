// A terminal's row given another model (a detection, a download) while events stored under
// it fit only the model it had: they stay, under a row of their own, and the user is told
// once; a clean-up that removes events after a command is told at once with its count and
// the copy that holds them.
#include <gtest/gtest.h>

#include <algorithm>

#include <SQLiteCpp/SQLiteCpp.h>

#include "db/db_fixture.h"
#include "db/devices.h"
#include "db/schema.h"
#include "support/found_database.h"

namespace zud::db::testing {
namespace {

using namespace zud::test;

constexpr const char* kMac = "aa:bb:cc:00:00:01";

// Every terminal as "key|name|authorisation|model|link" ("NULL" for none), by key.
constexpr const char* kTerminals =
    "SELECT mac || '|' || COALESCE(alias, 'NULL') || '|' || COALESCE(server_auth, 'NULL') || "
    "'|' || COALESCE(model_number, 'NULL') || '|' || COALESCE(connection, 'NULL') FROM devices "
    "ORDER BY mac";
// Every event as "id tag@terminal key".
constexpr const char* kEventsByTerminal =
    "SELECT e.id || ' ' || COALESCE(c.token, '-') || '@' || COALESCE(d.mac, '-') FROM events e "
    "LEFT JOIN cards c ON c.id = e.card_id LEFT JOIN devices d ON d.id = e.device_id ORDER BY "
    "e.id";

class TerminalModel : public ServedFixture {
protected:
    // The current layout: Jan's tag, the K716 terminal "Hala" over USB and four of its
    // Start/Stop events, then `more`.
    void make_file(const std::string& more = "") {
        create_current_schema(db_path);
        sql(std::string(R"sql(
INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Jan', 'Kowalski');
INSERT INTO cards (id, token, worker_id) VALUES (1, '0A0B0C0D0E', 1);
INSERT INTO devices (id, mac, alias, server_auth, model_number, connection) VALUES
  (1, 'aa:bb:cc:00:00:01', 'Hala', 'klucz', 716, 2);
INSERT INTO events (id, card_id, device_id, occurred_at, event_type, event_marker, event_source)
VALUES
  (1, 1, 1, '2025-03-10T08:00:00Z', 'RFID', 'Start', 'USB'),
  (2, 1, 1, '2025-03-10T16:00:00Z', 'RFID', 'Stop', 'USB'),
  (3, 1, 1, '2025-03-11T08:00:00Z', 'RFID', 'Start', 'USB'),
  (4, 1, 1, '2025-03-11T16:00:00Z', 'RFID', 'Stop', 'USB');
)sql") + more);
    }

    // What the user was shown since the sink's calls were last cleared.
    std::vector<std::string> told() const {
        std::vector<std::string> out;
        for (const auto& call : sink->calls) {
            if (call.starts_with("show_notice:") || call.starts_with("show_error:")) {
                out.push_back(call);
            }
        }
        return out;
    }
};

// The notice of the terminal "Hala" detected as a K715 while its four events fit only the
// K716 it was; `apart`: the row they stay under, with its model.
std::string hala_notice(const std::string& apart, const std::string& earlier) {
    return std::string("show_notice:Rejestrator ") + kMac +
           " („Hala”) zgłasza model K715, do którego nie pasują zdarzenia zapisane przy nim "
           "dotąd (4): zostały one przy rejestratorze " +
           apart + " (" + earlier + "), a rejestrator " + kMac +
           " ma teraz model K715. Żadne zdarzenie nie zostało usunięte.";
}

// Each way a terminal's row takes another model: where its events do not fit it, the MAC's
// row takes the model and its name, authorisation and link, and every event stays, with its
// tag, under the MAC with the next free number and the earlier model; the user is told once.
// Where they fit, the row only takes the model.
TEST_F(TerminalModel, AModelTheStoredEventsDoNotFitKeepsThemUnderARowOfTheirOwn) {
    struct Case {
        const char* name;
        std::string more;  // SQL after the file's rows
        DbCommand command;
        std::vector<std::string> terminals;
        std::vector<std::string> events;
        std::vector<std::string> told;
    } cases[] = {
        {"a K716 detected as a K715",
         "",
         InsertMac{715, 2, kMac},
         {"aa:bb:cc:00:00:01|Hala|klucz|715|2", "aa:bb:cc:00:00:01 (2)|Hala|NULL|716|NULL"},
         {"1 0A0B0C0D0E@aa:bb:cc:00:00:01 (2)", "2 0A0B0C0D0E@aa:bb:cc:00:00:01 (2)",
          "3 0A0B0C0D0E@aa:bb:cc:00:00:01 (2)", "4 0A0B0C0D0E@aa:bb:cc:00:00:01 (2)"},
         {hala_notice("aa:bb:cc:00:00:01 (2)", "model K716")}},
        {"the number a row kept apart holds already is passed over",
         "INSERT INTO devices (id, mac, alias, model_number) VALUES (2, 'aa:bb:cc:00:00:01 (2)', "
         "'Hala', 715);"
         "INSERT INTO events (id, card_id, device_id, occurred_at, event_type, event_marker, "
         "event_source) VALUES (5, 1, 2, '2025-03-01T08:00:00Z', 'RFID', 'NA', 'USB');",
         InsertMac{715, 3, kMac},
         {"aa:bb:cc:00:00:01|Hala|klucz|715|3", "aa:bb:cc:00:00:01 (2)|Hala|NULL|715|NULL",
          "aa:bb:cc:00:00:01 (3)|Hala|NULL|716|NULL"},
         {"1 0A0B0C0D0E@aa:bb:cc:00:00:01 (3)", "2 0A0B0C0D0E@aa:bb:cc:00:00:01 (3)",
          "3 0A0B0C0D0E@aa:bb:cc:00:00:01 (3)", "4 0A0B0C0D0E@aa:bb:cc:00:00:01 (3)",
          "5 0A0B0C0D0E@aa:bb:cc:00:00:01 (2)"},
         {hala_notice("aa:bb:cc:00:00:01 (3)", "model K716")}},
        {"a row without a model takes the model a download was read as",
         "UPDATE devices SET model_number = NULL;",
         RegisterEvents{715,
                        {{"2025-03-12T08:00:00Z", terminals::EventKind::Na,
                          terminals::EventType::Rfid, "0A0B0C0D0E"}},
                        kMac},
         {"aa:bb:cc:00:00:01|Hala|klucz|715|2", "aa:bb:cc:00:00:01 (2)|Hala|NULL|NULL|NULL"},
         {"1 0A0B0C0D0E@aa:bb:cc:00:00:01 (2)", "2 0A0B0C0D0E@aa:bb:cc:00:00:01 (2)",
          "3 0A0B0C0D0E@aa:bb:cc:00:00:01 (2)", "4 0A0B0C0D0E@aa:bb:cc:00:00:01 (2)",
          "5 0A0B0C0D0E@aa:bb:cc:00:00:01"},
         {hala_notice("aa:bb:cc:00:00:01 (2)", "bez modelu")}},
        {"events that fit either model stay with the MAC",
         "UPDATE events SET event_marker = '';",
         InsertMac{715, 2, kMac},
         {"aa:bb:cc:00:00:01|Hala|klucz|715|2"},
         {"1 0A0B0C0D0E@aa:bb:cc:00:00:01", "2 0A0B0C0D0E@aa:bb:cc:00:00:01",
          "3 0A0B0C0D0E@aa:bb:cc:00:00:01", "4 0A0B0C0D0E@aa:bb:cc:00:00:01"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_database_and_copies();
        make_file(c.more);
        worker = start_worker();
        run(c.command);
        EXPECT_EQ(column(kTerminals), c.terminals);
        EXPECT_EQ(column(kEventsByTerminal), c.events);
        EXPECT_EQ(told(), c.told);
        // The list shows every event, and its terminal as the row it is stored under.
        ASSERT_EQ(sink->lists.events->size(), c.events.size());
        // Told once: the same detection again, and a start, change and tell nothing more.
        run(c.command);
        run(InsertMac{715, 2, kMac});
        EXPECT_EQ(told(), std::vector<std::string>{});
        worker.reset();
        worker = start_worker();
        run(GenerateEventTable{});
        EXPECT_EQ(column(kEventsByTerminal), c.events);
        EXPECT_EQ(told(), std::vector<std::string>{});
        EXPECT_TRUE(safety_copies().empty()) << "nothing was removed, so nothing was copied";
        worker.reset();
    }
}

// A download that gives a row without a model the model it was read as: the window is
// sent the terminal rows and the events stored before it as they are now (under the row
// they were kept apart to, or under the model the row took), not only the new event.
TEST_F(TerminalModel, ADownloadThatGivesTheRowItsModelSendsTheTerminalsAndEventsAsTheyAreNow) {
    struct Case {
        const char* name;
        std::string more;                  // SQL after the file's rows
        std::vector<std::string> devices;  // the terminal list sent, "key|model"
        std::vector<std::string> events;   // the event list sent, "id terminal model"
    } cases[] = {
        {"the stored events do not fit the model: kept apart",
         "",
         {"aa:bb:cc:00:00:01 (2)|0", "aa:bb:cc:00:00:01|715"},
         {"1 aa:bb:cc:00:00:01 (2) -1", "2 aa:bb:cc:00:00:01 (2) -1", "3 aa:bb:cc:00:00:01 (2) -1",
          "4 aa:bb:cc:00:00:01 (2) -1", "5 aa:bb:cc:00:00:01 715"}},
        {"the stored events fit the model: they show it",
         "UPDATE events SET event_marker = '';",
         {"aa:bb:cc:00:00:01|715"},
         {"1 aa:bb:cc:00:00:01 715", "2 aa:bb:cc:00:00:01 715", "3 aa:bb:cc:00:00:01 715",
          "4 aa:bb:cc:00:00:01 715", "5 aa:bb:cc:00:00:01 715"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_database_and_copies();
        make_file("UPDATE devices SET model_number = NULL, alias = NULL;" + c.more);
        worker = start_worker();
        run(RegisterEvents{715,
                           {{"2025-03-12T08:00:00Z", terminals::EventKind::Na,
                             terminals::EventType::Rfid, "0A0B0C0D0E"}},
                           kMac});
        std::vector<std::string> devices;
        for (const DeviceRow& row : sink->devices) {
            devices.push_back(row.mac + "|" + std::to_string(row.model));
        }
        EXPECT_EQ(devices, c.devices);
        std::vector<std::string> events;
        for (const EventRef event : *sink->lists.events) {
            events.push_back(std::to_string(event.id()) + " " + event.joined_device_alias() + " " +
                             std::to_string(event.joined_device_model()));
        }
        std::sort(events.begin(), events.end());
        EXPECT_EQ(events, c.events);
        worker.reset();
    }
}

// The rows the opening kept apart (a MAC stored twice, each row with events only its own
// model fits: the later row keeps the MAC): the first detection of that terminal with the
// other model keeps the MAC row's events too, under the next number, each with its employee.
TEST_F(TerminalModel, ADetectionAfterTheOpeningKeptAMacApartRemovesNothing) {
    const std::string mac = std::string("'") + kMac + "'";
    sql(older_layout("(1, '0A0A0A0A0A', 1), (2, '0B0B0B0B0B', 2)",
                     "(1, " + mac + ", 'Hala', 715), (2, " + mac + ", NULL, 716)",
                     "(1, 1, 1, 'NA'), (2, 2, 1, 'NA'), (3, 1, 2, 'Start'), (4, 2, 2, 'Stop')"));
    worker = start_worker();
    const std::string events = text(kEveryEventByMac);
    EXPECT_EQ(events,
              "1:Jan Kowalski @ aa:bb:cc:00:00:01; 2:Anna Nowak @ aa:bb:cc:00:00:01; 3:Jan "
              "Kowalski @ aa:bb:cc:00:00:01; 4:Anna Nowak @ aa:bb:cc:00:00:01");
    EXPECT_EQ(text(kTerminalsStored), "aa:bb:cc:00:00:01 716, aa:bb:cc:00:00:01 (2) 715");

    run(InsertMac{715, 2, kMac});
    EXPECT_EQ(text(kEveryEventByMac), events);
    EXPECT_EQ(text(kTerminalsStored),
              "aa:bb:cc:00:00:01 715, aa:bb:cc:00:00:01 (2) 715, aa:bb:cc:00:00:01 (3) 716");
    EXPECT_EQ(column("SELECT e.id FROM events e JOIN devices d ON d.id = e.device_id WHERE "
                     "d.mac = 'aa:bb:cc:00:00:01 (3)' ORDER BY e.id"),
              (std::vector<std::string>{"3", "4"}));
    const auto shown = told();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(
        shown[0].starts_with("show_notice:Rejestrator aa:bb:cc:00:00:01 zgłasza model "
                             "K715, do którego nie pasują zdarzenia zapisane przy nim "
                             "dotąd (2): zostały one przy rejestratorze "
                             "aa:bb:cc:00:00:01 (3) (model K716)"))
        << shown[0];
    EXPECT_EQ(sink->lists.events->size(), 4u);
}

// A clean-up during use (an event another program stored that its terminal's model rules
// out, found by the read after a command) is told at once, as the start tells it: how many
// and the copy that holds them; once.
TEST_F(TerminalModel, AClean_upAfterACommandIsToldAtOnceWithItsCountAndCopy) {
    make_file();
    worker = start_worker();
    sql("INSERT INTO events (id, card_id, device_id, occurred_at, event_type, event_marker, "
        "event_source) VALUES (9, 1, 1, '2025-03-12T08:00:00Z', 'RFID', 'NA', 'USB')");
    run(GenerateEventTable{});
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 4);
    const auto copies = safety_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(told(),
              std::vector<std::string>{
                  std::string("show_notice:") + kRemovedEventsNoticeStart +
                  ", które nie mogą należeć do swojego rejestratora (oznaczenie innego modelu) lub "
                  "nie mają znacznika RFID (usuniętych zdarzeń: 1; są w kopii " +
                  copies[0].string() + ")."});
    SQLite::Database copy(copies[0].string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("SELECT event_marker FROM events WHERE id = 9").getString(), "NA");
    run(GenerateEventTable{});
    EXPECT_EQ(told(), std::vector<std::string>{});
}

// The number mark of a row kept apart, as the import reads a terminal's key behind it.
TEST(NumberMark, OnlyTheMarkOfARowKeptApartIsTakenOff) {
    const std::pair<const char*, const char*> cases[] = {
        {"aa:bb:cc:00:00:01 (2)", "aa:bb:cc:00:00:01"},
        {"aa:bb:cc:00:00:01 (17)", "aa:bb:cc:00:00:01"},
        {"K716W-2 (3)", "K716W-2"},
        {"aa:bb:cc:00:00:01", "aa:bb:cc:00:00:01"},
        {"aa:bb:cc:00:00:01 (1)", "aa:bb:cc:00:00:01 (1)"},
        {"aa:bb:cc:00:00:01 (02)", "aa:bb:cc:00:00:01 (02)"},
        {"aa:bb:cc:00:00:01 ()", "aa:bb:cc:00:00:01 ()"},
        {"aa:bb:cc:00:00:01 (2a)", "aa:bb:cc:00:00:01 (2a)"},
        {"aa:bb:cc:00:00:01 (2", "aa:bb:cc:00:00:01 (2"},
        {"aa:bb:cc:00:00:01(2)", "aa:bb:cc:00:00:01(2)"},
        {"aa:bb:cc:00:00:01 (12345678901)", "aa:bb:cc:00:00:01 (12345678901)"},
    };
    for (const auto& [key, bare] : cases) {
        EXPECT_EQ(without_number_mark(key), bare) << key;
    }
}

}  // namespace
}  // namespace zud::db::testing
