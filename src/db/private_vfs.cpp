#include "db/private_vfs.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "platform/durable_file.h"
#include "platform/errno_text.h"
#include "platform/private_files.h"

namespace zud::db {

namespace {

sqlite3_vfs g_private_vfs{};
sqlite3_vfs* g_base = nullptr;

// A file of the layer: SQLite's own file object follows it in the same allocation.
struct LayerFile {
    sqlite3_file file;
    sqlite3_file* real;
    // A main database file: its device and inode, counted in open_databases().
    bool counted_open;
    dev_t device;
    ino_t inode;
    // The door's probe copy or a companion of it (is_probe_copy): never synced.
    bool unsynced;
};

// Whether `name` is the copy the door judges a file on, or its -journal, -wal or -shm
// (".ZUD_zud.db.probe.tmp…"): a copy no other process reads, removed after the judging or,
// where the plan runs on it, synced by the door itself before it takes zud.db's place, so
// that SQLite's syncs of it (the playing of a hot journal, a checkpoint) buy nothing.
bool is_probe_copy(const char* name) {
    const std::string file = std::filesystem::path(name).filename().string();
    return file.starts_with(kTemporaryPrefix) && file.find(".probe.tmp") != std::string::npos;
}

// The main database files open on connections of this process, by device and inode.
std::mutex g_open_guard;
std::map<std::pair<dev_t, ino_t>, int>& open_databases() {
    static std::map<std::pair<dev_t, ino_t>, int> open;
    return open;
}

sqlite3_file* real_of(sqlite3_file* file) {
    return reinterpret_cast<LayerFile*>(file)->real;
}

// Counts `rc` when it comes from a full disk: SQLITE_FULL, or an I/O error whose errno
// (still the failed call's) says no room.
int counted(int rc) {
    if (rc == SQLITE_OK) {
        return rc;
    }
    const int err = errno;
    const int primary = rc & 0xFF;
    if (primary == SQLITE_FULL ||
        ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && no_room_errno(err))) {
        count_write_without_room();
    }
    return rc;
}

int layer_close(sqlite3_file* f) {
    auto* layer = reinterpret_cast<LayerFile*>(f);
    if (layer->counted_open) {
        std::lock_guard lock(g_open_guard);
        auto found = open_databases().find({layer->device, layer->inode});
        if (found != open_databases().end() && --found->second == 0) {
            open_databases().erase(found);
        }
        layer->counted_open = false;
    }
    return real_of(f)->pMethods->xClose(real_of(f));
}
int layer_read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return real_of(f)->pMethods->xRead(real_of(f), buffer, amount, offset);
}
int layer_write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    return counted(real_of(f)->pMethods->xWrite(real_of(f), buffer, amount, offset));
}
int layer_truncate(sqlite3_file* f, sqlite3_int64 size) {
    return counted(real_of(f)->pMethods->xTruncate(real_of(f), size));
}
int layer_sync(sqlite3_file* f, int flags) {
    if (reinterpret_cast<LayerFile*>(f)->unsynced) {
        return SQLITE_OK;
    }
    return counted(real_of(f)->pMethods->xSync(real_of(f), flags));
}
int layer_file_size(sqlite3_file* f, sqlite3_int64* size) {
    return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int layer_lock(sqlite3_file* f, int level) {
    return real_of(f)->pMethods->xLock(real_of(f), level);
}
int layer_unlock(sqlite3_file* f, int level) {
    return real_of(f)->pMethods->xUnlock(real_of(f), level);
}
int layer_check_reserved_lock(sqlite3_file* f, int* out) {
    return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int layer_file_control(sqlite3_file* f, int op, void* arg) {
    // A size hint makes the file system reserve the room (fallocate).
    const int rc = real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
    return op == SQLITE_FCNTL_SIZE_HINT ? counted(rc) : rc;
}
int layer_sector_size(sqlite3_file* f) {
    return real_of(f)->pMethods->xSectorSize(real_of(f));
}
int layer_device_characteristics(sqlite3_file* f) {
    return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}
int layer_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return counted(real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out));
}
int layer_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void layer_shm_barrier(sqlite3_file* f) {
    real_of(f)->pMethods->xShmBarrier(real_of(f));
}
int layer_shm_unmap(sqlite3_file* f, int delete_flag) {
    return real_of(f)->pMethods->xShmUnmap(real_of(f), delete_flag);
}
int layer_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return real_of(f)->pMethods->xFetch(real_of(f), offset, amount, out);
}
int layer_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return real_of(f)->pMethods->xUnfetch(real_of(f), offset, page);
}

