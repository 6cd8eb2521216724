#include "report/report_requests.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "db/schema.h"
#include "platform/fake/fakes.h"
#include "support/command.h"
#include "support/files.h"

namespace zud::report {
namespace {

// A real zud.db with two workers of the same display name (ids 1 and 2), a third
// worker, their tags and a K716 terminal, read through the database thread's code.
class ReportRequests : public ::testing::Test {
protected:
    void SetUp() override {
        clock.set_utc(2024, 4, 2);
        auto opened = db::open_database(paths.root / "zud.db", clock);
        ASSERT_TRUE(opened.db) << opened.error;
        database = std::move(opened.db);
        database->exec(
            "INSERT INTO workers (id, first_name, last_name, position) VALUES "
            "(1, 'Jan', 'Kowalski', 'magazyn'), (2, 'Jan', 'Kowalski', 'biuro'), "
            "(3, 'Anna', 'Nowak', '');"
            "INSERT INTO cards (id, token, worker_id) VALUES (1, '00000000A1', 1), "
            "(2, '00000000B2', 2), (3, '00000000C3', 3);"
            "INSERT INTO devices (id, mac, model_number, connection) VALUES "
            "(1, 'AABBCCDDEEFF', 716, 2);");
        add_event(1, "2024-03-05T08:00:00Z", "Start");
        add_event(1, "2024-03-05T12:00:00Z", "Break");
        add_event(1, "2024-03-05T12:45:00Z", "Start");
        add_event(1, "2024-03-05T16:00:00Z", "Stop");
        add_event(2, "2024-03-05T09:00:00Z", "Start");
        add_event(2, "2024-03-05T12:00:00Z", "Stop");
        add_event(3, "2024-03-06T07:00:00Z", "Start");
        add_event(3, "2024-03-06T15:00:00Z", "Stop");
        copy = std::make_unique<db::SafetyCopy>(paths.root / "zud.db", clock);
        source = std::make_unique<SqliteReportSource>(*database, *copy, 0);
    }

    void add_event(int card, const char* when, const char* marker) {
        SQLite::Statement insert(*database,
                                 "INSERT INTO events (card_id, worker_id, device_id, occurred_at, "
                                 "event_type, event_marker, event_source) "
                                 "VALUES (?, ?, 1, ?, 'RFID', ?, 'USB')");
        insert.bind(1, card);
        insert.bind(2, card);
        insert.bind(3, when);
        insert.bind(4, marker);
        insert.exec();
    }

    db::ReportSelection selection() const {
        db::ReportSelection s;
        s.report_device_type = 716;
        s.first_day = {2024, 3, 1};
        s.last_day = {2024, 3, 31};
        s.max_break_warning = 0;
        s.work_time_limit = std::chrono::hours(8);
        return s;
    }

    db::ReportFileOptions file(const std::string& name, std::int32_t kind = 0) const {
        db::ReportFileOptions f;
        f.output_file = (paths.root / name).string();
        f.report_kind = kind;
        f.count_break = 1;
        f.break_time = 30;
        f.company_name = "Firma";
        f.margin_left = f.margin_right = f.margin_top = f.margin_bottom = 15;
        return f;
    }

    static Seconds work_of(const std::vector<ReportRow>& rows) {
        return sum_report_durations(rows).work;
    }

