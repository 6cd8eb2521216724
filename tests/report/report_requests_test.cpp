/*
 * Drives the report request handlers from a selection of workers and days down to table rows and
 * written CSV, PDF and XLSX files. The fixture fills an SQLite database, puts a SqliteReportSource
 * over it and keeps a ReportEnvironment with the file opener and the namesake labels. Tests pass
 * these to the handlers, then check the returned rows, the files on disk, the captured log and the
 * list of opened files. Labels are worked out from the workers stored at that moment, so a test
 * that changes workers has to call label_namesakes again. The last test compares what the database
 * and the held event list yield with compute_report_rows run over all stored events.
 */
#include "report/report_requests.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "db/lists.h"
#include "db/namesakes.h"
#include "db/schema.h"
#include "platform/fake/fakes.h"
#include "report/workbook_cells.h"
#include "support/command.h"
#include "support/files.h"

namespace zud::report {
namespace {

// A real zud.db with two workers of the same display name (ids 1 and 2), a third
// worker, their tags and a K716 terminal, read through the database thread's code.
class ReportRequests : public ::testing::Test {
protected:
    // The order is fixed: cards and the device have to exist before add_event refers to them, and
    // the labels are read from the workers inserted here.
    void SetUp() override {
        clock.set_utc(2024, 4, 2);
        auto opened = db::open_database(paths.root / "zud.db", clock);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to
        // dereference an empty database pointer.
        ASSERT_TRUE(opened.db) << opened.error;
        database = std::move(opened.db);
        // Each card has the same id as its worker. add_event relies on this pairing, so a new
        // worker needs a card of equal id before events can be added for him.
        database->exec(
            "INSERT INTO workers (id, first_name, last_name, position) VALUES "
            "(1, 'Jan', 'Kowalski', 'magazyn'), (2, 'Jan', 'Kowalski', 'biuro'), "
            "(3, 'Anna', 'Nowak', '');"
            "INSERT INTO cards (id, token, worker_id) VALUES (1, '00000000A1', 1), "
            "(2, '00000000B2', 2), (3, '00000000C3', 3);"
            "INSERT INTO devices (id, mac, model_number, connection) VALUES "
            "(1, 'AABBCCDDEEFF', 716, 2);");
        // Worker 1 works 08:00-12:00 and 12:45-16:00, which is 7 h 15 min with a 45 min break.
        // Worker 2 works 3 h on the same day and worker 3 works 8 h on the next. The totals
        // expected in the tests below are built from these figures, so a changed time here changes
        // them too.
        add_event(1, "2024-03-05T08:00:00Z", "Start");
        add_event(1, "2024-03-05T12:00:00Z", "Break");
        add_event(1, "2024-03-05T12:45:00Z", "Start");
        add_event(1, "2024-03-05T16:00:00Z", "Stop");
        add_event(2, "2024-03-05T09:00:00Z", "Start");
        add_event(2, "2024-03-05T12:00:00Z", "Stop");
        add_event(3, "2024-03-06T07:00:00Z", "Start");
        add_event(3, "2024-03-06T15:00:00Z", "Stop");
        source = std::make_unique<SqliteReportSource>(*database, 0);
        label_namesakes();
    }

    // The labels the program's lists give the stored workers, as the database thread
    // hands them to the reports.
    void label_namesakes() {
        // The names and ids come from one list and are paired by position. The result replaces the
        // earlier labels as a whole, which lets a test call this again after updating workers.
        const db::WorkerNames names = db::list_names(*database, 0);
        environment.labels =
            db::namesake_labels_by_id(names.names, names.ids, db::read_workers(*database));
    }

    // Stores one tag event on terminal 1. The time is ISO text in UTC, and the reports in these
    // tests show the same clock time: 08:00:00Z comes out as 08:00.
    void add_event(int card, const char* when, const char* marker) {
        SQLite::Statement insert(*database,
                                 "INSERT INTO events (card_id, worker_id, device_id, occurred_at, "
                                 "event_type, event_marker, event_source) "
                                 "VALUES (?, ?, 1, ?, 'RFID', ?, 'USB')");
        // The one argument fills both card_id and worker_id, which is correct only while the two
        // ids are equal, as they are for cards 1 to 3.
        insert.bind(1, card);
        insert.bind(2, card);
        insert.bind(3, when);
        insert.bind(4, marker);
        insert.exec();
    }

