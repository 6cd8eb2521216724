// The reports screen's handlers on a real window's globals with a recording
// database inbox and scripted Save dialogs (Qt's own where the file type is picked):
// the employee choice by id, the stored filters, the table requests, the sort, the
// report files and their names.
#include "main/handlers/handlers_reports.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>

#include "main/handlers/screen_handlers.h"
#include "main/scripted_file_dialogs.h"
#include "main/settings/file_picking.h"
#include "main/settings/settings.h"
#include "platform/date_format.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_file_dialogs.h"
#include "platform/utf8.h"
#include "support/file_dialog_answers.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/lists_sink.h"
#include "ui/qt_app.h"
#include "ui/report_table_rows.h"

namespace zud::app {
namespace {

using namespace reports;
using ui::UiDate;

TEST(ReportRules, WorkTimeIsPlainHoursOrHoursWithH) {
    struct Case {
        const char* text;
        long long seconds;
        bool valid;
    } cases[] = {
        {"8", 28800, true},
        {"12.9", 46440, true},
        {"7,5", 27000, true},  // a decimal comma reads as a point
        {"7,", 86400, false},
        {"1,2.3", 86400, false},
        {"8h", 28800, true},
        {" 10h ", 36000, true},
        {"+8h", 28800, true},
        {"0", 0, true},
        {"24", 86400, true},
        {"h", 86400, false},
        {"abc", 86400, false},
        {"", 86400, false},
        {"-2h", 86400, false},
        {"-2", 86400, false},
        {"+h", 86400, false},
        {"8.", 86400, false},
        {".5", 86400, false},
        {"1.2.3", 86400, false},
        {"25", 86400, false},
        {"8 h", 86400, false},
        {"99999999999h", 86400, false},
    };
    for (const auto& c : cases) {
        WorkLimit limit = work_limit_of(c.text);
        EXPECT_EQ(limit.limit.count(), c.seconds) << '"' << c.text << '"';
        EXPECT_EQ(limit.valid, c.valid) << '"' << c.text << '"';
    }
}

TEST(ReportRules, FileNamePartKeepsLettersDigitsDashAndDot) {
    struct Case {
        const char* name;
        const char* part;
    } cases[] = {
        {"Jan Kowalski", "JanKowalski"},
        {"Jan J. Kowalski", "JanJ.Kowalski"},
        {"Łucja Żółć-Nowak", "ŁucjaŻółć-Nowak"},
        {"../x", "x"},
        {"a/b\\c:d", "abcd"},
        {"", "pracownik_7"},
        {" ... ", "pracownik_7"},
        {"..hidden", "hidden"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_name_part(c.name, 7), c.part) << c.name;
    // A namesake's position and department follow, each after a "_", kept the same way.
    struct Told {
        const char* name;
        std::vector<std::string> parts;
        const char* part;
    } told[] = {
        {"Jan Kowalski", {"Magazynier", "Hala A"}, "JanKowalski_Magazynier_HalaA"},
        {"Jan Kowalski", {"Kierowca"}, "JanKowalski_Kierowca"},
        {"Jan Kowalski", {"Kierownik zmiany / B", "../.."}, "JanKowalski_KierownikzmianyB"},
        {"", {"Magazynier"}, "pracownik_7_Magazynier"},
    };
    for (const auto& t : told)
        EXPECT_EQ(file_name_part(t.name, 7, t.parts), t.part) << t.name;
}

// Every report file name fits the 255 bytes of a file name: the employee part is cut
// at the end, never inside a character, and the dates and the tail stay whole.
TEST(ReportRules, FileNamesAreCutToFitKeepingTheDates) {
    const std::string stamps = "250101_250131";
    std::string polish;  // two 100-letter names, 2 bytes a letter
    for (int i = 0; i < 100; ++i)
        polish += "Ż";
    polish += " ";
    for (int i = 0; i < 100; ++i)
        polish += "Ł";
    const std::string part = file_name_part(polish, 1, {"Magazynier", "Hala A"});
    ASSERT_GT(part.size(), 400u);
    std::string euros(50, 'a');  // then three-byte characters: 255 would end inside one
    for (int i = 0; i < 80; ++i)
        euros += "€";
    struct Case {
        const char* what;
        std::string part;
        std::string tail;
        std::size_t reserved;
        std::size_t bytes;  // 0: not cut
    } cases[] = {
        {"short: as it is", "JanKowalski", ".xlsx", 0, 0},
        {"long, with the extension", part, ".xlsx", 0, 255},
        {"long, numbered", part, "_12.csv", 0, 255},
        {"long, room for the dialog's extension", part, "", kDialogExtensionBytes, 250},
        {"three-byte characters", euros, ".pdf", 0, 254},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = fitted_file_name(c.part, stamps, c.tail, c.reserved);
        const std::string end = "_" + stamps + c.tail;
        ASSERT_GE(name.size(), end.size());
        EXPECT_EQ(name.substr(name.size() - end.size()), end);
        EXPECT_TRUE(utf8::is_valid_utf8(name));
        if (c.bytes == 0) {
            EXPECT_EQ(name, c.part + end);
        } else {
            EXPECT_EQ(name.size(), c.bytes);
            EXPECT_EQ(c.part.substr(0, name.size() - end.size()),
                      name.substr(0, name.size() - end.size()));
        }
    }
    // A tail that leaves no room for any of the part gives no name.
    EXPECT_EQ(fitted_file_name("Jan", stamps, "." + std::string(240, 'x')), "");
}

TEST(ReportRules, PeriodStampsAndDates) {
    EXPECT_EQ(period_stamp({2025, 1, 1}), "250101");
    EXPECT_EQ(period_stamp({2100, 12, 31}), "001231");
    EXPECT_TRUE(valid_date({2024, 2, 29}));
    EXPECT_FALSE(valid_date({2100, 2, 29}));
    EXPECT_FALSE(valid_date({2024, 2, 31}));
    EXPECT_FALSE(valid_date({2024, 13, 1}));
    EXPECT_FALSE(valid_date({0, 1, 1}));
}

TEST(ReportRules, SeparateFilesStayInTheFolderAndNeverShareAName) {
    fake::TempAppPaths paths;
    const fs::path folder = paths.root / "raporty";
    fs::create_directories(folder);
    std::ofstream(folder / "AnnaNowak_250101_250131.CSV") << "stary";
    SeparateFileNames files(folder, "CSV", "250101_250131");
    struct Case {
        const char* name;
        std::int64_t id;
        const char* file;
    } cases[] = {
        {"Jan Kowalski", 1, "JanKowalski_250101_250131.CSV"},
        {"Jan Kowalski", 2, "JanKowalski_250101_250131_2.CSV"},
        {"jan kowalski", 3, "jankowalski_250101_250131_3.CSV"},
        {"../x", 4, "x_250101_250131.CSV"},
        {"", 5, "pracownik_5_250101_250131.CSV"},
        {"Anna Nowak", 6, "AnnaNowak_250101_250131_2.CSV"},
    };
    for (const auto& c : cases) {
        auto path = files.next(c.name, c.id);
        ASSERT_TRUE(path) << c.name;
        EXPECT_EQ(*path, folder / c.file) << c.name;
        EXPECT_EQ(path->parent_path(), folder);
    }
    EXPECT_EQ(chosen_extension(folder / "raport.CSV"), "CSV");
    EXPECT_EQ(chosen_extension(folder / "raport"), "xlsx");

    // Two employees of the same long name: both files fit and are written.
    std::string longest;
    for (int i = 0; i < 100; ++i)
        longest += "Ż";
    longest += " " + longest;
    SeparateFileNames long_files(folder, "xlsx", "250101_250131");
    for (std::int64_t id : {7, 8}) {
        auto path = long_files.next(longest, id);
        ASSERT_TRUE(path) << path.error();
        const std::string file = path->filename().string();
        EXPECT_LE(file.size(), kMaxFileNameBytes);
        EXPECT_EQ(file.substr(file.size() - (id == 7 ? 19 : 21)),
                  id == 7 ? "_250101_250131.xlsx" : "_250101_250131_2.xlsx");
        std::ofstream written(*path);
        EXPECT_TRUE(written.good()) << "the file system takes the name";
    }
    SeparateFileNames endless(folder, std::string(250, 'x'), "250101_250131");
    EXPECT_FALSE(endless.next("Jan Kowalski", 1)) << "no room for the name";
}

TEST(ReportRules, TextsCompareInTheOrderOfTheirUtf8Bytes) {
    const QString texts[] = {"",
                             "A",
                             "AB",
                             "B",
                             "a",
                             "Ł",
                             "Ż",
                             "\u3042",
                             "\uE000",
                             "\uFFFD",
                             QString::fromUcs4(U"\U0001F600"),
                             QString::fromUcs4(U"\U0001F600x")};
    for (const QString& a : texts) {
        for (const QString& b : texts) {
            EXPECT_EQ(utf8_less(a, b), a.toUtf8() < b.toUtf8())
                << a.toStdString() << " / " << b.toStdString();
        }
    }
}

TEST(ReportRules, ChosenWorkersFollowTheFlagsWithTheirIds) {
    auto chosen = chosen_workers(
        {1, 0, 1, 2, 1}, {"Jan Kowalski", "Anna", "Jan Kowalski", "X", "Y"}, {1, 2, 3, 4, -1});
    EXPECT_EQ(chosen.names, (std::vector<std::string>{"Jan Kowalski", "Jan Kowalski"}));
    EXPECT_EQ(chosen.ids, (std::vector<std::int64_t>{1, 3}));
}

// A window whose QML tree is empty: the globals and the root state only.
class ReportHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::open_probe_window(window, qml_dir, "import QtQuick\nWindow {}\n"));
        fs::create_directories(*paths.app_dir());
        auto channel = make_channel<db::DbCommand>();
        inbox = std::make_unique<Receiver<db::DbCommand>>(std::move(channel.second));
        register_reports_handlers(
            {*window, channel.first, paths, clock, used_dialogs(), nullptr, start_worker_ids()});
        QObject::connect(&window->root(), &ui::RootState::open_dialog,
                         [this](const QString& name) { opened.push_back(name); });
        auto& g = globals();
        g.events().set_range_start(UiDate{1, 1, 2025});
        g.events().set_range_end(UiDate{31, 1, 2025});
        g.settings().set_work_time("8");
    }

