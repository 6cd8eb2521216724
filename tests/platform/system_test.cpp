#include "platform/system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/app_paths.h"
#include "platform/fake/fakes.h"
#include "support/files.h"

namespace zud {
namespace {

// State the lock reaches in a separate process (fork), as a second program start would see it.
SingleInstanceLock::State state_in_child(const fs::path& dir) {
    pid_t pid = fork();
    if (pid == 0) {
        SingleInstanceLock lock(dir, "VelmorandiZudSingleInstanceMutex");
        _exit(static_cast<int>(lock.state()));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return static_cast<SingleInstanceLock::State>(WEXITSTATUS(status));
}

TEST(SingleInstance, SecondProcessSeesTheFirstAndTheLockEndsWithItsHolder) {
    fake::TempAppPaths paths;
    {
        SingleInstanceLock first(*paths.runtime_dir(), "VelmorandiZudSingleInstanceMutex");
        ASSERT_EQ(first.state(), SingleInstanceLock::State::Acquired);
        EXPECT_EQ(state_in_child(*paths.runtime_dir()), SingleInstanceLock::State::AlreadyRunning);
    }
    EXPECT_EQ(state_in_child(*paths.runtime_dir()), SingleInstanceLock::State::Acquired);
}

TEST(SingleInstance, MissingRuntimeFolderLeavesTheProgramUnlocked) {
    SingleInstanceLock lock("/nonexistent-folder-for-zud", "VelmorandiZudSingleInstanceMutex");
    EXPECT_EQ(lock.state(), SingleInstanceLock::State::Unavailable);
}

TEST(LocaleTag, FromEnvironmentValues) {
    struct Case {
        const char* value;
        std::optional<std::string> tag;
    };
    for (const Case& c : {Case{"pl_PL.UTF-8", "pl-PL"}, Case{"de_AT@euro", "de-AT"},
                          Case{"en", "en"}, Case{"C", std::nullopt}, Case{"POSIX", std::nullopt},
                          Case{"C.UTF-8", std::nullopt}, Case{"", std::nullopt}}) {
        EXPECT_EQ(locale_tag_from(c.value), c.tag) << c.value;
    }
}

TEST(UserDirs, ParsesXdgEntries) {
    const std::string text =
        "# comment\n"
        "XDG_DESKTOP_DIR=\"$HOME/Pulpit\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumenty\"\n"
        "XDG_MUSIC_DIR=\"/srv/music\"\n"
        "XDG_BROKEN_DIR=$HOME/x\n";
    fs::path home = "/home/jan";
    EXPECT_EQ(parse_user_dirs(text, "XDG_DOCUMENTS_DIR", home), fs::path("/home/jan/Dokumenty"));
    EXPECT_EQ(parse_user_dirs(text, "XDG_DESKTOP_DIR", home), fs::path("/home/jan/Pulpit"));
    EXPECT_EQ(parse_user_dirs(text, "XDG_MUSIC_DIR", home), fs::path("/srv/music"));
    EXPECT_EQ(parse_user_dirs(text, "XDG_BROKEN_DIR", home), std::nullopt);
    EXPECT_EQ(parse_user_dirs(text, "XDG_VIDEOS_DIR", home), std::nullopt);
}

TEST(AppPaths, InstallRootIsTheParentOfTheProgramsFolder) {
    fake::TempAppPaths paths;
    EXPECT_EQ(paths.install_root(), paths.root / "install");
    EXPECT_EQ(paths.app_dir(), paths.root / "Documents" / "Velmorandi");
    paths.executable = "/velmorandi_quintarok";
    EXPECT_EQ(paths.install_root(), fs::path("/"));
    paths.documents.reset();
    EXPECT_EQ(paths.app_dir(), std::nullopt);
}

}  // namespace
}  // namespace zud

namespace zud {
namespace {

// A stand-in xdg-open that records its arguments, says so through one FIFO and then
// blocks, as xdg-open does when it runs the viewer itself, until the test releases it
// through another. The test holds both FIFOs open for reading and writing as long as
// the stand-in may run, so the stand-in's own opens never wait, and the release line
// waits in the FIFO for the stand-in's read however late that comes; the fixture ends
// only after the stand-in has ended.
class BlockingOpener {
public:
    BlockingOpener() {
        bin = paths.root / "bin";
        fs::create_directories(bin);
        started = paths.root / "started";
        release_fifo = paths.root / "release";
        record = paths.root / "args.txt";
        pid_file = paths.root / "pid";
        EXPECT_EQ(mkfifo(started.c_str(), 0600), 0);
        EXPECT_EQ(mkfifo(release_fifo.c_str(), 0600), 0);
        test::write_file(bin / "xdg-open", "#!/bin/sh\necho $$ > '" + pid_file.string() +
                                               "'\nprintf '%s|' \"$@\" > '" + record.string() +
                                               "'\necho ok > '" + started.string() +
                                               "'\nread line < '" + release_fifo.string() + "'\n");
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        const char* old = std::getenv("PATH");
        old_path = old ? old : "";
        setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
        // On Linux a FIFO opened for reading and writing never waits for its other end.
        started_fd = ::open(started.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        release_fd = ::open(release_fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(started_fd, 0);
        EXPECT_GE(release_fd, 0);
    }
    ~BlockingOpener() {
        setenv("PATH", old_path.c_str(), 1);
        release();
        EXPECT_TRUE(stand_in_ended()) << "the stand-in xdg-open outlived its test";
        for (int fd : {started_fd, release_fd}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // Lets the stand-in end, now or whenever it reaches its read.
    void release() {
        if (!released && release_fd >= 0) {
            released = ::write(release_fd, "go\n", 3) == 3;
        }
    }
    // Waits (at most 20 s) until the stand-in has recorded its arguments.
    bool wait_started() {
        pollfd p{started_fd, POLLIN, 0};
        return ::poll(&p, 1, 20000) == 1 && (p.revents & POLLIN) != 0;
    }
    // Waits (at most 20 s) until the stand-in has written its process id and has ended.
    bool stand_in_ended() const {
        for (int i = 0; i < 2000; ++i) {
            const std::string text = fs::exists(pid_file) ? test::read_file(pid_file) : "";
            if (!text.empty() && text.back() == '\n') {
                const pid_t pid = static_cast<pid_t>(std::stol(text));
                if (::kill(pid, 0) != 0 && errno == ESRCH) {
                    return true;
                }
            }
            ::usleep(10000);
        }
        return false;
    }

    fake::TempAppPaths paths;
    fs::path bin, started, release_fifo, record, pid_file;
    std::string old_path;
    int started_fd = -1;
    int release_fd = -1;
    bool released = false;
};

TEST(XdgOpener, ReturnsWhileTheViewerRunsAndPassesThePathAsOneArgument) {
    BlockingOpener stand_in;
    const std::string path = stand_in.paths.root.string() + "/raport $(touch pwned); x.pdf";
    XdgShellOpener opener;
    // Returns although the stand-in is still blocked: the caller never waits for the viewer.
    EXPECT_TRUE(opener.open(path).ok());
    ASSERT_TRUE(stand_in.wait_started());
    EXPECT_EQ(test::read_file(stand_in.record), path + "|");
    EXPECT_FALSE(fs::exists(stand_in.paths.cwd / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    stand_in.release();
}

// Released before the stand-in has come to wait, even before it started: it still ends.
TEST(XdgOpener, AStandInReleasedBeforeItWaitsStillEnds) {
    BlockingOpener stand_in;
    stand_in.release();
    XdgShellOpener opener;
    EXPECT_TRUE(opener.open(stand_in.paths.root.string() + "/raport.pdf").ok());
    EXPECT_TRUE(stand_in.stand_in_ended());
}

}  // namespace
}  // namespace zud
