#include "db/other_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "db/database_files.h"
#include "db/private_vfs.h"

namespace zud::db {

namespace {

// The bytes SQLite locks in a database file: the pending byte, the reserved byte and the
// 510 bytes of shared locks after them (its unix layer's layout).
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kLockBytes = 512;
constexpr off_t kSharedFirst = kPendingByte + 2;
// The bytes of the -shm: the one a WAL writer holds for its transaction, the one a
// checkpoint holds, and the read marks a read transaction holds one of.
constexpr off_t kWalWriteLock = 120;
constexpr off_t kWalCheckpointLock = 121;
constexpr off_t kWalFirstReadMark = 123;
constexpr off_t kWalLastReadMark = 127;

using Inode = std::pair<dev_t, ino_t>;

// The files the door locks of this process hold: a lock of an open file description names
// no process in the table of locks.
std::mutex g_held_mutex;
std::multiset<Inode>& held_by_door() {
    static std::multiset<Inode> held;
    return held;
}

std::optional<Inode> inode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return Inode{info.st_dev, info.st_ino};
}

std::string program_of(pid_t pid) {
    if (pid <= 0) {
        return {};
    }
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

int rank(OtherHolder::Kind kind) {
    switch (kind) {
        case OtherHolder::Kind::Exclusive:
            return 3;
        case OtherHolder::Kind::Writing:
            return 2;
        case OtherHolder::Kind::Reading:
            return 1;
        case OtherHolder::Kind::Connected:
            break;
    }
    return 0;
}

// The table of locks, read whole up to kLockTableLimit; empty when it cannot be read or is
// longer than that.
std::string lock_table_text() {
    const int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return {};
    }
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            if (text.size() + static_cast<std::size_t>(got) > kLockTableLimit) {
                text.clear();
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return text;
}

std::vector<LockLine> lock_table() {
    return parse_lock_table(lock_table_text());
}

bool overlaps(const LockLine& lock, off_t first, off_t last) {
    return lock.start <= last && (lock.end < 0 || lock.end >= first);
}

// Whether a lock of this process (a connection opened outside the program's layer) lies on
// the file with inode `main` or on its -shm (`shm`).
bool locked_by_this_process(const Inode& main, const std::optional<Inode>& shm) {
    const pid_t me = ::getpid();
    for (const auto& lock : lock_table()) {
        if (lock.pid == me && (lock.inode == main || (shm && lock.inode == *shm))) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace {

// The next field of `line` (runs of spaces between), taken off its front.
std::string_view next_field(std::string_view& line) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(first);
    const std::size_t after = std::min(line.find(' '), line.size());
    const std::string_view field = line.substr(0, after);
    line.remove_prefix(after);
    return field;
}

template <typename Number>
bool read_number(std::string_view text, Number& out, int base = 10) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out, base);
    return ec == std::errc() && ptr == end;
}

// "fe:00:5678": the device's major and minor number (hexadecimal) and the inode.
bool read_file_field(std::string_view text, std::pair<dev_t, ino_t>& out) {
    const std::size_t first = text.find(':');
    const std::size_t second =
        first == std::string_view::npos ? std::string_view::npos : text.find(':', first + 1);
    unsigned major_number = 0;
    unsigned minor_number = 0;
    unsigned long long inode = 0;
    if (second == std::string_view::npos || !read_number(text.substr(0, first), major_number, 16) ||
        !read_number(text.substr(first + 1, second - first - 1), minor_number, 16) ||
        !read_number(text.substr(second + 1), inode)) {
        return false;
    }
    out = {makedev(major_number, minor_number), static_cast<ino_t>(inode)};
    return true;
}

std::optional<LockLine> read_lock_line(std::string_view line) {
    next_field(line);  // "1:"
    const std::string_view type = next_field(line);
    if (type == "->" || (type != "POSIX" && type != "OFDLCK")) {
        return std::nullopt;  // a lock waited for, or a lease or flock
    }
    next_field(line);  // ADVISORY or MANDATORY
    const std::string_view access = next_field(line);
    const std::string_view pid = next_field(line);
    const std::string_view file = next_field(line);
    const std::string_view start = next_field(line);
    const std::string_view end = next_field(line);
    if (access != "READ" && access != "WRITE") {
        return std::nullopt;
    }
    LockLine lock;
    lock.write = access == "WRITE";
    long long pid_number = 0;
    long long first = 0;
    long long last = -1;
    if (!read_number(pid, pid_number) || pid_number < -1 || pid_number > (1LL << 30) ||
        !read_file_field(file, lock.inode) || !read_number(start, first) || first < 0 ||
        (end != "EOF" && (!read_number(end, last) || last < first))) {
        return std::nullopt;
    }
    lock.pid = static_cast<pid_t>(pid_number);
    lock.start = static_cast<off_t>(first);
    lock.end = static_cast<off_t>(last);
    return lock;
}

}  // namespace

std::vector<LockLine> parse_lock_table(std::string_view text) {
    std::vector<LockLine> locks;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        if (auto lock = read_lock_line(text.substr(0, end))) {
            locks.push_back(*lock);
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return locks;
}

std::optional<OtherHolder> other_holder(const fs::path& given) {
    const fs::path path = linked_file(given);
    const auto main = inode_of(path);
    if (!main) {
        return std::nullopt;
    }
    const auto shm = inode_of(with_suffix(path, "-shm"));
    std::multiset<Inode> ours;
    {
        std::lock_guard lock(g_held_mutex);
        ours = held_by_door();
    }
    // What each other process holds (a lock of an open file description under process 0).
    struct Held {
        bool exclusive = false;  // a write lock on the shared bytes of the file
        bool writes = false;     // the reserved or pending byte; the -shm's writer or checkpoint
        bool reads = false;      // a read lock on the file's bytes
        bool read_mark = false;  // a read mark of the -shm
        bool on_shm = false;
    };
    std::map<pid_t, Held> held;
    const pid_t me = ::getpid();
    for (const auto& lock : lock_table()) {
        if (lock.pid == me || (lock.pid < 0 && ours.contains(lock.inode))) {
            continue;
        }
        if (lock.inode == *main && overlaps(lock, kPendingByte, kPendingByte + kLockBytes - 1)) {
            Held& of = held[std::max<pid_t>(lock.pid, 0)];
            if (!lock.write) {
                of.reads = true;
            } else if (overlaps(lock, kSharedFirst, kPendingByte + kLockBytes - 1)) {
                of.exclusive = true;
            } else {
                of.writes = true;
            }
        } else if (shm && lock.inode == *shm) {
            Held& of = held[std::max<pid_t>(lock.pid, 0)];
            of.on_shm = true;
            of.writes =
                of.writes || (lock.write && overlaps(lock, kWalWriteLock, kWalCheckpointLock));
            of.read_mark = of.read_mark || overlaps(lock, kWalFirstReadMark, kWalLastReadMark);
        }
    }
    std::optional<OtherHolder> found;
    for (const auto& [pid, of] : held) {
        if (!of.exclusive && !of.writes && !of.reads && !of.on_shm) {
            continue;
        }
        // A read lock alone: a read transaction; in WAL mode every open connection holds
        // one, and its read transaction a read mark of the -shm.
        const OtherHolder::Kind kind = of.exclusive ? OtherHolder::Kind::Exclusive
                                       : of.writes  ? OtherHolder::Kind::Writing
                                       : of.read_mark || (of.reads && !of.on_shm)
                                           ? OtherHolder::Kind::Reading
                                           : OtherHolder::Kind::Connected;
        if (!found || rank(kind) > rank(found->kind)) {
            found = OtherHolder{kind, pid, {}};
        }
    }
    if (found) {
        found->program = program_of(found->pid);
    }
    return found;
}

std::optional<OtherHolder> wait_for_other_holder(const fs::path& path,
                                                 std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto holder = other_holder(path);
        if (!holder || std::chrono::steady_clock::now() >= deadline) {
            return holder;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string held_text(const fs::path& path, const OtherHolder& holder,
                      std::chrono::milliseconds waited, std::string_view then, bool named) {
    std::string who = "inny program";
    if (!holder.program.empty() && holder.pid > 0) {
        who += " (" + holder.program + ", proces " + std::to_string(holder.pid) + ")";
    } else if (holder.pid > 0) {
        who += " (proces " + std::to_string(holder.pid) + ")";
    }
    std::string does;
    switch (holder.kind) {
        case OtherHolder::Kind::Exclusive:
            does = "ma na niej blokadę wyłączną";
            break;
        case OtherHolder::Kind::Writing:
            does = "ma w niej niezatwierdzoną transakcję zapisu";
            break;
        case OtherHolder::Kind::Reading:
            does = "ma w niej otwartą transakcję odczytu";
            break;
        case OtherHolder::Kind::Connected:
            does = "ma ją otwartą";
            break;
    }
    const auto seconds = (waited.count() + 500) / 1000;
    return (named ? "bazy danych " + path.string() + " używa " : std::string("używa jej ")) + who +
           ", który " + does + "; program czekał " + std::to_string(seconds) +
           " s. Zamknij tamten program (np. przeglądarkę baz danych)" +
           (holder.kind == OtherHolder::Kind::Connected ? " i "
                                                        : " lub zakończ w nim transakcję i ") +
           std::string(then);
}

namespace {

// The lock of another process that stands in the way of the door's lock on `fd`, as the
// system tells it for the descriptor itself: the table of locks, read while other
// processes take and let go of theirs, may pass over a line.
std::optional<OtherHolder> holder_in_the_way(int fd) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kPendingByte;
    probe.l_len = kLockBytes;
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK || probe.l_pid <= 0 ||
        probe.l_pid == ::getpid()) {
        return std::nullopt;
    }
    OtherHolder holder;
    const bool on_shared_bytes = probe.l_len == 0 || probe.l_start + probe.l_len > kSharedFirst;
    holder.kind = probe.l_type != F_WRLCK ? OtherHolder::Kind::Reading
                  : on_shared_bytes       ? OtherHolder::Kind::Exclusive
                                          : OtherHolder::Kind::Writing;
    holder.pid = probe.l_pid;
    holder.program = program_of(holder.pid);
    return holder;
}

bool lock_range(int fd, short type, off_t start, off_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

}  // namespace

DoorLock::DoorLock(const fs::path& given, std::chrono::milliseconds wait, bool beside_readers)
    : path_(linked_file(given)) {
    take(wait, beside_readers);
}

void DoorLock::take(std::chrono::milliseconds wait, bool beside_readers) {
    const fs::path& path = path_;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    auto waited_now = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - began);
    };
    // A descriptor of ours closed would end the locks a connection of this process holds
    // on the file: where one has it open, the table of locks alone is read.
    if (open_in_this_process(path) ||
        locked_by_this_process({info.st_dev, info.st_ino}, inode_of(with_suffix(path, "-shm")))) {
        held_by_ = wait_for_other_holder(path, wait);
        waited_ = waited_now();
        return;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A file this process may not write: nothing is put over it.
        held_by_ = wait_for_other_holder(path, wait);
        waited_ = waited_now();
        return;
    }
    bool tried_again = false;
    for (;;) {
        if (lock_range(fd, F_WRLCK, kPendingByte, kLockBytes)) {
            fd_ = fd;
            std::lock_guard lock(g_held_mutex);
            registered_.push_back({info.st_dev, info.st_ino});
            held_by_door().insert(registered_.back());
            return;
        }
        if (beside_readers && take_shared(fd)) {
            fd_ = fd;
            waited_ = waited_now();
            return;
        }
        auto holder = other_holder(path);
        if (!holder) {
            holder = holder_in_the_way(fd);
        }
        if (!holder && !tried_again) {
            tried_again = true;  // the other program may have let go in between
            continue;
        }
        tried_again = false;
        if (!holder || waited_now() >= wait) {
            // None other: the lock in the way is this process's own (a connection on
            // another name of the file).
            ::close(fd);
            held_by_ = std::move(holder);
            waited_ = waited_now();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// SQLite's shared lock as a reader takes it, with every byte a writer would lock next (the
// reserved and the pending byte) held for reading too, and in WAL mode the -shm's bytes of
// its writer and of a checkpoint: readers go on, no program begins to write.
bool DoorLock::take_shared(int fd) {
    if (!lock_range(fd, F_RDLCK, kPendingByte, kLockBytes)) {
        return false;  // a writer or an exclusive hold
    }
    const fs::path shm = with_suffix(path_, "-shm");
    struct stat shm_info {};
    int shm_fd = -1;
    if (::lstat(shm.c_str(), &shm_info) == 0) {
        shm_fd = S_ISREG(shm_info.st_mode)
                     ? ::open(shm.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)
                     : -1;
        if (shm_fd < 0 ||
            !lock_range(shm_fd, F_RDLCK, kWalWriteLock, kWalCheckpointLock - kWalWriteLock + 1)) {
            // A WAL writer or a checkpoint at work (or a -shm not to be read): not now.
            if (shm_fd >= 0) {
                ::close(shm_fd);
            }
            lock_range(fd, F_UNLCK, kPendingByte, kLockBytes);
            return false;
        }
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || (shm_fd >= 0 && ::fstat(shm_fd, &shm_info) != 0)) {
        if (shm_fd >= 0) {
            ::close(shm_fd);
        }
        lock_range(fd, F_UNLCK, kPendingByte, kLockBytes);
        return false;
    }
    shm_fd_ = shm_fd;
    shared_ = true;
    std::lock_guard lock(g_held_mutex);
    registered_.push_back({info.st_dev, info.st_ino});
    held_by_door().insert(registered_.back());
    if (shm_fd >= 0) {
        registered_.push_back({shm_info.st_dev, shm_info.st_ino});
        held_by_door().insert(registered_.back());
    }
    return true;
}

void DoorLock::take_exclusive(std::chrono::milliseconds wait) {
    if (!shared_) {
        return;
    }
    release();
    held_by_.reset();
    take(wait, false);
}

DoorLock::~DoorLock() {
    release();
}

void DoorLock::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (shm_fd_ >= 0) {
        ::close(shm_fd_);
        shm_fd_ = -1;
    }
    shared_ = false;
    std::lock_guard lock(g_held_mutex);
    auto& held = held_by_door();
    for (const auto& inode : registered_) {
        if (auto it = held.find(inode); it != held.end()) {
            held.erase(it);
        }
    }
    registered_.clear();
}

}  // namespace zud::db
