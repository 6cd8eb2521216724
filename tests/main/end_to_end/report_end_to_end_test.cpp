// The reports screen through the real database thread on a temporary zud.db with
// two employees of the same name: the second is chosen, his table arrives, his
// one-month card is written as CSV, names him by his label, and its totals are his alone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <map>
#include <set>

#include <SQLiteCpp/SQLiteCpp.h>

#include "db/schema.h"
#include "db/worker.h"
#include "main/event_loop_wait.h"
#include "main/handlers/screen_handlers.h"
#include "main/results/db_results.h"
#include "main/scripted_file_dialogs.h"
#include "main/settings/settings.h"
#include "main/window_clicks.h"
#include "platform/date_format.h"
#include "platform/fake/failing_file_layer.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "report/report_commands.h"
#include "report/workbook_cells.h"
#include "support/command.h"
#include "support/database_window.h"
#include "support/files.h"
#include "support/time_zone.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"

namespace zud::app {
namespace {

using test::wait_until;

// The reports page of `program`'s window served as the program serves it: the report
// commands on its database thread and the page's handlers, with file dialogs the test
// answers.
std::shared_ptr<test::ScriptedFileDialogs> serve_reports(test::DatabaseWindow& program) {
    auto opener = std::make_shared<fake::RecordingShellOpener>();
    report::ReportServices services{opener, *program.paths.app_dir(), program.db_sink};
    program.start_database([services](db::DbCommand& command, db::DbWorker& worker) {
        return report::serve_report_command(command, worker, services);
    });
    auto dialogs = std::make_shared<test::ScriptedFileDialogs>();
    register_reports_handlers({*program.window, program.db, program.paths, program.clock, dialogs});
    return dialogs;
}

void seed(const fs::path& db_path, const Clock& clock) {
    auto db = test::seed_database(
        db_path, clock,
        "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
        "(1, 'Jan', 'Kowalski', 'Magazynier', 'Hala A'), "
        "(2, 'Jan', 'Kowalski', 'Kierowca', 'Transport');"
        "INSERT INTO cards (id, token, worker_id) VALUES (1, '00000000A1', 1), "
        "(2, '00000000B2', 2);"
        "INSERT INTO devices (id, mac, model_number, connection) VALUES "
        "(1, 'AABBCCDDEEFF', 716, 2);");
    ASSERT_TRUE(db);
    const char* events[][3] = {
        {"1", "2024-03-05T08:00:00Z", "Start"}, {"1", "2024-03-05T16:00:00Z", "Stop"},
        {"2", "2024-03-05T09:00:00Z", "Start"}, {"2", "2024-03-05T12:00:00Z", "Stop"},
        {"2", "2024-03-06T07:00:00Z", "Start"}, {"2", "2024-03-06T10:30:00Z", "Stop"},
        {"2", "2024-04-02T07:00:00Z", "Start"}, {"2", "2024-04-02T15:00:00Z", "Stop"},
    };
    for (const auto& e : events) {
        SQLite::Statement insert(*db,
                                 "INSERT INTO events (card_id, worker_id, device_id, occurred_at, "
                                 "event_type, event_marker, event_source) "
                                 "VALUES (?1, ?1, 1, ?2, 'RFID', ?3, 'USB')");
        insert.bind(1, std::stoi(e[0]));
        insert.bind(2, e[1]);
        insert.bind(3, e[2]);
        insert.exec();
    }
}

TEST(ReportEndToEnd, TheSecondNamesakesCardHoldsHisTotals) {
    test::DatabaseWindow program;
    auto& paths = program.paths;
    auto& clock = program.clock;
    clock.set_utc(2024, 4, 10);
    seed(program.db_path, clock);

    ASSERT_TRUE(program.open_database_window());
    auto& window = program.window;
    auto& globals = window->globals();
    auto& boxes = program.boxes;
    auto& db = program.db;
    const auto dialogs = serve_reports(program);
    globals.settings().set_work_time("8");
    globals.events().set_range_start(ui::UiDate{1, 3, 2024});
    globals.events().set_range_end(ui::UiDate{31, 3, 2024});
    set_date_format(1);

    auto& names = *globals.events().worker_names();
    ASSERT_TRUE(wait_until([&] { return names.size() == 2; }));
    auto& rows = *globals.reports().report_rows();
    globals.reports().workers_chosen({0, 1});
    ASSERT_TRUE(wait_until([&] { return rows.size() == 2; }));
    for (const auto& row : rows.rows())
        EXPECT_EQ(row.worker_id, 2);
    EXPECT_EQ(globals.events().event_scheme_model(), 716);
    // The process-wide date format reaches the table.
    EXPECT_TRUE(rows.rows()[0].start_time.contains("2024-03-0"))
        << rows.rows()[0].start_time.toStdString();

    const fs::path folder = paths.root / "wpisany folder";
    fs::create_directories(folder);
    dialogs->answers.push_back(folder / "karta.csv");
    globals.reports().request_report_file("", "");
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].default_name, "JanKowalski_Kierowca_Transport_240301_240331");
    const fs::path card = folder / "karta.csv";
    ASSERT_TRUE(wait_until([&] { return fs::exists(card); }));
    const std::string csv = test::read_file(card);
    EXPECT_NE(csv.find(";;SUMA;06:30;00:00;00:00;06:30;;"), std::string::npos) << csv;
    // The card names him as the tables do.
    EXPECT_NE(csv.find("\nPracownik: Jan Kowalski (Kierowca, Transport)\n"), std::string::npos)
        << csv;
    // ... and the file.
    EXPECT_NE(csv.find("2024-03-01"), std::string::npos) << csv;
    EXPECT_EQ(load_settings(paths).report_selected_worker_ids, (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(boxes.shown.empty());

    // A card that cannot be written reaches the user in Polish.
    dialogs->answers.push_back(folder / "brak" / "karta.csv");
    globals.reports().request_report_file("", "");
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    ASSERT_TRUE(wait_until([&] { return !boxes.shown.empty(); }));
    EXPECT_EQ(boxes.shown[0].text,
              "Nie udało się utworzyć raportu. Szczegóły zapisano w dzienniku programu.");

    // A card on a full disk says so, and where.
    {
        fake::FailingFileLayer full_disk(fake::FailingFileLayer::Step::Write);
        ScopedFileLayer scope(full_disk);
        dialogs->answers.push_back(folder / "pelny.csv");
        globals.reports().request_report_file("", "");
        QCoreApplication::processEvents();
        ASSERT_TRUE(wait_until([&] { return boxes.shown.size() == 2; }));
    }
    EXPECT_EQ(boxes.shown[1].text,
              "Nie udało się utworzyć raportu: brak miejsca na dysku (folder " + folder.string() +
                  "). Zwolnij miejsce na dysku albo zapisz raport w innym "
                  "folderze.");
    EXPECT_FALSE(fs::exists(folder / "pelny.csv"));
    set_date_format(0);
    db.send(db::Stop{});
}

// Two namesakes whose position and department would give one label ("Magazyn" the
// position of one and the department of the other) and a third whose label already
// differs: the screens' lists, the report table, the cards and their file names tell
// each apart by one rule, and the third keeps his label.
TEST(ReportEndToEnd, NamesakesWhoseTextsWouldGiveOneLabelGetCardsOfTheirOwn) {
    test::DatabaseWindow program;
    auto& paths = program.paths;
    auto& clock = program.clock;
    clock.set_utc(2024, 4, 10);
    {
        auto db = test::seed_database(
            program.db_path, clock,
            "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
            "(1, 'Jan', 'Kowalski', 'Magazyn', ''), (2, 'Jan', 'Kowalski', '', 'Magazyn'), "
            "(3, 'Jan', 'Kowalski', 'Kierowca', 'Transport');"
            "INSERT INTO cards (id, token, worker_id) VALUES (1, '00000000A1', 1), "
            "(2, '00000000B2', 2), (3, '00000000C3', 3);"
            "INSERT INTO devices (id, mac, model_number, connection) VALUES "
            "(1, 'AABBCCDDEEFF', 716, 2);"
            "INSERT INTO events (card_id, worker_id, device_id, occurred_at, event_type, "
            "event_marker, event_source) VALUES "
            "(1, 1, 1, '2024-03-05T08:00:00Z', 'RFID', 'Start', 'USB'), "
            "(1, 1, 1, '2024-03-05T09:00:00Z', 'RFID', 'Stop', 'USB'), "
            "(2, 2, 1, '2024-03-05T08:00:00Z', 'RFID', 'Start', 'USB'), "
            "(2, 2, 1, '2024-03-05T10:00:00Z', 'RFID', 'Stop', 'USB'), "
            "(3, 3, 1, '2024-03-05T08:00:00Z', 'RFID', 'Start', 'USB'), "
            "(3, 3, 1, '2024-03-05T11:00:00Z', 'RFID', 'Stop', 'USB');");
        ASSERT_TRUE(db);
    }
    ASSERT_TRUE(program.open_database_window());
    auto& window = program.window;
    auto& globals = window->globals();
    auto& db = program.db;
    const auto dialogs = serve_reports(program);
    globals.settings().set_work_time("8");
    globals.events().set_range_start(ui::UiDate{1, 3, 2024});
    globals.events().set_range_end(ui::UiDate{31, 3, 2024});
    set_date_format(1);

    const std::vector<QString> labels = {"Jan Kowalski (stanowisko: Magazyn)",
                                         "Jan Kowalski (dział: Magazyn)",
                                         "Jan Kowalski (Kierowca, Transport)"};
    auto& chosen_labels = *globals.events().worker_labels();
    ASSERT_TRUE(wait_until([&] { return chosen_labels.size() == 3; }));
    EXPECT_EQ(chosen_labels.rows(), labels);
    // The tag form's choice of employee, after its two first entries.
    const auto& choices = globals.tags().worker_choices()->rows();
    ASSERT_EQ(choices.size(), 5u);
    EXPECT_EQ(std::vector<QString>(choices.begin() + 2, choices.end()), labels);

    struct Case {
        QList<int> flags;
        const char* card_label;
        const char* default_name;
        const char* total;
    };
    const Case cases[] = {
        {{1, 0, 0},
         "Jan Kowalski (stanowisko: Magazyn)",
         "JanKowalski_stanowiskoMagazyn_240301_240331",
         ";;SUMA;01:00;"},
        {{0, 1, 0},
         "Jan Kowalski (dział: Magazyn)",
         "JanKowalski_działMagazyn_240301_240331",
         ";;SUMA;02:00;"},
        {{0, 0, 1},
         "Jan Kowalski (Kierowca, Transport)",
         "JanKowalski_Kierowca_Transport_240301_240331",
         ";;SUMA;03:00;"},
    };
    const fs::path folder = paths.root / "karty";
    fs::create_directories(folder);
    auto& rows = *globals.reports().report_rows();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.card_label);
        globals.reports().workers_chosen(c.flags);
        ASSERT_TRUE(wait_until([&] {
            return rows.size() == 1 && rows.rows()[0].worker_name == QString(c.card_label);
        })) << (rows.size() > 0 ? rows.rows()[0].worker_name.toStdString() : "");
        const fs::path card = folder / ("karta" + std::to_string(i) + ".csv");
        dialogs->answers.push_back(card);
        globals.reports().request_report_file("", "");
        QCoreApplication::processEvents();  // the file dialog opens from a queued call
        ASSERT_EQ(dialogs->calls.size(), i + 1);
        EXPECT_EQ(dialogs->calls[i].default_name, c.default_name);
        ASSERT_TRUE(wait_until([&] { return fs::exists(card); }));
        const std::string csv = test::read_file(card);
        EXPECT_NE(csv.find("\nPracownik: " + std::string(c.card_label) + "\n"), std::string::npos)
            << csv;
        EXPECT_NE(csv.find(c.total), std::string::npos) << csv;
    }
    EXPECT_TRUE(program.boxes.shown.empty());
    set_date_format(0);
    db.send(db::Stop{});
}

