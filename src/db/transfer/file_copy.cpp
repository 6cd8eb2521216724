#include "db/transfer/file_copy.h"

#include <SQLiteCpp/Statement.h>
#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/log.h"

namespace zud::db::transfer {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

std::string errno_text(int err) {
    return std::strerror(err);
}

int vacuum_progress_trampoline(void* ctx) {
    auto* hooks = static_cast<const CopyHooks*>(ctx);
    return hooks->vacuum_progress() ? 0 : 1;
}

fs::path folder_of(const fs::path& p) {
    return p.parent_path().empty() ? fs::path(".") : p.parent_path();
}

}  // namespace

fs::path make_temporary_beside(const fs::path& target) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    const fs::path folder = folder_of(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(".");
        name.append(target.filename().string());
        name.append(".").append(std::to_string(rng() % 100000000)).append(".tmp");
        fs::path temp = folder / name;
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return temp;
        }
        if (errno != EEXIST) {
            throw std::runtime_error("Nie można utworzyć pliku tymczasowego w " + folder.string() +
                                     ": " + errno_text(errno));
        }
    }
    throw std::runtime_error("Nie można utworzyć pliku tymczasowego w " + folder.string());
}

std::string sync_folder(const fs::path& folder) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return errno_text(errno);
    }
    int rc = ::fsync(dir);
    int err = errno;
    ::close(dir);
    return rc == 0 ? std::string() : errno_text(err);
}

std::string sync_file(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno_text(errno);
    }
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    return rc == 0 ? std::string() : errno_text(err);
}

std::string rename_into_place(const fs::path& from, const fs::path& to, Existing existing) {
    if (existing == Existing::Replace) {
        if (::rename(from.c_str(), to.c_str()) != 0) {
            return errno_text(errno);
        }
    } else {
        // Never replaces: renameat2 with RENAME_NOREPLACE, or a hard link where
        // the file system does not offer it.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
            int err = errno;
            if (err != EINVAL && err != ENOSYS) {
                return errno_text(err);
            }
            if (::link(from.c_str(), to.c_str()) != 0) {
                return errno_text(errno);
            }
            ::unlink(from.c_str());
        }
    }
    sync_folder(folder_of(to));
    return {};
}

CopyError vacuum_into_file(SQLite::Database& db, const fs::path& target, Existing existing,
                           const CopyHooks& hooks) {
    fs::path temp;
    try {
        temp = make_temporary_beside(target);
    } catch (const std::exception& e) {
        return {CopyStage::Temporary, e.what()};
    }
    auto fail = [&](CopyStage stage, std::string text) {
        std::error_code ec;
        fs::remove(temp, ec);
        return CopyError{stage, std::move(text)};
    };

    std::unique_ptr<SQLite::Statement> vacuum;
    try {
        vacuum = std::make_unique<SQLite::Statement>(db, "VACUUM INTO (?1)");
    } catch (const std::exception& e) {
        return fail(CopyStage::Prepare, e.what());
    }
    if (hooks.vacuum_progress) {
        sqlite3_progress_handler(db.getHandle(), 100, vacuum_progress_trampoline,
                                 const_cast<CopyHooks*>(&hooks));
    }
    std::string error;
    try {
        vacuum->bind(1, temp.string());
        vacuum->exec();
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (hooks.vacuum_progress) {
        sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
    }
    vacuum.reset();
    if (!error.empty()) {
        return fail(CopyStage::Execute, error);
    }
    if (auto e = sync_file(temp); !e.empty()) {
        return fail(CopyStage::Sync, e);
    }
    if (auto e = rename_into_place(temp, target, existing); !e.empty()) {
        return fail(CopyStage::Rename, e);
    }
    return {};
}

CopyError online_copy(SQLite::Database& source, SQLite::Database& dest, const CopyPacing& pacing,
                      bool log_progress, const CopyHooks& hooks) {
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
    sqlite3_backup* backup =
        sqlite3_backup_init(dest.getHandle(), "main", source.getHandle(), "main");
    if (backup == nullptr) {
        return {CopyStage::Prepare, sqlite3_errmsg(dest.getHandle())};
    }
    const int pages = pacing.pages_per_step > 0 ? pacing.pages_per_step : -1;
    const auto pause = std::min(pacing.pause_after_step, std::chrono::milliseconds(10));
    std::chrono::milliseconds waited{0};
    std::string error;
    for (;;) {
        int rc = sqlite3_backup_step(backup, pages);
        if (log_progress && lg()->should_log(spdlog::level::debug)) {
            lg()->debug("Progress: {} {} ", sqlite3_backup_pagecount(backup),
                        sqlite3_backup_remaining(backup));
        }
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc == SQLITE_OK) {
            if (hooks.after_step && !hooks.after_step(sqlite3_backup_remaining(backup),
                                                      sqlite3_backup_pagecount(backup))) {
                error = "kopiowanie przerwane";
                break;
            }
            sleep(pause);
            continue;
        }
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (waited >= pacing.busy_budget) {
                error = "plik bazy danych jest zablokowany przez inny proces (czekano " +
                        std::to_string(waited.count()) + " ms): " + sqlite3_errstr(rc);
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
    int rc = sqlite3_backup_finish(backup);
    if (error.empty() && rc != SQLITE_OK) {
        error = sqlite3_errmsg(dest.getHandle());
    }
    if (!error.empty()) {
        return {CopyStage::Execute, error};
    }
    return {};
}

std::optional<fs::path> canonical_path(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::canonical(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return p;
}

bool targets_live_database(const fs::path& target, const fs::path& live_path) {
    std::error_code ec;
    const fs::path target_form = fs::weakly_canonical(fs::absolute(target, ec), ec);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        fs::path live = live_path;
        live += suffix;
        std::error_code e1;
        if (fs::exists(target, e1) && fs::exists(live, e1) && fs::equivalent(target, live, e1)) {
            return true;
        }
        std::error_code e2;
        fs::path live_form = fs::weakly_canonical(fs::absolute(live, e2), e2);
        if (!e2 && !target_form.empty() && target_form == live_form) {
            return true;
        }
    }
    return false;
}

void harden_outside_connection(SQLite::Database& db) {
    db.exec("PRAGMA trusted_schema = OFF");
    int on = 1;
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_DEFENSIVE, 1, &on);
}

}  // namespace zud::db::transfer
