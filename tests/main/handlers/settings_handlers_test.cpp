// The settings screen's handlers on a real window with a scripted file dialog and a
// temporary Documents folder: every setting to its key in settings.json and back at
// start, the cleaning of the company texts, the typed entries, the logo, the
// transfers and the log copy.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/transfer/commands.h"
#include "db/worker.h"
#include "main/event_loop_wait.h"
#include "main/handlers/screen_handlers.h"
#include "main/handlers/settings_page.h"
#include "main/results/db_results.h"
#include "main/results/update_results.h"
#include "main/scripted_file_dialogs.h"
#include "main/settings/file_picking.h"
#include "main/settings/process_settings.h"
#include "main/settings/settings_fixture.h"
#include "main/startup/startup_ui.h"
#include "main/window_clicks.h"
#include "platform/date_format.h"
#include "platform/fake/failing_file_layer.h"
#include "platform/qt/qt_ui_poster.h"
#include "support/database_window.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "ui/ui_routines.h"

namespace zud::app {
namespace {

// Reads the whole file in binary mode, so bytes compare exactly and line ends are not translated.
// A file that can't be opened gives an empty string, not an error.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the function returns. An existing file is replaced from its first byte.
void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The format is named rather than taken from the file name, because one logo case below saves a
// picture under a name with no extension. The assertion ends only this helper; the calling test
// goes on, marked as failed.
void write_png(const fs::path& path) {
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

// The database side here is only the receiving end of a channel. The handlers' commands can be
// read and checked, but nothing carries them out, so no database file is opened and no result
// comes back to the page.
class SettingsScreen : public test::SettingsFixture {
protected:
    // The handlers are registered before the page is filled from the settings, the order in which
    // filling the page could set off a save. LoadingThePageSavesNothing depends on this order. The
    // window comes first because both steps need it.
    void SetUp() override {
        SettingsFixture::SetUp();
        ASSERT_TRUE(test::open_window(window));
        auto channel = make_channel<db::DbCommand>();
        // The receiver is moved into the fixture because the local channel pair ends with this
        // function, while the tests read the commands later.
        db_inbox = std::make_unique<Receiver<db::DbCommand>>(std::move(channel.second));
        register_settings_handlers({*window, channel.first, paths, clock, dialogs, &boxes});
        copy_settings_to_ui(load_settings(paths), window->globals());
    }

    ui::globals::SettingsState& page() { return window->globals().settings(); }
    // Reads settings.json again on each call, so a test sees what was really written and not what
    // the page holds in memory.
    Settings stored() { return load_settings(paths); }

    // Takes what is waiting and returns without blocking, in sending order. Reading empties the
    // channel: a second call gives only the commands sent since the first, so a test that checks
    // for silence halfway starts afresh afterwards.
    std::vector<db::DbCommand> sent() {
        std::vector<db::DbCommand> commands;
        while (auto command = db_inbox->try_recv()) {
            commands.push_back(std::move(*command));
        }
        return commands;
    }

    fake::FakeClock clock;
    std::shared_ptr<test::ScriptedFileDialogs> dialogs =
        std::make_shared<test::ScriptedFileDialogs>();
    // The handlers get the address of this object, so it must outlive the window they are
    // registered on. Members are destroyed in reverse order of declaration: being declared above
    // the window, it goes after it.
    fake::RecordingMessageBox boxes;
    std::unique_ptr<ui::AppWindow> window;
    std::unique_ptr<Receiver<db::DbCommand>> db_inbox;
};

// Each row of the page written through apply_settings, read back from settings.json
// and shown again by start-up on a fresh window.
TEST_F(SettingsScreen, EveryRowReachesItsKeyAndComesBackAtStart) {
    // One row of the page seen from three sides: set changes it as the user's choice would, stored
    // looks for it in the file, and shown looks for it on a second window filled from that file.
    struct Case {
        const char* name;
        std::function<void(ui::globals::SettingsState&)> set;
        std::function<bool(const Settings&)> stored;
        std::function<bool(const ui::globals::SettingsState&)> shown;
    };
    using S = ui::globals::SettingsState;
    // The cases share one page and one file, so choices add up from row to row. A value must
    // differ from the one the page starts with, or a save that did nothing would pass: break_time
    // starts at 15 and is set to 30, work_time goes from "8" to "7.5", max_break_warning from 120
    // to 45.
    const std::vector<Case> cases = {
        {"auto_update", [](S& p) { p.set_auto_update(false); },
         [](const Settings& s) { return !s.auto_update; },
         [](const S& p) { return !p.auto_update(); }},
        {"count_break", [](S& p) { p.set_count_break(false); },
         [](const Settings& s) { return !s.count_break; },
         [](const S& p) { return !p.count_break(); }},
        {"count_remote", [](S& p) { p.set_count_remote(false); },
         [](const Settings& s) { return !s.count_remote; },
         [](const S& p) { return !p.count_remote(); }},
        {"break_time", [](S& p) { p.set_break_time(30); },
         [](const Settings& s) { return s.break_time == 30; },
         [](const S& p) { return p.break_time() == 30; }},
        {"work_time", [](S& p) { p.set_work_time("7.5"); },
         [](const Settings& s) { return s.work_time == "7.5"; },
         [](const S& p) { return p.work_time() == "7.5"; }},
        {"min_break_time", [](S& p) { p.set_min_break_time(9); },
         [](const Settings& s) { return s.min_break_time == 9; },
         [](const S& p) { return p.min_break_time() == 9; }},
        {"max_break_warning", [](S& p) { p.set_max_break_warning(45); },
         [](const Settings& s) { return s.max_break_warning == 45; },
         [](const S& p) { return p.max_break_warning() == 45; }},
        {"name_order", [](S& p) { p.set_name_order(1); },
         [](const Settings& s) { return s.name_order == 1; },
         [](const S& p) { return p.name_order() == 1; }},
        {"date_format", [](S& p) { p.set_date_format(2); },
         [](const Settings& s) { return s.date_format == 2; },
         [](const S& p) { return p.date_format() == 2; }},
        {"auto_backup_mode", [](S& p) { p.set_auto_backup_mode(2); },
         [](const Settings& s) { return s.auto_backup_mode == 2; },
         [](const S& p) { return p.auto_backup_mode() == 2; }},
        {"identifier_type", [](S& p) { p.set_identifier_type(1); },
         [](const Settings& s) { return s.identifier_type == 1; },
         [](const S& p) { return p.identifier_type() == 1; }},
        {"company texts",
         [](S& p) {
             // The row before this one left the identifier type at 1, which keeps only the digits
             // of the tax number: "ABC-12" would be stored as "12". Type 0 keeps the text as it
             // was typed.
             p.set_identifier_type(0);
             p.set_company_name("Żółw & Syn");
             p.set_company_addr("ul. Długa 5/7");
             p.set_company_addr2("00-001 Łódź");
             p.set_company_tin("ABC-12");
         },
         [](const Settings& s) {
             return s.company_name == "Żółw & Syn" && s.company_addr == "ul. Długa 5/7" &&
                    s.company_addr2 == "00-001 Łódź" && s.company_tin == "ABC-12";
         },
         [](const S& p) {
             return p.company_name() == "Żółw & Syn" && p.company_tin() == "ABC-12";
         }},
        {"time source: PC clock only", [](S& p) { p.set_time_source_choice(1); },
         [](const Settings& s) { return s.time_sync_mode == 1; },
         [](const S& p) { return p.time_source_choice() == 1; }},
        {"USB sync: no", [](S& p) { p.set_usb_sync_choice(1); },
         [](const Settings& s) { return !s.auto_sync_usb; },
         [](const S& p) { return p.usb_sync_choice() == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(page());
        // The save is finished when the call returns, so the file can be read on the next line
        // without waiting.
        page().invoke_apply_settings();
        Settings s = stored();
        EXPECT_TRUE(c.stored(s)) << serialize_settings(s).json;

        // A second window has none of the values set above. What it shows can have come only
        // through settings.json, which is the path a restart takes.
        std::unique_ptr<ui::AppWindow> fresh;
        ASSERT_TRUE(test::open_window(fresh));
        copy_settings_to_ui(load_settings(paths), fresh->globals());
        EXPECT_TRUE(c.shown(fresh->globals().settings()));
    }
    EXPECT_TRUE(boxes.shown.empty());
}

// A save has effects beyond the file: two process-wide flags, the date format, and a message to
// the database thread. The test goes there and back, so each value is seen in both states, and the
// process is left with the flags and the format of choice 0.
TEST_F(SettingsScreen, ASaveAppliesTheProcessWideValuesAndSendsTheNameOrder) {
    page().set_time_source_choice(1);
    page().set_usb_sync_choice(1);
    page().set_date_format(1);
    page().set_name_order(1);
    page().invoke_apply_settings();
    // The two choosers run in opposite senses. Position 1 of the time source turns its flag on,
    // while position 1 of the USB chooser means "no" and turns its flag off.
    EXPECT_TRUE(TIME_SYNC_MODE_FLAG.load());
    EXPECT_FALSE(AUTO_SYNC_USB_FLAG.load());
    EXPECT_EQ(zud::date_format(), 1);
    auto commands = sent();
    // Four settings changed, but one command is expected: of these, the database thread is told
    // only the name order.
    ASSERT_EQ(commands.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<db::SetNameOrder>(commands[0]));
    EXPECT_EQ(std::get<db::SetNameOrder>(commands[0]).name_order, 1);

    page().set_time_source_choice(0);
    page().set_usb_sync_choice(0);
    page().set_date_format(0);
    page().invoke_apply_settings();
    EXPECT_FALSE(TIME_SYNC_MODE_FLAG.load());
    EXPECT_TRUE(AUTO_SYNC_USB_FLAG.load());
    EXPECT_EQ(zud::date_format(), 0);
}

// The margins have their own saver; apply_settings keeps what the file holds.
TEST_F(SettingsScreen, MarginsAreSavedByTheirOwnCallbackAndKeptByTheOthers) {
    // Four different numbers, in the order left, right, top, bottom, so that two margins swapped
    // on the way to the file would show.
    page().invoke_pdf_margins_changed(1, 2, 3, 4);
    page().set_pdf_margin_left(19);  // not saved by apply_settings
    page().invoke_apply_settings();
    Settings s = stored();
    // The left margin is still 1 although the page says 19. apply_settings takes the margins from
    // the file, so a value the page holds but has not saved through the margins callback is not
    // written along with the other settings.
    EXPECT_EQ(
        (std::vector{s.pdf_margin_left, s.pdf_margin_right, s.pdf_margin_top, s.pdf_margin_bottom}),
        (std::vector{1, 2, 3, 4}));
}

TEST_F(SettingsScreen, CompanyTextsAreCleanedWrittenBackAndSaved) {
    // The 18 letters repeated three times make 54, cut to 48. Each takes two bytes in UTF-8, so
    // the text is 96 bytes long: a limit counted in bytes would cut it in half, and the first case
    // would fail.
    const QString polish48 = QString("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ").repeated(3).left(48);
    ASSERT_EQ(polish48.size(), 48);
    struct Case {
        const char* name;
        int identifier_type;
        QString company_name, company_addr, company_tin;
        QString want_name, want_addr, want_tin;
    };
    // The identifier type picks the rule for the last text. With 1 only the digits 0 to 9 stay,
    // ten at most: "PL 123-456-78-90" becomes "1234567890". With 0 each character stays, up to 32.
    // Name and address lose signs outside their lists, here ";", "<" and ">", while the slash of
    // "</b>" is kept.
    const std::vector<Case> cases = {
        {"48 Polish letters are 48 characters", 0, polish48, "", "", polish48, "", ""},
        {"60 characters keep the first 48", 0, QString("A").repeated(60), "", "",
         QString("A").repeated(48), "", ""},
        {"signs outside the lists are dropped", 0, "Firma; <b>\"X\"</b> & Co. #1 100%!",
         "ul. Krótka 1; m. 2 <script>", "", "Firma b\"X\"/b & Co. #1 100%!",
         "ul. Krótka 1 m. 2 script", ""},
        {"tax number: digits of a prefixed, hyphenated entry", 1, "", "", "PL 123-456-78-90", "",
         "", "1234567890"},
        {"tax number: 14 digits keep the first 10", 1, "", "", "12345678901234", "", "",
         "1234567890"},
        {"tax number: other scripts' digits are dropped", 1, "", "", "١٢٣45", "", "", "45"},
        {"free identifier: 40 characters keep 32", 0, "", "", QString("x-").repeated(20), "", "",
         QString("x-").repeated(16)},
        {"free identifier: every character counts", 0, "", "", "ID: 7/2026 (ważny)", "", "",
         "ID: 7/2026 (ważny)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All the fields are set in each round, empty ones included, so no text from the case
        // before is left to be cleaned and compared again.
        page().set_identifier_type(c.identifier_type);
        page().set_company_name(c.company_name);
        page().set_company_addr(c.company_addr);
        page().set_company_tin(c.company_tin);
        page().invoke_apply_settings();
        // The cleaned text is expected on the page as well as in the file. Without the write-back
        // the user would go on seeing 60 characters while 48 are stored.
        EXPECT_EQ(page().company_name(), c.want_name);
        EXPECT_EQ(page().company_addr(), c.want_addr);
        EXPECT_EQ(page().company_tin(), c.want_tin);
        Settings s = stored();
        EXPECT_EQ(s.company_name, c.want_name.toStdString());
        EXPECT_EQ(s.company_addr, c.want_addr.toStdString());
        EXPECT_EQ(s.company_tin, c.want_tin.toStdString());
    }
}

// What each typed entry stores; nothing for a text the entry does not accept.
TEST(SettingsEntries, TypedTextsAndTheValuesTheyStore) {
    // An empty optional means that the text is refused and nothing is to be stored. That is
    // different from storing an empty or zero value: "0" is accepted and gives "0".
    struct Case {
        const char* entry;
        const char* text;
        std::optional<QString> stored;
    };
    // Range is checked before the fraction is dropped. A whole-number entry turns "12.9" into
    // "12", but "180,5" is refused at a limit of 180 although it would cut to 180. work_time keeps
    // its fraction, so "7,5" is stored as "7.5", while "23,5" is over 23. Leading zeros go: "007"
    // gives "7". One comma reads as the decimal sign; a second one, or a point and a comma
    // together, makes the text invalid.
    const std::vector<Case> cases = {
        {"work_time", "8", "8"},
        {"work_time", "007", "7"},
        {"work_time", "12.9", "12.9"},
        {"work_time", "23", "23"},
        {"work_time", "0", "0"},
        {"work_time", "24", std::nullopt},
        {"work_time", "1e2", std::nullopt},
        {"work_time", "-1", std::nullopt},
        {"work_time", "nan", std::nullopt},
        {"work_time", "inf", std::nullopt},
        {"work_time", "", std::nullopt},
        {"work_time", " 8", std::nullopt},
        {"work_time", "8h", std::nullopt},
        {"work_time", "99999999999", std::nullopt},
        // The decimal comma of the program's users reads as a point.
        {"work_time", "7,5", "7.5"},
        {"work_time", "0,25", "0.25"},
        {"work_time", "23,5", std::nullopt},
        {"work_time", "7,", "7"},
        {"work_time", "7,5,1", std::nullopt},
        {"work_time", "1.000,5", std::nullopt},
        {"work_time", ",", std::nullopt},
        {"break_time", "15", "15"},
        {"break_time", "12.9", "12"},
        {"break_time", "1e2", "100"},
        {"break_time", "180", "180"},
        {"break_time", "181", std::nullopt},
        {"break_time", "-3", std::nullopt},
        {"break_time", "+-3", std::nullopt},
        {"break_time", "NaN", std::nullopt},
        {"break_time", "12,9", "12"},
        {"break_time", "180,5", std::nullopt},
        {"max_break_warning", "0012", "12"},
        {"max_break_warning", "99999999999", std::nullopt},
        {"max_break_warning", "-1", std::nullopt},
        {"min_break_time", "11", "11"},
        {"min_break_time", "", std::nullopt},
        {"pdf_margin_left", "20", "20"},
        {"pdf_margin_left", "21", std::nullopt},
        {"pdf_margin_left", "20.5", std::nullopt},
        {"pdf_margin_right", "0", "0"},
        {"pdf_margin_top", "30", "30"},
        {"pdf_margin_top", "31", std::nullopt},
        {"pdf_margin_bottom", "21", "21"},
        {"pdf_margin_bottom", "007", "7"},
        {"pdf_margin_bottom", "12.7", "12"},
        {"pdf_margin_bottom", "12,7", "12"},
        {"pdf_margin_left", "20,5", std::nullopt},
        {"pdf_margin_bottom", "1e1", "10"},
        {"pdf_margin_bottom", "99999999999", std::nullopt},
        {"pdf_margin_bottom", "nan", std::nullopt},
        {"pdf_margin_bottom", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " \"" + c.text + "\"");
        auto entry = settings_entry_named(c.entry);
        ASSERT_TRUE(entry);
        EXPECT_EQ(settings_entry_value(*entry, QString::fromUtf8(c.text)), c.stored);
    }
    // A company text is a setting too, but it has no number rule, so looking it up by name finds
    // no entry.
    EXPECT_FALSE(settings_entry_named("company_name"));
}

// The page gets a plain string back, so a refused text and an unknown entry name both come out
// empty. The same "25" is accepted for the top margin, which goes to 30, and refused for the left
// one, which ends at 20.
TEST_F(SettingsScreen, TheCallbackAnswersForTheNamedEntry) {
    EXPECT_EQ(page().invoke_settings_entry_value("pdf_margin_top", "25"), "25");
    EXPECT_EQ(page().invoke_settings_entry_value("pdf_margin_left", "25"), "");
    EXPECT_EQ(page().invoke_settings_entry_value("unknown", "1"), "");
}

// First one good logo is taken, then a row of bad choices is made over it. Each of those must
// leave the page, the settings key and the copied file as the good one left them.
TEST_F(SettingsScreen, ALogoIsCopiedIntoTheApplicationFolderOrTheOldOneKept) {
    const fs::path source = paths.root / "picked";
    fs::create_directories(source);
    write_png(source / "LOGO.PNG");
    // The scripted dialog uses up one answer each time it opens. With none left it acts as
    // cancelled, which the last part of this test relies on.
    dialogs->answers = {source / "LOGO.PNG"};
    page().invoke_choose_company_logo();
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    // The name is fixed, but the extension is kept as picked, in upper case too: LOGO.PNG becomes
    // company_image.PNG.
    EXPECT_EQ(page().company_logo(), "company_image.PNG");
    EXPECT_EQ(stored().company_logo, "company_image.PNG");
    // The bytes are equal, so the picture is copied as it is and not decoded and saved again.
    EXPECT_EQ(slurp(app_dir() / "company_image.PNG"), slurp(source / "LOGO.PNG"));
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].filters, logo_filters());
    EXPECT_TRUE(boxes.shown.empty());

    struct Case {
        const char* name;
        fs::path file;
        std::function<void()> prepare;
        bool failing_disk = false;
    };
    // Each case fails at a different point: a real picture with no extension, a name that promises
    // a picture over plain text, a file that can't be read in full, one that isn't there, and a
    // good picture whose copy can't be written. The cut file's 20 bytes hold the PNG signature and
    // end inside the header, after the width, so a check of the signature alone would accept it.
    const std::vector<Case> cases = {
        {"no extension", source / "logo", [&] { write_png(source / "logo"); }},
        {"not a picture", source / "notes.png",
         [&] { write_bytes(source / "notes.png", "hello"); }},
        {"a cut PNG", source / "cut.png",
         [&] { write_bytes(source / "cut.png", slurp(source / "LOGO.PNG").substr(0, 20)); }},
        {"missing file", source / "gone.png", [] {}},
        {"the copy fails", source / "new.png", [&] { write_png(source / "new.png"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.shown.clear();
        c.prepare();
        dialogs->answers = {c.file};
        {
            // The first durable write is the remembered folder, the second the copy.
            fake::FailingFileLayer layer(fake::FailingFileLayer::Step::Sync, 0, 1);
            // The failing layer is put in place only for the case that asks for it. It is declared
            // after the layer it uses, so it is removed first at the closing brace, and the checks
            // below and the next case's files work on the normal disk again.
            std::optional<ScopedFileLayer> scoped;
            if (c.failing_disk) {
                scoped.emplace(layer);
            }
            page().invoke_choose_company_logo();
            QCoreApplication::processEvents();  // the file dialog opens from a queued call
        }
        EXPECT_EQ(page().company_logo(), "company_image.PNG");
        EXPECT_EQ(stored().company_logo, "company_image.PNG");
        // Exactly one box for each bad choice. The list was cleared at the top of the round, so a
        // box from an earlier case can't stand in for a missing one.
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_NE(boxes.shown[0].text.find("Pozostaje poprzednie logo"), std::string::npos)
            << boxes.shown[0].text;
    }
    // The bad files that have an extension end in lower-case ".png". A copy made from one of them
    // would have left this file beside the good logo.
    EXPECT_FALSE(fs::exists(app_dir() / "company_image.png"));

    // A cancelled dialog changes nothing and tells nothing.
    boxes.shown.clear();
    page().invoke_choose_company_logo();
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    EXPECT_EQ(page().company_logo(), "company_image.PNG");
    EXPECT_TRUE(boxes.shown.empty());
}

// A save that fails is told once, not at each change, or a full disk would bring a box with each
// setting touched. A save that succeeds ends the silence, and the next failure is told again.
TEST_F(SettingsScreen, AFailedSaveIsToldOnceInPolishUntilASaveSucceeds) {
    // A folder under the file's name makes each write fail without touching permissions. Removing
    // a file that doesn't exist yet is no error, so this line works on a fresh folder too.
    fs::remove(file());
    fs::create_directories(file());  // a folder where settings.json belongs
    page().set_break_time(20);
    page().invoke_apply_settings();
    // The second failure in a row adds no box, hence the count of one below.
    page().invoke_apply_settings();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Błąd");
    // rfind with position 0 looks only at the start of the text, so this checks the prefix and
    // leaves the reason after it open.
    EXPECT_EQ(boxes.shown[0].text.rfind("Nie udało się zapisać ustawień: ", 0), 0u)
        << boxes.shown[0].text;
    EXPECT_EQ(page().break_time(), 20);  // the user's value stays

    fs::remove(file());
    // The folder is gone, so this save works. It writes the 20 that was set during the failures,
    // which shows that the value was held on the page, and it allows the next failure to be told.
    page().invoke_apply_settings();
    EXPECT_EQ(stored().break_time, 20);
    fs::remove(file());
    fs::create_directories(file());
    // The second box comes from the margins' own saver after a success of apply_settings, so both
    // savers share the memory of whether a failure has been told.
    page().invoke_pdf_margins_changed(1, 1, 1, 1);
    EXPECT_EQ(boxes.shown.size(), 2u);
}

// The body does nothing because SetUp has already done the work: handlers registered, then the
// page filled. A handler that saved on a changed value would have created the file, or sent a
// command, by now.
TEST_F(SettingsScreen, LoadingThePageSavesNothing) {
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(sent().empty());
}

// The handler takes a position in the language list. A position past its end stores "pl", and the
// page is given the same code, so the page and the file agree.
TEST_F(SettingsScreen, ALanguageOutsideTheListFallsBackToPolish) {
    page().invoke_change_language(7);
    EXPECT_EQ(stored().language, "pl");
    EXPECT_EQ(page().language_code(), "pl");
}

TEST_F(SettingsScreen, DatabaseExportsProposeTheirNamesAndSendTheirCommands) {
    const fs::path target = paths.root / "out" / "copy.db";
    fs::create_directories(target.parent_path());
    // Two answers for three requests, so the third dialog is cancelled. Its opening folder is
    // still checked: it is a plain export made after an anonymous one.
    dialogs->answers = {target, target};
    page().invoke_export_database(false);
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    page().invoke_export_database(true);
    QCoreApplication::processEvents();     // the file dialog opens from a queued call
    page().invoke_export_database(false);  // cancelled
    QCoreApplication::processEvents();     // the file dialog opens from a queued call
    ASSERT_EQ(dialogs->calls.size(), 3u);
    EXPECT_EQ(dialogs->calls[0].default_name, kDbExportName);
    EXPECT_EQ(dialogs->calls[1].default_name, kDbAnonymousExportName);
    for (const auto& call : dialogs->calls) {
        EXPECT_TRUE(call.save);
        EXPECT_EQ(call.filters, database_filters());
        EXPECT_EQ(call.default_extension, "db");
    }
    // Both kinds share the remembered folder.
    EXPECT_EQ(dialogs->calls[2].initial_folder, target.parent_path());
    auto commands = sent();
    // Three dialogs but two commands: the cancelled one sends nothing. std::get below throws if a
    // command is of the other kind, so the order plain, then anonymous is checked as well.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(std::get<db::ExportDb>(commands[0]).target_path, target.string());
    EXPECT_EQ(std::get<db::ExportDbAnonymous>(commands[1]).target_path, target.string());
}

// Restore and import share one start call. Which of them it is depends on the mode set by the
// button pressed before, and the mode decides the opening folder and the key under which the
// chosen folder is remembered. A finished or cancelled choice must end the restore mode.
TEST_F(SettingsScreen, RestoreAndImportChooseTheirFoldersAndCancelSendsNothing) {
    const fs::path chosen = paths.root / "elsewhere" / "old.db";
    fs::create_directories(chosen.parent_path());

    // Restore, first use: the Backups folder; cancelled: nothing sent, mode cleared.
    page().invoke_open_backup_restore();
    // No answer has been scripted yet, so this first dialog is cancelled.
    page().invoke_start_database_import(true);
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_FALSE(dialogs->calls[0].save);
    EXPECT_EQ(dialogs->calls[0].initial_folder, app_dir() / "Backups");
    EXPECT_TRUE(sent().empty());

    // The next choice without the restore button is an import again.
    dialogs->answers = {chosen};
    page().invoke_start_database_import(false);
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    // The desktop, not the Backups folder, shows that the cancelled restore above left no mode
    // behind. The import has no remembered folder yet, so it gets its own first-use folder.
    EXPECT_EQ(dialogs->calls[1].initial_folder, paths.desktop);
    EXPECT_EQ(stored().last_dirs.at(std::string(kImportDb)), chosen.parent_path().string());

    dialogs->answers = {chosen};
    page().invoke_open_backup_restore();
    page().invoke_start_database_import(false);
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    // Still the Backups folder, though an import from another folder has just been remembered: the
    // restore looks only at its own key, and the cancelled restore stored nothing under it.
    EXPECT_EQ(dialogs->calls[2].initial_folder, app_dir() / "Backups");
    EXPECT_EQ(stored().last_dirs.at(std::string(kRestoreBackup)), chosen.parent_path().string());

    page().invoke_open_database_import();
    page().invoke_start_database_import(true);  // cancelled
    QCoreApplication::processEvents();          // the file dialog opens from a queued call
    EXPECT_EQ(dialogs->calls[3].initial_folder, chosen.parent_path());

    auto commands = sent();
    // Four dialogs, of which the first and the last were cancelled. Both commands are of the same
    // type, because a restore reaches the database thread as an import too. Both come from calls
    // made with false, and keep_devices is false in both.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_FALSE(std::get<db::ImportDb>(commands[0]).keep_devices);
    EXPECT_EQ(std::get<db::ImportDb>(commands[0]).source_path, chosen.string());
    EXPECT_FALSE(std::get<db::ImportDb>(commands[1]).keep_devices);
}

TEST_F(SettingsScreen, EmployeeTransfersUseTheirFiltersAndFolders) {
    const fs::path file_path = paths.root / "w" / "list.csv";
    fs::create_directories(file_path.parent_path());
    dialogs->answers = {file_path, file_path, file_path};
    page().invoke_export_workers_csv();
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    page().invoke_import_workers_csv();
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    page().invoke_import_workers_csv_old();
    QCoreApplication::processEvents();   // the file dialog opens from a queued call
    page().invoke_import_workers_csv();  // cancelled
    QCoreApplication::processEvents();   // the file dialog opens from a queued call
    ASSERT_EQ(dialogs->calls.size(), 4u);
    EXPECT_TRUE(dialogs->calls[0].save);
    EXPECT_EQ(dialogs->calls[0].default_name, kWorkersExportName);
    EXPECT_EQ(dialogs->calls[0].filters, workers_csv_filters());
    EXPECT_EQ(dialogs->calls[1].filters, workers_csv_filters());
    EXPECT_EQ(dialogs->calls[2].filters, workers_txt_filters());
    auto dirs = stored().last_dirs;
    // All three keys hold the same folder, but each is looked up by itself. at() throws if a
    // handler stored its folder under another key or not at all.
    for (auto key : {kExportWorkers, kImportWorkers, kImportWorkersOld}) {
        EXPECT_EQ(dirs.at(std::string(key)), file_path.parent_path().string()) << key;
    }
    auto commands = sent();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(std::get<db::ExportWorkers>(commands[0]).target_path, file_path.string());
    EXPECT_EQ(std::get<db::ImportWorkers>(commands[1]).source_path, file_path.string());
    EXPECT_EQ(std::get<db::ImportWorkers>(commands[2]).source_path, file_path.string());
}

// The log copy is done by the handler itself, without the database thread, which is why no command
// may have been sent at the end. The result is there as soon as the queued dialog has run.
TEST_F(SettingsScreen, TheLogIsCopiedAndAFailedCopyIsTold) {
    write_bytes(app_dir() / "zud.log", "line 1\nline 2\n");
    const fs::path target = paths.root / "logs" / "copy.log";
    fs::create_directories(target.parent_path());
    dialogs->answers = {target};
    page().invoke_export_log_file();
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    EXPECT_EQ(slurp(target), "line 1\nline 2\n");
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].default_name, kLogExportName);
    EXPECT_EQ(dialogs->calls[0].filters, log_filters());
    EXPECT_TRUE(boxes.shown.empty());

    page().invoke_export_log_file();    // cancelled
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    EXPECT_TRUE(boxes.shown.empty());

    // The parent folder is never created, so the copy has nowhere to go. The earlier targets had
    // their folders made first.
    dialogs->answers = {paths.root / "no such folder" / "copy.log"};
    page().invoke_export_log_file();
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text.rfind("Nie udało się skopiować pliku logów: ", 0), 0u)
        << boxes.shown[0].text;
    EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace zud::app

namespace zud::app {
namespace {

// The settings page itself, driven by mouse, keys and wheel.
class SettingsPageWindow : public SettingsScreen {
protected:
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked
    // about here before the window is used. The window is given a fixed size and shown because
    // clicks are aimed at the centres of items, which need a finished layout.
    void SetUp() override {
        SettingsScreen::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        window->window().resize(1280, 900);
        window->window().show();
        window->root().navigate(ui::RootState::Settings);
        test::settle();
        page_item = window->window().findChild<QQuickItem*>("settingsPage");
        ASSERT_NE(page_item, nullptr);
    }
    // The window may be null when SetUp failed early, and TearDown runs even then.
    void TearDown() override {
        if (window) {
            window->window().hide();
        }
        SettingsScreen::TearDown();
    }
    // Several rows contain an item of the same name, such as "entryInput", so the search can be
    // limited to one row with the second argument. Without it the whole window is searched. A name
    // that isn't found fails the test and gives null.
    QQuickItem* item(const char* name, QObject* under = nullptr) {
        QObject* root = under != nullptr ? under : static_cast<QObject*>(&window->window());
        auto* found = root->findChild<QQuickItem*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(QQuickItem* target) {
        test::click_at(window->window(), test::centre_of(target));
        test::settle();
    }
    void key(Qt::Key k) {
        test::key_click(window->window(), k);
        test::settle();
    }
    // Replaces the text of the entry of a row as the user would: select all, type.
    void type_into(const char* row, const char* text) {
        // With everything selected, the first character replaces the old text. The characters go
        // in one by one, so the page sees each text on the way: "21" passes through "2". Each byte
        // is sent as a key of its own, so the text must be ASCII.
        QQuickItem* input = item("entryInput", item(row));
        click(input);
        test::key_click(window->window(), Qt::Key_A, Qt::ControlModifier);
        for (const char* c = text; *c != '\0'; ++c) {
            test::key_click(window->window(), *c);
        }
        // With no characters to type, the old text would only stay selected. Delete is what makes
        // the entry empty.
        if (*text == '\0') {
            test::key_click(window->window(), Qt::Key_Delete);
        }
        test::settle();
    }
    // The mark is not on the input itself but on the item around it, the one that draws the frame.
    bool invalid(const char* row) {
        return item("entryInput", item(row))->parentItem()->property("invalid").toBool();
    }
    int tab() { return page_item->property("current_tab").toInt(); }
    // The event carries only an angle, in Qt's units, where one notch of a usual wheel is 120. A
    // negative delta moves to the next tab, a positive one back. It is aimed at the middle of the
    // strip, so the strip handles it.
    void wheel(int delta) {
        QQuickItem* strip = item("settingsTabStrip");
        QPointF at = test::centre_of(strip);
        QWheelEvent event(at, window->window().mapToGlobal(at.toPoint()), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window->window(), &event);
        test::settle();
    }

    QQuickItem* page_item = nullptr;
};

TEST_F(SettingsPageWindow, AnInvalidMarginHoldsTheUserOnTheTabUntilItIsFixed) {
    click(item("tabReports"));
    ASSERT_EQ(tab(), 2);
    // The left margin ends at 20, so 21 is refused.
    type_into("marginLeftEntry", "21");
    EXPECT_TRUE(invalid("marginLeftEntry"));
    EXPECT_TRUE(page().pdf_margins_invalid());
    EXPECT_TRUE(page().settings_input_invalid());
    // Typed key by key, "2" was valid on the way: the value before the text stays stored.
    EXPECT_EQ(page().pdf_margin_left(), db::kDefaultPdfMarginMm);
    EXPECT_EQ(stored().pdf_margin_left, db::kDefaultPdfMarginMm);

    // Click, keys, wheel and the sidebar are all refused.
    click(item("tabSystem"));
    EXPECT_EQ(tab(), 2);
    item("settingsTabStrip")->forceActiveFocus();
    key(Qt::Key_Return);  // the mark is on the first tab
    EXPECT_EQ(tab(), 2);
    wheel(120);
    EXPECT_EQ(tab(), 2);
    // The sidebar changes pages through this call. While an entry is invalid the request is
    // dropped, and the current page is still the settings.
    window->root().navigate(ui::RootState::Workers);
    EXPECT_EQ(window->root().current_page(), ui::RootState::Settings);

    // A second invalid row keeps the lock while the first is fixed.
    type_into("marginTopEntry", "");
    type_into("marginLeftEntry", "2");
    EXPECT_FALSE(invalid("marginLeftEntry"));
    // The lock belongs to the page, not to one row. The left margin is valid again, but the empty
    // top margin alone keeps the user on the tab.
    EXPECT_TRUE(page().settings_input_invalid());
    click(item("tabSystem"));
    EXPECT_EQ(tab(), 2);
    type_into("marginTopEntry", "30");
    EXPECT_FALSE(page().settings_input_invalid());
    Settings s = stored();
    // A margin typed correctly is stored without a save button. The 2 went into the file while the
    // other row was still invalid, and was kept when that one was fixed.
    EXPECT_EQ(s.pdf_margin_left, 2);
    EXPECT_EQ(s.pdf_margin_top, 30);

    // Now every way of choosing a tab works again.
    click(item("tabSystem"));
    EXPECT_EQ(tab(), 0);
    wheel(-120);
    EXPECT_EQ(tab(), 1);
    wheel(-120);
    EXPECT_EQ(tab(), 2);
    // The arrows move a mark along the strip, and Space or Return opens the marked tab. There are
    // four tabs, so three presses lead from the first to the last, and the fourth has nowhere to
    // go and must not wrap round.
    item("settingsTabStrip")->forceActiveFocus();
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    key(Qt::Key_Right);  // stays on the last tab
    key(Qt::Key_Space);
    EXPECT_EQ(tab(), 3);
    // One step back from the last tab, then Return: position 2.
    key(Qt::Key_Left);
    key(Qt::Key_Return);
    EXPECT_EQ(tab(), 2);
    wheel(1);  // too small to count
    EXPECT_EQ(tab(), 2);
}

// Each row frames itself by its own value, while settings_input_invalid is true as long as any row
// is wrong. Two rows are made wrong here and fixed in turn, so the page's answer is seen to
// outlast the first fix.
TEST_F(SettingsPageWindow, WorkTimeEntriesStoreOnlyValidValuesAndFrameThemselves) {
    click(item("tabWorkTime"));
    ASSERT_EQ(tab(), 1);
    page().set_count_break(true);
    test::settle();
    type_into("workTimeEntry", "24");
    EXPECT_TRUE(invalid("workTimeEntry"));
    EXPECT_FALSE(invalid("breakTimeEntry"));
    EXPECT_TRUE(page().settings_input_invalid());
    EXPECT_EQ(stored().work_time, "8");  // the value before the text, not the "2" on the way
    click(item("tabDisplay"));
    EXPECT_EQ(tab(), 1);

    type_into("breakTimeEntry", "181");
    EXPECT_TRUE(invalid("breakTimeEntry"));
    type_into("workTimeEntry", "7.5");
    EXPECT_FALSE(invalid("workTimeEntry"));
    EXPECT_TRUE(page().settings_input_invalid());  // the break length is still wrong
    type_into("breakTimeEntry", "30");
    EXPECT_FALSE(page().settings_input_invalid());
    Settings s = stored();
    EXPECT_EQ(s.work_time, "7.5");
    EXPECT_EQ(s.break_time, 30);
}

// Each number entry tells assistive technology the values it takes (its description)
// and, while its typed text is refused, why: the refusal then the range.
TEST_F(SettingsPageWindow, EachNumberEntryDescribesItsRangeAndWhyATextIsRefused) {
    page().set_count_break(true);
    test::settle();
    // Each refused text breaks its row's rule in its own way: one over the limit, far over it,
    // below zero, or no number at all. The rows with no upper limit can be refused only by the
    // last two.
    const struct {
        const char* tab;
        const char* row;
        const char* refused;
        const char* range;
    } entries[] = {
        {"tabWorkTime", "workTimeEntry", "24", "Dozwolone wartości: od 0 do 23."},
        {"tabWorkTime", "breakTimeEntry", "181", "Dozwolone wartości: od 0 do 180."},
        {"tabWorkTime", "maxBreakWarningEntry", "-1", "Dozwolone wartości: od 0 wzwyż."},
        {"tabWorkTime", "minBreakTimeEntry", "x", "Dozwolone wartości: od 0 wzwyż."},
        {"tabReports", "marginLeftEntry", "21", "Dozwolone wartości: od 0 do 20."},
        {"tabReports", "marginRightEntry", "21", "Dozwolone wartości: od 0 do 20."},
        {"tabReports", "marginTopEntry", "999", "Dozwolone wartości: od 0 do 30."},
        {"tabReports", "marginBottomEntry", "31", "Dozwolone wartości: od 0 do 30."},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.row);
        click(item(e.tab));
        QQuickItem* input = item("entryInput", item(e.row));
        ASSERT_NE(input, nullptr);
        // The interface is asked for again at each call, so the description is the one in force at
        // that moment. A missing interface gives a readable text instead of a crash, and the
        // comparison then fails with it.
        auto description = [&] {
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(input);
            return read != nullptr ? read->text(QAccessible::Description).toStdString()
                                   : std::string("(no interface)");
        };
        EXPECT_EQ(description(), e.range);
        // Kept so that it can be typed back at the end of the round. This is needed for more than
        // tidiness: an entry left invalid would lock the tab, and the click for the first margin
        // row would be refused.
        const QString before = input->property("text").toString();
        type_into(e.row, e.refused);
        EXPECT_TRUE(invalid(e.row));
        EXPECT_EQ(description(), std::string("Wartość nie została zapisana. ") + e.range);
        type_into(e.row, before.toUtf8().constData());
        EXPECT_FALSE(invalid(e.row));
        EXPECT_EQ(description(), e.range);
    }
}

// Texts typed into the entries, each over the last: an invalid text leaves stored, in
// settings.json and in the page values the reports read, the value the entry held
// before the user began it (never a valid text typed on the way), framed and shown as
// typed; leaving the entry with a valid text makes that the value held.
TEST_F(SettingsPageWindow, AnInvalidTextKeepsTheValueHeldBeforeItWasBegun) {
    // of_file and of_page read the same value from its two homes, both as text, so that numbers
    // and the work time can be compared with one expected string.
    struct Entry {
        const char* row;
        int tab;
        const char* initial;
        std::function<std::string(const Settings&)> of_file;
        std::function<std::string()> of_page;
    };
    // The functions in the table below hold this by reference, so it has to be declared before
    // them and stay in the same scope.
    auto number = [](int value) { return std::to_string(value); };
    const std::vector<Entry> entries = {
        {"workTimeEntry", 1, "8", [](const Settings& s) { return s.work_time; },
         [&] { return page().work_time().toStdString(); }},
        {"breakTimeEntry", 1, "15", [&](const Settings& s) { return number(s.break_time); },
         [&] { return number(page().break_time()); }},
        {"maxBreakWarningEntry", 1, "120",
         [&](const Settings& s) { return number(s.max_break_warning); },
         [&] { return number(page().max_break_warning()); }},
        {"minBreakTimeEntry", 1, "11", [&](const Settings& s) { return number(s.min_break_time); },
         [&] { return number(page().min_break_time()); }},
        {"marginLeftEntry", 2, "10", [&](const Settings& s) { return number(s.pdf_margin_left); },
         [&] { return number(page().pdf_margin_left()); }},
        {"marginTopEntry", 2, "10", [&](const Settings& s) { return number(s.pdf_margin_top); },
         [&] { return number(page().pdf_margin_top()); }},
    };
    struct Case {
        std::size_t entry;
        std::vector<const char*> texts;  // typed in turn, each over the last
        bool leave_between;              // Tab after each text but the last
        const char* stored;
        bool invalid;
    };
    // Leaving the entry makes the difference. "10" then "30" without a Tab between goes back to
    // "8", because the 10 was only passed through. With a Tab after the 10, that becomes the value
    // held, and the refused 30 falls back to it. "24" then "23" ends with a valid text, so 23 is
    // stored. "12,9" and "2,5" are cut to 12 and 2.
    const std::vector<Case> cases = {
        {0, {"24"}, false, "8", true},         {0, {"7,5"}, false, "7.5", false},
        {0, {"10", "30"}, false, "8", true},   {0, {"10", "30"}, true, "10", true},
        {0, {"24", "23"}, false, "23", false}, {1, {"200"}, false, "15", true},
        {1, {"12,9"}, false, "12", false},     {2, {"99999999999"}, false, "120", true},
        {3, {"2,5"}, false, "2", false},       {4, {"25"}, false, "10", true},
        {4, {"5", "25"}, true, "5", true},     {5, {"12,7"}, false, "12", false},
        {5, {"31"}, false, "10", true},
    };
    page().set_count_break(true);
    test::settle();
    for (const auto& c : cases) {
        const Entry& e = entries[c.entry];
        std::string typed;
        for (const char* text : c.texts) {
            typed += std::string(typed.empty() ? "" : " then ") + text;
        }
        SCOPED_TRACE(std::string(e.row) + ": " + typed +
                     (c.leave_between ? " (left between)" : ""));
        // The tab change works only because the case before ended with a valid text. An invalid
        // one would have kept the page where it was.
        click(item(e.tab == 1 ? "tabWorkTime" : "tabReports"));
        ASSERT_EQ(tab(), e.tab);
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            type_into(e.row, c.texts[i]);
            // No Tab after the last text: the checks that follow look at the entry while the user
            // is still in it.
            if (c.leave_between && i + 1 < c.texts.size()) {
                key(Qt::Key_Tab);
            }
        }
        EXPECT_EQ(invalid(e.row), c.invalid);
        EXPECT_EQ(page().settings_input_invalid(), c.invalid);
        // While the entry has the focus its text is left as typed. "7,5" stays on the screen
        // although "7.5" is already in the file; it is rewritten only when the entry is left.
        EXPECT_EQ(item("entryInput", item(e.row))->property("text").toString(),
                  QString::fromUtf8(c.texts.back()));
        EXPECT_EQ(e.of_file(stored()), c.stored);
        EXPECT_EQ(e.of_page(), c.stored);
        // Left, the entry shows the stored value; an invalid text stays, framed.
        key(Qt::Key_Tab);
        EXPECT_EQ(invalid(e.row), c.invalid);
        EXPECT_EQ(item("entryInput", item(e.row))->property("text").toString(),
                  QString::fromUtf8(c.invalid ? c.texts.back() : c.stored));

        // Back to the first value, left with Tab: stored and shown as stored.
        type_into(e.row, e.initial);
        key(Qt::Key_Tab);
        ASSERT_FALSE(invalid(e.row));
        ASSERT_EQ(e.of_file(stored()), e.initial);
        ASSERT_EQ(item("entryInput", item(e.row))->property("text").toString(),
                  QString::fromUtf8(e.initial));
    }
}

// A drop-down has no half-typed state, so each arrow press is a finished choice: the page, the
// file and the process-wide format change at once, without a call of apply_settings here.
TEST_F(SettingsPageWindow, PickingADateFormatStoresItsPositionAtOnce) {
    click(item("tabDisplay"));
    QQuickItem* combo = item("dateFormatCombo");
    combo->forceActiveFocus();
    key(Qt::Key_Down);
    EXPECT_EQ(page().date_format(), 1);
    EXPECT_EQ(stored().date_format, 1);
    EXPECT_EQ(zud::date_format(), 1);
    key(Qt::Key_Down);
    EXPECT_EQ(stored().date_format, 2);
}

TEST_F(SettingsPageWindow, TheTransferDialogsTakeEscapeAndReturn) {
    // More than one object can carry the dialog's name, so only one that is a popup and visible
    // counts. Asking for the name alone would not tell an open dialog from a closed one.
    auto shown = [&](const char* name) {
        for (QObject* o : window->window().findChildren<QObject*>(name)) {
            if (o->inherits("QQuickPopup") && o->property("visible").toBool()) {
                return true;
            }
        }
        return false;
    };
    click(item("exportDbButton"));
    ASSERT_TRUE(shown("DbExportDialog"));
    key(Qt::Key_Escape);
    EXPECT_FALSE(shown("DbExportDialog"));
    // Escape leaves before the Save dialog is asked for, so the script has recorded no call.
    EXPECT_TRUE(dialogs->calls.empty());

    click(item("exportDbButton"));
    key(Qt::Key_Return);  // confirms; the scripted Save dialog is cancelled
    EXPECT_FALSE(shown("DbExportDialog"));
    ASSERT_EQ(dialogs->calls.size(), 1u);
    // The plain export's name: the option for an anonymous copy was not ticked, and Return
    // confirms the dialog as it opened.
    EXPECT_EQ(dialogs->calls[0].default_name, kDbExportName);

    click(item("restoreBackupButton"));
    ASSERT_TRUE(shown("DbImportOptionsDialog"));
    key(Qt::Key_Escape);
    EXPECT_FALSE(shown("DbImportOptionsDialog"));
    // Still the one call from the export above: leaving the restore's options with Escape opens no
    // file dialog.
    EXPECT_EQ(dialogs->calls.size(), 1u);
    EXPECT_TRUE(sent().empty());
}

// A failed check is no news that the program is current: the version row shows no
// status then, and the server row the failure alone. "Aktualizuj" takes a press only
// while a newer release is known and no check may replace it.
TEST_F(SettingsPageWindow, AFailedUpdateCheckShowsOnlyTheFailure) {
    auto& update = window->globals().app_update();
    QQuickItem* status = item("updateStatusText");
    QQuickItem* server = item("serverStatusText");
    QQuickItem* update_button = item("updateAppButton");
    QQuickItem* check_button = item("checkUpdatesButton");
    // In these cases the update button is enabled when a newer release is known and no check is
    // running. A failed check doesn't take that away: "failed after newer" hides the status but
    // leaves the button on. The check button has its own rule, being off only during a check or
    // when there is no server.
    struct Case {
        const char* name;
        bool checking;
        bool available;
        const char* error;
        const char* status;  // nullptr: not shown
        const char* server;
        bool update_enabled;
        bool configured = true;  // the build has an update server
    } cases[] = {
        {"current", false, false, "", "aplikacja aktualna", "Serwer aktualizacji działa poprawnie",
         false},
        {"newer", false, true, "", "dostępna nowsza wersja", "Serwer aktualizacji działa poprawnie",
         true},
        {"failed", false, false, "Nie udalo sie sprawdzic aktualizacji: brak odpowiedzi", nullptr,
         "Nie udalo sie sprawdzic aktualizacji: brak odpowiedzi", false},
        {"failed after newer", false, true, "Nie udalo sie sprawdzic aktualizacji: x", nullptr,
         "Nie udalo sie sprawdzic aktualizacji: x", true},
        {"checking", true, false, "", nullptr, "Serwer aktualizacji działa poprawnie", false},
        {"checking again after newer", true, true, "", nullptr,
         "Serwer aktualizacji działa poprawnie", false},
        // No update service in this build: one neutral line, nothing to press.
        {"no update service", false, false, "", nullptr,
         "Usługa aktualizacji nie jest skonfigurowana w tej wersji programu", false, false},
    };
    click(item("tabSystem"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All four values are set in each round, so a case doesn't depend on what the one before
        // it left.
        update.set_service_configured(c.configured);
        update.set_checking(c.checking);
        update.set_update_available(c.available);
        update.set_check_error(QString::fromUtf8(c.error));
        test::settle();
        EXPECT_EQ(status->isVisible(), c.status != nullptr);
        if (c.status != nullptr) {
            EXPECT_EQ(status->property("text").toString(), QString::fromUtf8(c.status));
        }
        EXPECT_EQ(server->property("text").toString(), QString::fromUtf8(c.server));
        EXPECT_EQ(update_button->isEnabled(), c.update_enabled);
        EXPECT_EQ(check_button->isEnabled(), c.configured && !c.checking);
        // Three colours: plain text when there is no update service, since that is no failure,
        // then success for an empty error and failure for any other. Whether a check is running
        // makes no difference to the colour.
        const QColor expected_colour = !c.configured ? window->globals().theme_colors().body_text()
                                       : *c.error == '\0'
                                           ? window->globals().theme_colors().success_text()
                                           : window->globals().theme_colors().failure_text();
        EXPECT_EQ(server->property("color").value<QColor>(), expected_colour);
    }
    update.set_service_configured(true);
    // A press while a check runs asks for no download.
    update.set_checking(true);
    update.set_update_available(true);
    test::settle();
    // The page asks for the progress dialog through this number. If it is the same after the
    // click, the disabled button passed nothing on, although a newer release is known.
    const int requests = update.progress_dialog_request();
    click(update_button);
    EXPECT_EQ(update.progress_dialog_request(), requests);
}

// In a 1280 px window each chooser of the System tab shows its longest entry whole,
// and a long update status wraps left of the "Aktualizuj" button, inside its panel.
TEST_F(SettingsPageWindow, SystemChoosersShowEachEntryWholeAndTheStatusStaysInItsPanel) {
    click(item("tabSystem"));
    for (const char* name : {"autoUpdateCombo", "backupBeforeImportCombo", "autoBackupCombo",
                             "usbSyncCombo", "timeSourceCombo"}) {
        SCOPED_TRACE(name);
        QQuickItem* combo = item(name);
        ASSERT_NE(combo, nullptr);
        auto* shown = combo->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(shown, nullptr);
        // The widths are measured with the font the drop-down really uses, taken from the item
        // that shows the chosen entry.
        const QFontMetricsF metrics(shown->property("font").value<QFont>());
        const int count = combo->property("count").toInt();
        ASSERT_GT(count, 0);
        // Each entry is measured, not only the chosen one, so none has to be picked and nothing is
        // saved. The entry must fit between the paddings of the shown item; half a pixel is
        // allowed for rounding.
        for (int i = 0; i < count; ++i) {
            QString text;
            QMetaObject::invokeMethod(combo, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, i));
            const double room = shown->width() - shown->property("leftPadding").toDouble() -
                                shown->property("rightPadding").toDouble();
            EXPECT_LE(metrics.horizontalAdvance(text), room + 0.5) << text.toStdString();
        }
    }
    window->globals().texts().set_text(
        "lbl_update_status_current",
        QStringLiteral("aplikacja aktualna, sprawdzona przed chwilą na serwerze aktualizacji "
                       "wskazanym przez administratora tego komputera, bez żadnych uwag"));
    // The longer text changes the layout. The page settles and a frame is drawn before the
    // positions are read, or they could still be those of the short text.
    test::settle();
    (void)window->window().grabWindow();
    QQuickItem* status = item("updateStatusText");
    const QRectF text = test::scene_rect(status);
    EXPECT_LE(text.right(), test::scene_rect(item("updateAppButton")).left() + 0.5);
    // The width of the written text is checked besides the width of the item, because text that
    // doesn't wrap can run out past its item's edge.
    EXPECT_LE(text.left() + status->property("contentWidth").toDouble(),
              test::scene_rect(item("updateAppButton")).left() + 0.5);
    // More than one line shows that the text fits because it was wrapped, not because it was short
    // enough anyway.
    EXPECT_GT(status->property("lineCount").toInt(), 1);
    // The button keeps its place, over the check button.
    EXPECT_NEAR(test::scene_rect(item("updateAppButton")).right(),
                test::scene_rect(item("checkUpdatesButton")).right(), 0.5);
}

TEST_F(SettingsPageWindow, TheAboutLinkIsReachedByTabAndOpenedByReturnOrSpace) {
    std::vector<QString> opened;
    // The opener is replaced so that no browser starts during the test. It notes each address and
    // reports success.
    window->root().set_url_opener([&](const QUrl& url) {
        opened.push_back(url.toString());
        return true;
    });
    window->root().navigate(ui::RootState::About);
    test::settle();
    QQuickItem* link = item("aboutWebButton");
    // The number of presses is limited, so a link that can't be reached by Tab ends in a failed
    // check and not in an endless loop.
    for (int i = 0; i < 40 && window->window().activeFocusItem() != link; ++i) {
        key(Qt::Key_Tab);
    }
    ASSERT_EQ(window->window().activeFocusItem(), link);
    key(Qt::Key_Return);
    key(Qt::Key_Space);
    // Two addresses: Return and Space each opened the link once.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], window->globals().about().url());
}

}  // namespace
}  // namespace zud::app

namespace zud::app {
namespace {

// Goes down the tree of shown items, the parent before its children, and returns the first match.
// findChild follows object ownership instead, which need not be the same tree. A null start gives
// null, so the caller can pass on a lookup that found nothing.
QQuickItem* find_item(QQuickItem* root, const QString& name) {
    if (root == nullptr || root->objectName() == name) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = find_item(child, name)) {
            return found;
        }
    }
    return nullptr;
}

using test::wait_until;

// The export dialog, the Save dialog and the real database thread: the copies open
// in SQLite with the employees, plainly and with the names replaced by the ids.
TEST(SettingsEndToEnd, TheDatabaseIsExportedPlainlyAndAnonymisedThroughTheDialog) {
    test::DatabaseWindow program;
    ASSERT_TRUE(program.open_database_window());
    // Here the transfer commands are really carried out, on the database thread, unlike in the
    // fixture above, where they are only collected.
    program.start_database(db::transfer::transfer_commands());
    auto& paths = program.paths;
    auto& window = program.window;
    auto& boxes = program.boxes;
    auto& db = program.db;
    auto dialogs = std::make_shared<test::ScriptedFileDialogs>();
    fake::FakeClock clock;
    register_settings_handlers({*window, db, paths, clock, dialogs, &boxes});
    window->window().resize(1280, 900);
    window->window().show();
    window->root().navigate(ui::RootState::Settings);
    test::settle();

    ASSERT_TRUE(db.send(db::AddWorker{"Anna", "Kowalska", "", ""}));
    ASSERT_TRUE(db.send(db::AddWorker{"Jan", "Nowak", "", ""}));
    // The count comes back from the database thread, so at 2 both employees are stored. Exporting
    // sooner could give a copy with one of them missing.
    ASSERT_TRUE(wait_until([&] { return window->globals().settings().worker_count() == 2; }));

    const fs::path plain = paths.root / "kopia.db";
    const fs::path anonymous = paths.root / "anonim.db";
    // The answers are used in the order of the dialogs: the plain copy in the first round, the
    // anonymous one in the second.
    dialogs->answers = {plain, anonymous};
    auto* button = window->window().findChild<QQuickItem*>("exportDbButton");
    ASSERT_NE(button, nullptr);
    auto popup = [&]() -> QObject* {
        for (QObject* o : window->window().findChildren<QObject*>("DbExportDialog")) {
            if (o->inherits("QQuickPopup") && o->property("visible").toBool()) {
                return o;
            }
        }
        return nullptr;
    };
    for (bool anonymised : {false, true}) {
        test::click_at(window->window(), test::centre_of(button));
        test::settle();
        QObject* dialog = popup();
        ASSERT_NE(dialog, nullptr);
        auto* content = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
        // The first round confirms the dialog as it opens; only the second ticks the box. The
        // parts are looked up inside the open dialog, because the same names may be used by other
        // dialogs of the window.
        if (anonymised) {
            auto* box = find_item(content, "optionCheckBox");
            ASSERT_NE(box, nullptr);
            test::click_at(window->window(), test::centre_of(box));
            test::settle();
        }
        test::click_at(window->window(), test::centre_of(find_item(content, "confirmButton")));
        test::settle();
    }
    ASSERT_EQ(dialogs->calls.size(), 2u);
    EXPECT_EQ(dialogs->calls[1].default_name, kDbAnonymousExportName);
    // The click only sends the command; the files are written by another thread, so the test has
    // to wait for them.
    ASSERT_TRUE(wait_until([&] { return fs::exists(plain) && fs::exists(anonymous); }));
    // Both files are complete once they exist under their names (written durably).

    auto names = [](const fs::path& file) {
        // Opened read-only, so the check can neither change the copy nor create an empty database
        // where a file is missing.
        SQLite::Database copy(file.string(), SQLite::OPEN_READONLY);
        std::vector<std::string> rows;
        SQLite::Statement query(copy, "SELECT id, first_name, last_name FROM workers ORDER BY id");
        while (query.executeStep()) {
            rows.push_back(query.getColumn(0).getString() + " " + query.getColumn(1).getString() +
                           " " + query.getColumn(2).getString());
        }
        return rows;
    };
    auto plain_rows = names(plain);
    ASSERT_EQ(plain_rows.size(), 2u);
    EXPECT_NE(plain_rows[0].find("Anna Kowalska"), std::string::npos);
    auto anonymous_rows = names(anonymous);
    ASSERT_EQ(anonymous_rows.size(), 2u);
    // Each row is searched for one employee's first name and the other's surname, which covers
    // both columns and both people.
    for (const auto& row : anonymous_rows) {
        EXPECT_EQ(row.find("Anna"), std::string::npos) << row;
        EXPECT_EQ(row.find("Nowak"), std::string::npos) << row;
    }
    SQLite::Database copy(anonymous.string(), SQLite::OPEN_READONLY);
    // Not only are the names gone, the id is in their place: employee 1 has the first name "1",
    // employee 2 the first name "2". Both rows must match, so the count is 2.
    EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM workers WHERE first_name = CAST(id AS TEXT)")
                  .getInt(),
              2);

    // Onto the live database itself: refused, and the user is told.
    dialogs->answers = {*paths.app_dir() / "zud.db"};
    window->globals().settings().invoke_export_database(false);
    QCoreApplication::processEvents();  // the file dialog opens from a queued call
    ASSERT_TRUE(wait_until([&] { return !boxes.shown.empty(); }));
    EXPECT_EQ(boxes.shown[0].caption, "Błąd");
    window->window().hide();
    // The database thread holds the sink, which speaks to the message boxes of this
    // test: it ends before they do.
    EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(5)));
    test::settle();
}

// The events page's rows and the newest event's time on the System tab, every one made
// before a date format is picked on the Display tab: all follow each pick at once.
TEST(SettingsEndToEnd, EveryShownEventTimeFollowsEachPickedDateFormat) {
    test::DatabaseWindow program;
    // The rows go in before the database thread starts, so its first answers already contain them.
    // Two events fall on 3 March and the newest, of the other employee, on 4 March.
    ASSERT_NE(test::seed_database(
                  program.db_path, program.clock,
                  "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
                  "(1, 'Anna', 'Kowalska', '', ''), (2, 'Jan', 'Nowak', '', '');"
                  "INSERT INTO cards (id, token, worker_id) VALUES (1, 'AAAA000001', 1), "
                  "(2, 'AAAA000002', 2);"
                  "INSERT INTO devices (id, mac, alias, model_number, connection) VALUES "
                  "(1, '24:0A:C4:12:AB:FE', 'Hala A', 716, 2);"
                  "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
                  "event_marker, event_source) VALUES "
                  "(1, 1, 1, 1, '2025-03-03T07:00:00Z', 'RFID', 'Start', 'USB'),"
                  "(2, 1, 1, 1, '2025-03-03T15:00:00Z', 'RFID', 'Stop', 'USB'),"
                  "(3, 2, 2, 1, '2025-03-04T06:00:00Z', 'RFID', 'Start', 'USB');"),
              nullptr);
    ASSERT_TRUE(program.open_database_window());
    auto& window = program.window;
    // The clock decides which month is the current one. On 20 March 2025 the choice made below
    // covers all three events.
    program.clock.set_utc(2025, 3, 20, 9, 30);
    ui::routines::install(window->globals(), program.clock);
    program.start_database();
    auto dialogs = std::make_shared<test::ScriptedFileDialogs>();
    register_events_handlers({*window, program.db, program.paths, program.clock, dialogs});
    register_settings_handlers(
        {*window, program.db, program.paths, program.clock, dialogs, &program.boxes});
    window->window().resize(1280, 900);
    window->window().show();

    auto& events = window->globals().events();
    // The list of employees arrives from the database thread. The flags set next are one for each
    // listed employee, so they have to wait until both are there.
    ASSERT_TRUE(wait_until([&] { return window->globals().reports().worker_ids()->size() == 2; }));
    events.worker_selected()->reset_rows({1, 1});
    events.select_current_month();
    window->root().navigate(ui::RootState::Events);
    // The typed scheme of the terminal, as chosen on the page.
    auto* events_page = window->window().findChild<QQuickItem*>("eventsPage");
    ASSERT_NE(events_page, nullptr);
    QMetaObject::invokeMethod(events_page, "chooseScheme", Q_ARG(QVariant, 1));
    // All the rows must be on the page before the format is changed: the test is about rows
    // already made, not about rows loaded afterwards in the new format.
    ASSERT_TRUE(wait_until([&] { return events.event_rows()->size() == 3; }));
    window->root().navigate(ui::RootState::Settings);
    test::settle();
    auto* last_event = window->window().findChild<QQuickItem*>("lastEventText");
    auto* combo = window->window().findChild<QQuickItem*>("dateFormatCombo");
    auto* display_tab = window->window().findChild<QQuickItem*>("tabDisplay");
    ASSERT_NE(last_event, nullptr);
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(display_tab, nullptr);
    const QString last_label = window->globals().texts().text("lbl_last_event");
    // Every row's time (all made), then the System tab's newest event.
    auto shown = [&] {
        std::vector<std::string> texts;
        for (const auto& row : events.event_rows()->rows()) {
            texts.push_back(row.display_time.toStdString());
        }
        const QString last = last_event->property("text").toString();
        // The shown text is the label followed by the time, and only the time is compared. If the
        // label is missing, the whole text is returned with a note, so that the failure tells what
        // was there.
        texts.push_back(last.startsWith(last_label) ? last.mid(last_label.size()).toStdString()
                                                    : "no label: " + last.toStdString());
        return texts;
    };
    // The rows run from the newest event to the oldest, then comes the time on the System tab,
    // which is again that of the newest event. Hence the first and the last text are the same.
    const std::vector<std::string> day_month_year = {
        "WT   04-03-2025   06:00", "PN   03-03-2025   15:00", "PN   03-03-2025   07:00",
        "WT   04-03-2025   06:00"};
    EXPECT_EQ(shown(), day_month_year);

    test::click_at(window->window(), test::centre_of(display_tab));
    test::settle();
    combo->forceActiveFocus();
    struct Pick {
        Qt::Key key;
        std::vector<std::string> shown;
    };
    // Only the 4 March texts can tell the first format from the third, as 04-03-2025 and
    // 03-04-2025; 3 March reads 03-03-2025 in both. The picks go forward through all three formats
    // and back again, so each text must be made from the event's time and not from the text shown
    // before.
    const std::vector<Pick> picks = {
        {Qt::Key_Down,
         {"WT   2025-03-04   06:00", "PN   2025-03-03   15:00", "PN   2025-03-03   07:00",
          "WT   2025-03-04   06:00"}},
        {Qt::Key_Down,
         {"WT   03-04-2025   06:00", "PN   03-03-2025   15:00", "PN   03-03-2025   07:00",
          "WT   03-04-2025   06:00"}},
        {Qt::Key_Up,
         {"WT   2025-03-04   06:00", "PN   2025-03-03   15:00", "PN   2025-03-03   07:00",
          "WT   2025-03-04   06:00"}},
        {Qt::Key_Up, day_month_year},
    };
    for (std::size_t i = 0; i < picks.size(); ++i) {
        SCOPED_TRACE("pick " + std::to_string(i + 1));
        test::key_click(window->window(), picks[i].key);
        test::settle();
        EXPECT_TRUE(test::wait_until_deleting([&] { return shown() == picks[i].shown; },
                                              std::chrono::seconds(10)));
        // The same comparison again, because the wait gives only yes or no, while this one prints
        // both lists when they differ.
        EXPECT_EQ(shown(), picks[i].shown);
    }
    EXPECT_EQ(zud::date_format(), 0);
    // The format is shared by the whole process. It is set back even when the check above has
    // failed, so that later tests start from the usual one.
    zud::set_date_format(0);
    window->window().hide();
    EXPECT_TRUE(stop_database_thread(program.db, std::chrono::seconds(5)));
    test::settle();
}

}  // namespace
}  // namespace zud::app