// What a written report file says, as its reader sees it: a CSV file as it stands, a
// workbook's text cells row by row, joined by ";" like a CSV line, each sheet after a
// line "[sheet N]", a PDF's text without white space.
std::string report_text(const fs::path& file) {
    const std::string path = file.string();
    if (file.extension() == ".csv")
        return test::read_file(file);
    if (file.extension() == ".xlsx") {
        std::string out;
        for (std::size_t sheet = 1; sheet <= report::sheet_names(path).size(); ++sheet) {
            std::map<int, std::map<int, std::string>> lines;  // row -> column -> text
            for (const auto& [cell, text] :
                 report::read_sheet(path, static_cast<int>(sheet)).cells) {
                const auto digit = cell.find_first_of("0123456789");
                int column = 0;
                for (char letter : cell.substr(0, digit))
                    column = column * 26 + (letter - 'A' + 1);
                lines[std::stoi(cell.substr(digit))][column] = text;
            }
            out += "[sheet " + std::to_string(sheet) + "]\n";
            for (const auto& [row, cells] : lines) {
                for (int column = 1; column <= cells.rbegin()->first; ++column) {
                    auto found = cells.find(column);
                    out += (column > 1 ? ";" : "") +
                           (found != cells.end() ? found->second : std::string());
                }
                out += "\n";
            }
        }
        return out;
    }
    std::string text = test::command_output("pdftotext -enc UTF-8 '" + path + "' -");
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
    return text;
}