    // The Save dialogs the handlers get: the scripted ones unless a test says otherwise.
    virtual std::shared_ptr<FileDialogs> used_dialogs() { return dialogs; }
    // The choice start-up read from the settings; none: the handlers read the file.
    virtual std::optional<std::vector<std::int64_t>> start_worker_ids() { return std::nullopt; }

    ui::SharedGlobals& globals() { return window->globals(); }

    void list_workers(const std::vector<QString>& names, const std::vector<qint64>& ids) {
        globals().reports().worker_ids()->reset_rows(ids);
        globals().events().worker_names()->reset_rows(names);
        globals().events().worker_selected()->reset_rows(std::vector<int>(names.size(), 0));
        settle();
        (void)drain();
    }

    // Runs what the change watches queued.
    static void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    std::vector<db::DbCommand> drain() {
        std::vector<db::DbCommand> out;
        while (auto command = inbox->try_recv())
            out.push_back(std::move(*command));
        return out;
    }

    // The report files of the one run of separate reports sent, each with a file name.
    std::vector<db::GenerateReportFile> separate_files() {
        std::vector<db::GenerateReportFile> out;
        auto runs = sent<db::GenerateSeparateReports>();
        EXPECT_EQ(runs.size(), 1u) << "one run";
        for (auto& run : runs) {
            for (auto& separate : run.reports) {
                EXPECT_EQ(separate.refused, "");
                out.push_back(std::move(separate.report));
            }
        }
        return out;
    }

