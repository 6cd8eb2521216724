// The user's settings: the record kept in settings.json in the application folder.
//
// Nothing is cached: every reader loads the file afresh and every writer loads it,
// changes the keys it owns and writes the whole record back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "platform/app_paths.h"
#include "platform/result.h"
#include "terminals/terminal_models.h"

namespace zud::app {

inline constexpr const char* kSettingsFileName = "settings.json";
// The program writes a few kilobytes; a larger file is not one of its own.
inline constexpr std::uintmax_t kMaxSettingsFileBytes = 1024 * 1024;

// Field order is the order of the keys in settings.json.
struct Settings {
    int32_t time_sync_mode = 0;
    bool auto_sync_usb = true;
    bool auto_update = true;
    std::string company_name;
    std::string company_addr;
    std::string company_addr2;
    std::string company_tin;
    int32_t identifier_type = 0;
    std::string company_logo;  // a file path kept as text; empty = none
    bool count_break = true;
    bool count_remote = true;
    int32_t break_time = 15;
    std::string work_time = "8";
    std::string language;  // "" when the key is absent; the defaults fill it in
    int32_t name_order = 0;
    int32_t date_format = 0;
    int32_t min_break_time = 11;
    int32_t max_break_warning = 120;
    bool window_maximized = false;
    uint32_t window_width = 0;
    uint32_t window_height = 0;
    std::map<std::string, std::string> last_dirs;
    bool backup_before_import = true;
    int32_t auto_backup_mode = 1;
    std::string last_auto_backup_date;
    int32_t report_device_type = terminals::kModelK715;  // a scheme code: the simple scheme
    int32_t report_start_year = 0;
    int32_t report_start_month = 0;
    int32_t report_start_day = 0;
    int32_t report_end_year = 0;
    int32_t report_end_month = 0;
    int32_t report_end_day = 0;
    std::vector<int64_t> report_selected_worker_ids;
    std::string last_report_format = "xlsx";
    int32_t pdf_margin_left = db::kDefaultPdfMarginMm;
    int32_t pdf_margin_right = db::kDefaultPdfMarginMm;
    int32_t pdf_margin_top = db::kDefaultPdfMarginMm;
    int32_t pdf_margin_bottom = db::kDefaultPdfMarginMm;

    bool operator==(const Settings&) const = default;
};

// The language code of the user's locale (the language module's system_language);
// nothing when the locale names no language file.
using LanguageCodeProvider = std::function<std::optional<std::string>()>;

// Installs the provider that default_settings() asks; start-up installs the
// language module's system_language. Returns the previous provider.
LanguageCodeProvider set_language_code_provider(LanguageCodeProvider provider);

// The default record: language from the provider ("pl" when it gives nothing),
// date format 0 for "pl", "cs" and "sk", 1 for every other language.
Settings default_settings(const LanguageCodeProvider& language);
Settings default_settings();

// The strict reader. Either the record or the description of what was wrong
// (with the line and column where the reader stopped).
struct ParsedSettings {
    std::optional<Settings> settings;
    std::string error;
};
ParsedSettings parse_settings(std::string_view text);

// The compact writer: one line, keys in record order, no trailing newline.
// Fails only on a text that is not valid UTF-8 (it could never be read back).
struct SerializedSettings {
    std::string json;
    std::string error;  // empty on success
};
SerializedSettings serialize_settings(const Settings& settings);

// Documents/Velmorandi/settings.json; nothing without a Documents folder.
std::optional<fs::path> settings_path(const AppPaths& paths);

// Never fails: a missing, unreadable or invalid file gives default_settings().
// Never writes the file.
Settings load_settings(const AppPaths& paths);

// The settings as start-up reads them, once: a settings.json that the reader rejects
// (not UTF-8, not the record, larger than kMaxSettingsFileBytes, not a regular file)
// is kept at once as settings.json.rejected-<YYYYMMDD>-<HHMMSS> (as a save would keep
// it), so the defaults the program runs with take its place; `notice` then tells the
// user so and names the kept copy (or why it could not be kept). No notice for a valid,
// missing or empty file.
struct StartSettings {
    Settings settings;
    std::optional<std::string> notice;
};
StartSettings load_settings_at_start(const AppPaths& paths);
// The notice of load_settings_at_start alone.
std::optional<std::string> keep_rejected_settings_at_start(const AppPaths& paths);

// Replaces settings.json atomically (temporary file, then rename), so a crash
// leaves either the old or the new record. A file the reader rejects is first kept
// as settings.json.rejected-<YYYYMMDD>-<HHMMSS> (local time; "-2"... when that name
// is taken), logged; when it cannot be kept, nothing is written and the save fails.
// Returns an error text, empty on success.
Status save_settings(const AppPaths& paths, const Settings& settings);

// Read-modify-write savers of the keys they own; they log their failure.
void save_last_dir(const AppPaths& paths, std::string_view operation_key, const fs::path& folder);
void save_last_report_format(const AppPaths& paths, std::string_view extension);
void save_last_auto_backup_date(const AppPaths& paths, const std::string& date);
// Returns the error text (also logged), empty on success.
std::string save_pdf_margins(const AppPaths& paths, int32_t left, int32_t right, int32_t top,
                             int32_t bottom);

struct WindowGeometry {
    bool maximized = false;
    uint32_t width = 0;  // physical pixels
    uint32_t height = 0;
};
// A maximised window keeps the size stored before.
void save_window_size(const AppPaths& paths, const WindowGeometry& window);

// The eighteen values of the settings page, in the order the page hands them over.
struct SettingsPageValues {
    bool auto_update = true;
    std::string company_name;
    std::string company_addr;
    std::string company_addr2;
    std::string company_tin;
    int32_t identifier_type = 0;
    std::string company_logo;
    bool count_break = true;
    bool count_remote = true;
    int32_t break_time = 15;
    std::string work_time;
    std::string language;
    int32_t min_break_time = 11;
    int32_t max_break_warning = 120;
    int32_t name_order = 0;
    int32_t date_format = 0;
    bool backup_before_import = true;
    int32_t auto_backup_mode = 1;
};
// The page's values over the other twenty keys as the file holds them now. Does not save.
Settings settings_from_ui(const AppPaths& paths, const SettingsPageValues& page);

// Copies the settings into the process-wide values the workers and formatters read.
void apply_process_settings(const Settings& settings);

}  // namespace zud::app