// Night shifts across both changes of the terminals' clock, written by the reports page
// through the real database thread under the PC zone `zone`: the card, the detailed
// report and the combined report, as CSV, XLSX and PDF, and the page's table all count
// the hours worked (7 over the spring change, 9 over the autumn change, 8 on an ordinary
// night) and show the times as the terminal stamped them. A third employee's periods
// from the hour the spring change skips to just after it (stamped by a terminal not yet
// moved) count the plain difference of their times, 30 and 20 min, in every file and
// sum, and no length anywhere is written with a minus sign.
void night_shifts_under(const std::optional<std::string>& zone) {
    const test::ScopedTimeZone pc_zone(zone);
    test::DatabaseWindow program;
    auto& paths = program.paths;
    program.clock.set_utc(2026, 11, 10);
    {
        auto db = test::seed_database(
            program.db_path, program.clock,
            "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
            "(1, 'Jan', 'Kowalski', '', ''), (2, 'Anna', 'Nowak', '', ''), "
            "(3, 'Piotr', 'Zieliński', '', '');"
            "INSERT INTO cards (id, token, worker_id) VALUES (1, '00000000A1', 1), "
            "(2, '00000000B2', 2), (3, '00000000C3', 3);"
            "INSERT INTO devices (id, mac, model_number, connection) VALUES "
            "(1, 'AABBCCDDEEFF', 716, 2);"
            "INSERT INTO events (card_id, worker_id, device_id, occurred_at, event_type, "
            "event_marker, event_source) VALUES "
            "(1, 1, 1, '2026-03-21T22:00:00Z', 'RFID', 'Start', 'USB'), "
            "(1, 1, 1, '2026-03-22T06:00:00Z', 'RFID', 'Stop', 'USB'), "
            "(1, 1, 1, '2026-03-28T22:00:00Z', 'RFID', 'Start', 'USB'), "
            "(1, 1, 1, '2026-03-29T06:00:00Z', 'RFID', 'Stop', 'USB'), "
            "(1, 1, 1, '2026-10-24T22:00:00Z', 'RFID', 'Start', 'USB'), "
            "(1, 1, 1, '2026-10-25T06:00:00Z', 'RFID', 'Stop', 'USB'), "
            "(2, 2, 1, '2026-03-28T22:00:00Z', 'RFID', 'Start', 'USB'), "
            "(2, 2, 1, '2026-03-29T06:00:00Z', 'RFID', 'Stop', 'USB'), "
            "(3, 3, 1, '2026-03-29T02:30:00Z', 'RFID', 'Start', 'USB'), "
            "(3, 3, 1, '2026-03-29T03:00:00Z', 'RFID', 'Stop', 'USB'), "
            "(3, 3, 1, '2027-03-28T02:50:00Z', 'RFID', 'Start', 'USB'), "
            "(3, 3, 1, '2027-03-28T03:10:00Z', 'RFID', 'Stop', 'USB');");
        ASSERT_TRUE(db);
    }
    ASSERT_TRUE(program.open_database_window());
    auto& globals = program.window->globals();
    const auto dialogs = serve_reports(program);
    globals.settings().set_work_time("8");
    globals.events().set_range_start(ui::UiDate{1, 3, 2026});
    globals.events().set_range_end(ui::UiDate{31, 3, 2027});
    set_date_format(1);
    ASSERT_TRUE(wait_until([&] { return globals.events().worker_names()->size() == 3; }));

    // The page's table: the lengths worked beside the times as stamped.
    auto& rows = *globals.reports().report_rows();
    auto shown_rows = [&] {
        std::vector<std::string> shown;
        for (const auto& row : rows.rows())
            shown.push_back(
                (row.start_time + " - " + row.end_time + " " + row.duration + " " + row.notes)
                    .toStdString());
        return shown;
    };
    // The lengths the reports page shows in its table's rows, top to bottom.
    program.window->window().resize(1280, 900);
    program.window->window().show();
    program.window->root().navigate(ui::RootState::Reports);
    auto shown_lengths = [&] {
        std::vector<std::string> lengths;
        QCoreApplication::processEvents();
        (void)program.window->window().grabWindow();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QQuickItem* row =
                test::find_item(program.window->window().contentItem(),
                                ("reportRow" + std::to_string(i)).c_str(), test::Hidden::Skipped);
            if (row == nullptr)
                break;
            auto values = test::items_below(
                row, [](QQuickItem* at) { return at->objectName() == "cellValue"; });
            test::sort_left_to_right(values);
            if (values.size() == 6u)
                lengths.push_back(values[3]->property("text").toString().toStdString());
        }
        return lengths;
    };
    // The names are listed Jan Kowalski, Anna Nowak, Piotr Zieliński.
    globals.reports().workers_chosen({1, 0, 0});
    ASSERT_TRUE(wait_until([&] { return rows.size() == 3; }));
    EXPECT_TRUE(wait_until([&] {
        return shown_lengths() == std::vector<std::string>{"08:00", "07:00", "09:00"};
    })) << ::testing::PrintToString(shown_lengths());
    EXPECT_EQ(shown_rows(), (std::vector<std::string>{
                                "SO   2026-03-21   22:00 - ND   2026-03-22   06:00 08:00 ",
                                "SO   2026-03-28   22:00 - ND   2026-03-29   06:00 07:00 ",
                                "SO   2026-10-24   22:00 - ND   2026-10-25   06:00 09:00 Błąd: "
                                "przekroczono maksymalny czas pracy bez przerwy"}));

    const std::string nbsp3 = "\u00A0\u00A0\u00A0";
    const std::string limit = "Błąd: przekroczono maksymalny czas pracy bez przerwy";
    const std::string limit_pdf = "Błąd:przekroczonomaksymalnyczaspracybezprzerwy";
    struct Case {
        const char* file;
        int kind;       // 0 the card, 1 the detailed report
        bool combined;  // "Generuj wspólny raport" for the first two employees
        std::vector<std::string> holds;
    };
    const fs::path folder = paths.root / "raporty";
    fs::create_directories(folder);
    auto write = [&](const Case& c) {
        SCOPED_TRACE(c.file);
        globals.reports().set_report_type(c.kind);
        const fs::path file = folder / c.file;
        fs::remove(file);
        dialogs->answers.push_back(file);
        if (c.combined)
            globals.reports().generate_combined_reports("", {1, 1, 0}, true);
        else
            globals.reports().request_report_file("", "");
        QCoreApplication::processEvents();  // the file dialog opens from a queued call
        EXPECT_TRUE(wait_until([&] { return fs::exists(file); }));
        const std::string text = report_text(file);
        for (const std::string& part : c.holds)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        // The times are shown as stamped, none moved by the hour of a change.
        for (const char* moved : {"21:00", "23:00", "05:00", "01:30", "01:50", "04:00"})
            EXPECT_EQ(text.find(moved), std::string::npos) << moved << "\n" << text;
        EXPECT_EQ(text.find(":-"), std::string::npos) << text;
    };
    const std::vector<Case> cases = {
        {"karta.csv",
         0,
         false,
         {"SO   2026-03-21;22:00;06:00;08:00;00:00;00:00;08:00;;\n",
          "SO   2026-03-28;22:00;06:00;07:00;00:00;00:00;07:00;;\n",
          "SO   2026-10-24;22:00;06:00;09:00;00:00;00:00;09:00;" + limit + ";\n",
          ";;SUMA;24:00;00:00;00:00;24:00;;\n"}},
        {"karta.xlsx",
         0,
         false,
         {"SO   2026-03-21;22:00;06:00;08:00;00:00;00:00;08:00\n",
          "SO   2026-03-28;22:00;06:00;07:00;00:00;00:00;07:00\n",
          "SO   2026-10-24;22:00;06:00;09:00;00:00;00:00;09:00;" + limit + ";\n",
          ";;SUMA;24:00;00:00;00:00;24:00\n"}},
        {"karta.pdf",
         0,
         false,
         {"SO2026-03-2122:0006:0008:0000:0000:0008:00",
          "SO2026-03-2822:0006:0007:0000:0000:0007:00",
          "SO2026-10-2422:0006:0009:0000:0000:0009:00", limit_pdf, "SUMA24:0000:0000:0024:00"}},
        {"szczegolowy.csv",
         1,
         false,
         {"SO" + nbsp3 + "2026-03-21;22:00;06:00;Praca;08:00;;\n",
          "SO" + nbsp3 + "2026-03-28;22:00;06:00;Praca;07:00;;\n",
          "SO" + nbsp3 + "2026-10-24;22:00;06:00;Praca;09:00;" + limit + ";\n",
          "Czas pracy (A);;;;24:00;;\n"}},
        {"szczegolowy.xlsx",
         1,
         false,
         {"SO" + nbsp3 + "2026-03-21;22:00;06:00;Praca;08:00\n",
          "SO" + nbsp3 + "2026-03-28;22:00;06:00;Praca;07:00\n",
          "SO" + nbsp3 + "2026-10-24;22:00;06:00;Praca;09:00;" + limit + "\n",
          "Czas pracy (A);;;;24:00\n"}},
        {"szczegolowy.pdf",
         1,
         false,
         {"SO2026-03-2122:0006:00Praca08:00", "SO2026-03-2822:0006:00Praca07:00",
          "SO2026-10-2422:0006:00Praca09:00", "Czaspracy(A)24:00", limit_pdf}},
        // One sheet per employee, in the order they are listed.
        {"wspolny.xlsx",
         0,
         true,
         {"[sheet 1]\n", "Pracownik: Jan Kowalski\n",
          "SO   2026-03-28;22:00;06:00;07:00;00:00;00:00;07:00\n",
          "SO   2026-10-24;22:00;06:00;09:00;00:00;00:00;09:00;" + limit + ";\n",
          ";;SUMA;24:00;00:00;00:00;24:00\n[sheet 2]\n", "Pracownik: Anna Nowak\n",
          "SO   2026-03-28;22:00;06:00;07:00;00:00;00:00;07:00\n;;SUMA;07:00;00:00;00:00;07:00\n"}},
        // One card of both employees' rows: two spring nights on the 28th.
        {"wspolny.pdf",
         0,
         true,
         {"SO2026-03-2822:0006:0014:0000:0000:0014:00",
          "SO2026-10-2422:0006:0009:0000:0000:0009:00", "SUMA31:0000:0000:0031:00"}},
    };
    for (const Case& c : cases)
        write(c);

    // The third employee: 30 and 20 min, the plain differences of the times stamped.
    globals.reports().workers_chosen({0, 0, 1});
    ASSERT_TRUE(wait_until([&] { return rows.size() == 2; }));
    EXPECT_EQ(shown_rows(), (std::vector<std::string>{
                                "ND   2026-03-29   02:30 - ND   2026-03-29   03:00 00:30 ",
                                "ND   2027-03-28   02:50 - ND   2027-03-28   03:10 00:20 "}));
    EXPECT_TRUE(wait_until([&] {
        return shown_lengths() == std::vector<std::string>{"00:30", "00:20"};
    })) << ::testing::PrintToString(shown_lengths());
    const std::vector<Case> skipped_hour = {
        {"zielinski_karta.csv",
         0,
         false,
         {"ND   2026-03-29;02:30;03:00;00:30;00:00;00:00;00:30;;\n",
          "ND   2027-03-28;02:50;03:10;00:20;00:00;00:00;00:20;;\n",
          ";;SUMA;00:50;00:00;00:00;00:50;;\n"}},
        {"zielinski_karta.xlsx",
         0,
         false,
         {"ND   2026-03-29;02:30;03:00;00:30;00:00;00:00;00:30\n",
          "ND   2027-03-28;02:50;03:10;00:20;00:00;00:00;00:20\n",
          ";;SUMA;00:50;00:00;00:00;00:50\n"}},
        {"zielinski_karta.pdf",
         0,
         false,
         {"ND2026-03-2902:3003:0000:3000:0000:0000:30",
          "ND2027-03-2802:5003:1000:2000:0000:0000:20", "SUMA00:5000:0000:0000:50"}},
        {"zielinski_szczegolowy.csv",
         1,
         false,
         {"ND" + nbsp3 + "2026-03-29;02:30;03:00;Praca;00:30;;\n",
          "ND" + nbsp3 + "2027-03-28;02:50;03:10;Praca;00:20;;\n", "Czas pracy (A);;;;00:50;;\n"}},
        {"zielinski_szczegolowy.xlsx",
         1,
         false,
         {"ND" + nbsp3 + "2026-03-29;02:30;03:00;Praca;00:30\n",
          "ND" + nbsp3 + "2027-03-28;02:50;03:10;Praca;00:20\n", "Czas pracy (A);;;;00:50\n"}},
        {"zielinski_szczegolowy.pdf",
         1,
         false,
         {"ND2026-03-2902:3003:00Praca00:30", "ND2027-03-2802:5003:10Praca00:20",
          "Czaspracy(A)00:50"}},
    };
    for (const Case& c : skipped_hour)
        write(c);
    EXPECT_TRUE(program.boxes.shown.empty());
    set_date_format(0);
    program.db.send(db::Stop{});
}