    template <class T>
    std::vector<T> sent() {
        std::vector<T> out;
        for (auto& command : drain())
            if (auto* c = std::get_if<T>(&command))
                out.push_back(std::move(*c));
        return out;
    }

    fake::TempAppPaths paths;
    fake::FakeClock clock;
    std::shared_ptr<test::ScriptedFileDialogs> dialogs =
        std::make_shared<test::ScriptedFileDialogs>();
    QTemporaryDir qml_dir;
    std::unique_ptr<ui::AppWindow> window;
    std::unique_ptr<Receiver<db::DbCommand>> inbox;
    std::vector<QString> opened;
};

TEST_F(ReportHandlers, NamesakesAreChosenAndReportedByTheirIds) {
    list_workers({"Jan Kowalski", "Jan Kowalski", "Anna"}, {1, 2, 3});
    auto& reports = globals().reports();
    reports.workers_chosen({0, 1, 0});
    auto& events = globals().events();
    EXPECT_EQ(events.selected_worker_count(), 1);
    EXPECT_EQ(events.selected_workers_summary(), "Jan Kowalski");
    EXPECT_EQ(events.worker_selected()->rows(), (std::vector<int>{0, 1, 0}));
    auto checks = sent<db::CheckDeviceTypes>();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].worker_ids, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(checks[0].first_day, (CivilDate{2025, 1, 1}));
    EXPECT_EQ(checks[0].last_day, (CivilDate{2025, 1, 31}));
    // The choice asks for no table itself: the device-type answer does, once.
    reports.generate_report_table();
    auto tables = sent<db::GenerateReportTable>();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].worker_id, 2);
    EXPECT_EQ(tables[0].selection.work_time_limit, std::chrono::hours(8));
}

// Namesakes' report files carry their position and department, so that the two
// files of "Jan Kowalski" are told apart; the reports keep the bare name.
TEST_F(ReportHandlers, NamesakesReportFilesCarryTheirPositionAndDepartment) {
    list_workers({"Jan Kowalski", "Jan Kowalski", "Anna Nowak"}, {1, 2, 3});
    std::vector<ui::globals::WorkerTableRow> rows(3);
    const char* posts[][2] = {{"Magazynier", "Hala A"}, {"Kierowca", ""}, {"Księgowa", "Biuro"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].worker_id = static_cast<qint64>(i + 1);
        rows[i].position = QString::fromUtf8(posts[i][0]);
        rows[i].department = QString::fromUtf8(posts[i][1]);
    }
    globals().workers().worker_rows()->reset_rows(rows);
    auto& reports = globals().reports();
    reports.workers_chosen({0, 1, 0});
    (void)drain();
    dialogs->answers.push_back(std::nullopt);
    reports.request_report_file("", "");
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].default_name, "JanKowalski_Kierowca_250101_250131");

    const fs::path folder = paths.root / "raporty";
    fs::create_directories(folder);
    dialogs->answers.push_back(folder / "raport.pdf");
    reports.generate_combined_reports("", {1, 1, 1}, false);
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    auto files = separate_files();
    ASSERT_EQ(files.size(), 3u);
    const char* expected[] = {"JanKowalski_Magazynier_HalaA_250101_250131.pdf",
                              "JanKowalski_Kierowca_250101_250131.pdf",
                              "AnnaNowak_250101_250131.pdf"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].file.output_file, (folder / expected[i]).string());
        EXPECT_EQ(files[i].worker_name, i < 2 ? "Jan Kowalski" : "Anna Nowak");
    }
}

