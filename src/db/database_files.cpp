/*
 * Finds, copies, names and removes database files on disk through the filesystem library and plain
 * POSIX calls, without opening a database connection. Staging names are built in one place, so the
 * clean-up of leftovers forms the same paths again and removes each with its companions. Failures
 * come back as return values: an errno from the copy, the unchanged path from link resolution,
 * nothing when the numbers run out.
 */
#include "db/database_files.h"

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/durable_file.h"
#include "platform/errno_text.h"
#include "platform/log.h"

namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

}  // namespace

fs::path linked_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) {
        return path;
    }
    // canonical needs an existing target, so a dangling link sets ec and the link's own path is
    // returned.
    const fs::path target = fs::canonical(path, ec);
    return ec ? path : target;
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void remove_database_files(const fs::path& path, std::vector<fs::path>* removed) {
    // The empty suffix stands for the main file itself.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const fs::path file = with_suffix(path, suffix);
        std::error_code ec;
        if (fs::remove(file, ec) && removed != nullptr) {
            removed->push_back(file);
        }
    }
}

int copy_file_bytes(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return errno;
    }
    std::error_code ec;
    // The mode given to open applies only to a file it creates, so an old file is removed first; a
    // link at `to` is likewise replaced, not written through.
    fs::remove(to, ec);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        // Kept before close, which may overwrite errno.
        const int err = errno;
        ::close(in);
        return err;
    }
    int err = 0;
    char buffer[1 << 16];
    while (err == 0) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno != EINTR) {
                err = errno;
            }
            continue;
        }
        if (got == 0) {
            break;
        }
        // A write may take fewer bytes than asked: with 65536 read and 4096 written, the next
        // round writes 61440 from offset 4096.
        for (ssize_t done = 0; done < got && err == 0;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno != EINTR) {
                    err = errno;
                }
            } else {
                done += put;
            }
        }
    }
    ::close(in);
    // Closing can report a write error that came late; an earlier error is kept over it.
    if (::close(out) != 0 && err == 0) {
        err = errno;
    }
    if (err != 0) {
        if (no_room_errno(err)) {
            count_write_without_room();
        }
        fs::remove(to, ec);
    }
    return err;
}

fs::path staging_file(const fs::path& live_path, std::string_view use) {
    std::string name(kTemporaryPrefix);
    name += live_path.filename().string();
    name += '.';
    name += use;
    name += kTemporarySuffix;
    return live_path.parent_path() / name;
}

std::vector<fs::path> remove_leftover_staging_files(const fs::path& live_path) {
    std::vector<fs::path> removed;
    // A use absent from kStagingUses would have its leftovers stay on disk.
    for (std::string_view use : kStagingUses) {
        remove_database_files(staging_file(live_path, use), &removed);
    }
    for (const auto& file : removed) {
        lg()->info("Usunięto pozostawiony plik tymczasowy {}", file.string());
    }
    return removed;
}

std::optional<int> next_free_number(const fs::path& folder, const std::string& stamp,
                                    const NumberedOrder& order,
                                    const std::function<std::string(int)>& name_of,
                                    int max_number) {
    long number = 1;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        auto found = order(it->path().filename().string());
        if (found && found->first == stamp && found->second >= number) {
            // Gaps are not filled: with 1, 2 and 5 present the search starts at 6, and a
            // max_number of 5 then gives nothing.
            number = found->second + 1;
        }
    }
    for (; number <= max_number; ++number) {
        if (!present(folder / name_of(static_cast<int>(number)))) {
            return static_cast<int>(number);
        }
    }
    return std::nullopt;
}

}  // namespace zud::db
