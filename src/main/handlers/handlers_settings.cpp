// The settings screen's callbacks: saving the settings as the user changes them,
// the language, the company logo, the PDF margins, and the transfers of the
// database, the employee list and the log file.
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lang/language_files.h"
#include "main/handlers/handler_frame.h"
#include "main/handlers/screen_handlers.h"
#include "main/handlers/settings_page.h"
#include "main/settings/file_picking.h"
#include "main/settings/process_settings.h"
#include "main/settings/settings.h"
#include "platform/date_format.h"
#include "platform/durable_file.h"
#include "platform/log.h"
#include "ui/app_window.h"
#include "ui/qt_translations.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "ui/ui_texts.h"

namespace zud::app {

namespace {

// Captions the error boxes that tell() opens; the texts shown in them are written at the place of
// each failure.
constexpr const char* kErrorCaption = "Błąd";

auto main_log() {
    return log::get(log::kMainModule);
}

// What the handlers share while the window lives.
struct SettingsScreen {
    // The database sender and the file dialogs are held by copy. The window and the paths are
    // references and the message box is a plain pointer, so these three have to outlive the
    // callbacks that share this object.
    explicit SettingsScreen(const ScreenServices& s)
        : window(s.window),
          db(s.db),
          paths(s.paths),
          dialogs(s.file_dialogs),
          boxes(s.message_box) {}

    ui::AppWindow& window;
    Sender<db::DbCommand> db;
    const AppPaths& paths;
    std::shared_ptr<FileDialogs> dialogs;
    MessageBox* boxes;
    // Which button opened the import options dialog: the restore button (true) or
    // the import button; read and cleared by the file choice that follows.
    bool restore_mode = false;
    // A failed save is told once until a save succeeds again, not at every keystroke.
    bool save_failure_shown = false;
    // Filled by language_list() on first use and not read again afterwards. The page names a
    // language by its row only, so a list that stays the same keeps each row tied to the same
    // code.
    std::optional<std::vector<lang::LanguageEntry>> languages;

    ui::SettingsState& page() const { return window.globals().settings(); }

    // Without a message box the text is dropped; the callers that need a trace of the failure
    // write it to the log themselves.
    void tell(const std::string& text) const {
        if (boxes != nullptr) {
            boxes->show_error(kErrorCaption, text);
        }
    }

    const std::vector<lang::LanguageEntry>& language_list() {
        // An unset optional means "not read yet". A list that was read and came out empty counts
        // as read and is kept.
        if (!languages) {
            languages = lang::list_languages(paths);
        }
        return *languages;
    }

    // The code at `index` of the language list, else "pl".
    std::string language_at(int index) {
        const auto& list = language_list();
        // The sign is tested before the cast, since -1 turned into size_t would be a huge number.
        // With three languages, rows 0 to 2 give their codes, while -1 and 3 fall through to "pl".
        if (index >= 0 && static_cast<size_t>(index) < list.size()) {
            return list[static_cast<size_t>(index)].code;
        }
        return "pl";
    }

    // Takes the error text of a save, where an empty text means success. The log gets a line for
    // each failure, the user one box per run of failures: fail, fail, success, fail gives three
    // log lines and two boxes.
    void report_save(const std::string& error) {
        if (error.empty()) {
            save_failure_shown = false;
            return;
        }
        main_log()->error("Błąd zapisu ustawień: {}", error);
        if (!save_failure_shown) {
            save_failure_shown = true;
            tell("Nie udało się zapisać ustawień: " + error +
                 ". Zmiany obowiązują do zamknięcia programu.");
        }
    }

    // Builds the whole settings record from the page as it stands at this moment, so anything that
    // corrects a field has to run before it. The language comes in as a code because the page's
    // own choice is a row number.
    Settings record(const std::string& language) const {
        auto& p = page();
        Settings settings = settings_from_ui(paths, page_values(p, language));
        // Row 0 and "nothing chosen" (-1) both give mode 0; any later row gives mode 1.
        settings.time_sync_mode = p.time_source_choice() > 0 ? 1 : 0;
        // This list counts the other way round: row 0 turns the USB synchronisation on, and any
        // other value, -1 included, turns it off.
        settings.auto_sync_usb = p.usb_sync_choice() == 0;
        return settings;
    }

    // Puts the cleaned company texts back on the page itself, so that the user sees the same texts
    // that record() then reads and saves.
    void clean_company_texts() {
        auto& p = page();
        // The setter runs only when cleaning changed something; a field that is already in its
        // cleaned form is not written again while the user is typing in it.
        auto write_back = [](const QString& cleaned, const QString& current, auto set) {
            if (cleaned != current) {
                set(cleaned);
            }
        };
        write_back(clean_company_name(p.company_name()), p.company_name(),
                   [&](const QString& t) { p.set_company_name(t); });
        write_back(clean_company_address(p.company_addr()), p.company_addr(),
                   [&](const QString& t) { p.set_company_addr(t); });
        write_back(clean_company_address(p.company_addr2()), p.company_addr2(),
                   [&](const QString& t) { p.set_company_addr2(t); });
        // The identifier's cleaning depends on the type chosen next to it, so a change of the type
        // alone can alter this text at the next apply.
        write_back(clean_company_identifier(p.company_tin(), p.identifier_type()), p.company_tin(),
                   [&](const QString& t) { p.set_company_tin(t); });
    }

