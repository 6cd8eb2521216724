/*
 * Handles the staging folder and the raw POSIX file work on it. The folder is picked from the
 * environment, created and checked, files are written through one descriptor and read back for
 * hashing, and leftovers are deleted by name. Failures of the folder and file calls come back as a
 * Status or Result with a Polish message. An OutputFile goes through open, write, optionally
 * set_mode, then finish; a new open or the destructor closes a descriptor still held.
 */
#include "update/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errno_text.h"
#include "platform/log.h"
#include "update/http.h"

namespace zud::update {
namespace {

// What failed on `path`, with the system's words for errno.
std::string call_failure(const std::string& what, const std::filesystem::path& path) {
    // Reads errno itself, so call it right after the failing call, before a close can overwrite
    // the value.
    return what + " " + path.string() + ": " + errno_text(errno);
}

}  // namespace

// Index 3 gives "app_update_aux_3". remove_partial_downloads repeats the prefix, so change both
// together or leftovers stay behind.
std::string aux_staged_name(std::size_t index) {
    return "app_update_aux_" + std::to_string(index);
}

std::vector<std::filesystem::path> remove_partial_downloads(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> removed;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    // A missing folder sets ec at once and the result is empty; an error midway ends the scan with
    // the files removed so far.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name != kProgramTmpName && name != kProgramName &&
            !name.starts_with("app_update_aux_")) {
            continue;
        }
        struct stat info {};
        // lstat does not follow links, so a symbolic link or folder with a matching name is left
        // alone.
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            ::unlink(it->path().c_str()) != 0) {
            continue;
        }
        log::module("update")->info("Usunięto plik przerwanego pobierania aktualizacji {}",
                                    it->path().string());
        removed.push_back(it->path());
    }
    return removed;
}

zud::Result<std::filesystem::path> default_staging_dir(const EnvLookup& env) {
    std::filesystem::path base;
    // A relative value is ignored: with XDG_CACHE_HOME "cache" and HOME "/home/u" the result is
    // /home/u/.cache/Velmorandi/update.
    if (auto cache = env("XDG_CACHE_HOME"); cache && !cache->empty() && cache->front() == '/') {
        base = *cache;
    } else if (auto home = env("HOME"); home && !home->empty()) {
        base = std::filesystem::path(*home) / ".cache";
    } else {
        return zud::fail("Nie można ustalić folderu aktualizacji: brak HOME");
    }
    return base / "Velmorandi" / "update";
}

zud::Status prepare_private_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) {
        return zud::fail("Nie można utworzyć folderu " + dir.parent_path().string() + ": " +
                         ec.message());
    }
    // EEXIST is normal after an earlier run; whatever already stands there must still pass the
    // checks below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return zud::fail(call_failure("Nie można utworzyć folderu", dir));
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) {
        return zud::fail(call_failure("Nie można sprawdzić folderu", dir));
    }
    // The mask covers setuid, setgid and sticky too, so 02700 is refused like 0755. The mode is
    // not repaired, only reported.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 07777) != 0700) {
        return zud::fail("Folder aktualizacji " + dir.string() +
                         " nie jest prywatnym folderem tego użytkownika (wymagane 0700)");
    }
    return zud::Status::success();
}

OutputFile::~OutputFile() {
    close();
}

zud::Status OutputFile::open(const std::filesystem::path& path, unsigned mode) {
    close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                 static_cast<mode_t>(mode));
    if (fd_ < 0) {
        return zud::fail(call_failure("Nie można utworzyć pliku", path));
    }
    path_ = path;
    return zud::Status::success();
}

zud::Status OutputFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than offered: 4 of 10 leaves 6 for the next pass.
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return zud::fail(call_failure("Nie można zapisać pliku", path_));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return zud::Status::success();
}

zud::Status OutputFile::set_mode(unsigned mode) {
    // Needs the open descriptor, so it must come before finish().
    if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) {
        return zud::fail(call_failure("Nie można ustawić uprawnień pliku", path_));
    }
    return zud::Status::success();
}

zud::Status OutputFile::finish() {
    if (::fsync(fd_) != 0) {
        // The message is built before close(), which may change errno.
        const auto error = call_failure("Nie można zapisać pliku", path_);
        close();
        return zud::fail(error);
    }
    const int fd = fd_;
    // Cleared before closing, because Linux frees the descriptor even when close reports an error;
    // a second close could hit another file that got the same number.
    fd_ = -1;
    if (::close(fd) != 0) {
        return zud::fail(call_failure("Nie można zamknąć pliku", path_));
    }
    return zud::Status::success();
}

void OutputFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

zud::Result<std::string> hash_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return zud::fail(call_failure("Nie można odczytać pliku", path));
    }
    Sha256 digest;
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const auto error = call_failure("Nie można odczytać pliku", path);
            ::close(fd);
            return zud::fail(error);
        }
        if (n == 0) {
            break;
        }
        // Hashing block by block keeps memory use constant whatever the file's size.
        digest.update(std::string_view(block, static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return digest.hex();
}

}  // namespace zud::update
