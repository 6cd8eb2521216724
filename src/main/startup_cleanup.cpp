/*
 * Collects the folders the program writes to and deletes old temporary files from them. The folder
 * list comes out absolute, normalised and without duplicates, and the scan takes that list as it
 * is, looking at each folder's direct entries only. The scan can run in the caller or on a
 * detached thread that owns its copy of the list. File system errors end or skip a part of the
 * work and are not thrown to the caller.
 */
#include "main/startup_cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "db/transfer/export.h"
#include "main/file_picking.h"
#include "platform/durable_file.h"
#include "platform/log.h"

namespace zud::app {

namespace {

// The cast is needed because system_clock may tick more coarsely than nanoseconds, and such a
// narrowing does not convert implicitly.
std::chrono::system_clock::time_point changed_at(const struct stat& info) {
    using namespace std::chrono;
    return system_clock::time_point(duration_cast<system_clock::duration>(
        seconds(info.st_mtim.tv_sec) + nanoseconds(info.st_mtim.tv_nsec)));
}

}  // namespace

std::vector<fs::path> folders_written_to(const AppPaths& paths, const Settings& settings) {
    std::vector<fs::path> folders;
    // Normalising works on the text alone, so a folder reached through a symlink counts as a
    // second folder. Empty and relative paths fail the is_absolute test and are dropped.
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
        add(*app_dir);
        const fs::path backups = *app_dir / db::transfer::kBackupsFolder;
        add(backups);
        // The folders of earlier imports, where an import writes its archive copy.
        std::vector<fs::path> imports;
        std::error_code ec;
        // When the backups folder is missing, ec is set and the loop is skipped.
        fs::directory_iterator it(backups, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            // The type checks have their own error code, so one unreadable entry is passed over
            // without ending the loop. is_directory follows links, hence the extra symlink test.
            std::error_code type_ec;
            if (it->path().filename().string().starts_with(kImportFolderPrefix) &&
                it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
                imports.push_back(it->path());
            }
        }
        // Directory order is unspecified; sorting makes the result repeatable.
        std::sort(imports.begin(), imports.end());
        for (const auto& folder : imports) {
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
    auto logger = log::module("");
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
            // lstat does not follow links, so a symlink with a temporary name is left alone, as is
            // a directory.
            if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
                continue;
            }
            // A file changed exactly kStaleTemporaryAge ago is already removed, while one dated in
            // the future counts as recent.
            if (changed_at(info) > now - kStaleTemporaryAge) {
                continue;  // recent: a write may still be under way
            }
            // A failed removal is logged and skipped, so the returned list holds only files that
            // were really deleted.
            if (::unlink(path.c_str()) != 0) {
                logger->warn("Nie można usunąć pozostawionego pliku tymczasowego {}: {}",
                             path.string(), std::strerror(errno));
                continue;
            }
            logger->info("Usunięto pozostawiony plik tymczasowy {}", path.string());
            removed.push_back(path);
        }
    }
    return removed;
}

bool spawn_temporary_cleanup(std::vector<fs::path> folders,
                             std::chrono::system_clock::time_point now) {
    try {
        // Nobody waits for this thread and its result is dropped, so the log is the only record.
        // std::thread throws system_error when it cannot start, which becomes false.
        std::thread([folders = std::move(folders), now] {
            remove_stale_temporary_files(folders, now);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace zud::app