// A day with two remarks (a work period over the limit, then a session left open),
// written by the reports page as the card in each format: every one keeps the two
// remarks apart, the CSV by " | " where the workbook and the PDF end each with ";" (the
// CSV's own separator); a day of one remark has no separator.
TEST(ReportEndToEnd, TheRemarksOfOneDayStayApartInTheCardOfEveryFormat) {
    const test::ScopedTimeZone poland("Europe/Warsaw");
    test::DatabaseWindow program;
    auto& paths = program.paths;
    program.clock.set_utc(2024, 4, 10);
    {
        auto db = test::seed_database(
            program.db_path, program.clock,
            "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
            "(1, 'Jan', 'Kowalski', '', '');"
            "INSERT INTO cards (id, token, worker_id) VALUES (1, '00000000A1', 1);"
            "INSERT INTO devices (id, mac, model_number, connection) VALUES "
            "(1, 'AABBCCDDEEFF', 716, 2);"
            "INSERT INTO events (card_id, worker_id, device_id, occurred_at, event_type, "
            "event_marker, event_source) VALUES "
            "(1, 1, 1, '2024-03-04T07:00:00Z', 'RFID', 'Start', 'USB'), "
            "(1, 1, 1, '2024-03-04T17:30:00Z', 'RFID', 'Stop', 'USB'), "
            "(1, 1, 1, '2024-03-05T05:00:00Z', 'RFID', 'Start', 'USB'), "
            "(1, 1, 1, '2024-03-05T15:30:00Z', 'RFID', 'Stop', 'USB'), "
            "(1, 1, 1, '2024-03-05T16:00:00Z', 'RFID', 'Start', 'USB');");
        ASSERT_TRUE(db);
    }
    ASSERT_TRUE(program.open_database_window());
    auto& globals = program.window->globals();
    const auto dialogs = serve_reports(program);
    globals.settings().set_work_time("8");
    globals.events().set_range_start(ui::UiDate{1, 3, 2024});
    globals.events().set_range_end(ui::UiDate{31, 3, 2024});
    set_date_format(1);
    ASSERT_TRUE(wait_until([&] { return globals.events().worker_names()->size() == 1; }));
    auto& rows = *globals.reports().report_rows();
    globals.reports().workers_chosen({1});
    ASSERT_TRUE(wait_until([&] { return rows.size() == 3; }));

    const std::string limit = "Błąd: przekroczono maksymalny czas pracy bez przerwy";
    const std::string open = "Błąd: brak Stop (sesja niezamknięta)";
    const auto bare = [](std::string text) {
        std::erase(text, ' ');
        return text;
    };
    // What each file holds, and the two remarks run together as they must not be.
    struct Case {
        const char* file;
        std::vector<std::string> holds;
        std::string glued;
    };
    const Case cases[] = {
        {"karta.csv", {";" + limit + ";\n", ";" + limit + " | " + open + ";\n"}, limit + open},
        {"karta.xlsx", {";" + limit + ";\n", ";" + limit + ";" + open + ";\n"}, limit + open},
        {"karta.pdf", {bare(limit + ";" + open + ";")}, bare(limit + open)},
    };
    const fs::path folder = paths.root / "karty";
    fs::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = folder / c.file;
        dialogs->answers.push_back(file);
        globals.reports().request_report_file("", "");
        QCoreApplication::processEvents();  // the file dialog opens from a queued call
        ASSERT_TRUE(wait_until([&] { return fs::exists(file); }));
        const std::string text = report_text(file);
        for (const std::string& part : c.holds)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        EXPECT_EQ(text.find(c.glued), std::string::npos) << text;
    }
    EXPECT_TRUE(program.boxes.shown.empty());
    set_date_format(0);
    program.db.send(db::Stop{});
}