// The default name of one employee's report fits with the extension the dialog adds.
TEST_F(ReportHandlers, ALongNamesDefaultFileNameFitsWithItsExtension) {
    std::string longest;
    for (int i = 0; i < 100; ++i)
        longest += "Ł";
    longest += " " + longest;
    list_workers({QString::fromStdString(longest)}, {1});
    globals().reports().workers_chosen({1});
    (void)drain();
    dialogs->answers.push_back(std::nullopt);
    globals().reports().request_report_file("", "");
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    ASSERT_EQ(dialogs->calls.size(), 1u);
    const std::string& name = dialogs->calls[0].default_name;
    EXPECT_EQ(name.size() + kDialogExtensionBytes, kMaxFileNameBytes);
    EXPECT_EQ(name.substr(name.size() - 14), "_250101_250131");
}

TEST_F(ReportHandlers, TheChoiceDecidesTheTableRequest) {
    list_workers({"Jan Kowalski", "Cher", "Anna Nowak"}, {1, 2, 3});
    auto& reports = globals().reports();
    reports.report_rows()->reset_rows({ui::ReportTableRow{}});

    // One employee whose name has no blank still gets his table.
    reports.workers_chosen({0, 1, 0});
    reports.generate_report_table();
    auto one = sent<db::GenerateReportTable>();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].worker_name, "Cher");
    EXPECT_EQ(one[0].worker_id, 2);

    // Three: the summary text, the ids in row order.
    reports.workers_chosen({1, 1, 1});
    EXPECT_EQ(globals().events().selected_workers_summary(),
              globals().texts().text("lbl_multi_workers"));
    reports.generate_report_table();
    auto commands = drain();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(std::get<db::CheckDeviceTypes>(commands[0]).worker_ids,
              (std::vector<std::int64_t>{1, 2, 3}));
    auto& multi = std::get<db::GenerateReportTableMulti>(commands[1]);
    EXPECT_EQ(multi.worker_ids, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(multi.worker_names, (std::vector<std::string>{"Jan Kowalski", "Cher", "Anna Nowak"}));

    // None: the table empties and nothing is sent.
    reports.workers_chosen({0, 0, 0});
    EXPECT_EQ(globals().events().selected_worker_count(), 0);
    EXPECT_EQ(globals().events().selected_workers_summary(), "");
    EXPECT_TRUE(reports.report_rows()->empty());
    EXPECT_TRUE(drain().empty());
}

TEST_F(ReportHandlers, FiltersAreStoredAsIdsAndRestoredOncePerRun) {
    // A key another screen wrote stays.
    Settings before = load_settings(paths);
    before.company_name = "Firma";
    before.report_selected_worker_ids = {3, 7};
    ASSERT_EQ(save_settings(paths, before).error(), "");

    // The first employee list restores the stored choice.
    auto& reports = globals().reports();
    reports.worker_ids()->reset_rows({5, 7});
    globals().events().worker_names()->reset_rows({"Jan Kowalski", "Ewa Zielińska"});
    globals().events().worker_selected()->reset_rows({0, 0});
    settle();
    EXPECT_TRUE(reports.workers_loaded());
    EXPECT_EQ(globals().events().worker_selected()->rows(), (std::vector<int>{0, 1}));
    EXPECT_EQ(globals().events().selected_worker_count(), 1);
    EXPECT_EQ(reports.selected_worker_name(), "Ewa Zielińska");
    auto tables = sent<db::GenerateReportTable>();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].worker_id, 7);

    // Once per run: a second restore changes nothing.
    reports.workers_chosen({1, 0});
    (void)drain();
    reports.restore_filters();
    EXPECT_EQ(globals().events().worker_selected()->rows(), (std::vector<int>{1, 0}));
    EXPECT_TRUE(drain().empty());

    globals().events().set_event_scheme_model(716);
    reports.save_filters();
    Settings after = load_settings(paths);
    EXPECT_EQ(after.report_selected_worker_ids, (std::vector<std::int64_t>{5}));
    EXPECT_EQ(after.report_device_type, 716);
    EXPECT_EQ(after.report_start_day, 1);
    EXPECT_EQ(after.report_end_day, 31);
    EXPECT_EQ(after.report_end_month, 1);
    EXPECT_EQ(after.report_end_year, 2025);
    EXPECT_EQ(after.company_name, "Firma");
}

