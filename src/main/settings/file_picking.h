// File dialogs that remember the folder last used for each operation.
//
// Every dialog names an operation key; the dialog starts in the folder stored
// for that key in settings.json (last_dirs), and a confirmed choice stores the
// chosen file's folder there. Called on the UI thread; they block the calling
// handler until the dialog closes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/app_paths.h"
#include "platform/file_dialogs.h"

namespace zud::app {

// Operation keys.
inline constexpr std::string_view kImportWorkers = "import_workers";
inline constexpr std::string_view kImportWorkersOld = "import_workers_old";
inline constexpr std::string_view kImportDb = "import_db";
inline constexpr std::string_view kRestoreBackup = "restore_backup";
inline constexpr std::string_view kImportLogo = "import_logo";
inline constexpr std::string_view kImportFirmware = "import_firmware";
inline constexpr std::string_view kExportWorkers = "export_workers";
inline constexpr std::string_view kExportLogs = "export_logs";
inline constexpr std::string_view kExportDb = "export_db";
inline constexpr std::string_view kExportReport = "export_report";

// Filters of the operations.
FileFilters workers_csv_filters();  // import_workers, export_workers
FileFilters workers_txt_filters();  // import_workers_old
FileFilters database_filters();     // import_db, restore_backup, export_db
FileFilters logo_filters();         // import_logo
FileFilters firmware_filters();     // import_firmware
FileFilters log_filters();          // export_logs
FileFilters report_filters();       // export_report: xlsx, pdf, csv in this order

// Default names and extensions of the Save dialogs.
inline constexpr const char* kWorkersExportName = "employees.csv";
inline constexpr const char* kWorkersExportExtension = "csv";
inline constexpr const char* kLogExportName = "zud.log";
inline constexpr const char* kLogExportExtension = "log";
inline constexpr const char* kDbExportName = "ZUD.db";
inline constexpr const char* kDbAnonymousExportName = "ZUD_anonymous.db";
inline constexpr const char* kDbExportExtension = "db";
// export_report: the name comes from the report action, the extension is
// Settings::last_report_format.

// The folder stored for the key (as stored, not checked to exist); else, for
// restore_backup only, Backups in the application folder; else the Desktop.
std::optional<fs::path> initial_dialog_folder(const AppPaths& paths, std::string_view key);

std::optional<fs::path> pick_file_to_open(FileDialogs& dialogs, const AppPaths& paths,
                                          const FileFilters& filters, std::string_view key);

// For export_report the chosen file's extension (as typed) also becomes the next
// default report format.
std::optional<fs::path> pick_file_to_save(FileDialogs& dialogs, const AppPaths& paths,
                                          const std::string& default_name,
                                          const FileFilters& filters,
                                          const std::string& default_extension,
                                          std::string_view key);

// The dialogs take a file name of at most this many UTF-16 code units.
inline constexpr size_t kMaxDialogFileNameUnits = 32767;
// Cuts UTF-8 `text` to at most `units` UTF-16 code units, never inside a character.
std::string truncate_to_utf16_units(const std::string& text, size_t units);

}  // namespace zud::app