TEST(ReportEndToEnd, NightShiftsAcrossTheClockChangesCountTheHoursWorkedWhateverThePcsZone) {
    for (const auto& zone : test::kPcZones) {
        SCOPED_TRACE(test::zone_name(zone));
        night_shifts_under(zone);
    }
}

// Durable writes as the system makes them, but a folder's disk takes only `room` more
// files: the next one cannot be created there (ENOSPC). Counts the files tried there.
class FolderWithRoomFor : public FileLayer {
public:
    FolderWithRoomFor(fs::path folder, int room) : folder_(std::move(folder)), room_(room) {}
    int create_new(const fs::path& path, int& fd) override {
        if (path.parent_path() == folder_ && tried_++ >= room_) {
            fd = -1;
            return ENOSPC;
        }
        return linux_file_layer().create_new(path, fd);
    }
    int open_existing(const fs::path& path, int& fd) override {
        return linux_file_layer().open_existing(path, fd);
    }
    int write(int fd, std::string_view bytes, std::size_t& written) override {
        return linux_file_layer().write(fd, bytes, written);
    }
    int sync(int fd) override { return linux_file_layer().sync(fd); }
    int close(int fd) override { return linux_file_layer().close(fd); }
    int rename(const fs::path& from, const fs::path& to) override {
        return linux_file_layer().rename(from, to);
    }
    int rename_no_replace(const fs::path& from, const fs::path& to) override {
        return linux_file_layer().rename_no_replace(from, to);
    }
    int link(const fs::path& from, const fs::path& to) override {
        return linux_file_layer().link(from, to);
    }
    int unlink(const fs::path& path) override { return linux_file_layer().unlink(path); }
    int sync_folder(const fs::path& folder) override {
        return linux_file_layer().sync_folder(folder);
    }