// Started with the choice start-up read, the handlers restore that one and do not read
// the file again (here it holds another).
class ReportHandlersStarted : public ReportHandlers {
protected:
    std::optional<std::vector<std::int64_t>> start_worker_ids() override {
        return std::vector<std::int64_t>{7};
    }
};

TEST_F(ReportHandlersStarted, TheChoiceReadAtStartIsRestored) {
    Settings stored = load_settings(paths);
    stored.report_selected_worker_ids = {5};
    ASSERT_EQ(save_settings(paths, stored).error(), "");
    globals().reports().worker_ids()->reset_rows({5, 7});
    globals().events().worker_names()->reset_rows({"Jan Kowalski", "Ewa Zielińska"});
    globals().events().worker_selected()->reset_rows({0, 0});
    settle();
    EXPECT_EQ(globals().events().worker_selected()->rows(), (std::vector<int>{0, 1}));
}

TEST_F(ReportHandlers, SelectAllMarksEveryRowOrNone) {
    list_workers({"A B", "C D", "E F"}, {1, 2, 3});
    auto& reports = globals().reports();
    reports.select_all_workers(true);
    EXPECT_EQ(globals().events().worker_selected()->rows(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(globals().events().selected_worker_count(), 3);
    reports.select_all_workers(false);
    EXPECT_EQ(globals().events().worker_selected()->rows(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(globals().events().selected_worker_count(), 0);
}

TEST_F(ReportHandlers, OneReportFileAsksWhereAndSendsTheEmployeeById) {
    list_workers({"Jan Kowalski", "Jan Kowalski"}, {1, 2});
    auto& reports = globals().reports();
    reports.workers_chosen({0, 1});
    (void)drain();
    globals().settings().set_work_time(" 10h ");
    globals().reports().set_report_type(1);
    const fs::path chosen = paths.root / "out" / "karta.csv";

    dialogs->answers.push_back(std::nullopt);  // cancelled: nothing is sent
    dialogs->answers.push_back(chosen);
    reports.request_report_file("", "");
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    EXPECT_TRUE(drain().empty());
    reports.request_report_file("", "");
    QCoreApplication::processEvents();  // the file dialog opens from a queued call

    ASSERT_EQ(dialogs->calls.size(), 2u);
    const auto& call = dialogs->calls[1];
    EXPECT_TRUE(call.save);
    // Namesakes with no texts of their own are told apart by number.
    EXPECT_EQ(call.default_name, "JanKowalski_nr2_250101_250131");
    EXPECT_EQ(call.default_extension, "xlsx");
    ASSERT_EQ(call.filters.size(), 3u);
    auto files = sent<db::GenerateReportFile>();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].worker_id, 2);
    EXPECT_EQ(files[0].worker_name, "Jan Kowalski");
    EXPECT_EQ(files[0].file.output_file, chosen.string());
    EXPECT_EQ(files[0].file.report_kind, 1);
    EXPECT_EQ(files[0].selection.work_time_limit, std::chrono::hours(10));
    // The folder and the format are remembered for the next report.
    Settings stored = load_settings(paths);
    EXPECT_EQ(stored.last_report_format, "csv");
    EXPECT_EQ(stored.last_dirs[std::string(kExportReport)], (paths.root / "out").string());
}

TEST_F(ReportHandlers, APeriodEndingBeforeItStartsIsRefusedBeforeTheDialog) {
    list_workers({"Jan Kowalski", "Anna Nowak"}, {1, 2});
    auto& reports = globals().reports();
    reports.workers_chosen({1, 1});
    (void)drain();
    globals().events().set_range_start(UiDate{2, 2, 2025});
    globals().events().set_range_end(UiDate{1, 2, 2025});
    reports.generate_combined_reports("", {1, 1}, true);
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    reports.workers_chosen({1, 0});
    (void)drain();
    reports.request_report_file("", "");
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(reports.report_message(), "Data początkowa jest późniejsza niż końcowa");
    EXPECT_EQ(opened, (std::vector<QString>{"ReportMessageDialog", "ReportMessageDialog"}));
}

TEST_F(ReportHandlers, SeparateAndCombinedReports) {
    list_workers({"Jan Kowalski", "Jan Kowalski", "../x", ""}, {1, 2, 3, 4});
    auto& reports = globals().reports();
    const fs::path folder = paths.root / "raporty";
    fs::create_directories(folder);
    dialogs->answers.push_back(folder / "raport.CSV");
    reports.generate_combined_reports("", {1, 1, 1, 1}, false);
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].default_name, "raport_250101_250131");
    auto files = separate_files();
    ASSERT_EQ(files.size(), 4u);
    const char* expected[] = {"JanKowalski_nr1_250101_250131.CSV",
                              "JanKowalski_nr2_250101_250131.CSV", "x_250101_250131.CSV",
                              "pracownik_4_250101_250131.CSV"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].file.output_file, (folder / expected[i]).string());
        EXPECT_EQ(files[i].worker_id, static_cast<std::int64_t>(i + 1));
    }

    dialogs->answers.push_back(folder / "wspolny.xlsx");
    reports.generate_combined_reports("", {0, 1, 1, 0}, true);
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    EXPECT_EQ(dialogs->calls[1].default_name, "raport_zbiorczy_250101_250131");
    auto combined = sent<db::GenerateReportCombined>();
    ASSERT_EQ(combined.size(), 1u);
    EXPECT_EQ(combined[0].worker_ids, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(combined[0].file.output_file, (folder / "wspolny.xlsx").string());
}