    // Runs at each change on the page: clean the texts, build the record, switch the running
    // program over, then write the file. Cleaning comes first because record() reads the fields it
    // corrects.
    void apply_settings() {
        auto& p = page();
        clean_company_texts();
        const std::string language = language_at(p.language_index());
        Settings settings = record(language);
        // The two flags are set before the save and whatever its outcome, as are the name order
        // and the date format after it. A failed save therefore still leaves the new choices in
        // force until the program closes, which is what the message in report_save() promises.
        TIME_SYNC_MODE_FLAG.store(settings.time_sync_mode == 1);
        AUTO_SYNC_USB_FLAG.store(settings.auto_sync_usb);
        report_save(save_settings(paths, settings).error());
        (void)send_db_command(db, db::SetNameOrder{p.name_order()});
        zud::set_date_format(p.date_format());
    }

    // Loads the texts of the chosen language, switches Qt's own translations, and saves the page
    // with the new code. A row outside the list still works: the code becomes "pl" and the
    // selection moves to a row that exists.
    void change_language(int index) {
        auto& p = page();
        std::string code = language_at(index);
        int shown = index;
        const auto& list = language_list();
        if (index < 0 || static_cast<size_t>(index) >= list.size()) {
            // Looks up the row of the fallback code, so that the list shows the language really
            // loaded. If "pl" is at row 2, an index of -1 ends with row 2 selected; if the list
            // lacks it, row 0 is shown.
            shown = 0;
            for (size_t i = 0; i < list.size(); ++i) {
                if (list[i].code == code) {
                    shown = static_cast<int>(i);
                }
            }
        }
        ui::UiTextsSink sink(window.globals().texts());
        lang::load_language(paths, code, sink);
        ui::use_qt_translations(code);
        p.set_language_index(shown);
        p.set_language_code(QString::fromStdString(code));
        // The code is passed on directly instead of being looked up again from the row, so the
        // saved language is the loaded one even when row 0 merely stands in for a missing "pl".
        report_save(save_settings(paths, record(code)).error());
    }

    // The page gets the new logo only after the file was copied successfully. Each earlier exit, a
    // cancelled dialog included, leaves the page and the saved settings as they were.
    void choose_company_logo() {
        auto chosen = pick_file_to_open(*dialogs, paths, logo_filters(), kImportLogo);
        if (!chosen) {
            return;
        }
        auto app_dir = paths.app_dir();
        if (!app_dir) {
            tell(
                "Nie udało się ustawić logo: nie odnaleziono folderu aplikacji. Pozostaje "
                "poprzednie logo.");
            return;
        }
        auto copied = copy_company_logo(*chosen, *app_dir);
        if (!copied) {
            main_log()->error("Błąd kopiowania obrazu logo: {}", copied.error());
            tell("Nie udało się ustawić logo: " + copied.error() + ". Pozostaje poprzednie logo.");
            return;
        }
        // The page takes the name that the copy returned, not the path the user picked;
        // apply_settings() then reads it from the page and saves it with the rest.
        page().set_company_logo(QString::fromStdString(*copied));
        apply_settings();
    }

    void pdf_margins_changed(int left, int right, int top, int bottom) {
        // Margins have a save function of their own and do not pass through record(), but they
        // share the rule of telling a repeated failure once.
        report_save(save_pdf_margins(paths, left, right, top, bottom));
    }

    void export_database(bool anonymized) {
        // The anonymous export differs in the suggested file name and in the command sent; the
        // filters, the extension and the dialog's key are the same for both.
        auto target =
            pick_file_to_save(*dialogs, paths, anonymized ? kDbAnonymousExportName : kDbExportName,
                              database_filters(), kDbExportExtension, kExportDb);
        if (!target) {
            return;
        }
        if (anonymized) {
            (void)send_db_command(db, db::ExportDbAnonymous{target->string()});
        } else {
            (void)send_db_command(db, db::ExportDb{target->string()});
        }
    }

    // Serves both the import and the restore button. The mode affects only the key handed to the
    // file dialog and the log line; the database thread gets the same ImportDb command in either
    // case.
    void start_database_import(bool keep_devices) {
        const bool restore = restore_mode;
        main_log()->info("Importing database (keep_devices={}, restore={})", keep_devices, restore);
        // Cleared before the dialog opens, so a cancelled choice cannot carry the restore mode
        // over to the next import. The copy taken above keeps the value for this run.
        restore_mode = false;
        auto source = pick_file_to_open(*dialogs, paths, database_filters(),
                                        restore ? kRestoreBackup : kImportDb);
        if (!source) {
            return;
        }
        (void)send_db_command(db, db::ImportDb{keep_devices, source->string()});
    }