    std::atomic<int> tried_{0};  // files the writes tried to create in the folder

private:
    fs::path folder_;
    int room_;
};

// The report files in a folder, by name.
std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

// "Generuj osobne raporty" for six employees into a folder gone before the press, then on
// a disk with room for two files, then where all fit: one message for each run that did
// not write every report, with the count written and why not the rest; a failure every
// later report would meet ends the run there.
TEST(ReportEndToEnd, SeparateReportsTellOnceHowManyWereWrittenAndStopWhereAllWouldFail) {
    test::DatabaseWindow program;
    auto& paths = program.paths;
    program.clock.set_utc(2024, 4, 10);
    {
        auto db = test::seed_database(
            program.db_path, program.clock,
            "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
            "(1, 'Adam', 'Adamski', '', ''), (2, 'Beata', 'Bielska', '', ''), "
            "(3, 'Cezary', 'Cichy', '', ''), (4, 'Dorota', 'Dudek', '', ''), "
            "(5, 'Edward', 'Ekiert', '', ''), (6, 'Filip', 'Fik', '', '');"
            "INSERT INTO devices (id, mac, model_number, connection) VALUES "
            "(1, 'AABBCCDDEEFF', 716, 2);");
        ASSERT_TRUE(db);
        for (int worker = 1; worker <= 6; ++worker) {
            db->exec("INSERT INTO cards (id, token, worker_id) VALUES (" + std::to_string(worker) +
                     ", '00000000A" + std::to_string(worker) + "', " + std::to_string(worker) +
                     ");");
            for (const char* at : {"2024-03-05T08:00:00Z", "2024-03-05T16:00:00Z"}) {
                SQLite::Statement insert(*db,
                                         "INSERT INTO events (card_id, worker_id, device_id, "
                                         "occurred_at, event_type, event_marker, event_source) "
                                         "VALUES (?1, ?1, 1, ?2, 'RFID', ?3, 'USB')");
                insert.bind(1, worker);
                insert.bind(2, at);
                insert.bind(3, at[12] == '8' ? "Start" : "Stop");
                insert.exec();
            }
        }
    }
    ASSERT_TRUE(program.open_database_window());
    auto& globals = program.window->globals();
    auto& boxes = program.boxes;
    const auto dialogs = serve_reports(program);
    globals.events().set_range_start(ui::UiDate{1, 3, 2024});
    globals.events().set_range_end(ui::UiDate{31, 3, 2024});
    ASSERT_TRUE(wait_until([&] { return globals.events().worker_names()->size() == 6; }));
    const std::set<std::string> all = {
        "AdamAdamski_240301_240331.csv",  "BeataBielska_240301_240331.csv",
        "CezaryCichy_240301_240331.csv",  "DorotaDudek_240301_240331.csv",
        "EdwardEkiert_240301_240331.csv", "FilipFik_240301_240331.csv"};

    struct Case {
        const char* name;
        const char* folder;
        bool removed;  // the folder is gone when the button is pressed
        int room;      // files its disk takes (-1: any number)
        std::set<std::string> written;
        std::string message;  // empty: none
        int tried;            // files the writes tried to create there
    };
    const fs::path gone = paths.root / "usunięty";
    const fs::path full = paths.root / "pełny";
    const Case cases[] = {
        {"the folder removed",
         "usunięty",
         true,
         -1,
         {},
         "Nie wszystkie raporty zostały utworzone: utworzono 0 z 6.\nAdam Adamski: folder " +
             gone.string() +
             " nie istnieje. Wybierz inny folder.\nPozostałych raportów (5) nie tworzono: "
             "każdy spotkałby ten sam błąd.",
         1},
        {"room for two files",
         "pełny",
         false,
         2,
         {"AdamAdamski_240301_240331.csv", "BeataBielska_240301_240331.csv"},
         "Nie wszystkie raporty zostały utworzone: utworzono 2 z 6.\nCezary Cichy: brak miejsca "
         "na dysku (folder " +
             full.string() +
             "). Zwolnij miejsce na dysku albo zapisz raport w innym folderze.\nPozostałych "
             "raportów (3) nie tworzono: każdy spotkałby ten sam błąd.",
         3},
        {"room for all", "wolny", false, -1, all, "", 6},
    };
    std::size_t messages = 0;
    // Each layer lives until the last run is served: its last write may still be in one.
    std::vector<std::unique_ptr<FolderWithRoomFor>> disks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = paths.root / c.folder;
        fs::create_directories(folder);
        if (c.removed)
            fs::remove_all(folder);
        disks.push_back(std::make_unique<FolderWithRoomFor>(folder, c.room < 0 ? 1000 : c.room));
        FolderWithRoomFor& disk = *disks.back();
        ScopedFileLayer scope(disk);
        dialogs->answers.push_back(folder / "raport.csv");
        globals.reports().generate_combined_reports("", {1, 1, 1, 1, 1, 1}, false);
        QCoreApplication::processEvents();  // the file dialog opens from a queued call
        if (!c.message.empty()) {
            ++messages;
            ASSERT_TRUE(wait_until([&] { return boxes.shown.size() >= messages; }));
            EXPECT_EQ(boxes.shown.back().text, c.message);
        } else {
            ASSERT_TRUE(wait_until([&] { return files_in(folder) == c.written; }));
        }
        // The database thread serves the run and then the next command: the first
        // case's message would come before the last case's files.
        EXPECT_EQ(files_in(folder), c.written);
        EXPECT_EQ(disk.tried_.load(), c.tried);
    }
    // A table asked for now comes after the last run is wholly served: no write of it is
    // still under way in a layer, and no message of a run comes later.
    auto& rows = *globals.reports().report_rows();
    globals.reports().workers_chosen({1, 0, 0, 0, 0, 0});
    ASSERT_TRUE(wait_until([&] { return rows.size() > 0; }));
    EXPECT_EQ(boxes.shown.size(), messages) << "one message a run";
    program.db.send(db::Stop{});
}