// Qt's own Save dialog is a widget: this binary runs on a QApplication, made before any
// test so that none makes a bare QGuiApplication first.
class WidgetsApplication : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "report_handler_tests";
        static char* argv[] = {name, nullptr};
        static auto* app = new QApplication(argc, argv);
        (void)app;
    }
};
[[maybe_unused]] const auto* const widgets_application =
    ::testing::AddGlobalTestEnvironment(new WidgetsApplication);

// The report buttons on Qt's own Save dialog, answered as a user would.
class ReportHandlersOnQtDialog : public ReportHandlers {
protected:
    std::shared_ptr<FileDialogs> used_dialogs() override {
        return std::make_shared<QtFileDialogs>(/*native=*/false);
    }
};

// Every report button with each type picked in "Pliki rodzaju:" (each time another one
// than was written last) and the suggested name kept: the picked type decides the files
// written, and the next dialog starts on the type last written.
TEST_F(ReportHandlersOnQtDialog, TheTypePickedDecidesTheReportFilesOfEveryButton) {
    list_workers({"Jan Kowalski", "Anna Nowak"}, {1, 2});
    auto& reports = globals().reports();
    const fs::path folder = paths.root / "raporty";
    fs::create_directories(folder);
    save_last_dir(paths, kExportReport, folder);
    struct Button {
        const char* name;
        std::function<void()> press;
        std::vector<std::string> stems;  // of the files written
    };
    const Button buttons[] = {
        {"Generuj raport",
         [&] {
             reports.workers_chosen({1, 0});
             (void)drain();
             reports.request_report_file("", "");
         },
         {"JanKowalski_250101_250131"}},
        {"Generuj osobne raporty",
         [&] {
             reports.generate_combined_reports("", {1, 1}, false);
         },
         {"JanKowalski_250101_250131", "AnnaNowak_250101_250131"}},
        {"Generuj wspólny raport",
         [&] {
             reports.generate_combined_reports("", {1, 1}, true);
         },
         {"raport_zbiorczy_250101_250131"}},
    };
    struct Type {
        QString filter;
        std::string extension;
    };
    // In this order each differs from the one before, the first from the stored xlsx.
    const Type types[] = {{"Dokument PDF (*.pdf)", "pdf"},
                          {"Plik CSV (*.csv)", "csv"},
                          {"Arkusz kalkulacyjny Excel (*.xlsx)", "xlsx"}};
    QString last_written = "Arkusz kalkulacyjny Excel (*.xlsx)";
    for (const auto& button : buttons) {
        for (const auto& type : types) {
            SCOPED_TRACE(std::string(button.name) + " " + type.filter.toStdString());
            QString preselected;
            test::when_modal<QFileDialog>(QCoreApplication::instance(), [&](QFileDialog& d) {
                preselected = d.selectedNameFilter();
                test::pick_file_type(d, type.filter);
                QMetaObject::invokeMethod(&d, "accept", Qt::DirectConnection);
            });
            button.press();
            QCoreApplication::processEvents();  // the file dialog opens from a queued call
            EXPECT_EQ(preselected, last_written);
            std::vector<std::string> written;
            for (auto& command : drain()) {
                if (auto* one = std::get_if<db::GenerateReportFile>(&command))
                    written.push_back(one->file.output_file);
                if (auto* run = std::get_if<db::GenerateSeparateReports>(&command)) {
                    for (const auto& separate : run->reports)
                        written.push_back(separate.report.file.output_file);
                }
                if (auto* combined = std::get_if<db::GenerateReportCombined>(&command))
                    written.push_back(combined->file.output_file);
            }
            std::vector<std::string> expected;
            for (const auto& stem : button.stems)
                expected.push_back((folder / (stem + "." + type.extension)).string());
            EXPECT_EQ(written, expected);
            EXPECT_EQ(load_settings(paths).last_report_format, type.extension);
            last_written = type.filter;
        }
    }
}

TEST_F(ReportHandlers, AReportTheDatabaseCannotTakeIsShown) {
    list_workers({"Jan Kowalski"}, {1});
    globals().reports().workers_chosen({1});
    inbox.reset();  // the database thread has ended
    dialogs->answers.push_back(paths.root / "karta.pdf");
    globals().reports().request_report_file("", "");
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    EXPECT_EQ(globals().reports().report_message(),
              "Nie można utworzyć raportu: baza danych nie przyjmuje poleceń.");
}

