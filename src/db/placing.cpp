#include "db/placing.h"

#include <SQLiteCpp/Database.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "db/database_files.h"
#include "db/private_vfs.h"
#include "db/safety_copy.h"
#include "db/schema.h"
#include "platform/durable_file.h"
#include "platform/errno_text.h"
#include "platform/log.h"
#include "platform/log_placed.h"
#include "platform/whole_file.h"

namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

// The companions of zud.db that SQLite would play into it (a -wal, a hot -journal) and
// the -shm beside them.
constexpr const char* kLiveCompanions[] = {"-wal", "-journal", "-shm"};

// The hidden name a companion of `live` is kept under while the staging copy, the file
// with inode `staging_inode`, takes zud.db's place: "<prefix>zud.db.kept.<inode>-wal". Not
// a temporary name (is_temporary_file_name): only the next opening settles it, by
// zud.db's inode (settle_set_aside_companions).
fs::path set_aside_name(const fs::path& live, ino_t staging_inode, const char* suffix) {
    return live.parent_path() / (std::string(kTemporaryPrefix) + live.filename().string() +
                                 ".kept." + std::to_string(staging_inode) + suffix);
}

// A companion of `live` that put_in_place set aside: the inode of the copy it waits for and
// the companion's own suffix.
struct SetAside {
    std::uint64_t inode = 0;
    const char* suffix = nullptr;
};

// The entry read as one of put_in_place's set-aside companions of `live`
// ("<prefix>zud.db.kept.<inode>-wal"), or nothing where it is not one: any other name, a run
// of digits no inode can be, and anything that is not a plain file (a link, a folder, a FIFO),
// which the program never makes under that name. Nothing in the name can make it throw.
std::optional<SetAside> set_aside_of(const fs::path& live, const fs::directory_entry& entry) {
    const std::string start = std::string(kTemporaryPrefix) + live.filename().string() + ".kept.";
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(start)) {
        return std::nullopt;
    }
    const std::string_view rest = std::string_view(name).substr(start.size());
    SetAside found;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), found.inode);
    if (error != std::errc() || end == rest.data()) {
        return std::nullopt;
    }
    const std::string_view tail(end, static_cast<std::size_t>(rest.data() + rest.size() - end));
    for (const char* companion : kLiveCompanions) {
        if (tail == companion) {
            found.suffix = companion;
        }
    }
    std::error_code ec;
    if (found.suffix == nullptr || !entry.is_regular_file(ec) || entry.is_symlink(ec)) {
        return std::nullopt;
    }
    return found;
}

