#include "platform/durable_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include "platform/errno_text.h"
#include "platform/log.h"
#include "platform/private_files.h"
#include "platform/unfinished_writes.h"

namespace zud {

namespace {

// Longest part of the target's name kept in the temporary name, so that the
// prefix and suffix never push it over the file system's 255 bytes.
constexpr std::size_t kNameBytesKept = 200;

// Lower-case hex digits of the random part of a temporary name.
constexpr std::size_t kRandomDigits = 10;

class LinuxFileLayer : public FileLayer {
public:
    int create_new(const fs::path& path, int& fd) override {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode(path));
        if (fd < 0) {
            return errno;
        }
        if (int err = make_private_if_inside(fd, path); err != 0) {
            ::close(fd);
            ::unlink(path.c_str());
            fd = -1;
            return err;
        }
        return 0;
    }
    int open_existing(const fs::path& path, int& fd) override {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return fd < 0 ? errno : 0;
    }
    int write(int fd, std::string_view bytes, std::size_t& written) override {
        written = 0;
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            return errno;
        }
        written = static_cast<std::size_t>(n);
        return 0;
    }
    int sync(int fd) override { return ::fsync(fd) == 0 ? 0 : errno; }
    int close(int fd) override { return ::close(fd) == 0 ? 0 : errno; }
    int rename(const fs::path& from, const fs::path& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    int rename_no_replace(const fs::path& from, const fs::path& to) override {
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0
                   ? 0
                   : errno;
    }
    int link(const fs::path& from, const fs::path& to) override {
        return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    int unlink(const fs::path& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }
    int sync_folder(const fs::path& folder) override {
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return errno;
        }
        int rc = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        return rc;
    }
};

std::atomic<FileLayer*>& current_layer() {
    static std::atomic<FileLayer*> layer{&linux_file_layer()};
    return layer;
}

// A failed call's text with its kind (write_error_kind).
Failure failure(int err, std::string text);

// Renames `from` to `to` only when `to` does not exist; where the file system cannot
// rename without replacing, a hard link (which never replaces either) and the removal
// of `from` do it.
int rename_without_replacing(FileLayer& layer, const fs::path& from, const fs::path& to) {
    int err = layer.rename_no_replace(from, to);
    if (err != EINVAL && err != ENOSYS) {
        return err;
    }
    err = layer.link(from, to);
    if (err != 0) {
        return err;
    }
    if (int e = layer.unlink(from); e != 0) {
        log::module("platform")
            ->warn("Nie można usunąć pliku tymczasowego {}: {}", from.string(), errno_text(e));
    }
    return 0;
}

fs::path folder_of(const fs::path& target) {
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

// The target's file name cut to kNameBytesKept bytes, never inside a UTF-8 sequence.
std::string name_part(const fs::path& target) {
    std::string name = target.filename().string();
    if (name.size() > kNameBytesKept) {
        std::size_t cut = kNameBytesKept;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    return name;
}

std::string random_part() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    std::uint64_t value = rng();
    for (std::size_t i = 0; i < kRandomDigits; ++i) {
        text += kDigits[value & 0xF];
        value >>= 4;
    }
    return text;
}

// The temporary files of the durable writes under way, for the end of the process. A file
// is created and entered under the lock, and leaves it once placed or removed; the end
// takes the lock for good (remove_unfinished_writes).
struct UnderWay {
    std::mutex mutex;
    std::set<fs::path> files;
};

UnderWay& under_way() {
    static auto* writes = new UnderWay;  // never destroyed: the end may hold its lock
    return *writes;
}

// The same paths again where a signal handler may read them (the end of the process by a
// second end signal, remove_unfinished_writes_in_signal_handler): a fixed table of lock-free
// atomics, written under the lock of UnderWay only. A slot's sequence number is odd while its
// path changes; the handler takes a path only when the number is even and the same before
// and after its copy, so it never unlinks a path made of two.
constexpr std::size_t kSignalSlots = 32;
constexpr std::size_t kSignalPathBytes = 4096;  // the terminating NUL included
static_assert(std::atomic<char>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

struct SignalSlot {
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<bool> used{false};
    std::array<std::atomic<char>, kSignalPathBytes> path{};
};

constinit SignalSlot g_signal_slots[kSignalSlots];

// Enters `path` into a free slot; its index, or -1 when the table is full or the path too
// long (the orderly end and the next start still remove that file). Under the lock.
int keep_for_signal(const fs::path& path) {
    const std::string& text = path.native();
    if (text.size() >= kSignalPathBytes) {
        return -1;
    }
    for (std::size_t i = 0; i < kSignalSlots; ++i) {
        SignalSlot& slot = g_signal_slots[i];
        if (slot.used.load(std::memory_order_relaxed)) {
            continue;
        }
        slot.sequence.fetch_add(1, std::memory_order_acq_rel);
        for (std::size_t c = 0; c < text.size(); ++c) {
            slot.path[c].store(text[c], std::memory_order_relaxed);
        }
        slot.path[text.size()].store('\0', std::memory_order_relaxed);
        slot.used.store(true, std::memory_order_relaxed);
        slot.sequence.fetch_add(1, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

// The end by a second end signal (remove_unfinished_writes_in_signal_handler) against the
// writes creating their temporary file. The handler sets `g_signal_end` before it reads the
// table and then waits until no write is between creating its file and entering it; a write
// counts itself in `g_entering` before it looks at `g_signal_end`, and, once the end has
// begun, creates nothing. One of the two always sees the other, so no file is created that
// the handler does not remove.
constinit std::atomic<bool> g_signal_end{false};
constinit std::atomic<int> g_entering{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// While a temporary file is created and entered in the table: the thread's asynchronous
// signals are blocked, so the handler never runs on it half way (it runs on another thread,
// or on this one once the file is entered), and the write is counted in `g_entering`. Once the
// end has begun, the thread waits where it is for the process to end.
class Entering {
public:
    Entering() {
        sigset_t blocked;
        sigfillset(&blocked);
        // A fault of the thread itself is reported as always.
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) {
            sigdelset(&blocked, fault);
        }
        ::pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
        g_entering.fetch_add(1);
        if (g_signal_end.load()) {
            g_entering.fetch_sub(1);
            ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
            for (;;) {
                ::pause();  // the process is ending by the signal that began the end
            }
        }
    }
    ~Entering() {
        g_entering.fetch_sub(1);
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    Entering(const Entering&) = delete;
    Entering& operator=(const Entering&) = delete;

private:
    sigset_t previous_{};
};

// Frees the slot of a write that placed or removed its file. Under the lock.
void forget_for_signal(int index) {
    if (index < 0) {
        return;
    }
    SignalSlot& slot = g_signal_slots[index];
    slot.sequence.fetch_add(1, std::memory_order_acq_rel);
    slot.used.store(false, std::memory_order_relaxed);
    slot.sequence.fetch_add(1, std::memory_order_release);
}

void remove_with_companions(FileLayer& layer, const fs::path& path) {
    layer.unlink(path);
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
        fs::path extra = path;
        extra += companion;
        layer.unlink(extra);
    }
}

// A temporary file being written; removed (with SQLite's companions) unless kept.
class Temporary {
public:
    Temporary(FileLayer& layer, const fs::path& target, const DurableOptions& options = {})
        : layer_(layer), target_(target), options_(options) {}
    ~Temporary() {
        if (fd_ >= 0) {
            layer_.close(fd_);
        }
        if (!path_.empty()) {
            std::lock_guard lock(under_way().mutex);
            if (!placed_) {
                remove_with_companions(layer_, path_);
            }
            under_way().files.erase(path_);
            forget_for_signal(signal_slot_);
        }
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    Status create() {
        const fs::path folder = folder_of(target_);
        std::lock_guard lock(under_way().mutex);
        Entering entering;
        int err = 0;
        if (!options_.temporary.empty()) {
            layer_.unlink(options_.temporary);  // what an interrupted write left
            err = layer_.create_new(options_.temporary, fd_);
            if (err == 0) {
                path_ = options_.temporary;
                under_way().files.insert(path_);
                signal_slot_ = keep_for_signal(path_);
                return {};
            }
            fd_ = -1;
            return failure(err, "Nie można utworzyć pliku tymczasowego " +
                                    options_.temporary.string() + ": " + errno_text(err));
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path path = folder / (std::string(kTemporaryPrefix) + name_part(target_) + "." +
                                      random_part() + std::string(kTemporarySuffix));
            err = layer_.create_new(path, fd_);
            if (err == 0) {
                path_ = path;
                under_way().files.insert(path_);
                signal_slot_ = keep_for_signal(path_);
                return {};
            }
            fd_ = -1;
            if (err != EEXIST) {
                break;
            }
        }
        return failure(err, "Nie można utworzyć pliku tymczasowego w katalogu " + folder.string() +
                                ": " + errno_text(err));
    }

    Status write(std::string_view bytes) {
        while (!bytes.empty()) {
            std::size_t written = 0;
            int err = layer_.write(fd_, bytes, written);
            if (err == EINTR) {
                continue;
            }
            if (err == 0 && written == 0) {
                err = EIO;
            }
            if (err != 0) {
                return failure(
                    err, "Nie można zapisać pliku " + target_.string() + ": " + errno_text(err));
            }
            bytes.remove_prefix(written);
        }
        return {};
    }

    // Closes the file a producer is to write.
    Status close() {
        int fd = fd_;
        fd_ = -1;
        if (int err = layer_.close(fd); err != 0) {
            return failure(err,
                           "Nie można zapisać pliku " + target_.string() + ": " + errno_text(err));
        }
        return {};
    }

    // Syncs and closes; a file a producer wrote is opened again first.
    Status sync() {
        if (fd_ < 0) {
            if (int err = layer_.open_existing(path_, fd_); err != 0) {
                fd_ = -1;
                return fail("Nie można otworzyć zapisanego pliku " + path_.string() + ": " +
                            errno_text(err));
            }
        }
        if (int err = layer_.sync(fd_); err != 0) {
            return failure(err, "Nie można zapisać pliku " + target_.string() +
                                    " na dysku: " + errno_text(err));
        }
        return close();
    }

    Status place(ExistingFile existing) {
        int err = 0;
        {
            // Never once the end has removed the file: the rename would find nothing, or a
            // file another write made under the same name meanwhile.
            std::lock_guard lock(under_way().mutex);
            if (existing == ExistingFile::Replace) {
                err = layer_.rename(path_, target_);
            } else {
                err = rename_without_replacing(layer_, path_, target_);
            }
            placed_ = err == 0;
        }
        if (err == EEXIST && !options_.exists_text.empty()) {
            return fail(ErrorKind::NameTaken, options_.exists_text);
        }
        if (err == EEXIST) {
            return fail(ErrorKind::NameTaken, "Nie można zapisać pliku " + target_.string() +
                                                  ": plik o tej nazwie już istnieje");
        }
        if (err != 0) {
            return failure(err, "Nie można zapisać pliku pod nazwą " + target_.string() + ": " +
                                    errno_text(err));
        }
        sync_folder(folder_of(target_));
        return {};
    }

    const fs::path& path() const { return path_; }

private:
    FileLayer& layer_;
    fs::path target_;
    DurableOptions options_;
    fs::path path_;
    int fd_ = -1;
    bool placed_ = false;
    int signal_slot_ = -1;  // its slot of the table a signal handler reads, or -1
};

}  // namespace

namespace {
std::atomic<std::uint64_t> g_writes_without_room{0};
}  // namespace

std::uint64_t writes_without_room() {
    return g_writes_without_room.load(std::memory_order_relaxed);
}

void count_write_without_room() {
    g_writes_without_room.fetch_add(1, std::memory_order_relaxed);
}

ErrorKind write_error_kind(int err) {
    return no_room_errno(err) ? ErrorKind::DiskFull : ErrorKind::Other;
}

namespace {

Failure failure(int err, std::string text) {
    if (no_room_errno(err)) {
        count_write_without_room();
    }
    return fail(write_error_kind(err), std::move(text));
}

}  // namespace

namespace {

// The part between the target's name and kTemporarySuffix: random_part()'s ten hex
// digits, or the use of a staging copy of the database (database_files.h).
bool is_temporary_tag(std::string_view tag) {
    if (std::find(kStagingUses.begin(), kStagingUses.end(), tag) != kStagingUses.end()) {
        return true;
    }
    return tag.size() == kRandomDigits &&
           tag.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

bool is_temporary_file_name(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix)) {
        return false;
    }
    for (std::string_view companion : {"-journal", "-wal", "-shm"}) {
        if (name.ends_with(companion)) {
            name.remove_suffix(companion.size());
            break;
        }
    }
    if (!name.ends_with(kTemporarySuffix)) {
        return false;
    }
    // ".ZUD_" <target name> "." <tag> ".tmp", the target's name never empty.
    name.remove_prefix(kTemporaryPrefix.size());
    name.remove_suffix(kTemporarySuffix.size());
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && is_temporary_tag(name.substr(dot + 1));
}

FileLayer& linux_file_layer() {
    static LinuxFileLayer layer;
    return layer;
}

FileLayer& file_layer() {
    return *current_layer().load();
}

void sync_folder(const fs::path& folder) {
    const int err = file_layer().sync_folder(folder);
    if (err == 0) {
        return;
    }
    // Some network and FUSE shares cannot sync folders (EINVAL, ENOTSUP) or fail to
    // (EIO): a rename there is as lasting as that file system makes it, and the files
    // count as written, as SQLite counts them.
    static std::mutex guard;
    static std::set<fs::path> told;
    std::lock_guard lock(guard);
    if (told.insert(folder).second) {
        log::module("platform")
            ->warn(
                "System plików katalogu {} nie utrwala katalogów ({}): zapisane w nim pliki "
                "uznaje się za utrwalone",
                folder.string(), errno_text(err));
    }
}

int sync_existing_file(const fs::path& path) {
    FileLayer& files = file_layer();
    int fd = -1;
    int err = files.open_existing(path, fd);
    if (err == 0) {
        err = files.sync(fd);
        if (const int closed = files.close(fd); err == 0) {
            err = closed;
        }
    }
    return err;
}

void remove_unfinished_writes() {
    UnderWay& writes = under_way();
    writes.mutex.lock();  // for good: the process ends next
    for (const fs::path& path : writes.files) {
        remove_with_companions(file_layer(), path);
        log::module("platform")
            ->warn("Zapis przerwany zakończeniem programu: usunięto plik tymczasowy {}",
                   path.string());
    }
    writes.files.clear();
    for (int i = 0; i < static_cast<int>(kSignalSlots); ++i) {
        forget_for_signal(i);
    }
}

void remove_unfinished_writes_in_signal_handler() noexcept {
    g_signal_end.store(true);
    // The writes creating their file now run on other threads (their own has this signal
    // blocked) and are done within a system call or two; a file system that hangs in one is
    // waited for 2 s at most, after which that write may leave its file for the next start.
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (g_entering.load() != 0) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long waited_ns =
            (now.tv_sec - start.tv_sec) * 1'000'000'000LL + (now.tv_nsec - start.tv_nsec);
        if (waited_ns > 2'000'000'000LL) {
            break;
        }
        ::sched_yield();
    }
    for (SignalSlot& slot : g_signal_slots) {
        const std::uint32_t before = slot.sequence.load(std::memory_order_acquire);
        if (before % 2 != 0 || !slot.used.load(std::memory_order_relaxed)) {
            continue;
        }
        char path[kSignalPathBytes + 16];
        std::size_t n = 0;
        while (n + 1 < kSignalPathBytes) {
            const char c = slot.path[n].load(std::memory_order_relaxed);
            if (c == '\0') {
                break;
            }
            path[n++] = c;
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (n == 0 || slot.sequence.load(std::memory_order_relaxed) != before) {
            continue;  // placed or removed meanwhile, or changed while copied
        }
        path[n] = '\0';
        ::unlink(path);
        for (const char* companion : {"-journal", "-wal", "-shm"}) {
            std::size_t end = n;
            for (const char* c = companion; *c != '\0'; ++c) {
                path[end++] = *c;
            }
            path[end] = '\0';
            ::unlink(path);
        }
    }
}

ScopedFileLayer::ScopedFileLayer(FileLayer& layer) : previous_(current_layer().exchange(&layer)) {}

ScopedFileLayer::~ScopedFileLayer() {
    current_layer().store(previous_);
}

Status write_file_durably(const fs::path& target, std::string_view bytes, ExistingFile existing) {
    Temporary temp(file_layer(), target);
    if (auto s = temp.create(); !s) {
        return s;
    }
    if (auto s = temp.write(bytes); !s) {
        return s;
    }
    if (auto s = temp.sync(); !s) {
        return s;
    }
    return temp.place(existing);
}

Status write_file_durably(const fs::path& target, const FileProducer& produce,
                          ExistingFile existing) {
    DurableOptions options;
    options.existing = existing;
    return write_file_durably(target, produce, options);
}

Status write_file_durably(const fs::path& target, const FileProducer& produce,
                          const DurableOptions& options) {
    const ExistingFile existing = options.existing;
    Temporary temp(file_layer(), target, options);
    if (auto s = temp.create(); !s) {
        return s;
    }
    if (auto s = temp.close(); !s) {
        return s;
    }
    Status produced;
    try {
        produced = produce(temp.path());
    } catch (const std::exception& e) {
        produced = fail("Nie można zapisać pliku " + target.string() + ": " + e.what());
    }
    if (!produced) {
        return produced;
    }
    if (auto s = temp.sync(); !s) {
        return s;
    }
    return temp.place(existing);
}

int rename_without_replacing(const fs::path& from, const fs::path& to) {
    return rename_without_replacing(file_layer(), from, to);
}

}  // namespace zud