TEST_F(ReportHandlers, SortingIsStableInBothDirections) {
    auto row = [](const char* worker, const char* start) {
        ui::ReportTableRow r;
        r.worker_name = worker;
        r.start_datetime = start;
        return r;
    };
    auto& reports = globals().reports();
    reports.report_rows()->reset_rows(
        {row("Jan", "1"), row("Anna", "2"), row("Jan", "3"), row("Ćma", "4"), row("Anna", "5")});
    auto order = [&] {
        std::string out;
        for (const auto& r : reports.report_rows()->rows())
            out += r.start_datetime.toStdString();
        return out;
    };
    reports.sort_report_rows(0, true);
    EXPECT_EQ(order(), "25134");
    reports.sort_report_rows(0, false);
    EXPECT_EQ(order(), "41325");
    reports.sort_report_rows(1, true);
    EXPECT_EQ(order(), "12345");
}

// The number of the last table request sent.
std::uint64_t requests_number(ui::SharedGlobals& globals) {
    return globals.report_tables().request;
}

// A table of `lines` lines of the employees at positions 0 and 1, numbered by worker_id.
std::shared_ptr<const report::ReportTable> table_of(std::size_t lines) {
    auto table = std::make_shared<report::ReportTable>();
    for (std::size_t i = 0; i < lines; ++i) {
        report::ReportTableLine line;
        line.start = 1709625600 + static_cast<std::int64_t>(i) * 3600;  // 2024-03-05
        line.end = line.start + 1800;
        line.duration = 1800;
        line.worker = static_cast<std::uint32_t>(i % 2);
        line.worker_id = static_cast<std::int64_t>(i);
        line.kind = table->texts.intern("Work");
        table->append(line);
    }
    return table;
}

// The reports table names namesakes by their labels, like the choosers; a name of
// his own stays bare.
TEST_F(ReportHandlers, NamesakesAreNamedByTheirLabelsInTheReportsTable) {
    test::ListsSink sink(globals(), window->root());
    list_workers({"Jan Kowalski", "Jan Kowalski", "Anna Nowak"}, {1, 2, 3});
    std::vector<ui::globals::WorkerTableRow> staff(3);
    const char* posts[][2] = {{"Magazynier", "Hala A"}, {"Kierowca", ""}, {"Księgowa", "Biuro"}};
    for (std::size_t i = 0; i < staff.size(); ++i) {
        staff[i].worker_id = static_cast<qint64>(i + 1);
        staff[i].position = QString::fromUtf8(posts[i][0]);
        staff[i].department = QString::fromUtf8(posts[i][1]);
    }
    globals().workers().worker_rows()->reset_rows(staff);
    auto& reports = globals().reports();
    reports.workers_chosen({1, 1, 1});
    (void)drain();
    reports.generate_report_table();
    ASSERT_EQ(sent<db::GenerateReportTableMulti>().size(), 1u);
    auto table = std::make_shared<report::ReportTable>();
    for (std::uint32_t i = 0; i < 3; ++i) {
        report::ReportTableLine line;
        line.start = 1709625600 + static_cast<std::int64_t>(i) * 3600;
        line.end = line.start + 1800;
        line.duration = 1800;
        line.worker = i;
        line.worker_id = static_cast<std::int64_t>(i + 1);
        line.kind = table->texts.intern("Work");
        table->append(line);
    }
    sink.apply_report_table(table, globals().report_tables().request);
    std::vector<std::string> names;
    for (const auto& row : reports.report_rows()->rows())
        names.push_back(row.worker_name.toStdString());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Anna Nowak", "Jan Kowalski (Kierowca)",
                                               "Jan Kowalski (Magazynier, Hala A)"}));
}

