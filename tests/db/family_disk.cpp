/*
 * Holds the files under one folder to a byte budget at two entrances, a SQLite VFS and a
 * FileLayer, which both ask room_for before they let a file grow and otherwise pass calls to the
 * layer they wrap. Usage is measured by walking the folder at each question, so no running total
 * can drift. Whether a file counts is settled when it is opened or created, so set_disk has to
 * come before that. One non-recursive mutex guards the shared state: under_root and usage_locked
 * expect it held, while room_for takes it itself.
 */
#include "family_disk.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "db/private_vfs.h"
#include "platform/durable_file.h"

namespace zud::db::family {

namespace {

// Guards the four values below and also DiskFileLayer's counted_. It is not recursive, so calling
// room_for with it held would deadlock.
std::mutex g_guard;
fs::path g_root;
std::uint64_t g_capacity = unlimited();
std::uint64_t g_peak = 0;
std::uint64_t g_refusals = 0;

bool under_root(const std::string& name) {
    if (g_root.empty()) {
        return false;
    }
    // The added slash keeps sibling folders out: with root /tmp/a, /tmp/a/x.db matches but
    // /tmp/ab/x.db does not. The comparison is of text alone, so a path has to be spelled as the
    // root is.
    const std::string root = g_root.string() + "/";
    return name.starts_with(root);
}

std::uint64_t usage_locked() {
    std::uint64_t sum = 0;
    std::error_code ec;
    if (g_root.empty() || !fs::is_directory(g_root, ec)) {
        return 0;
    }
    // Walks subfolders too, since companions and copies may lie deeper. Symbolic links are
    // skipped, so bytes are not counted a second time through a link.
    for (fs::recursive_directory_iterator it(g_root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_regular_file(type_ec) && !it->is_symlink(type_ec)) {
            sum += it->file_size(type_ec);
        }
    }
    return sum;
}

// Whether `grow` more bytes fit; counts the peak and the refusals.
bool room_for(std::uint64_t grow) {
    std::lock_guard lock(g_guard);
    const std::uint64_t now = usage_locked();
    // Landing exactly on the budget is allowed: with 900 bytes held and a capacity of 1000, 100
    // more fit and 101 are refused. A growth of 0 passes even when the folder is already over, so
    // rewriting existing pages still works on a full disk.
    if (grow > 0 && g_capacity != unlimited() && now + grow > g_capacity) {
        ++g_refusals;
        return false;
    }
    // Records the size expected after the write, before it happens. A refused write returns
    // earlier and leaves the peak alone.
    g_peak = std::max(g_peak, now + grow);
    return true;
}

// --- Under SQLite: a file of the layer wraps the default layer's file.

sqlite3_vfs g_vfs{};
// The VFS that was the default before ours. It is set once in install_disk_layer, before d_open
// can run.
sqlite3_vfs* g_base = nullptr;

// SQLite sees only the first member, so `file` must stay first for the casts in real_of and
// counted to hold. The wrapped layer's own file object lies directly behind this struct in the
// same allocation.
struct DiskFile {
    sqlite3_file file;
    sqlite3_file* real;
    bool counted;
};

sqlite3_file* real_of(sqlite3_file* f) {
    return reinterpret_cast<DiskFile*>(f)->real;
}
bool counted(sqlite3_file* f) {
    return reinterpret_cast<DiskFile*>(f)->counted;
}

// The bytes a write to [offset, end) adds to the file.
std::uint64_t growth(sqlite3_file* f, sqlite3_int64 end) {
    // For a file of 4096 bytes, a write ending at 8192 adds 4096 and one ending at 4096 adds 0. If
    // the size cannot be read the answer is 0, which leaves the wrapped layer to report its own
    // error.
    sqlite3_int64 size = 0;
    if (real_of(f)->pMethods->xFileSize(real_of(f), &size) != SQLITE_OK) {
        return 0;
    }
    return end > size ? static_cast<std::uint64_t>(end - size) : 0;
}

int refused() {
    errno = ENOSPC;
    return SQLITE_FULL;
}

int d_close(sqlite3_file* f) {
    return real_of(f)->pMethods->xClose(real_of(f));
}
int d_read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
    return real_of(f)->pMethods->xRead(real_of(f), b, n, o);
}
int d_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    if (counted(f) && !room_for(growth(f, o + n))) {
        return refused();
    }
    return real_of(f)->pMethods->xWrite(real_of(f), b, n, o);
}
int d_truncate(sqlite3_file* f, sqlite3_int64 size) {
    // Truncating can also lengthen a file, so it is gated like a write. Shrinking gives a growth
    // of 0 and passes.
    if (counted(f) && !room_for(growth(f, size))) {
        return refused();
    }
    return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int d_sync(sqlite3_file* f, int flags) {
    return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int d_file_size(sqlite3_file* f, sqlite3_int64* size) {
    return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int d_lock(sqlite3_file* f, int l) {
    return real_of(f)->pMethods->xLock(real_of(f), l);
}
int d_unlock(sqlite3_file* f, int l) {
    return real_of(f)->pMethods->xUnlock(real_of(f), l);
}
int d_reserved(sqlite3_file* f, int* out) {
    return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int d_control(sqlite3_file* f, int op, void* arg) {
    // The hint carries the whole size the file is expected to reach, not an increment, so it goes
    // to growth as an end offset. Refusing here stops the wrapped layer from allocating the space
    // ahead of the writes.
    if (op == SQLITE_FCNTL_SIZE_HINT && counted(f) &&
        !room_for(growth(f, *static_cast<sqlite3_int64*>(arg)))) {
        return refused();
    }
    return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int d_sector(sqlite3_file* f) {
    return real_of(f)->pMethods->xSectorSize(real_of(f));
}
int d_characteristics(sqlite3_file* f) {
    return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}
int d_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}
int d_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void d_shm_barrier(sqlite3_file* f) {
    real_of(f)->pMethods->xShmBarrier(real_of(f));
}
int d_shm_unmap(sqlite3_file* f, int del) {
    return real_of(f)->pMethods->xShmUnmap(real_of(f), del);
}
int d_fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
    return real_of(f)->pMethods->xFetch(real_of(f), o, n, out);
}
int d_unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) {
    return real_of(f)->pMethods->xUnfetch(real_of(f), o, p);
}

// SQLite reads iVersion to learn which methods exist, so the wrapper must claim the same version
// as the file it wraps: shared memory needs 2, fetch needs 3. Versions outside 1 to 3 are clamped,
// so 0 gives the first table and 4 the third. The tables are static because open files keep
// pointing at them.
const sqlite3_io_methods* methods(int version) {
    static const auto make = [](int v) {
        sqlite3_io_methods m{};
        m.iVersion = v;
        m.xClose = d_close;
        m.xRead = d_read;
        m.xWrite = d_write;
        m.xTruncate = d_truncate;
        m.xSync = d_sync;
        m.xFileSize = d_file_size;
        m.xLock = d_lock;
        m.xUnlock = d_unlock;
        m.xCheckReservedLock = d_reserved;
        m.xFileControl = d_control;
        m.xSectorSize = d_sector;
        m.xDeviceCharacteristics = d_characteristics;
        if (v >= 2) {
            m.xShmMap = d_shm_map;
            m.xShmLock = d_shm_lock;
            m.xShmBarrier = d_shm_barrier;
            m.xShmUnmap = d_shm_unmap;
        }
        if (v >= 3) {
            m.xFetch = d_fetch;
            m.xUnfetch = d_unfetch;
        }
        return m;
    };
    static const sqlite3_io_methods all[3] = {make(1), make(2), make(3)};
    return &all[version < 1 ? 0 : version > 3 ? 2 : version - 1];
}

int d_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
    auto* d = reinterpret_cast<DiskFile*>(file);
    d->real = reinterpret_cast<sqlite3_file*>(d + 1);
    // SQLite calls xClose after an open only when pMethods is set, so it starts as null and is
    // filled in below only if the wrapped file has methods, even where the open itself failed.
    d->file.pMethods = nullptr;
    {
        std::lock_guard lock(g_guard);
        // A temporary file may come without a name and is then not counted. The answer is kept for
        // the life of the handle.
        d->counted = name != nullptr && under_root(name);
    }
    // The wrapped VFS gets itself as first argument, not ours, and its own file object.
    const int rc = g_base->xOpen(g_base, name, d->real, flags, out);
    if (d->real->pMethods != nullptr) {
        d->file.pMethods = methods(d->real->pMethods->iVersion);
    }
    return rc;
}

// --- Over the durable writes.

class DiskFileLayer : public FileLayer {
public:
    int create_new(const fs::path& path, int& fd) override {
        const int rc = base().create_new(path, fd);
        if (rc == 0) {
            std::lock_guard lock(g_guard);
            if (under_root(path.string())) {
                counted_.insert(fd);
            }
        }
        return rc;
    }
    int open_existing(const fs::path& path, int& fd) override {
        return base().open_existing(path, fd);
    }
    int write(int fd, std::string_view bytes, std::size_t& written) override {
        bool gated = false;
        {
            // The lock is dropped before room_for, which takes the same mutex.
            std::lock_guard lock(g_guard);
            gated = counted_.contains(fd);
        }
        // The whole length is taken as growth, since gated descriptors come from create_new and
        // their files start empty.
        if (gated && !room_for(bytes.size())) {
            written = 0;
            return ENOSPC;
        }
        return base().write(fd, bytes, written);
    }
    int sync(int fd) override { return base().sync(fd); }
    int close(int fd) override {
        {
            // The number is forgotten before the descriptor is closed: once closed, it may be
            // given to another file, whose entry a later erase would remove.
            std::lock_guard lock(g_guard);
            counted_.erase(fd);
        }
        return base().close(fd);
    }
    int rename(const fs::path& from, const fs::path& to) override {
        return base().rename(from, to);
    }
    int rename_no_replace(const fs::path& from, const fs::path& to) override {
        return base().rename_no_replace(from, to);
    }
    int link(const fs::path& from, const fs::path& to) override { return base().link(from, to); }
    int unlink(const fs::path& path) override { return base().unlink(path); }
    int sync_folder(const fs::path& folder) override { return base().sync_folder(folder); }

private:
    static FileLayer& base() { return linux_file_layer(); }
    std::set<int> counted_;
};

}  // namespace

