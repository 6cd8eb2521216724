// A folder on a file system of its own (tmpfs) with exactly as much free room as a test
// leaves it: what a disk that is nearly full gives the program, for every step of a door
// at once (SQLite's files, the program's own writes, the copies beside them).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace zud::test {

// Mounting needs the right to mount (the tests run as root); without it, mounted() is
// false.
class DiskWithRoom {
public:
    DiskWithRoom(const std::filesystem::path& folder, std::uintmax_t capacity) : folder_(folder) {
        std::filesystem::create_directories(folder_);
        const std::string options = "size=" + std::to_string(capacity) + ",mode=0700";
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~DiskWithRoom() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    DiskWithRoom(const DiskWithRoom&) = delete;
    DiskWithRoom& operator=(const DiskWithRoom&) = delete;
    bool mounted() const { return mounted_; }
    // Leaves `bytes` free (to the page), the rest taken by a filler file.
    void leave_free(std::uintmax_t bytes) {
        const std::filesystem::path filler = folder_ / "wypełniacz";
        std::filesystem::remove(filler);
        const std::uintmax_t available = std::filesystem::space(folder_).available;
        ASSERT_GE(available, bytes);
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        if (available > bytes) {
            EXPECT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(available - bytes)), 0);
        }
        ::close(fd);
        EXPECT_LE(std::filesystem::space(folder_).available, bytes + 4096);
    }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

}  // namespace zud::test
