// Start-up steps that fill the UI globals from the settings, the language files and
// the company data. They run on the UI thread after the main window exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lang/language_files.h"
#include "lang/utf8_text.h"
#include "main/settings/settings.h"
#include "platform/app_paths.h"
#include "platform/clock.h"

namespace zud::ui {
class SharedGlobals;
}

namespace zud::app {

// The user's settings as the settings pages show them; also sets the process-wide
// date format the formatters read.
void copy_settings_to_ui(const Settings& settings, ui::SharedGlobals& globals);

// The language folder as start-up reads it, once per run: the listing (each file read
// once) and the code of the user's locale among it.
struct StartLanguages {
    std::vector<lang::LanguageEntry> languages;
    std::optional<std::string> system_code;
};
StartLanguages list_start_languages(const AppPaths& paths,
                                    const std::optional<std::string>& locale_tag,
                                    const lang::TextFileReader& read = lang::read_text_file);

// Gives the listed names to the settings page, chooses the language (setting, else the
// user's locale, else the first listed, else "pl") and loads it into UiTexts. Returns the
// chosen code.
std::string choose_and_load_language(const AppPaths& paths, const Settings& settings,
                                     const StartLanguages& start, ui::SharedGlobals& globals,
                                     const lang::TextFileReader& read = lang::read_text_file);

// company-info.json (or the built-in contact data) into AboutInfo.
void load_company_data(const AppPaths& paths, ui::SharedGlobals& globals);

// The listed period of the events and reports pages: the stored one when the settings
// hold a start year, else the previous calendar month of today's local date.
void restore_report_period(const Settings& settings, const Clock& clock,
                           ui::SharedGlobals& globals);

// First and last day of the calendar month before `today`.
struct Period {
    CivilDate start;
    CivilDate end;
};
Period previous_month(CivilDate today);

}  // namespace zud::app

namespace zud::ui {
class AppWindow;
}

namespace zud::app {

// The window's own callbacks that start-up answers: closing (the window size is saved,
// the window stays open while an update waits to be confirmed), leaving without the
// update, and the end of the new-tag dialog.
void register_window_handlers(ui::AppWindow& window, const AppPaths& paths);

// The window's size saved as a close saves it: for an end by a signal, which does not ask
// the window to close.
void save_window_size_of(ui::AppWindow& window, const AppPaths& paths);

// The window's first state, written right after it is built and before it is shown: the
// program's version, the Wi-Fi features, the card's firmware switch, and terminal
// discovery running (the side bar shows its countdown from the start).
void prepare_window_at_start(ui::AppWindow& window, const std::string& version);

}  // namespace zud::app
