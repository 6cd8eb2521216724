#include "db/other_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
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
// The byte of the -shm a WAL writer holds for its transaction.
constexpr off_t kWalWriteLock = 120;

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
        case OtherHolder::Kind::Writing:
            return 2;
        case OtherHolder::Kind::Reading:
            return 1;
        case OtherHolder::Kind::Connected:
            break;
    }
    return 0;
}

struct LockLine {
    bool write = false;
    pid_t pid = 0;
    Inode inode{};
    off_t start = 0;
    off_t end = 0;  // the last byte; -1: to the end of the file
};

// The locks held (not waited for) in the system's table, one per line: "1: POSIX  ADVISORY
// WRITE 1234 fe:00:5678 1073741825 1073741825".
std::vector<LockLine> lock_table() {
    std::vector<LockLine> locks;
    std::ifstream table("/proc/locks");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string number;
        std::string type;
        std::string advisory;
        std::string access;
        std::string pid;
        std::string file;
        std::string start;
        std::string end;
        fields >> number >> type;
        if (type == "->") {
            continue;  // a lock waited for
        }
        fields >> advisory >> access >> pid >> file >> start >> end;
        if ((type != "POSIX" && type != "OFDLCK") || (access != "READ" && access != "WRITE")) {
            continue;
        }
        unsigned major_number = 0;
        unsigned minor_number = 0;
        unsigned long long inode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major_number, &minor_number, &inode) != 3) {
            continue;
        }
        LockLine lock;
        lock.write = access == "WRITE";
        try {
            lock.pid = static_cast<pid_t>(std::stol(pid));
            lock.start = static_cast<off_t>(std::stoll(start));
            lock.end = end == "EOF" ? -1 : static_cast<off_t>(std::stoll(end));
        } catch (const std::exception&) {
            continue;
        }
        lock.inode = {makedev(major_number, minor_number), static_cast<ino_t>(inode)};
        locks.push_back(lock);
    }
    return locks;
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
    const pid_t me = ::getpid();
    std::optional<OtherHolder> found;
    std::set<pid_t> on_shm;
    auto offer = [&](OtherHolder holder) {
        if (!found || rank(holder.kind) > rank(found->kind)) {
            found = std::move(holder);
        }
    };
    const std::vector<LockLine> locks = lock_table();
    for (const auto& lock : locks) {
        if (lock.pid == me || (lock.pid < 0 && ours.contains(lock.inode))) {
            continue;
        }
        if (shm && lock.inode == *shm) {
            on_shm.insert(lock.pid);
            const bool writes = lock.write && overlaps(lock, kWalWriteLock, kWalWriteLock);
            offer({writes ? OtherHolder::Kind::Writing : OtherHolder::Kind::Connected,
                   std::max<pid_t>(lock.pid, 0),
                   {}});
        }
    }
    for (const auto& lock : locks) {
        if (lock.inode != *main || lock.pid == me || (lock.pid < 0 && ours.contains(lock.inode)) ||
            !overlaps(lock, kPendingByte, kPendingByte + kLockBytes - 1)) {
            continue;
        }
        // A write lock on any of the bytes: a write transaction or an exclusive hold; a read
        // lock alone: a read transaction, or a WAL connection (which holds its -shm too).
        OtherHolder::Kind kind = lock.write                  ? OtherHolder::Kind::Writing
                                 : on_shm.contains(lock.pid) ? OtherHolder::Kind::Connected
                                                             : OtherHolder::Kind::Reading;
        offer({kind, std::max<pid_t>(lock.pid, 0), {}});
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
           " s. Zamknij tamten program (np. przeglądarkę baz danych) lub zakończ w nim "
           "transakcję i " +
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
    holder.kind = probe.l_type == F_WRLCK ? OtherHolder::Kind::Writing : OtherHolder::Kind::Reading;
    holder.pid = probe.l_pid;
    holder.program = program_of(holder.pid);
    return holder;
}

}  // namespace

DoorLock::DoorLock(const fs::path& given, std::chrono::milliseconds wait) {
    const fs::path path = linked_file(given);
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
        struct flock all {};
        all.l_type = F_WRLCK;
        all.l_whence = SEEK_SET;
        all.l_start = kPendingByte;
        all.l_len = kLockBytes;
        if (::fcntl(fd, F_OFD_SETLK, &all) == 0) {
            fd_ = fd;
            std::lock_guard lock(g_held_mutex);
            held_by_door().insert({info.st_dev, info.st_ino});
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

DoorLock::~DoorLock() {
    release();
}

void DoorLock::release() {
    if (fd_ < 0) {
        return;
    }
    struct stat info {};
    const bool known = ::fstat(fd_, &info) == 0;
    ::close(fd_);
    fd_ = -1;
    if (known) {
        std::lock_guard lock(g_held_mutex);
        auto& held = held_by_door();
        if (auto it = held.find({info.st_dev, info.st_ino}); it != held.end()) {
            held.erase(it);
        }
    }
}

}  // namespace zud::db
