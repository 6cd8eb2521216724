/*
 * Explains in Polish why a path cannot be written and what the user can do about it. The causes
 * are tried in a fixed order: a folder on the way that cannot be entered, a disk mounted
 * read-only, the immutable attribute, another owner, and last the owner's own missing permission.
 * The order matters because the advice for a later cause, such as chown or chmod, would not help
 * while an earlier one holds. An empty result means that no refusal was established, which
 * includes a path that does not exist.
 */
#include "platform/write_access.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <vector>

namespace zud {

namespace {

// Whether the immutable attribute is set on `path` (chattr +i): not even root writes it.
bool immutable(const fs::path& path) {
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer. A file that cannot
    // be opened, or a file system without these flags, counts as not immutable.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0;
    ::close(fd);
    return set;
}

// "rw-r--r--" of the permission bits of `mode`.
std::string mode_text(mode_t mode) {
    std::string text;
    // Shifts 6, 3 and 0 pick the owner, group and other digits: for 0644 the digits 6, 4, 4 give
    // "rw-", "r--", "r--".
    for (int shift = 6; shift >= 0; shift -= 3) {
        text += (mode >> shift) & 4 ? 'r' : '-';
        text += (mode >> shift) & 2 ? 'w' : '-';
        text += (mode >> shift) & 1 ? 'x' : '-';
    }
    return text;
}

}  // namespace

std::string user_name(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no fixed limit, so a default size is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwuid_r also returns 0 when there is no such user, and only `found` staying null tells
    // that. The name is copied into the returned string before the buffer goes away.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && *found->pw_name != '\0') {
        return found->pw_name;
    }
    return "o identyfikatorze " + std::to_string(uid);
}

std::optional<WriteRefusal> reach_refusal(const fs::path& given) {
    // The file a link names, each link read where it lies (a link in a folder that can be
    // entered can be read, whatever lies behind it).
    fs::path path = fs::absolute(given).lexically_normal();
    // The bound ends the loop when links point at each other in a circle.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            break;
        }
        std::error_code ec;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) {
            break;
        }
        // A relative target counts from the link's own folder: /a/link naming ../b/file becomes
        // /b/file.
        path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
    }
    fs::path folder;
    for (auto part = path.begin(); part != path.end(); ++part) {
        // The path is rebuilt from the root, so for /a/b/file the folders /, /a and /a/b are
        // tested in turn, and the first that cannot be entered is the one reported.
        folder /= *part;
        if (std::next(part) == path.end()) {
            break;  // the file itself
        }
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return std::nullopt;  // not there, or no folder: not a matter of entering it
        }
        // AT_EACCESS makes the test use the effective user, the same one the message names.
        if (::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) == 0) {
            continue;
        }
        if (errno != EACCES) {
            return std::nullopt;
        }
        const uid_t me = ::geteuid();
        const std::string my_name = user_name(me);
        // A folder of the program's own user gets different advice: its owner can restore the
        // right with chmod, while another's folder needs an access rule set by someone entitled
        // to.
        const std::string whose = info.st_uid == me ? "użytkownika " + my_name + ", samego programu"
                                                    : "użytkownika " + user_name(info.st_uid);
        return WriteRefusal{"leży w folderze " + folder.string() +
                                ", do którego program działający jako "
                                "użytkownik " +
                                my_name + " nie ma prawa wejścia (folder należy do " + whose +
                                ", uprawnienia " + mode_text(info.st_mode) + ")",
                            info.st_uid == me
                                ? "Przywróć sobie prawo wejścia do tego folderu (np. chmod u+x " +
                                      folder.string() + ")"
                                : "Nadaj użytkownikowi " + my_name +
                                      " prawo wejścia do tego folderu (np. sudo setfacl -m u:" +
                                      my_name + ":x " + folder.string() + ")"};
    }
    return std::nullopt;
}

std::optional<WriteRefusal> write_refusal(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // EACCES from stat means that a folder on the way refused entry, so the search moves to
        // the folders. Other errors, such as a missing file, are no refusal.
        return errno == EACCES ? reach_refusal(path) : std::nullopt;
    }
    const bool folder = S_ISDIR(info.st_mode);
    // Creating or removing entries in a folder takes the right to enter it as well as to write it.
    const int wanted = folder ? (W_OK | X_OK) : W_OK;
    if (::access(path.c_str(), wanted) == 0) {
        return std::nullopt;
    }
    struct statvfs disk {};
    // Tested before the owner and the permission bits, since changing those does not make a
    // read-only mount writable.
    if (::statvfs(path.c_str(), &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0) {
        return WriteRefusal{"leży na dysku zamontowanym tylko do odczytu",
                            std::string("Skopiuj ") + (folder ? "folder" : "plik") +
                                " na dysk z prawem zapisu albo zamontuj ten dysk z prawem zapisu"};
    }
    if (immutable(path)) {
        return WriteRefusal{"ma atrybut niezmienności (chattr +i)",
                            "Zdejmij ten atrybut (np. sudo chattr -i " + path.string() + ")"};
    }
    const uid_t me = ::geteuid();
    const std::string my_name = user_name(me);
    // From here the permissions remain as the cause, and the owner decides between advice to
    // change ownership and advice to change the mode.
    if (info.st_uid != me) {
        return WriteRefusal{"należy do użytkownika " + user_name(info.st_uid) +
                                ", a program działa jako użytkownik " + my_name +
                                " i nie ma prawa zapisu (uprawnienia " + mode_text(info.st_mode) +
                                ")",
                            "Nadaj go użytkownikowi " + my_name + " (np. sudo chown " +
                                (folder ? "-R " : "") + my_name + " " + path.string() + ")"};
    }
    return WriteRefusal{
        "nie ma prawa zapisu dla właściciela, użytkownika " + my_name + " (uprawnienia " +
            mode_text(info.st_mode) + ")",
        "Przywróć je (np. chmod u+w" + std::string(folder ? "x " : " ") + path.string() + ")"};
}

}  // namespace zud