// The second namesake's table on the reports page, his second row chosen, a date popup
// open: clicks beside it (on a row, on "Generuj raport", on the sidebar) close it and do
// nothing else; a click on the other date button closes it and opens that one.
TEST(ReportEndToEnd, AClickBesideAnOpenDatePopupClosesItAndDoesNothingElse) {
    test::DatabaseWindow program;
    program.clock.set_utc(2024, 4, 10);
    seed(program.db_path, program.clock);
    ASSERT_TRUE(program.open_database_window());
    auto& window = program.window;
    auto& globals = window->globals();
    const auto dialogs = serve_reports(program);
    globals.events().set_range_start(ui::UiDate{1, 3, 2024});
    globals.events().set_range_end(ui::UiDate{31, 3, 2024});
    ASSERT_TRUE(wait_until([&] { return globals.events().worker_names()->size() == 2; }));
    auto& rows = *globals.reports().report_rows();
    globals.reports().workers_chosen({0, 1});
    ASSERT_TRUE(wait_until([&] { return rows.size() == 2; }));
    window->window().resize(1280, 900);
    window->window().show();
    window->root().navigate(ui::RootState::Reports);
    test::settle();
    const auto shown = [&](const char* name) {
        return test::find_item(window->window().contentItem(), name, test::Hidden::Skipped);
    };
    const auto mouse = [&](QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        test::click_at(window->window(), test::scene_rect(item).center());
        test::settle();
    };
    mouse(shown("reportRow1"));
    ASSERT_EQ(globals.reports().selected_report_row(), 1);

    for (const char* beside : {"reportRow0", "generateReportButton", "navEvents", "reportRow0"}) {
        for (const char* button : {"rangeStartButton", "rangeEndButton"}) {
            SCOPED_TRACE(std::string(button) + ", then " + beside);
            const char* kind =
                std::string(button) == "rangeStartButton" ? "RangeStartDialog" : "RangeEndDialog";
            mouse(shown(button));
            ASSERT_NE(test::shown_dialog(window->window(), kind), nullptr);
            mouse(shown(beside));
            EXPECT_EQ(test::shown_dialog(window->window(), kind), nullptr);
            EXPECT_EQ(globals.reports().selected_report_row(), 1);
            EXPECT_EQ(window->root().current_page(), ui::RootState::Reports);
            EXPECT_TRUE(dialogs->calls.empty()) << "no report asked for";
        }
    }
    // One click from one date button's popup to the other's.
    mouse(shown("rangeEndButton"));
    mouse(shown("rangeStartButton"));
    EXPECT_EQ(test::shown_dialog(window->window(), "RangeEndDialog"), nullptr);
    EXPECT_NE(test::shown_dialog(window->window(), "RangeStartDialog"), nullptr);
    mouse(shown("rangeEndButton"));
    EXPECT_EQ(test::shown_dialog(window->window(), "RangeStartDialog"), nullptr);
    EXPECT_NE(test::shown_dialog(window->window(), "RangeEndDialog"), nullptr);
    EXPECT_EQ(globals.events().range_start(), (ui::UiDate{1, 3, 2024}));
    EXPECT_EQ(globals.events().range_end(), (ui::UiDate{31, 3, 2024}));
    program.db.send(db::Stop{});
}

}  // namespace
}  // namespace zud::app