TEST_F(ReportHandlers, ATableIsAskedForOnlyWhenWhatItIsMadeFromChanged) {
    test::ListsSink sink(globals(), window->root());
    list_workers({"Jan Kowalski", "Cher", "Anna Nowak"}, {1, 2, 3});
    auto& reports = globals().reports();
    auto* rows = reports.report_rows();
    reports.workers_chosen({1, 1, 0});
    (void)drain();
    auto ask = [&]() -> std::optional<std::uint64_t> {
        reports.generate_report_table();
        auto sent_now = sent<db::GenerateReportTableMulti>();
        if (sent_now.empty())
            return std::nullopt;
        EXPECT_EQ(sent_now.size(), 1u);
        return sent_now.front().table_request;
    };

    // A new request empties the rows shown until its table comes.
    rows->reset_rows({ui::ReportTableRow{}});
    const auto first = ask();
    ASSERT_TRUE(first);
    EXPECT_TRUE(rows->empty());
    EXPECT_FALSE(ask()) << "the table is on its way";
    fake::LogCapture log;
    sink.apply_report_table(table_of(3), *first);
    EXPECT_EQ(log.count_containing("Creating report field table with"), 1u);
    EXPECT_TRUE(log.contains("[INFO] Creating report field table with 3 fields"));
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ(rows->row(1)->worker_name, "Cher");
    EXPECT_EQ(rows->row(2)->worker_name, "Jan Kowalski");
    EXPECT_EQ(rows->row(2)->start_datetime, "2024-03-05   10:00");
    EXPECT_FALSE(ask()) << "a second visit";
    EXPECT_EQ(rows->size(), 3u);

    // New lists: the table is asked for again; an answer to an older request is dropped.
    db::DbLists lists;
    lists.names = {"Jan Kowalski", "Cher", "Anna Nowak"};
    lists.name_ids = {1, 2, 3};
    sink.apply_lists(lists);
    reports.workers_chosen({1, 1, 0});
    (void)drain();
    const auto second = ask();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    sink.apply_report_table(table_of(5), *first);
    EXPECT_TRUE(rows->empty());
    sink.apply_report_table(table_of(2), *second);
    EXPECT_EQ(rows->size(), 2u);

    // Another work-time limit is another table; one that could not be made is asked
    // for again.
    globals().settings().set_work_time("9");
    const auto third = ask();
    ASSERT_TRUE(third);
    sink.apply_report_table(nullptr, *third);
    EXPECT_TRUE(rows->empty());
    EXPECT_TRUE(ask());

    // Rows shown in another date format are another table.
    sink.apply_report_table(table_of(2), requests_number(globals()));
    EXPECT_FALSE(ask());
    const int format = zud::date_format();
    zud::set_date_format(format == 1 ? 0 : 1);
    EXPECT_TRUE(ask());
    zud::set_date_format(format);

    // Emptied without employees, the same choice asks again.
    reports.workers_chosen({0, 0, 0});
    reports.workers_chosen({1, 1, 0});
    (void)drain();
    EXPECT_TRUE(ask());
}

TEST_F(ReportHandlers, RowsMadeWhenShownSortAsTheirTexts) {
    // Texts whose order the lines' numbers do not give by themselves: names in UTF-8,
    // durations of two and three digits of hours, equal keys for the stability.
    auto table = std::make_shared<report::ReportTable>();
    const char* kinds[] = {"Work", "Break", "Remote", "Błąd"};
    const char* remarks[] = {"", "Błąd: podwójna Przerwa", "Brak STOP", "Ostrzeżenie: x"};
    const std::int64_t durations[] = {9 * 3600, 100 * 3600, 59, 10 * 3600 + 60, 9 * 3600};
    const std::int64_t starts[] = {1709625600, 1709625629, 1709625630, 1709625600 - 86400,
                                   1709625600 + 86400 * 400};
    for (std::size_t i = 0; i < 40; ++i) {
        report::ReportTableLine line;
        line.start = starts[i % 5];
        line.end = starts[(i + 2) % 5];
        line.duration = durations[(i * 3) % 5];
        line.worker = static_cast<std::uint32_t>(i % 4);
        line.worker_id = static_cast<std::int64_t>(i);
        line.kind = table->texts.intern(kinds[(i / 2) % 4]);
        line.remark = table->texts.intern(remarks[(i / 3) % 4]);
        table->append(line);
    }
    const std::vector<QString> names{"Żaneta", "Zenon", "anna", "Łucja"};
    auto maker = std::make_shared<ui::ReportRowMaker>(
        table, names, report::KindLabels{"praca", "przerwa", "zdalna"});
    std::vector<std::uint32_t> items(table->size());
    std::vector<ui::ReportTableRow> made;
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        items[i] = i;
        made.push_back(maker->make(i));
    }
    auto& reports = globals().reports();
    auto ids = [&] {
        std::vector<qint64> out;
        for (int i = 0; i < reports.report_rows()->count(); ++i)
            out.push_back(reports.report_rows()->row(i)->worker_id);
        return out;
    };
    for (int column = 0; column < 6; ++column) {
        for (bool ascending : {true, false}) {
            reports.report_rows()->reset_rows(made);
            reports.sort_report_rows(column, ascending);
            const auto expected = ids();
            reports.report_rows()->reset_made_rows(maker, items);
            reports.sort_report_rows(column, ascending);
            EXPECT_TRUE(reports.report_rows()->made_on_demand());
            EXPECT_EQ(ids(), expected) << "column " << column << " ascending " << ascending;
            // Sorted again from the sorted rows, as a second click does.
            reports.sort_report_rows(column, !ascending);
            reports.report_rows()->reset_rows(made);
            reports.sort_report_rows(column, ascending);
            reports.sort_report_rows(column, !ascending);
            const auto twice = ids();
            reports.report_rows()->reset_made_rows(maker, items);
            reports.sort_report_rows(column, ascending);
            reports.sort_report_rows(column, !ascending);
            EXPECT_EQ(ids(), twice) << "column " << column << " twice";
        }
    }
}

}  // namespace
}  // namespace zud::app
