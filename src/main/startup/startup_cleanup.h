// Hidden temporary files that an interrupted write (a backup, an export, a report,
// the settings) left behind, removed at start.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "main/settings/settings.h"
#include "platform/app_paths.h"

namespace zud::app {

// A temporary file untouched for this long belongs to no write that still runs: a
// write in progress changes its file as it goes, and one instance of the program
// never starts while another runs on the same data. The hour leaves room for a
// write of another instance (another session) into a folder both use.
inline constexpr std::chrono::minutes kStaleTemporaryAge{60};

// The archive folders of imports in Backups: "Import_<time>".
inline constexpr std::string_view kImportFolderPrefix = "Import_";

// The application folder, its Backups and the import folders in it (real folders named
// "Import_…", in name order): the folders that only this instance writes into while it holds
// the application folder's lock.
std::vector<fs::path> own_folders(const fs::path& app_dir);

// In own_folders(app_dir), removes every regular file that bears one of the program's
// temporary names (is_temporary_file_name), whatever its age: a write of the program there
// that a kill cut short (a safety copy, a backup, an archive, the settings). Run by the
// start once it holds the application folder's lock and before it writes anything there
// itself. Each removal is logged, so is a file that cannot be removed. Returns the removed
// files.
std::vector<fs::path> remove_leftover_temporary_files(const fs::path& app_dir);

// The folders the program writes into that start-up knows: the application folder,
// its Backups and the import folders in it (by name), the Desktop (where the save
// dialogs start the first time) and the remembered folders of the save dialogs
// (absolute paths only). Each once, in that order.
std::vector<fs::path> folders_written_to(const AppPaths& paths, const Settings& settings);

// In each folder (its own entries, not below), removes every regular file that bears
// one of the program's temporary names (is_temporary_file_name: a hidden ".ZUD_…tmp"
// file of a durable write, or SQLite's companion of one) and which was last changed at least
// kStaleTemporaryAge before `now` (a change time after `now` counts as fresh). Links, folders and
// other names are never touched; a folder that cannot be read is passed over. Each removal is
// logged, so is a file that cannot be removed. Returns the removed files.
std::vector<fs::path> remove_stale_temporary_files(const std::vector<fs::path>& folders,
                                                   std::chrono::system_clock::time_point now);

// How many of the program's own copies in Backups a start keeps: the automatic backups
// ("ZUD_YYYY-MM-DD-HH-MM-SS.db", or "…-SS_<n>.db" for a later one of the same second, taken
// at start and before a deletion) and the archives
// of database imports ("Import_YYYY-MM-DD_HH-MM-SS_nnnnnnnnn" folders).
inline constexpr std::size_t kAutomaticBackupsKept = 30;
inline constexpr std::size_t kImportArchivesKept = 10;

// Whether a name is one the program gives its backups and import archives; a file the
// user saved under any other name is never one of them.
bool is_automatic_backup_name(std::string_view file_name);
bool is_import_archive_name(std::string_view folder_name);

// In `backups`, removes the automatic backups (regular files) beyond the newest
// kAutomaticBackupsKept and the import archives (real folders) beyond the newest
// kImportArchivesKept, newest by the time in their names. Only an archive holding its copy
// of the database (zud.db) counts; a folder of an archive's name without one (left by an
// import that failed or was killed while it archived) is removed when it was last changed
// before `started`, the moment the start began (never without it: an import of this run may
// be writing it). Of an archive folder only its own files go (its database copy with SQLite's
// companions, its employees file, left temporary files); the folder goes when nothing else
// is in it. Links and every other name are left alone. Each removal is logged, so is a
// failure. Returns what was removed.
std::vector<fs::path> remove_old_backups(
    const fs::path& backups,
    std::optional<std::chrono::system_clock::time_point> started = std::nullopt);

// Runs remove_stale_temporary_files, then remove_old_backups on `backups` (`now` as the
// moment the start began) when given, on
// a thread of its own, which is never joined: a remembered folder on a network share that
// no longer answers cannot hold up the start. False when the thread could not be started.
bool spawn_temporary_cleanup(std::vector<fs::path> folders,
                             std::chrono::system_clock::time_point now,
                             std::optional<fs::path> backups = std::nullopt);

}  // namespace zud::app
