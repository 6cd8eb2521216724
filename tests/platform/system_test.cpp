#include "platform/system.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
        SingleInstanceLock first(paths.runtime_dir(), "VelmorandiZudSingleInstanceMutex");
        ASSERT_EQ(first.state(), SingleInstanceLock::State::Acquired);
        EXPECT_EQ(state_in_child(paths.runtime_dir()), SingleInstanceLock::State::AlreadyRunning);
    }
    EXPECT_EQ(state_in_child(paths.runtime_dir()), SingleInstanceLock::State::Acquired);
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

TEST(AtomicWrite, ReplacesContentAndLeavesNoTemporaryFile) {
    fake::TempAppPaths paths;
    fs::path target = paths.root / "settings.json";
    ASSERT_EQ(write_file_atomically(target, "first"), "");
    ASSERT_EQ(write_file_atomically(target, std::string("sec\0ond", 7)), "");
    EXPECT_EQ(test::read_file(target), std::string("sec\0ond", 7));
    int files = 0;
    for (const auto& entry : fs::directory_iterator(paths.root)) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 1);
}

TEST(AtomicWrite, MissingFolderIsAnErrorAndTheOldFileStays) {
    fake::TempAppPaths paths;
    EXPECT_NE(write_file_atomically(paths.root / "missing" / "x.json", "data"), "");
    fs::path target = paths.root / "keep.json";
    ASSERT_EQ(write_file_atomically(target, "old"), "");
    fs::create_directory(paths.root / "dir.json");
    // Renaming a file over a directory fails: the error is reported, nothing is lost.
    EXPECT_NE(write_file_atomically(paths.root / "dir.json", "new"), "");
    EXPECT_EQ(test::read_file(target), "old");
}

}  // namespace
}  // namespace zud