void install_disk_layer() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_base = sqlite3_vfs_find(nullptr);
        // Copying the whole struct keeps the base's other functions, such as deleting and access
        // checks, so only opening is replaced.
        g_vfs = *g_base;
        g_vfs.pNext = nullptr;
        g_vfs.zName = "family-disk";
        // SQLite allocates this many bytes per file, which must hold both DiskFile and the wrapped
        // object that d_open places behind it.
        g_vfs.szOsFile = static_cast<int>(sizeof(DiskFile)) + g_base->szOsFile;
        g_vfs.xOpen = d_open;
        sqlite3_vfs_register(&g_vfs, 1);
        db::keep_database_files_private();
        static DiskFileLayer layer;
        // Declared after `layer`, so at exit it is destroyed first.
        static ScopedFileLayer scoped(layer);
    });
}

// Leaves the peak and the refusals as they were; reset_peak starts a fresh measurement for the new
// folder.
void set_disk(const fs::path& root, std::uint64_t capacity) {
    std::lock_guard lock(g_guard);
    g_root = root;
    g_capacity = capacity;
}

std::uint64_t disk_usage() {
    std::lock_guard lock(g_guard);
    return usage_locked();
}

std::uint64_t disk_peak() {
    std::lock_guard lock(g_guard);
    // Measures again because files can grow by ways that never ask room_for.
    return std::max(g_peak, usage_locked());
}

void reset_peak() {
    std::lock_guard lock(g_guard);
    // The new baseline is what the folder holds now, not zero.
    g_peak = usage_locked();
    g_refusals = 0;
}

std::uint64_t disk_refusals() {
    std::lock_guard lock(g_guard);
    return g_refusals;
}

}  // namespace zud::db::family
