// Another program that holds zud.db, as SQLite's own locks show it: the locks on the
// bytes SQLite locks in the database file (a reader, a write transaction, an exclusive
// hold; in WAL mode every open connection) and those on its -shm (a WAL connection, a WAL
// writer), found in the system's table of locks (/proc/locks) without opening anything.
// The door waits a bounded time for such a program and never renames over a file it
// holds nor moves its companions: `DoorLock` takes SQLite's exclusive lock on the file
// for the door (as a lock of its own open file description, which no close of another
// descriptor of the process ends), so that no other program begins to read or write it
// while the door judges it and puts a copy in its place; beside a program that only reads
// the file it may take SQLite's shared lock instead, which lets readers in and keeps
// writers out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zud::db {

namespace fs = std::filesystem;

// How long the door waits for another program to let go of zud.db before it tells the
// user (a program's short write passes within it; an open transaction of a database
// browser does not).
inline constexpr std::chrono::milliseconds kWaitForOtherProgram{5000};

// A process other than this one holding SQLite's locks on a database file, by what its
// locks let it do.
struct OtherHolder {
    enum class Kind {
        Connected,  // a connection open in WAL mode, with no transaction
        Reading,    // a read transaction (a shared lock; in WAL mode a read mark of the -shm)
        Writing,    // a write transaction not committed (the reserved byte; the -shm's writer)
        Exclusive,  // an exclusive lock (BEGIN EXCLUSIVE, or a commit under way)
    };
    Kind kind = Kind::Connected;
    pid_t pid = 0;        // 0 where the lock names no process (a lock of an open file description)
    std::string program;  // its name (/proc/<pid>/comm), empty when unknown
};

// One lock held in the system's table of locks (/proc/locks).
struct LockLine {
    bool write = false;
    pid_t pid = 0;  // -1: a lock of an open file description
    std::pair<dev_t, ino_t> inode{};
    off_t start = 0;
    off_t end = 0;  // the last byte; -1: to the end of the file
};

// The most of /proc/locks read: a table longer than that (some hundred thousand locks) is
// not read at all, and no holder is found in it.
inline constexpr std::size_t kLockTableLimit = std::size_t{16} << 20;

// The locks held (not waited for) in the text of the table of locks, one per line ("1:
// POSIX  ADVISORY  WRITE 1234 fe:00:5678 1073741825 1073741825"); a line that does not read
// as one is passed over. Time in proportion to the text.
std::vector<LockLine> parse_lock_table(std::string_view text);

// The other process that holds the database file at `path` (followed through links),
// the one that writes first; nothing when none does or the file is not there.
std::optional<OtherHolder> other_holder(const fs::path& path);

// Waits up to `wait` until no other process holds `path`; the holder still there after it.
std::optional<OtherHolder> wait_for_other_holder(const fs::path& path,
                                                 std::chrono::milliseconds wait);

// What the user reads of a file held by another program, in Polish, to follow "Nie można
// otworzyć bazy danych <path>: " ("używa jej inny program …"; with `named`, to follow
// "Import nie powiódł się: ", "bazy danych <path> używa inny program …"), without its final
// period: that program by its name and process, what it does with the file, how long the
// program waited, and what to do (`then`: "uruchom program ponownie", "ponów import").
std::string held_text(const fs::path& path, const OtherHolder& holder,
                      std::chrono::milliseconds waited, std::string_view then, bool named = false);

// SQLite's exclusive lock on a database file held by the door while it lives.
class DoorLock {
public:
    // Takes the lock on `path` (followed through links), waiting up to `wait` for another
    // program to let go of it. Where the file is not there, cannot be opened for writing,
    // or a connection of this process holds it, no lock is taken (other_holder still tells
    // another program). Where another program still holds it after `wait`, `held_by` says
    // which. With `beside_readers`, where other programs only read the file (a connection
    // open in WAL mode, a read transaction), SQLite's shared lock is taken at once instead
    // (`shared`): they read on, and no program begins to write the file or its -wal, nor
    // to checkpoint it, while the lock is held.
    DoorLock(const fs::path& path, std::chrono::milliseconds wait, bool beside_readers = false);
    ~DoorLock();
    DoorLock(const DoorLock&) = delete;
    DoorLock& operator=(const DoorLock&) = delete;

    const std::optional<OtherHolder>& held_by() const { return held_by_; }
    std::chrono::milliseconds waited() const { return waited_; }
    // Whether the lock held is the shared one, taken beside another program that reads.
    bool shared() const { return shared_; }
    // The shared lock let go and the exclusive one taken in its place, as the constructor
    // takes it without `beside_readers` (another program may write in between).
    void take_exclusive(std::chrono::milliseconds wait);
    // Lets the lock go: before a connection of this process uses the file itself.
    void release();

private:
    void take(std::chrono::milliseconds wait, bool beside_readers);
    bool take_shared(int fd);

    fs::path path_;
    int fd_ = -1;
    int shm_fd_ = -1;
    bool shared_ = false;
    std::vector<std::pair<dev_t, ino_t>> registered_;
    std::optional<OtherHolder> held_by_;
    std::chrono::milliseconds waited_{0};
};

}  // namespace zud::db