// Whether another connection has `live` open: one of this process (through the program's
// layer over SQLite's files), or one of another process in WAL mode (SQLite keeps a read
// lock on the -shm while a connection is open). A file renamed over it would leave such a
// connection on the old file, its -wal set aside.
bool open_elsewhere(const fs::path& live) {
    if (open_in_this_process(live)) {
        return true;  // checked first: closing a descriptor of the -shm would end its locks
    }
    const fs::path shm = with_suffix(live, "-shm");
    const int fd = ::open(shm.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 128;  // the lock every connection holds while it uses the -wal
    probe.l_len = 1;
    const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Copies every page of `staging` into `live` with SQLite's online backup, in one
// transaction of `live` (which a failure rolls back), and removes `staging`: the way in
// where another connection has `live` open.
Status copy_through_sqlite(const fs::path& staging, const fs::path& live) {
    try {
        SQLite::Database from(staging.string(), SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
        SQLite::Database to(live.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
        switch_off_triggers_and_views(from);
        switch_off_triggers_and_views(to);
        set_busy_timeout(to);
        sqlite3_backup* backup =
            sqlite3_backup_init(to.getHandle(), "main", from.getHandle(), "main");
        if (backup == nullptr) {
            return fail(sqlite3_errmsg(to.getHandle()));
        }
        const int stepped = sqlite3_backup_step(backup, -1);
        const int finished = sqlite3_backup_finish(backup);
        if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
            return fail(sqlite3_errmsg(to.getHandle()));
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    remove_database_files(staging);
    return {};
}

}  // namespace

// Whether companions of `live` set aside by put_in_place are left for
// settle_set_aside_companions to settle.
bool set_aside_companions_left(const fs::path& live) {
    std::error_code ec;
    for (fs::directory_iterator it(live.has_parent_path() ? live.parent_path() : fs::path("."), ec),
         end;
         !ec && it != end; it.increment(ec)) {
        if (set_aside_of(live, *it)) {
            return true;
        }
    }
    return false;
}

// Puts the companions of `live` that put_in_place set aside back beside it (the copy
// did not take its place: zud.db is the old file, and with them whole) or removes them
// (zud.db is the copy, which holds what they held): what a kill in the middle of
// put_in_place left. A name that only looks like one is left alone.
void settle_set_aside_companions(const fs::path& live) {
    const fs::path folder = live.has_parent_path() ? live.parent_path() : fs::path(".");
    struct stat now {};
    const bool live_there = ::stat(live.c_str(), &now) == 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::optional<SetAside> kept = set_aside_of(live, *it);
        if (!kept) {
            continue;
        }
        const fs::path back = with_suffix(live, kept->suffix);
        if (live_there && static_cast<std::uint64_t>(now.st_ino) == kept->inode) {
            if (const int err = file_layer().unlink(it->path()); err != 0) {
                lg()->warn("Nie można usunąć pliku {}: {}", it->path().string(), errno_text(err));
            } else {
                log::write_placed(*lg(), spdlog::level::info, it->path(),
                                  "Usunięto plik {}: kopia robocza zastąpiła już bazę danych {}",
                                  it->path(), live);
            }
        } else if (const int err = rename_without_replacing(it->path(), back); err != 0) {
            log::write_placed(*lg(), spdlog::level::err, it->path(),
                              "Nie można przenieść z powrotem {} do {}: {}", it->path(), back,
                              errno_text(err));
        } else {
            log::write_placed(*lg(), spdlog::level::info, back,
                              "Przeniesiono z powrotem {} do {}: kopia robocza nie zastąpiła "
                              "bazy danych",
                              it->path(), back);
        }
    }
}

// Puts the staging copy `staging` (no connection open on it) in place of `live`. The copy
// holds what the companions of `live` hold (the door played them into it), so the live
// files are not written: the copy is synced, the companions of `live` are set aside under
// names that tell which copy they wait for, the copy is renamed over `live`, the folder
// synced and the companions removed. A failure puts them back: `live` and its companions
// stay byte for byte; after a kill, the next opening puts them back or removes them. Where
// another connection has `live` open, the copy goes in through SQLite in one transaction, once
// the door's own lock on `live` (`lock`) is let go. With `left_to_remove`, the companions set
// aside are given there to be removed by the caller instead (a kill before that leaves them to
// the next opening, as above).
Status put_in_place(const fs::path& staging, const fs::path& live, DoorLock& lock,
                    std::vector<fs::path>* left_to_remove) {
    for (const char* suffix : {"-wal", "-journal"}) {
        if (present(with_suffix(staging, suffix))) {
            return fail("kopia robocza " + staging.string() + " ma jeszcze plik " + suffix);
        }
    }
    std::error_code ec;
    fs::remove(with_suffix(staging, "-shm"), ec);
    if (const int err = sync_existing_file(staging); err != 0) {
        return fail(write_error_kind(err), staging.string() + ": " + errno_text(err));
    }
    if (present(live) && open_elsewhere(live)) {
        lock.release();
        return copy_through_sqlite(staging, live);
    }
    // A link (symbolic, or one of several names of the file) stays one: the file it names
    // takes the new contents in place, in one transaction of its own journal.
    struct stat named {};
    if (::lstat(live.c_str(), &named) == 0 && (S_ISLNK(named.st_mode) || named.st_nlink > 1)) {
        log::write_placed(*lg(), spdlog::level::info, linked_file(live),
                          "Nowa zawartość trafia do pliku {}: baza danych {} jest dowiązaniem",
                          linked_file(live), live);
        lock.release();
        return copy_through_sqlite(staging, live);
    }
    struct stat info {};
    if (::stat(staging.c_str(), &info) != 0) {
        return fail(staging.string() + ": " + errno_text(errno));
    }
    FileLayer& files = file_layer();
    std::vector<const char*> aside;
    auto put_back = [&] {
        for (const char* suffix : aside) {
            if (const int err = rename_without_replacing(set_aside_name(live, info.st_ino, suffix),
                                                         with_suffix(live, suffix));
                err != 0) {
                log::write_placed(*lg(), spdlog::level::err, live,
                                  "Nie można przenieść z powrotem {}: {}",
                                  set_aside_name(live, info.st_ino, suffix), errno_text(err));
            }
        }
    };
    for (const char* suffix : kLiveCompanions) {
        const fs::path companion = with_suffix(live, suffix);
        if (!present(companion)) {
            continue;
        }
        if (const int err =
                rename_without_replacing(companion, set_aside_name(live, info.st_ino, suffix));
            err != 0) {
            put_back();
            return fail("nie można przenieść pliku " + companion.string() + " (" + errno_text(err) +
                        ")");
        }
        aside.push_back(suffix);
    }
    if (const int err = files.rename(staging, live); err != 0) {
        put_back();
        return fail("nie można zastąpić pliku " + live.string() + " (" + errno_text(err) + ")");
    }
    sync_folder(live.has_parent_path() ? live.parent_path() : fs::path("."));
    for (const char* suffix : aside) {
        const fs::path kept = set_aside_name(live, info.st_ino, suffix);
        if (left_to_remove != nullptr) {
            left_to_remove->push_back(kept);
        } else if (const int err = files.unlink(kept); err != 0) {
            lg()->warn("Nie można usunąć pliku {}: {}", kept.string(), errno_text(err));
        }
    }
    return {};
}

}  // namespace zud::db