    fake::TempAppPaths paths;
    fake::FakeClock clock;
    fake::RecordingShellOpener opener;
    ReportEnvironment environment{opener, paths.root};
    std::unique_ptr<SQLite::Database> database;
    std::unique_ptr<db::SafetyCopy> copy;
    std::unique_ptr<SqliteReportSource> source;
};

TEST_F(ReportRequests, WorkersOfTheSameNameAreReportedByTheirIds) {
    struct Case {
        std::optional<std::int64_t> id;
        std::int64_t expected_worker;
        Seconds work;
    };
    for (const Case& c :
         {Case{1, 1, Seconds{4 * 3600 + 3 * 3600 + 15 * 60}}, Case{2, 2, Seconds{3 * 3600}},
          // Without an id the first stored worker of that name answers.
          Case{std::nullopt, 1, Seconds{7 * 3600 + 15 * 60}}}) {
        auto rows = handle_report_table(*source, {selection(), "Jan Kowalski", c.id});
        ASSERT_TRUE(rows);
        ASSERT_FALSE(rows->empty());
        EXPECT_EQ(rows->front().workerID, c.expected_worker);
        EXPECT_EQ(rows->front().workerName, "Jan Kowalski");
        EXPECT_EQ(work_of(*rows), c.work);
    }
}

TEST_F(ReportRequests, UnknownWorkersAreLoggedAndLeftOut) {
    fake::LogCapture log;
    EXPECT_FALSE(handle_report_table(*source, {selection(), "Ewa Zielińska", std::nullopt}));
    EXPECT_FALSE(handle_report_table(*source, {selection(), "Jan Kowalski", 99}));
    EXPECT_TRUE(
        log.contains("[ERROR] Błąd GenerateReportTable: Employee not found: Ewa Zielińska"));
    EXPECT_TRUE(log.contains("[ERROR] Błąd GenerateReportTable: Employee not found: Jan Kowalski"));

    log.clear();
    auto rows = handle_report_table_multi(
        *source, {selection(), {"Anna Nowak", "Ewa Zielińska", "Jan Kowalski"}, {3, 42, 2}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].workerID, 3);
    EXPECT_EQ(rows[1].workerID, 2);
    EXPECT_TRUE(
        log.contains("[ERROR] Błąd GenerateReportTableMulti dla Ewa Zielińska: Employee not found: "
                     "Ewa Zielińska"));
    EXPECT_TRUE(handle_report_table_multi(*source, {selection(), {}, {}}).empty());
}

TEST_F(ReportRequests, CardFileFromStoredEventsAgreesAcrossFormats) {
    for (const char* name : {"karta.csv", "karta.pdf", "karta.xlsx"}) {
        db::GenerateReportFile message{selection(), "Jan Kowalski", 1, file(name)};
        EXPECT_TRUE(handle_report_file(*source, message, environment)) << name;
        EXPECT_TRUE(fs::exists(paths.root / name)) << name;
    }
    EXPECT_EQ(opener.opened.size(), 3u);
    // 7 h 15 min work and 45 min break, 30 min of it allowed: 07:45 in the PDF, 08:00 elsewhere.
    std::string csv = test::read_file(paths.root / "karta.csv");
    EXPECT_NE(csv.find("WT   05-03-2024;08:00;16:00;07:15;00:45;00:00;08:00;;"), std::string::npos)
        << csv;
    std::string strings = test::command_output("unzip -p '" + (paths.root / "karta.xlsx").string() +
                                               "' xl/sharedStrings.xml");
    EXPECT_NE(strings.find("<t>07:15</t>"), std::string::npos);
    EXPECT_NE(strings.find("<t>08:00</t>"), std::string::npos);
    std::string pdf =
        test::command_output("pdftotext '" + (paths.root / "karta.pdf").string() + "' -");
    EXPECT_NE(pdf.find("07:45"), std::string::npos) << pdf;
}

TEST_F(ReportRequests, FileForAnUnknownWorkerWritesNothing) {
    db::GenerateReportFile message{selection(), "Ewa Zielińska", std::nullopt, file("x.csv")};
    auto handled = handle_report_file(*source, message, environment);
    ASSERT_FALSE(handled);
    EXPECT_EQ(handled.error(), "Employee not found: Ewa Zielińska");
    EXPECT_FALSE(fs::exists(paths.root / "x.csv"));
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(ReportRequests, WritingErrorsAreLoggedPerBranch) {
    fake::LogCapture log;
    // The rows were computed: the writing error is logged, not returned.
    EXPECT_TRUE(handle_report_file(*source, {selection(), "Anna Nowak", 3, file("raport.PDF")},
                                   environment));
    handle_report_combined(*source, {selection(), {"Anna Nowak"}, {3}, file("zbiorczy.XLSX")},
                           environment);
    EXPECT_TRUE(log.contains(
        "[ERROR] Błąd generowania pliku raportu dla Anna Nowak: Unsupported file extension for "
        "report generation"));
    EXPECT_TRUE(log.contains(
        "[ERROR] Błąd generowania wspólnego raportu: Unsupported file extension for report "
        "generation"));
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(ReportRequests, CombinedWorkbookAndCommonReport) {
    fake::LogCapture log;
    handle_report_combined(*source,
                           {selection(),
                            {"Jan Kowalski", "Jan Kowalski", "Ewa Zielińska"},
                            {1, 2, 42},
                            file("z.xlsx")},
                           environment);
    ASSERT_TRUE(fs::exists(paths.root / "z.xlsx"));
    std::string book =
        test::command_output("unzip -p '" + (paths.root / "z.xlsx").string() + "' xl/workbook.xml");
    EXPECT_NE(book.find("name=\"Jan Kowalski\""), std::string::npos) << book;
    EXPECT_NE(book.find("name=\"Jan Kowalski (2)\""), std::string::npos) << book;
    EXPECT_TRUE(log.contains(
        "[ERROR] Błąd generowania raportu dla Ewa Zielińska: Employee not found: Ewa Zielińska"));

    // A detailed report of several workers is one list without a name.
    handle_report_combined(
        *source, {selection(), {"Jan Kowalski", "Anna Nowak"}, {2, 3}, file("wspolny.csv", 1)},
        environment);
    std::string csv = test::read_file(paths.root / "wspolny.csv");
    EXPECT_NE(csv.find("Pracownik: \n"), std::string::npos);
    EXPECT_NE(csv.find("Czas pracy (A);;;;11:00;;"), std::string::npos) << csv;

    // A common card adds the rows of every worker of a day into one line.
    handle_report_combined(
        *source, {selection(), {"Jan Kowalski", "Jan Kowalski"}, {1, 2}, file("wspolna.csv")},
        environment);
    std::string card = test::read_file(paths.root / "wspolna.csv");
    EXPECT_NE(card.find("WT   05-03-2024;08:00;16:00;10:15;00:45;00:00;11:00;;"), std::string::npos)
        << card;
    EXPECT_EQ(opener.opened.size(), 3u);
    // Nothing but the reports is left in the folder (no temporary files).
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(paths.root)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Desktop", "Documents", "cwd", "install", "run",
                                               "wspolna.csv", "wspolny.csv", "z.xlsx", "zud.db"}));
}

}  // namespace
}  // namespace zud::report