    // Selects the whole of March 2024, both end days included, under scheme 716 with an 8 h work
    // limit. Tests that need another period or scheme change the returned copy.
    db::ReportSelection selection() const {
        db::ReportSelection s;
        s.report_device_type = 716;
        s.first_day = {2024, 3, 1};
        s.last_day = {2024, 3, 31};
        s.max_break_warning = 0;
        s.work_time_limit = std::chrono::hours(8);
        return s;
    }

    // Builds the options for an output file in the test folder. The extension in the name picks
    // the format; kind 0 gives the card and kind 1 the detailed report. The 30 minutes of
    // break_time are the allowed part of a break, so the 45 min break of worker 1 counts as 30 in
    // the PDF total.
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

    // Takes only the work part of the totals, so break rows in the list do not change the figure:
    // worker 1 gives 7 h 15 min even though one of his three rows is a break.
    static Seconds work_of(const std::vector<ReportRow>& rows) {
        return sum_report_durations(rows).work;
    }

    // Declaration order matters. paths and opener come before environment, whose initializer uses
    // them, and database comes before source, which is built on it. Members are destroyed in
    // reverse, so the source goes before its connection and the connection before the folder
    // object.
    fake::TempAppPaths paths;
    fake::FakeClock clock;
    fake::RecordingShellOpener opener;
    ReportEnvironment environment{opener, paths.root, {}};
    std::unique_ptr<SQLite::Database> database;
    std::unique_ptr<SqliteReportSource> source;
};

TEST_F(ReportRequests, WorkersOfTheSameNameAreReportedByTheirIds) {
    // The display name is the same in each case, so only the id can tell the workers apart. The
    // work totals differ, 26100 s against 10800 s, which shows that the events too were taken from
    // the right worker and not just the id written into the rows.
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
        // front() on an empty vector is undefined, so the test has to stop here if no rows came
        // back.
        ASSERT_FALSE(rows->empty());
        EXPECT_EQ(rows->front().worker_id, c.expected_worker);
        EXPECT_EQ(rows->front().workerName, "Jan Kowalski");
        EXPECT_EQ(work_of(*rows), c.work);
    }
}

TEST_F(ReportRequests, UnknownWorkersAreLoggedAndLeftOut) {
    fake::LogCapture log;
    EXPECT_FALSE(handle_report_table(*source, {selection(), "Ewa Zielińska", std::nullopt}));
    // The name is stored, but id 99 is not. A given id is decisive: the handler does not fall back
    // to the name, and the message still quotes the name because that is what the user knows.
    EXPECT_FALSE(handle_report_table(*source, {selection(), "Jan Kowalski", 99}));
    EXPECT_TRUE(
        log.contains("[ERROR] Błąd GenerateReportTable: Employee not found: Ewa Zielińska"));
    EXPECT_TRUE(log.contains("[ERROR] Błąd GenerateReportTable: Employee not found: Jan Kowalski"));

    // From here on the log holds only what the request for several workers writes.
    log.clear();
    // Names and ids are parallel lists. The unknown id 42 in the middle is logged and skipped
    // without ending the request, and the remaining rows keep the requested order, worker 3 before
    // worker 2.
    auto rows = handle_report_table_multi(
        *source, {selection(), {"Anna Nowak", "Ewa Zielińska", "Jan Kowalski"}, {3, 42, 2}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].worker_id, 3);
    EXPECT_EQ(rows[1].worker_id, 2);
    EXPECT_TRUE(
        log.contains("[ERROR] Błąd GenerateReportTableMulti dla Ewa Zielińska: Employee not found: "
                     "Ewa Zielińska"));
    // An empty request is not an error; it gives an empty list of rows.
    EXPECT_TRUE(handle_report_table_multi(*source, {selection(), {}, {}}).empty());

    // The page's table names each line's employee by his place in the request.
    auto table = report_table(
        *source, db::GenerateReportTableMulti{
                     selection(), {"Anna Nowak", "Ewa Zielińska", "Jan Kowalski"}, {3, 42, 2}});
    ASSERT_EQ(table->size(), 2u);
    EXPECT_EQ((*table)[0].worker, 0u);
    EXPECT_EQ((*table)[0].worker_id, 3);
    // The place is the index in the request, not among the workers found: the skipped second name
    // leaves a gap, so the rows go from 0 to 2. Closing the gap would put the wrong name beside
    // the row.
    EXPECT_EQ((*table)[1].worker, 2u);
    // For a single employee an unknown name gives no table at all, which the caller can tell apart
    // from a table without rows.
    EXPECT_FALSE(report_table(*source, db::GenerateReportTable{selection(), "Ewa Zielińska", {}}));
    table = report_table(*source, db::GenerateReportTable{selection(), "Jan Kowalski", 1});
    ASSERT_TRUE(table);
    // Two work periods and the break between them make three rows.
    EXPECT_EQ(table->size(), 3u);
}

TEST_F(ReportRequests, CardFileFromStoredEventsAgreesAcrossFormats) {
    for (const char* name : {"karta.csv", "karta.pdf", "karta.xlsx"}) {
        db::GenerateReportFile message{selection(), "Jan Kowalski", 1, file(name)};
        EXPECT_TRUE(handle_report_file(*source, message, environment)) << name;
        EXPECT_TRUE(fs::exists(paths.root / name)) << name;
    }
    // Each written file is handed to the opener once.
    EXPECT_EQ(opener.opened.size(), 3u);
    // 7 h 15 min work and 45 min break, 30 min of it allowed: 07:45 in the PDF, 08:00 elsewhere.
    std::string csv = test::read_file(paths.root / "karta.csv");
    // The line is one day: first start, last end, 07:15 of work, 00:45 of break and, in the last
    // filled field, their sum 08:00. The full break counts here, unlike in the PDF.
    EXPECT_NE(csv.find("WT   05-03-2024;08:00;16:00;07:15;00:45;00:00;08:00;;"), std::string::npos)
        << csv;
    // An XLSX file is a zip archive whose texts sit in a shared string table, so the times can be
    // searched there without parsing the sheet. This needs unzip on the machine, and the PDF check
    // below needs pdftotext.
    std::string strings = test::command_output("unzip -p '" + (paths.root / "karta.xlsx").string() +
                                               "' xl/sharedStrings.xml");
    EXPECT_NE(strings.find("<t>07:15</t>"), std::string::npos);
    EXPECT_NE(strings.find("<t>08:00</t>"), std::string::npos);
    std::string pdf =
        test::command_output("pdftotext '" + (paths.root / "karta.pdf").string() + "' -");
    EXPECT_NE(pdf.find("07:45"), std::string::npos) << pdf;
}

// A worker who shares his name is named by his label in the card and the detailed
// report, in every format; a worker nobody shares a name with keeps his bare name.
TEST_F(ReportRequests, NamesakesAreNamedByTheirLabelsInEveryFile) {
    struct Case {
        std::int64_t id;
        const char* name;
        const char* label;
    };
    const Case cases[] = {{2, "Jan Kowalski", "Jan Kowalski (biuro)"},
                          {3, "Anna Nowak", "Anna Nowak"}};
    for (const Case& c : cases) {
        for (std::int32_t kind : {0, 1}) {
            // The id and kind make a distinct stem, such as 2_0 or 3_1, so no pass of the loop
            // overwrites or reads the files of another.
            const std::string stem = std::to_string(c.id) + "_" + std::to_string(kind);
            SCOPED_TRACE(stem);
            for (const char* extension : {".csv", ".pdf", ".xlsx"}) {
                ASSERT_TRUE(handle_report_file(
                    *source, {selection(), c.name, c.id, file(stem + extension, kind)},
                    environment))
                    << extension;
            }
            const fs::path folder = paths.root;
            const std::string line = std::string("Pracownik: ") + c.label;
            // The line breaks on both sides make this a match of the whole line. Without them a
            // bare name followed by an unwanted label would pass for worker 3.
            EXPECT_NE(test::read_file(folder / (stem + ".csv")).find("\n" + line + "\n"),
                      std::string::npos);
            const std::string workbook = (folder / (stem + ".xlsx")).string();
            // A workbook for one worker has exactly one sheet, named with the prefix before the
            // label. The combined workbook uses the label without that prefix.
            EXPECT_EQ(sheet_names(workbook),
                      std::vector<std::string>{std::string("Raport ") + c.label});
            EXPECT_EQ(read_sheet(workbook, 1).cells.at("A3"), line);
            // The name cell stands beside its heading.
            const std::string pdf = test::command_output(
                "pdftotext -layout -enc UTF-8 '" + (folder / (stem + ".pdf")).string() + "' -");
            const std::size_t heading = pdf.find("Pracownik:");
            ASSERT_NE(heading, std::string::npos) << pdf;
            // The -layout option keeps cells of one table row on one text line, so cutting from
            // the heading to the line's end isolates the name cell. If no line break follows,
            // substr clamps the length and takes the rest.
            const std::string row = pdf.substr(heading, pdf.find('\n', heading) - heading);
            EXPECT_NE(row.find(c.label), std::string::npos) << row;
        }
    }
}

// A label longer than a sheet name may be is cut to 31 characters; two labels that
// are the same once cut still name two sheets.
TEST_F(ReportRequests, NamesakeSheetNamesFitAndStayUnique) {
    // Both namesakes get the same position, which no longer tells them apart, so their labels take
    // in the department as well. The labels now differ only after the 31st character, which is
    // what makes the cut sheet names collide.
    database->exec(
        "UPDATE workers SET position = 'Kierowca samochodu ciężarowego', department = "
        "'Transport' WHERE id = 1;"
        "UPDATE workers SET position = 'Kierowca samochodu ciężarowego', department = 'Magazyn' "
        "WHERE id = 2;");
    // The environment still holds the labels made in SetUp from the old positions.
    label_namesakes();
    ASSERT_TRUE(handle_report_combined(
        *source,
        {selection(), {"Jan Kowalski", "Anna Nowak", "Jan Kowalski"}, {1, 3, 2}, file("z.xlsx")},
        environment));
    const std::string book = (paths.root / "z.xlsx").string();
    // The first name is cut at exactly 31 characters. The repeated one must make room for its
    // suffix: 27 characters of label and the 4 of " (2)" make 31 again. Anna Nowak stands between
    // the two, so the check for repeats has to cover more than the sheet before.
    EXPECT_EQ(sheet_names(book),
              (std::vector<std::string>{"Jan Kowalski (Kierowca samochod", "Anna Nowak",
                                        "Jan Kowalski (Kierowca samo (2)"}));
    // Only the sheet name is cut; the cell inside keeps the full label, so the two workers stay
    // distinguishable.
    EXPECT_EQ(read_sheet(book, 1).cells.at("A3"),
              "Pracownik: Jan Kowalski (Kierowca samochodu ciężarowego, Transport)");
    EXPECT_EQ(read_sheet(book, 2).cells.at("A3"), "Pracownik: Anna Nowak");
    EXPECT_EQ(read_sheet(book, 3).cells.at("A3"),
              "Pracownik: Jan Kowalski (Kierowca samochodu ciężarowego, Magazyn)");
}

TEST_F(ReportRequests, FileForAnUnknownWorkerWritesNothing) {
    db::GenerateReportFile message{selection(), "Ewa Zielińska", std::nullopt, file("x.csv")};
    auto handled = handle_report_file(*source, message, environment);
    ASSERT_FALSE(handled);
    EXPECT_EQ(handled.error(), "Employee not found: Ewa Zielińska");
    EXPECT_FALSE(fs::exists(paths.root / "x.csv"));
    // A file that was not written must not be handed to the opener either.
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(ReportRequests, WritingErrorsAreLoggedAndReturnedPerBranch) {
    fake::LogCapture log;
    // The rows were computed: the writing error is logged and returned (the
    // database thread tells the user).
    auto single = handle_report_file(*source, {selection(), "Anna Nowak", 3, file("raport.txt")},
                                     environment);
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error(), "Unsupported file extension for report generation");
    EXPECT_FALSE(handle_report_combined(
        *source, {selection(), {"Anna Nowak"}, {3}, file("zbiorczy.txt")}, environment));
    // The two branches word their log entries differently: the single report names the worker, the
    // combined one has no single worker to name.
    EXPECT_TRUE(log.contains(
        "[ERROR] Błąd generowania pliku raportu dla Anna Nowak: Unsupported file extension for "
        "report generation"));
    EXPECT_TRUE(log.contains(
        "[ERROR] Błąd generowania wspólnego raportu: Unsupported file extension for report "
        "generation"));
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(ReportRequests, ExtensionsAreComparedIgnoringCase) {
    EXPECT_TRUE(handle_report_file(*source, {selection(), "Anna Nowak", 3, file("raport.CSV")},
                                   environment));
    EXPECT_TRUE(handle_report_combined(
        *source, {selection(), {"Anna Nowak"}, {3}, file("zbiorczy.XLSX")}, environment));
    // The CSV starts with the three bytes of the UTF-8 byte order mark. The file keeps the
    // upper-case extension it was asked for; only the comparison ignores case.
    EXPECT_EQ(test::read_file(paths.root / "raport.CSV").substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_TRUE(fs::exists(paths.root / "zbiorczy.XLSX"));
}

TEST_F(ReportRequests, CombinedWorkbookAndCommonReport) {
    fake::LogCapture log;
    // The unknown third worker is logged, but the request still succeeds and the workbook holds a
    // sheet for each of the two workers found.
    EXPECT_TRUE(handle_report_combined(*source,
                                       {selection(),
                                        {"Jan Kowalski", "Jan Kowalski", "Ewa Zielińska"},
                                        {1, 2, 42},
                                        file("z.xlsx")},
                                       environment));
    ASSERT_TRUE(fs::exists(paths.root / "z.xlsx"));
    // Each namesake's sheet and card carry his label.
    const std::string book = (paths.root / "z.xlsx").string();
    EXPECT_EQ(sheet_names(book),
              (std::vector<std::string>{"Jan Kowalski (magazyn)", "Jan Kowalski (biuro)"}));
    EXPECT_EQ(read_sheet(book, 1).cells.at("A3"), "Pracownik: Jan Kowalski (magazyn)");
    EXPECT_EQ(read_sheet(book, 2).cells.at("A3"), "Pracownik: Jan Kowalski (biuro)");
    EXPECT_TRUE(log.contains(
        "[ERROR] Błąd generowania raportu dla Ewa Zielińska: Employee not found: Ewa Zielińska"));

    // A detailed report of several workers is one list without a name.
    EXPECT_TRUE(handle_report_combined(
        *source, {selection(), {"Jan Kowalski", "Anna Nowak"}, {2, 3}, file("wspolny.csv", 1)},
        environment));
    std::string csv = test::read_file(paths.root / "wspolny.csv");
    EXPECT_NE(csv.find("Pracownik: \n"), std::string::npos);
    // Worker 2 adds 3 h and worker 3 adds 8 h, on different days, which gives 11:00 for the whole
    // list.
    EXPECT_NE(csv.find("Czas pracy (A);;;;11:00;;"), std::string::npos) << csv;

    // A common card adds the rows of every worker of a day into one line.
    EXPECT_TRUE(handle_report_combined(
        *source, {selection(), {"Jan Kowalski", "Jan Kowalski"}, {1, 2}, file("wspolna.csv")},
        environment));
    std::string card = test::read_file(paths.root / "wspolna.csv");
    // Work adds up over both workers, 7:15 + 3:00 = 10:15, and with the 0:45 break gives 11:00.
    // The start and end are the earliest and latest of the day, 08:00 and 16:00, both from worker
    // 1.
    EXPECT_NE(card.find("WT   05-03-2024;08:00;16:00;10:15;00:45;00:00;11:00;;"), std::string::npos)
        << card;
    EXPECT_EQ(opener.opened.size(), 3u);
    // Nothing but the reports is left in the folder (no temporary files).
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(paths.root)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator returns entries in no set order, so they are sorted before the exact
    // comparison. The sort goes by byte value, which puts the upper-case names first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Desktop", "Documents", "cwd", "install", "run",
                                               "wspolna.csv", "wspolny.csv", "z.xlsx", "zud.db"}));
}

