#include "main/startup/startup_cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "db/schema.h"
#include "db/transfer/export.h"
#include "db/transfer/import.h"
#include "main/settings/file_picking.h"
#include "platform/durable_file.h"
#include "platform/errno_text.h"
#include "platform/log.h"

namespace zud::app {

namespace {

std::chrono::system_clock::time_point changed_at(const struct stat& info) {
    using namespace std::chrono;
    return system_clock::time_point(duration_cast<system_clock::duration>(
        seconds(info.st_mtim.tv_sec) + nanoseconds(info.st_mtim.tv_nsec)));
}

// Removes `path` and logs it; false, logged, when it cannot be removed.
bool remove_temporary_file(const fs::path& path) {
    auto logger = log::module("");
    if (::unlink(path.c_str()) != 0) {
        logger->warn("Nie można usunąć pozostawionego pliku tymczasowego {}: {}", path.string(),
                     errno_text(errno));
        return false;
    }
    logger->info("Usunięto pozostawiony plik tymczasowy {}", path.string());
    return true;
}

}  // namespace

std::vector<fs::path> own_folders(const fs::path& app_dir) {
    const fs::path backups = app_dir / db::transfer::kBackupsFolder;
    std::vector<fs::path> folders = {app_dir, backups};
    // The folders of earlier imports, where an import writes its archive copy.
    std::vector<fs::path> imports;
    std::error_code ec;
    fs::directory_iterator it(backups, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (it->path().filename().string().starts_with(kImportFolderPrefix) &&
            it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
            imports.push_back(it->path());
        }
    }
    std::sort(imports.begin(), imports.end());
    folders.insert(folders.end(), imports.begin(), imports.end());
    return folders;
}

std::vector<fs::path> remove_leftover_temporary_files(const fs::path& app_dir) {
    std::vector<fs::path> removed;
    for (const auto& folder : own_folders(app_dir)) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path path = it->path();
            struct stat info {};
            if (is_temporary_file_name(path.filename().string()) &&
                ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                remove_temporary_file(path)) {
                removed.push_back(path);
            }
        }
    }
    return removed;
}

std::vector<fs::path> folders_written_to(const AppPaths& paths, const Settings& settings) {
    std::vector<fs::path> folders;
    auto add = [&folders](const fs::path& folder) {
        fs::path normal = folder.lexically_normal();
        if (!normal.has_filename() && normal != normal.root_path()) {
            normal = normal.parent_path();  // "/srv/raporty/" is "/srv/raporty"
        }
        if (normal.is_absolute() &&
            std::find(folders.begin(), folders.end(), normal) == folders.end()) {
            folders.push_back(normal);
        }
    };
    if (auto app_dir = paths.app_dir()) {
        for (const auto& folder : own_folders(*app_dir)) {
            add(folder);
        }
    }
    if (auto desktop = paths.desktop_dir()) {
        add(*desktop);
    }
    for (std::string_view key : {kExportWorkers, kExportLogs, kExportDb, kExportReport}) {
        auto stored = settings.last_dirs.find(std::string(key));
        if (stored != settings.last_dirs.end() && !stored->second.empty()) {
            add(stored->second);
        }
    }
    return folders;
}

std::vector<fs::path> remove_stale_temporary_files(const std::vector<fs::path>& folders,
                                                   std::chrono::system_clock::time_point now) {
    std::vector<fs::path> removed;
    for (const auto& folder : folders) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path path = it->path();
            if (!is_temporary_file_name(path.filename().string())) {
                continue;
            }
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
                continue;
            }
            if (changed_at(info) > now - kStaleTemporaryAge) {
                continue;  // recent: a write may still be under way
            }
            if (remove_temporary_file(path)) {
                removed.push_back(path);
            }
        }
    }
    return removed;
}

