/*
 * Swaps a checked copy of a chosen database into the live path while no connection has that path
 * open. Control runs one way: refusals first, then the lock, then a finished copy under a staging
 * name, and only after that are files at the live path moved. StagedCopy owns the staging file and
 * clears it on every early return until the last rename has succeeded. The moves are recorded as
 * they succeed, so that a later failure can undo them in place.
 */
#include "db/transfer/replace_unopened.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "db/other_program.h"
#include "db/schema.h"
#include "db/transfer/export.h"
#include "db/transfer/import.h"
#include "platform/durable_file.h"
#include "platform/errno_text.h"
#include "platform/log.h"
#include "platform/log_placed.h"

namespace zud::db::transfer {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

// The search for a free name and the moves both run through this list, so each companion's target
// name has been checked before it is used.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

// The chosen file copied beside the live one, in the rollback journal mode the program
// keeps zud.db in, synced; removed with its companions unless kept.
class StagedCopy {
public:
    // Leftovers under the staging name go first: SQLite would otherwise open an old file there, or
    // play an old -wal into the new copy.
    explicit StagedCopy(fs::path path) : path_(std::move(path)) { remove_database_files(path_); }
    ~StagedCopy() {
        if (!kept_) {
            remove_database_files(path_);
        }
    }
    StagedCopy(const StagedCopy&) = delete;
    StagedCopy& operator=(const StagedCopy&) = delete;

