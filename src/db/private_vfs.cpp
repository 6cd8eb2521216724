#include "db/private_vfs.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "platform/private_files.h"

namespace zud::db {

namespace {

sqlite3_vfs g_private_vfs{};
sqlite3_vfs* g_base = nullptr;

int open_private(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                 int* out_flags) {
    const int rc = g_base->xOpen(g_base, name, file, flags, out_flags);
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
        // read), under a name of its own, with its open wrapped.
        g_base = base;
        g_private_vfs = *base;
        g_private_vfs.pNext = nullptr;
        g_private_vfs.zName = "zud-private";
        g_private_vfs.xOpen = open_private;
        sqlite3_vfs_register(&g_private_vfs, 1);
    });
}

}  // namespace zud::db