// The layer's methods for a file whose own methods are of `version` (1 to 3): SQLite
// calls only what the version offers.
const sqlite3_io_methods* layer_methods(int version) {
    static const auto make = [](int v) {
        sqlite3_io_methods m{};
        m.iVersion = v;
        m.xClose = layer_close;
        m.xRead = layer_read;
        m.xWrite = layer_write;
        m.xTruncate = layer_truncate;
        m.xSync = layer_sync;
        m.xFileSize = layer_file_size;
        m.xLock = layer_lock;
        m.xUnlock = layer_unlock;
        m.xCheckReservedLock = layer_check_reserved_lock;
        m.xFileControl = layer_file_control;
        m.xSectorSize = layer_sector_size;
        m.xDeviceCharacteristics = layer_device_characteristics;
        if (v >= 2) {
            m.xShmMap = layer_shm_map;
            m.xShmLock = layer_shm_lock;
            m.xShmBarrier = layer_shm_barrier;
            m.xShmUnmap = layer_shm_unmap;
        }
        if (v >= 3) {
            m.xFetch = layer_fetch;
            m.xUnfetch = layer_unfetch;
        }
        return m;
    };
    static const sqlite3_io_methods methods[3] = {make(1), make(2), make(3)};
    return &methods[version < 1 ? 0 : version > 3 ? 2 : version - 1];
}

int open_private(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                 int* out_flags) {
    auto* layer = reinterpret_cast<LayerFile*>(file);
    layer->real = reinterpret_cast<sqlite3_file*>(layer + 1);
    layer->file.pMethods = nullptr;
    layer->counted_open = false;
    layer->unsynced = name != nullptr && is_probe_copy(name);
    const int rc = counted(g_base->xOpen(g_base, name, layer->real, flags, out_flags));
    if (layer->real->pMethods != nullptr) {
        layer->file.pMethods = layer_methods(layer->real->pMethods->iVersion);
    }
    struct stat opened {};
    if (rc == SQLITE_OK && name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0 &&
        ::stat(name, &opened) == 0) {
        std::lock_guard lock(g_open_guard);
        ++open_databases()[{opened.st_dev, opened.st_ino}];
        layer->counted_open = true;
        layer->device = opened.st_dev;
        layer->inode = opened.st_ino;
    }
    if (rc == SQLITE_OK && name != nullptr && (flags & SQLITE_OPEN_READWRITE) != 0 &&
        in_private_folder(std::filesystem::path(name))) {
        struct stat info {};
        if (::stat(name, &info) == 0 && S_ISREG(info.st_mode) &&
            (info.st_mode & 07777) != kPrivateFileMode) {
            (void)::chmod(name, kPrivateFileMode);
        }
    }
    return rc;
}

}  // namespace

void keep_database_files_private() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        if (base == nullptr) {
            return;
        }
        // Everything as the default layer (its own data included, which its other calls
        // read), under a name of its own, with its files wrapped.
        g_base = base;
        g_private_vfs = *base;
        g_private_vfs.pNext = nullptr;
        g_private_vfs.zName = "zud-private";
        g_private_vfs.szOsFile = static_cast<int>(sizeof(LayerFile)) + base->szOsFile;
        g_private_vfs.xOpen = open_private;
        sqlite3_vfs_register(&g_private_vfs, 1);
    });
}

bool open_in_this_process(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    std::lock_guard lock(g_open_guard);
    return open_databases().contains({info.st_dev, info.st_ino});
}

std::uint64_t failures_for_want_of_room() {
    return writes_without_room();
}

}  // namespace zud::db