    // The connection lives inside the try block, so it is closed before the sync below, which then
    // covers the finished file. Exceptions from SQLite become a failed Status, and the destructor
    // removes the partial copy.
    Status write(SQLite::Database& source, const CopyPacing& pacing) {
        try {
            auto staged = open_connection(path_);
            if (auto copied = online_copy(source, *staged, pacing, false); !copied) {
                return copied;
            }
            // A file in WAL mode brings it along; zud.db keeps its changes in the file.
            staged->exec("PRAGMA journal_mode = delete");
        } catch (const std::exception& e) {
            return fail(path_.string() + ": " + e.what());
        }
        // The content must be on disk before the rename gives it the live name; otherwise a power
        // cut could leave that name on an incomplete file.
        if (const int err = sync_existing_file(path_); err != 0) {
            return fail(path_.string() + ": " + errno_text(err));
        }
        return {};
    }
    const fs::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

}  // namespace

fs::path damaged_name(const fs::path& live_path, const Clock& clock,
                      std::chrono::system_clock::time_point at) {
    const LocalStamp s = local_stamp(clock, at);
    char stamp[64];
    // Zero padding makes the names sort by time. With a four-digit year the stamp takes 28
    // characters of the 64.
    std::snprintf(stamp, sizeof stamp, ".damaged-%04d-%02d-%02d-%02d-%02d-%02d", s.year, s.month,
                  s.day, s.hour, s.minute, s.second);
    const std::string base = live_path.filename().string() + stamp;
    // A name counts as taken even when only a companion of it exists. If X is free but X-wal is
    // there, X is passed over and X-2 is tried, so the old file never ends up beside a foreign
    // -wal.
    auto taken = [&](const fs::path& candidate) {
        if (present(candidate)) {
            return true;
        }
        for (const char* suffix : kCompanions) {
            if (present(with_suffix(candidate, suffix))) {
                return true;
            }
        }
        return false;
    };
    fs::path candidate = live_path.parent_path() / base;
    for (int number = 2; taken(candidate); ++number) {
        candidate = live_path.parent_path() / (base + "-" + std::to_string(number));
    }
    return candidate;
}

Result<fs::path> replace_unopened_database(const fs::path& live_path, const fs::path& source,
                                           const Clock& clock, const CopyPacing& pacing,
                                           std::vector<std::string>* notices) {
    if (auto refused = refuse_live_database(
            source, live_path, "import",
            "Nie można zaimportować bazy do samej siebie — wybierz inny plik.");
        !refused) {
        return refused.failure();
    }
    // The unopened file may be another program's to use still (it held it at the start): it
    // and its companions are moved only under the door's own lock on it.
    DoorLock lock(live_path, pacing.wait_for_other_program);
    // The lock is declared before the staged copy and so outlives it: copying, moving, undoing and
    // clearing the staging file all happen while it is held.
    if (const auto& holder = lock.held_by()) {
        lg()->error("Odrzucono import {}: plik {} jest używany przez inny program", source.string(),
                    live_path.string());
        return fail(ErrorKind::FileBusy,
                    "Import nie powiódł się: " +
                        held_text(live_path, *holder, lock.waited(), "ponów import", true) +
                        ". Plik bazy danych pozostał bez zmian.");
    }
    auto opened = open_import_database(source, staging_file(live_path, "probe"), nullptr, notices);
    if (!opened) {
        lg()->error("Odrzucono import {}: {}", source.string(), opened.error());
        return opened.failure();
    }
    StagedCopy staged(staging_path(live_path));
    Status written = staged.write((*opened)->db(), pacing);
    // The view of the source is closed whether or not the copy succeeded, which ends its read
    // transaction before anything at the live path moves. The outcome is already held in
    // `written`.
    opened->reset();
    if (!written) {
        lg()->error("Błąd kopiowania {} obok bazy danych: {}", source.string(), written.error());
        return fail("Import nie powiódł się: " + written.error() +
                    ". Plik bazy danych pozostał bez zmian.");
    }

    // What SQLite keeps beside the unreadable file goes aside with it: left beside the
    // new file, a -wal of the old one would be played into it.
    FileLayer& files = file_layer();
    const fs::path aside = damaged_name(live_path, clock, clock.now());
    std::vector<const char*> moved;
    // Undoes only the moves listed in `moved`. A companion that cannot go back is logged and the
    // loop carries on with the rest.
    auto move_back = [&] {
        for (const char* suffix : moved) {
            if (int err = rename_without_replacing(with_suffix(aside, suffix),
                                                   with_suffix(live_path, suffix));
                err != 0) {
                log::write_placed(*lg(), spdlog::level::err, aside,
                                  "Nie można przenieść z powrotem {}: {}",
                                  with_suffix(aside, suffix), errno_text(err));
            }
        }
    };
    // The shared way out while the live file still has its name. If -wal was moved and -journal
    // then fails, `moved` holds just -wal, which is put back before the failure is returned.
    auto refused_move = [&](const fs::path& what, int err) {
        move_back();
        log::write_placed(*lg(), spdlog::level::err, aside, "Nie można przenieść {} do {}: {}",
                          what, aside, errno_text(err));
        return fail("Import nie powiódł się: nie można przenieść pliku " + what.string() + " (" +
                    errno_text(err) + "). Plik bazy danych pozostał bez zmian.");
    };
    // Companions move before the main file, so a refusal here leaves that file in its place. They
    // keep their suffixes after the new name, because SQLite finds a -wal or -journal by the name
    // of its database.
    for (const char* suffix : kCompanions) {
        const fs::path companion = with_suffix(live_path, suffix);
        if (!present(companion)) {
            continue;
        }
        if (int err = rename_without_replacing(companion, with_suffix(aside, suffix)); err != 0) {
            return refused_move(companion, err);
        }
        moved.push_back(suffix);
    }
    // A second name first, so that the live name holds the old file or the new one at
    // every moment; where the file system has no hard links, a plain rename.
    const bool had_file = present(live_path);
    bool linked = false;
    if (had_file) {
        int err = files.link(live_path, aside);
        linked = err == 0;
        // EEXIST means the name was taken after it was chosen, so it goes straight to the refusal.
        // After another error the rename's result replaces `err`: link failing with EPERM and
        // rename returning 0 leaves `linked` false and the import goes on.
        if (!linked && err != EEXIST) {
            err = rename_without_replacing(live_path, aside);
        }
        if (!linked && err != 0) {
            return refused_move(live_path, err);
        }
    }
    if (int err = files.rename(staged.path(), live_path); err != 0) {
        // The undo depends on how the old file was kept. After a link the live name still holds
        // it, so just the second name is dropped; after a plain rename the file itself must travel
        // back.
        if (had_file && linked) {
            (void)files.unlink(aside);
        } else if (had_file) {
            (void)rename_without_replacing(aside, live_path);
        }
        move_back();
        log::write_placed(*lg(), spdlog::level::err, live_path,
                          "Nie można zastąpić {} plikiem {}: {}", live_path, staged.path(),
                          errno_text(err));
        return fail("Import nie powiódł się: nie można zastąpić pliku " + live_path.string() +
                    " (" + errno_text(err) + "). Plik bazy danych pozostał bez zmian.");
    }
    // The staging name is now empty and its file is the live one, so the destructor has nothing
    // left to clear.
    staged.keep();
    // Names are stored in the folder, so the earlier sync of the copy's content does not make
    // these renames durable.
    sync_folder(live_path.parent_path());
    if (had_file) {
        log::write_placed(*lg(), spdlog::level::warn, aside,
                          "Nieczytelny plik bazy danych zachowano jako {}", aside);
    }
    log::write_placed(*lg(), spdlog::level::info, live_path, "Plik {} zastąpiono kopią {}",
                      live_path, source);
    return had_file ? aside : fs::path();
}

}  // namespace zud::db::transfer
