/*
 * Copies databases in two ways and holds the checks and settings used around such copies.
 * vacuum_into has SQLite write a fresh file, and vacuum_into_file wraps it so that the target
 * comes about through a temporary one. OnlineCopy moves pages into a database that is already
 * open: start makes the copy, run may be called once, and the destructor finishes a copy that was
 * never run. Failures of copying are returned as Status values, while count_of and
 * harden_outside_connection let SQLite's exceptions through.
 */
#include "db/transfer/file_copy.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <thread>

#include "db/found_file.h"
#include "db/schema.h"
#include "platform/log.h"

namespace zud::db::transfer {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

// The two meanings are opposite: the hook returns true to go on, while SQLite stops the statement
// on a value other than 0. A stop then shows up as an exception from exec in vacuum_into.
int vacuum_progress_trampoline(void* ctx) {
    auto* hooks = static_cast<const CopyHooks*>(ctx);
    return hooks->vacuum_progress() ? 0 : 1;
}

}  // namespace

Status vacuum_into(SQLite::Database& db, const fs::path& path, const CopyHooks& hooks) {
    std::unique_ptr<SQLite::Statement> vacuum;
    try {
        // Prepared before the progress handler is set, so the early return leaves no handler
        // behind. The path is bound as a parameter, so quotes in it need no escaping.
        vacuum = std::make_unique<SQLite::Statement>(db, "VACUUM INTO (?1)");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    if (hooks.vacuum_progress) {
        // Called about every 100 steps of SQLite's virtual machine. The const_cast only satisfies
        // the void* parameter; the trampoline turns it back into a pointer to const.
        sqlite3_progress_handler(db.getHandle(), 100, vacuum_progress_trampoline,
                                 const_cast<CopyHooks*>(&hooks));
    }
    std::string error;
    ErrorKind kind = ErrorKind::Other;
    try {
        vacuum->bind(1, path.string());
        vacuum->exec();
    } catch (const std::exception& e) {
        error = e.what();
        if (contents_code(e) != 0) {
            kind = ErrorKind::DamagedFile;  // the copy read a damaged page of the file
        }
    }
    // Reached after success and failure alike, because the exception was caught above. The
    // connection outlives this call, and a handler left on it would later use a pointer to hooks
    // that may be gone.
    if (hooks.vacuum_progress) {
        sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
    }
    if (!error.empty()) {
        return fail(kind, error);
    }
    return {};
}

Status vacuum_into_file(SQLite::Database& db, const fs::path& target, ExistingFile existing,
                        const CopyHooks& hooks) {
    return write_file_durably(
        target, [&](const fs::path& temporary) { return vacuum_into(db, temporary, hooks); },
        existing);
}

Result<OnlineCopy> OnlineCopy::start(SQLite::Database& source, SQLite::Database& dest) {
    // Both handles are used until the copy is finished, so both databases must outlive the
    // OnlineCopy. SQLite stores an error of this call in the destination's handle.
    sqlite3_backup* backup =
        sqlite3_backup_init(dest.getHandle(), "main", source.getHandle(), "main");
    if (backup == nullptr) {
        return fail(sqlite3_errmsg(dest.getHandle()));
    }
    return OnlineCopy(backup, dest.getHandle());
}

// The source of the move is left with a null backup_, so that sqlite3_backup_finish runs once for
// each copy.
OnlineCopy::OnlineCopy(OnlineCopy&& other) noexcept
    : backup_(std::exchange(other.backup_, nullptr)), dest_(other.dest_) {}

OnlineCopy::~OnlineCopy() {
    if (backup_ != nullptr) {
        // Finishing an unfinished copy rolls back what it wrote into the destination.
        sqlite3_backup_finish(backup_);
    }
}

Status OnlineCopy::run(const CopyPacing& pacing, bool log_progress, const CopyHooks& hooks) {
    // run sets backup_ to null when it finishes, so a second run ends here, as does a run on a
    // moved-from copy.
    if (backup_ == nullptr) {
        return fail("kopiowanie już zakończone");
    }
    auto sleep = [&](std::chrono::milliseconds d) {
        if (d.count() <= 0) {
            return;
        }
        if (pacing.sleep) {
            pacing.sleep(d);
        } else {
            std::this_thread::sleep_for(d);
        }
    };
    // The copy waits for locks by its own bounded retry below, not by the destination's
    // busy timeout (which would hold every retried step for the whole timeout).
    struct NoBusyWait {
        sqlite3* db;
        int saved = 0;
        explicit NoBusyWait(sqlite3* d) : db(d) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA busy_timeout", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW) {
                saved = sqlite3_column_int(st, 0);
            }
            sqlite3_finalize(st);
            sqlite3_busy_timeout(db, 0);
        }
        ~NoBusyWait() { sqlite3_busy_timeout(db, saved); }
        NoBusyWait(const NoBusyWait&) = delete;
        NoBusyWait& operator=(const NoBusyWait&) = delete;
    };
    // Lives until run returns, so the destination gets its former timeout back on every way out.
    NoBusyWait quiet_dest(dest_);
    // -1 makes SQLite copy all remaining pages in a single step.
    const int pages = pacing.pages_per_step > 0 ? pacing.pages_per_step : -1;
    // The pause between steps is capped: a setting of 250 ms becomes 10 ms.
    const auto pause = std::min(pacing.pause_after_step, std::chrono::milliseconds(10));
    std::chrono::milliseconds waited{0};
    std::string error;
    bool busy = false;
    for (;;) {
        int rc = sqlite3_backup_step(backup_, pages);
        if (log_progress && lg()->should_log(spdlog::level::debug)) {
            lg()->debug("Progress: {} {} ", sqlite3_backup_pagecount(backup_),
                        sqlite3_backup_remaining(backup_));
        }
        if (rc == SQLITE_DONE) {
            break;
        }
        // SQLITE_OK means that this step worked and pages remain; the end of the copy is
        // SQLITE_DONE alone.
        if (rc == SQLITE_OK) {
            if (hooks.after_step && !hooks.after_step(sqlite3_backup_remaining(backup_),
                                                      sqlite3_backup_pagecount(backup_))) {
                error = "kopiowanie przerwane";
                break;
            }
            sleep(pause);
            continue;
        }
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            // `waited` adds up the pauses asked for, not measured time, and is not reset by a step
            // that works, so the budget covers the whole copy. With a budget of 100 ms and pauses
            // of 30 ms it grows to 30, 60, 90 and 120, and the fifth busy step gives up.
            if (waited >= pacing.busy_budget) {
                error = "plik bazy danych jest zablokowany przez inny proces (czekano " +
                        std::to_string(waited.count()) + " ms)";
                busy = true;
                break;
            }
            waited += pacing.busy_pause;
            sleep(pacing.busy_pause);
            continue;
        }
        error = sqlite3_errstr(rc);
        break;
    }
    // Finishing an unfinished copy rolls back what it wrote into the destination.
    int rc = sqlite3_backup_finish(std::exchange(backup_, nullptr));
    // The result of finishing counts only when nothing failed before, so the first reason is not
    // overwritten by a later one.
    if (error.empty() && rc != SQLITE_OK) {
        error = sqlite3_errmsg(dest_);
    }
    if (!error.empty()) {
        return fail(busy ? ErrorKind::FileBusy : ErrorKind::Other, error);
    }
    return {};
}