namespace {

// `name` spelled as `pattern`, where '#' stands for one decimal digit.
bool matches_pattern(std::string_view name, std::string_view pattern) {
    if (name.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (pattern[i] == '#' ? !digit : name[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

// The entries of `folder` that `wanted` takes, newest first (their names hold their time
// with the largest unit first, so the name order is the time order).
std::vector<fs::path> program_entries(const fs::path& folder,
                                      bool (*wanted)(const fs::path&, const struct stat&)) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0 && wanted(it->path(), info)) {
            found.push_back(it->path());
        }
    }
    std::sort(found.begin(), found.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() > b.filename(); });
    return found;
}

bool is_backup_file(const fs::path& path, const struct stat& info) {
    return S_ISREG(info.st_mode) && is_automatic_backup_name(path.filename().string());
}

bool is_archive_folder(const fs::path& path, const struct stat& info) {
    return S_ISDIR(info.st_mode) && is_import_archive_name(path.filename().string());
}

// An archive holds the copy of the database; a folder of that name without one is what an
// import that failed or was killed during its archive step left.
bool holds_archived_database(const fs::path& folder) {
    struct stat info {};
    return ::lstat(db::database_path(folder).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The files an import writes into its archive, and what SQLite or an interrupted
// write leaves beside them.
bool is_archive_file_name(const std::string& name) {
    for (const char* own : {"zud.db", "zud.db-journal", "zud.db-wal", "zud.db-shm",
                            "pracownicy.csv", db::transfer::kFailedImportMark}) {
        if (name == own) {
            return true;
        }
    }
    return is_temporary_file_name(name);
}

// An archive an import that failed marked: the live database went on as the archive holds it.
bool is_failed_import_archive(const fs::path& folder) {
    struct stat info {};
    return ::lstat((folder / db::transfer::kFailedImportMark).c_str(), &info) == 0 &&
           S_ISREG(info.st_mode);
}

// Removes an archive's own files, then the folder when nothing else is left in it.
bool remove_archive(const fs::path& folder, const char* kind) {
    auto logger = log::module("");
    bool whole = true;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    std::vector<fs::path> own;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            is_archive_file_name(it->path().filename().string())) {
            own.push_back(it->path());
        } else {
            whole = false;
        }
    }
    if (ec) {
        logger->warn("Nie można odczytać {} archiwum importu {}: {}", kind, folder.string(),
                     ec.message());
        return false;
    }
    for (const auto& file : own) {
        if (::unlink(file.c_str()) != 0) {
            logger->warn("Nie można usunąć pliku {} z {} archiwum importu: {}", file.string(), kind,
                         errno_text(errno));
            whole = false;
        }
    }
    if (!whole) {
        logger->warn("Archiwum importu {} zawiera inne pliki; pozostawiono je", folder.string());
        return false;
    }
    if (::rmdir(folder.c_str()) != 0) {
        logger->warn("Nie można usunąć {} archiwum importu {}: {}", kind, folder.string(),
                     errno_text(errno));
        return false;
    }
    return true;
}

}  // namespace

bool is_automatic_backup_name(std::string_view file_name) {
    return db::transfer::backup_order(file_name).has_value();
}

bool is_import_archive_name(std::string_view folder_name) {
    return matches_pattern(folder_name, "Import_####-##-##_##-##-##_#########");
}

std::vector<fs::path> remove_old_backups(
    const fs::path& backups, std::optional<std::chrono::system_clock::time_point> started) {
    // The start's clean-up thread and the one after the start's backup never overlap.
    static std::mutex running;
    std::lock_guard lock(running);
    auto logger = log::module("");
    std::vector<fs::path> removed;
    auto files = program_entries(backups, is_backup_file);
    // Newest first by their time, then by the number a second backup of a second takes
    // ("_10" after "_9", which the names alone would not give).
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return *db::transfer::backup_order(a.filename().string()) >
               *db::transfer::backup_order(b.filename().string());
    });
    for (std::size_t i = kAutomaticBackupsKept; i < files.size(); ++i) {
        if (::unlink(files[i].c_str()) != 0) {
            logger->warn("Nie można usunąć starej kopii zapasowej {}: {}", files[i].string(),
                         errno_text(errno));
            continue;
        }
        logger->info(
            "Usunięto starą automatyczną kopię zapasową {} (zachowywanych jest {} "
            "najnowszych)",
            files[i].string(), kAutomaticBackupsKept);
        removed.push_back(files[i]);
    }
    // Only whole archives count among those kept.
    std::vector<fs::path> archives;
    for (const auto& folder : program_entries(backups, is_archive_folder)) {
        if (holds_archived_database(folder)) {
            archives.push_back(folder);
            continue;
        }
        // One changed since the start may be the archive an import of this run is writing.
        struct stat info {};
        if (!started || ::lstat(folder.c_str(), &info) != 0 || changed_at(info) >= *started ||
            !remove_archive(folder, "niedokończonego")) {
            continue;
        }
        logger->info("Usunięto niedokończone archiwum importu {} (bez kopii bazy zud.db)",
                     folder.string());
        removed.push_back(folder);
    }
    // Those beyond the number kept go oldest first, the archives of failed imports before
    // every other: each holds what the live database went on with, so that ten failed
    // imports never push out the way back from before an earlier import that succeeded.
    if (archives.size() > kImportArchivesKept) {
        std::vector<fs::path> oldest_first(archives.rbegin(), archives.rend());
        std::stable_partition(oldest_first.begin(), oldest_first.end(), is_failed_import_archive);
        oldest_first.resize(archives.size() - kImportArchivesKept);
        for (const auto& folder : oldest_first) {
            const bool failed = is_failed_import_archive(folder);
            if (!remove_archive(folder, "starego")) {
                continue;
            }
            if (failed) {
                logger->info(
                    "Usunięto archiwum nieudanego importu {} (zachowywanych jest {} najnowszych "
                    "archiwów, najpierw usuwane są archiwa nieudanych importów)",
                    folder.string(), kImportArchivesKept);
            } else {
                logger->info(
                    "Usunięto stare archiwum importu {} (zachowywanych jest {} najnowszych)",
                    folder.string(), kImportArchivesKept);
            }
            removed.push_back(folder);
        }
    }
    return removed;
}

bool spawn_temporary_cleanup(std::vector<fs::path> folders,
                             std::chrono::system_clock::time_point now,
                             std::optional<fs::path> backups) {
    try {
        std::thread([folders = std::move(folders), now, backups = std::move(backups)] {
            remove_stale_temporary_files(folders, now);
            if (backups) {
                remove_old_backups(*backups, now);
            }
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace zud::app
