// An update restarts the program by replacing its process image: every descriptor
// the program keeps open must be closed on exec, or the new program starts with
// the old one's log file, lock and ports still open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/serial_port.h"
#include "platform/system.h"

namespace zud {
namespace {

namespace fs = std::filesystem;

// Each open descriptor with what it refers to: a number freed and taken again (the
// listing's own directory among them) counts as a new descriptor.
std::map<int, std::string> open_descriptors() {
    std::map<int, std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        found[std::stoi(entry.path().filename().string())] =
            fs::read_symlink(entry.path(), error).string();
    }
    return found;
}

// The descriptors opened since `before` that an exec would hand on.
std::vector<std::string> inherited_since(const std::map<int, std::string>& before) {
    std::vector<std::string> inherited;
    for (const auto& [fd, target] : open_descriptors()) {
        const auto earlier = before.find(fd);
        if (earlier != before.end() && earlier->second == target)
            continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
            inherited.push_back(target);
    }
    return inherited;
}

TEST(Descriptors, TheLogLockAndPortsAreClosedOnExec) {
    std::string pattern = (fs::temp_directory_path() / "zud-fd-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    // The folder goes with everything in it however the test ends.
    struct RemovedAtEnd {
        fs::path path;
        ~RemovedAtEnd() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } removed_at_end{dir};
    const auto before = open_descriptors();

    log::install(dir / "zud.log");
    log::module("")->info("log open");
    SingleInstanceLock lock(dir, "velmorandi_quintarok");
    ASSERT_EQ(lock.state(), SingleInstanceLock::State::Acquired);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    auto port = open_serial_port(::ptsname(master));
    ASSERT_TRUE(port.ok()) << port.error();

    EXPECT_EQ(inherited_since(before), std::vector<std::string>{});
    ::close(master);
}

}  // namespace
}  // namespace zud
