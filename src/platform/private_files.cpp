/*
 * Keeps one private folder for the process and decides by path whether a file or folder lies in
 * it, and so which mode it gets. The setter stores two forms of the folder under a mutex, and the
 * functions that choose modes ask in_private_folder, which compares against both. While no folder
 * is set, nothing counts as private, so it has to be set before the first file is made.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace zud {

namespace {

struct PrivateFolder {
    std::mutex mutex;
    fs::path written;   // as set
    fs::path resolved;  // with links followed; empty when it cannot be resolved
};

PrivateFolder& state() {
    static PrivateFolder folder;
    return folder;
}

// Compares component by component, so /home/u/app2 does not lie in /home/u/app although the
// strings share a prefix. An empty folder is refused first, as the loop would run no round and
// accept any path.
bool lies_in(const fs::path& path, const fs::path& folder) {
    if (folder.empty()) {
        return false;
    }
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) {
            continue;  // a trailing separator
        }
        if (p == path.end() || *p != *f) {
            return false;
        }
    }
    return true;
}

}  // namespace

void set_private_folder(const fs::path& folder) {
    fs::path written = folder.empty() ? fs::path() : folder.lexically_normal();
    std::error_code ec;
    // Parts that do not exist yet are allowed. Links are resolved once, before the lock is taken,
    // so a link changed later goes unnoticed.
    fs::path resolved = written.empty() ? fs::path() : fs::weakly_canonical(written, ec);
    if (ec) {
        resolved.clear();
    }
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.written = std::move(written);
    s.resolved = std::move(resolved);
}

std::optional<fs::path> private_folder() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.written.empty()) {
        return std::nullopt;
    }
    return s.written;
}

bool in_private_folder(const fs::path& path) {
    if (!path.is_absolute()) {
        return false;
    }
    // Removes "..": /home/u/app/../x becomes /home/u/x, outside /home/u/app. Links in the path are
    // not followed.
    const fs::path normal = path.lexically_normal();
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return lies_in(normal, s.written) || lies_in(normal, s.resolved);
}

mode_t new_file_mode(const fs::path& path) {
    return in_private_folder(path) ? kPrivateFileMode : 0666;
}

int make_private_if_inside(int fd, const fs::path& path) {
    if (!in_private_folder(path)) {
        return 0;
    }
    // The umask does not apply to fchmod, unlike to the mode given when a file is created.
    return ::fchmod(fd, kPrivateFileMode) == 0 ? 0 : errno;
}

std::error_code create_folders(const fs::path& folder) {
    std::error_code ec;
    const fs::path target = folder.lexically_normal();
    // The missing folders from the outermost in.
    std::vector<fs::path> missing;
    for (fs::path p = target; !p.empty(); p = p.parent_path()) {
        if (fs::exists(fs::symlink_status(p, ec))) {
            break;
        }
        missing.push_back(p);
        // The root is its own parent, so without this the climb would not end.
        if (p == p.parent_path()) {
            break;
        }
    }
    // mkdir needs the parent to exist: with just /x present, /x/app/Backups makes app and then
    // Backups.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const bool inside = in_private_folder(*it);
        // EEXIST is accepted, as another process may have made the folder meanwhile; whether the
        // target is a directory is checked after the loop.
        if (::mkdir(it->c_str(), inside ? kPrivateFolderMode : 0777) != 0 && errno != EEXIST) {
            return std::error_code(errno, std::generic_category());
        }
        // Restores owner bits that the umask may have taken from mkdir's mode.
        if (inside && ::chmod(it->c_str(), kPrivateFolderMode) != 0) {
            return std::error_code(errno, std::generic_category());
        }
    }
    if (!fs::is_directory(target, ec)) {
        return ec ? ec : std::make_error_code(std::errc::not_a_directory);
    }
    // An existing folder of ours made before, under another umask.
    if (missing.empty() && in_private_folder(target)) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            (info.st_mode & 07777) != kPrivateFolderMode &&
            ::chmod(target.c_str(), kPrivateFolderMode) != 0) {
            return std::error_code(errno, std::generic_category());
        }
    }
    return {};
}

void make_private_tree(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return;
    }
    // Done before the listing, since a folder its owner may not read could not be opened.
    if ((info.st_mode & 07777) != kPrivateFolderMode) {
        (void)::chmod(folder.c_str(), kPrivateFolderMode);
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path path = it->path();
        struct stat entry {};
        if (::lstat(path.c_str(), &entry) != 0) {
            continue;
        }
        // The type comes from lstat, so a link matches neither case, which also keeps the
        // recursion from leaving the tree through one.
        if (S_ISDIR(entry.st_mode)) {
            make_private_tree(path);
        } else if (S_ISREG(entry.st_mode) && (entry.st_mode & 07777) != kPrivateFileMode) {
            (void)::chmod(path.c_str(), kPrivateFileMode);
        }
    }
}

}  // namespace zud