// Flattens a row, with its times as raw clock counts, so that a difference too small to show in a
// formatted time still fails the comparison. A field added to ReportRow has to be added here to be
// compared.
std::string row_text(const ReportRow& r) {
    return r.workerName + "|" + r.tag + "|" + r.kind + "|" + r.remark + "|" +
           std::to_string(r.duration.count()) + "|" +
           std::to_string(r.start.time_since_epoch().count()) + "|" +
           std::to_string(r.end.time_since_epoch().count()) + "|" + std::to_string(r.worker_id);
}

// One line per row in list order, so a different order counts as a difference and a failed test
// prints both lists readably. An empty list gives an empty text.
std::string rows_text(const std::vector<ReportRow>& rows) {
    std::string out;
    for (const auto& r : rows) {
        out += row_text(r) + "\n";
    }
    return out;
}

// A report reads only its employees' events of its period; the rows are those the
// pairing gives from every stored event.
TEST_F(ReportRequests, PeriodReadGivesTheRowsOfEveryStoredEvent) {
    // Card 4 is a second tag of worker 1. Card 5 belongs to nobody, so its event must not reach
    // either worker's report.
    database->exec(
        "INSERT INTO cards (id, token, worker_id) VALUES (4, '00000000A4', 1), (5, '00000000E5', "
        "NULL);"
        "INSERT INTO devices (id, mac, model_number, connection) VALUES (2, '001122334455', 715, "
        "1);");
    // Worker 1 around March 2024: before and after the period, across midnight at both
    // ends, an open period, a second tag, a correction of a deleted event, a simple-scheme
    // terminal, a day in October still stored in the old form, events of other tags,
    // markers and a source no event is stored with.
    struct Stored {
        int card;
        int device;  // 0: none
        const char* at;
        const char* marker;
        const char* source;
    };
    // Three events share 2024-03-01T06:00:00Z on two tags, so time alone cannot order them. The
    // form 2024-010-07 sorts as text between January and February, so a plain text range over
    // October would miss that Start and leave the Stop of the same day without its pair.
    const Stored stored[] = {
        {1, 1, "2024-02-28T08:00:00Z", "Start", "USB"},
        {1, 1, "2024-02-28T16:00:00Z", "Stop", "USB"},
        {1, 1, "2024-02-29T22:00:00Z", "Start", "USB"},
        {1, 1, "2024-03-01T06:00:00Z", "Stop", "USB"},
        {4, 1, "2024-03-01T06:00:00Z", "Start", "USB"},
        {4, 1, "2024-03-01T06:00:00Z", "Break", "USB"},
        {1, 1, "2024-03-12T08:00:00Z", "Start", "USB"},
        {1, 1, "2024-03-12T12:00:29Z", "Break", "DELETED"},
        {1, 0, "2024-03-12T12:05:00Z", "Break", "APP"},
        {1, 1, "2024-03-12T12:40:31Z", "Start", "USB"},
        {1, 1, "2024-03-12T13:00:00Z", "Bogus", "USB"},
        {1, 1, "2024-03-12T13:10:00Z", "Bogus", "DELETED"},
        {1, 1, "2024-03-12T13:20:00Z", "Stop", "Bogus"},
        {1, 1, "2024-03-20T07:59:59Z", "Start", "USB"},
        {1, 2, "2024-03-21T08:00:00Z", "NA", "USB"},
        {1, 2, "2024-03-21T16:00:00Z", "NA", "USB"},
        {1, 2, "2024-03-22T08:00:00Z", "NA", "USB"},
        {1, 0, "2024-03-22T23:00:00Z", "NA_SIMPLE", "APP"},
        {1, 1, "2024-03-31T22:00:00Z", "Start", "USB"},
        {1, 1, "2024-04-01T06:00:00Z", "Stop", "USB"},
        {1, 1, "2024-04-02T08:00:00Z", "Start", "USB"},
        {1, 1, "2024-010-07T08:00:00Z", "Start", "USB"},
        {1, 1, "2024-10-07T16:00:00Z", "Stop", "USB"},
        {1, 1, "2024-12-31T23:59:59Z", "Start", "USB"},
        {5, 1, "2024-03-12T09:00:00Z", "Start", "USB"},
        {2, 1, "2024-03-12T10:00:00Z", "Start", "USB"},
    };
    // Unlike add_event, this insert names no worker_id; the card is the only link to a worker that
    // it states.
    SQLite::Statement insert(*database,
                             "INSERT INTO events (card_id, device_id, occurred_at, event_type, "
                             "event_marker, event_source) VALUES (?, ?, ?, 'RFID', ?, ?)");
    for (const Stored& e : stored) {
        // SQLite refuses new bindings on a statement that has run until it is reset.
        insert.reset();
        insert.bind(1, e.card);
        if (e.device != 0) {
            insert.bind(2, e.device);
        } else {
            // Binds NULL for an event without a terminal. A reset keeps old bindings, so leaving
            // this out would store the device of the previous row.
            insert.bind(2);
        }
        insert.bind(3, e.at);
        insert.bind(4, e.marker);
        insert.bind(5, e.source);
        insert.exec();
    }
    // Read after the last insert, as is the held list below. Both are snapshots, so an event added
    // later would be seen by the database source alone and the comparisons would fail.
    const auto every_event = to_report_events(db::read_all_events(*database));
    // The same rows selected from the list the database thread holds.
    SqliteReportSource held(*database, 0,
                            std::make_shared<const db::EventList>(db::read_event_list(*database)));
    struct Period {
        CivilDate first;
        CivilDate last;
        std::int32_t scheme;
    };
    // The single days 1 and 31 March each cut a shift that crosses midnight, while 29 February to
    // 1 April contains both shifts whole. 7 October covers the old date form, and 3 April to 30
    // September has no stored event inside it but follows an open Start on 2 April.
    const Period periods[] = {
        {{2024, 3, 1}, {2024, 3, 31}, 716},  {{2024, 3, 1}, {2024, 3, 31}, 715},
        {{2024, 3, 1}, {2024, 3, 1}, 716},   {{2024, 3, 31}, {2024, 3, 31}, 716},
        {{2024, 2, 29}, {2024, 4, 1}, 716},  {{2024, 3, 20}, {2024, 3, 20}, 716},
        {{2024, 10, 7}, {2024, 10, 7}, 716}, {{2024, 1, 1}, {2024, 12, 31}, 716},
        {{2024, 4, 3}, {2024, 9, 30}, 716},
    };
    for (const Period& p : periods) {
        for (std::int64_t id : {1, 2}) {
            db::ReportSelection s = selection();
            s.first_day = p.first;
            s.last_day = p.last;
            s.report_device_type = p.scheme;
            // Repeats the selection's period, scheme and 8 h limit in the form the pairing takes.
            // The two have to stay in step, or the expected rows answer a different question from
            // the handler's.
            PairingRequest request;
            request.worker_id = id;
            request.workerName = "Jan Kowalski";
            request.scheme = p.scheme;
            request.dateFrom = p.first;
            request.dateTo = p.last;
            request.workLimit = std::chrono::hours(8);
            const auto expected = rows_text(compute_report_rows(request, every_event));
            auto rows = handle_report_table(*source, {s, "Jan Kowalski", id});
            ASSERT_TRUE(rows);
            const std::string label =
                std::to_string(p.first.month) + "/" + std::to_string(p.first.day) + "-" +
                std::to_string(p.last.month) + "/" + std::to_string(p.last.day) + " " +
                std::to_string(p.scheme) + " worker " + std::to_string(id);
            EXPECT_EQ(rows_text(*rows), expected) << label;
            // The several-employee messages split the same read by employee.
            auto multi = handle_report_table_multi(*source, {s, {"A", "B"}, {2, 1}});
            auto both = rows_text(compute_report_rows(
                [&] {
                    // Works on a copy, because the request itself is turned into the one for
                    // worker 1 just below. The expected rows of the single report were taken
                    // before that change.
                    PairingRequest other = request;
                    other.worker_id = 2;
                    other.workerName = "A";
                    return other;
                }(),
                every_event));
            request.worker_id = 1;
            request.workerName = "B";
            both += rows_text(compute_report_rows(request, every_event));
            EXPECT_EQ(rows_text(multi), both) << label;
            auto from_list = handle_report_table(held, {s, "Jan Kowalski", id});
            ASSERT_TRUE(from_list);
            EXPECT_EQ(rows_text(*from_list), expected) << label << " from the held list";
            EXPECT_EQ(rows_text(handle_report_table_multi(held, {s, {"A", "B"}, {2, 1}})), both)
                << label << " from the held list";
            // An employee named twice gets his rows twice.
            EXPECT_EQ(rows_text(handle_report_table_multi(held, {s, {"A", "A"}, {id, id}})),
                      rows_text(handle_report_table_multi(*source, {s, {"A", "A"}, {id, id}})))
                << label;
        }
    }
    // The open period, the midnight crossings and the second tag show in March.
    auto march = handle_report_table(*source, {selection(), "Jan Kowalski", 1});
    ASSERT_TRUE(march);
    // A lower bound only: the fixture's 5 March alone gives three rows, so at least two more have
    // to come from the events added here.
    EXPECT_GE(march->size(), 5u);
}

}  // namespace
}  // namespace zud::report