Status online_copy(SQLite::Database& source, SQLite::Database& dest, const CopyPacing& pacing,
                   bool log_progress, const CopyHooks& hooks) {
    auto copy = OnlineCopy::start(source, dest);
    if (!copy) {
        return copy.failure();
    }
    return copy->run(pacing, log_progress, hooks);
}

bool targets_live_database(const fs::path& chosen, const fs::path& live_path) {
    std::error_code ec;
    const fs::path chosen_form = fs::weakly_canonical(fs::absolute(chosen, ec), ec);
    // The companions count as the live database too: choosing zud.db-wal as a target is refused
    // like zud.db itself.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        fs::path live = live_path;
        live += suffix;
        std::error_code e1;
        // Compares the files themselves, so a link or another spelling of the path is recognised,
        // but both must exist.
        if (fs::exists(chosen, e1) && fs::exists(live, e1) && fs::equivalent(chosen, live, e1)) {
            return true;
        }
        std::error_code e2;
        fs::path live_form = fs::weakly_canonical(fs::absolute(live, e2), e2);
        // Comparing the resolved paths covers a file that does not exist yet, such as a
        // zud.db-journal that SQLite would create later.
        if (!e2 && !chosen_form.empty() && chosen_form == live_form) {
            return true;
        }
    }
    return false;
}

Status refuse_live_database(const fs::path& chosen, const fs::path& live_path,
                            std::string_view operation, std::string refusal) {
    // An empty Status means the chosen file may be used; the ready-made refusal text is returned
    // only on a match.
    if (!targets_live_database(chosen, live_path)) {
        return {};
    }
    lg()->error("Odrzucono {}: wybrany plik to żywa baza danych ({})", operation, chosen.string());
    return fail(std::move(refusal));
}

// The statement must give a row, as a COUNT without GROUP BY does even for an empty table, since
// the result of executeStep is not looked at.
std::int64_t count_of(SQLite::Database& db, const char* sql) {
    SQLite::Statement q(db, sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

void harden_outside_connection(SQLite::Database& db) {
    switch_off_triggers_and_views(db);
    db.setBusyTimeout(kBusyTimeoutMs);
    // trusted_schema and defensive mode belong to the connection and are not stored in the file,
    // so they must be set again each time such a file is opened.
    db.exec("PRAGMA trusted_schema = OFF");
    int on = 1;
    // Defensive mode refuses SQL that could damage the file, such as direct writes to the schema
    // table. The pointer receives the resulting setting, which is not read here.
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_DEFENSIVE, 1, &on);
}

}  // namespace zud::db::transfer