    void export_workers() {
        auto target = pick_file_to_save(*dialogs, paths, kWorkersExportName, workers_csv_filters(),
                                        kWorkersExportExtension, kExportWorkers);
        if (target) {
            (void)send_db_command(db, db::ExportWorkers{target->string()});
        }
    }

    // Shared by the two employee imports, which differ only in the filters and the key. The
    // command carries just the path, so nothing in it tells which button was pressed.
    void import_workers(const FileFilters& filters, std::string_view key) {
        auto source = pick_file_to_open(*dialogs, paths, filters, key);
        if (source) {
            (void)send_db_command(db, db::ImportWorkers{source->string()});
        }
    }

    void export_log_file() {
        auto target = pick_file_to_save(*dialogs, paths, kLogExportName, log_filters(),
                                        kLogExportExtension, kExportLogs);
        if (!target) {
            return;
        }
        auto app_dir = paths.app_dir();
        // A missing application folder is turned into an ordinary failed Status, so both kinds of
        // failure go through the one log line and message below.
        Status copied = app_dir ? copy_file_durably(*app_dir / "zud.log", *target)
                                : Status(fail("nie odnaleziono folderu aplikacji"));
        if (!copied) {
            main_log()->error("Błąd kopiowania pliku logów: {}", copied.error());
            tell("Nie udało się skopiować pliku logów: " + copied.error());
            return;
        }
        // Said as the other exports' files are (MainDbSink::file_written).
        window.root().say(
            window.globals()
                .texts()
                .text("said_file_written")
                .replace("{file}", QString::fromStdString(target->filename().string()))
                .replace("{folder}", QString::fromStdString(target->parent_path().string())));
    }

    // The file as it is now (the logger may go on appending), written durably.
    static Status copy_file_durably(const fs::path& from, const fs::path& to) {
        // Binary mode keeps the bytes as they are; text mode would change line ends on Windows.
        std::ifstream in(from, std::ios::binary);
        if (!in) {
            return fail("nie można otworzyć pliku " + from.string());
        }
        // The whole file is held in memory before the target is written. The extra parentheses
        // around the first iterator are needed: without them the line would declare a function
        // named bytes.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            return fail("nie można odczytać pliku " + from.string());
        }
        return write_file_durably(to, bytes);
    }
};

}  // namespace

// Each callback that needs the screen object holds a shared pointer to it, so it lives on after
// this function returns, until the last of those callbacks is gone.
void register_settings_handlers(const ScreenServices& services) {
    auto screen = std::make_shared<SettingsScreen>(services);
    auto& page = screen->page();
    auto& root = services.window.root();

    page.on_apply_settings([screen] { screen->apply_settings(); });
    page.on_change_language([screen](int index) { screen->change_language(index); });
    // The presses that open a file dialog return first (pick_later).
    QObject* window = &services.window;
    page.on_choose_company_logo(
        [screen, window] { pick_later(window, [screen] { screen->choose_company_logo(); }); });
    page.on_pdf_margins_changed([screen](int left, int right, int top, int bottom) {
        screen->pdf_margins_changed(left, right, top, bottom);
    });
    // An unknown entry name and a text that yields no value both answer with an empty string, so
    // the page cannot tell the two apart.
    page.on_settings_entry_value([](const QString& entry, const QString& text) {
        auto named = settings_entry_named(entry);
        if (!named) {
            return QString();
        }
        return settings_entry_value(*named, text).value_or(QString());
    });
    page.on_settings_entry_range(
        [](const QString& entry, const QString& bounded, const QString& open) {
            auto named = settings_entry_named(entry);
            if (!named) {
                return QString();
            }
            return settings_entry_range_text(*named, bounded, open);
        });

    page.on_open_database_export([&root] { root.show_db_export(); });
    page.on_open_database_import([screen, &root] {
        // Set explicitly although the file choice clears it too: an options dialog opened for a
        // restore and closed without going on would leave the mode at true.
        screen->restore_mode = false;
        root.show_db_import_options();
    });
    page.on_open_backup_restore([screen, &root] {
        screen->restore_mode = true;
        root.show_db_import_options();
    });
    // The inner lambda takes its own copies of the screen pointer and of the argument, because it
    // runs after this callback, with its parameter, has ended.
    page.on_export_database([screen, window](bool anonymized) {
        pick_later(window, [screen, anonymized] { screen->export_database(anonymized); });
    });
    page.on_start_database_import([screen, window](bool keep_devices) {
        pick_later(window, [screen, keep_devices] { screen->start_database_import(keep_devices); });
    });
    page.on_export_workers_csv(
        [screen, window] { pick_later(window, [screen] { screen->export_workers(); }); });
    page.on_import_workers_csv([screen, window] {
        pick_later(window,
                   [screen] { screen->import_workers(workers_csv_filters(), kImportWorkers); });
    });
    page.on_import_workers_csv_old([screen, window] {
        pick_later(window,
                   [screen] { screen->import_workers(workers_txt_filters(), kImportWorkersOld); });
    });
    page.on_export_log_file(
        [screen, window] { pick_later(window, [screen] { screen->export_log_file(); }); });
}

}  // namespace zud::app
