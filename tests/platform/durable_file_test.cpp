#include "platform/durable_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/fake/failing_file_layer.h"
#include "platform/fake/fakes.h"
#include "platform/unfinished_writes.h"
#include "support/files.h"

namespace zud {
namespace {

using ::testing::HasSubstr;
using Step = fake::FailingFileLayer::Step;

// Sets the process umask for one test.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

Status write_with_producer(const fs::path& target, std::string bytes, ExistingFile existing) {
    return write_file_durably(
        target,
        [bytes](const fs::path& temporary) -> Status {
            // A producer writes the path itself, as SQLite or libxlsxwriter do.
            test::write_file(temporary, bytes);
            return {};
        },
        existing);
}

TEST(DurableWrite, BothFormsReplaceTheFileWithTheUmasksModeAndLeaveNothingElse) {
    for (mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
        for (bool producer : {false, true}) {
            SCOPED_TRACE(std::to_string(mask) + (producer ? " producer" : " bytes"));
            ScopedUmask umask(mask);
            fake::TempAppPaths paths;
            const fs::path target = *paths.desktop / "raport.xlsx";
            for (std::string bytes : {std::string("first"), std::string("sec\0ond", 7)}) {
                Status written = producer
                                     ? write_with_producer(target, bytes, ExistingFile::Replace)
                                     : write_file_durably(target, bytes);
                ASSERT_TRUE(written) << written.error();
                EXPECT_EQ(test::read_file(target), bytes);
            }
            EXPECT_EQ(mode_of(target), 0666 & ~mask);
            EXPECT_EQ(names_in(*paths.desktop), std::vector<std::string>{"raport.xlsx"});
        }
    }
}

TEST(DurableWrite, KeepRefusesAnExistingFileAndCreatesAMissingOne) {
    fake::TempAppPaths paths;
    const fs::path target = *paths.desktop / "ZUD_2024-01-01-00-00-00.db";
    for (bool producer : {false, true}) {
        fs::remove(target);
        Status first = producer ? write_with_producer(target, "new", ExistingFile::Keep)
                                : write_file_durably(target, "new", ExistingFile::Keep);
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(test::read_file(target), "new");
        Status second = producer ? write_with_producer(target, "other", ExistingFile::Keep)
                                 : write_file_durably(target, "other", ExistingFile::Keep);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), "Nie można zapisać pliku " + target.string() +
                                      ": plik o tej nazwie już istnieje");
        EXPECT_EQ(test::read_file(target), "new");
        EXPECT_TRUE(fake::temporary_files_in(*paths.desktop).empty());
    }
}

// A caller-chosen temporary name (an interrupted write's leftover under it is
// replaced, a failed write leaves nothing under it) and the caller's refusal text.
TEST(DurableWrite, ChosenTemporaryNameAndRefusalText) {
    fake::TempAppPaths paths;
    const fs::path target = *paths.desktop / "kopia.csv";
    const fs::path part = *paths.desktop / "kopia.csv.part";
    DurableOptions options;
    options.existing = ExistingFile::Keep;
    options.temporary = part;
    options.exists_text = "Plik docelowy już istnieje";
    auto produce = [&](std::string bytes, bool ok) {
        return [=](const fs::path& temporary) -> Status {
            EXPECT_EQ(temporary, part);
            EXPECT_EQ(test::read_file(temporary), "") << "a leftover is never written into";
            test::write_file(temporary, bytes);
            return ok ? Status() : fail("przerwano");
        };
    };

    test::write_file(part, "po przerwanym zapisie");
    Status failed = write_file_durably(target, produce("czesc", false), options);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "przerwano");
    EXPECT_EQ(names_in(*paths.desktop), std::vector<std::string>{});

    test::write_file(part, "po przerwanym zapisie");
    ASSERT_TRUE(write_file_durably(target, produce("pierwszy", true), options));
    EXPECT_EQ(test::read_file(target), "pierwszy");
    Status second = write_file_durably(target, produce("drugi", true), options);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Plik docelowy już istnieje");
    EXPECT_EQ(test::read_file(target), "pierwszy");
    EXPECT_EQ(names_in(*paths.desktop), std::vector<std::string>{"kopia.csv"});
}

// A file system without RENAME_NOREPLACE: the write falls back to a hard link,
// which never replaces either.
class NoRenameNoReplace : public fake::FailingFileLayer {
public:
    NoRenameNoReplace() : FailingFileLayer(Step::Create, 0) {}
    int create_new(const fs::path& path, int& fd) override {
        return linux_file_layer().create_new(path, fd);
    }
    int rename_no_replace(const fs::path&, const fs::path&) override {
        ++calls;
        return EINVAL;
    }
    int calls = 0;
};

TEST(DurableWrite, KeepFallsBackToAHardLinkWhereRenameCannotRefuse) {
    fake::TempAppPaths paths;
    NoRenameNoReplace layer;
    ScopedFileLayer scope(layer);
    const fs::path target = *paths.desktop / "kopia.db";
    ASSERT_TRUE(write_file_durably(target, "one", ExistingFile::Keep));
    EXPECT_EQ(test::read_file(target), "one");
    Status again = write_file_durably(target, "two", ExistingFile::Keep);
    EXPECT_FALSE(again);
    EXPECT_THAT(again.error(), HasSubstr("już istnieje"));
    EXPECT_EQ(test::read_file(target), "one");
    EXPECT_EQ(layer.calls, 2);
    EXPECT_EQ(names_in(*paths.desktop), std::vector<std::string>{"kopia.db"});
    EXPECT_EQ(fs::hard_link_count(target), 1u);
}

// Every step of both forms failing, with an old file under the target's name
// (Replace) and without one (Keep): the write fails with a Polish text, the
// old file stays or no file appears, and no temporary file is left.
TEST(DurableWrite, EveryFailingStepLeavesTheTargetAsItWasAndNoTemporaryFile) {
    struct Case {
        Step step;
        const char* text;  // the start of the error
        ErrorKind kind;    // DiskFull where the layer's error is ENOSPC (else EIO)
    };
    const Case cases[] = {
        {Step::Create, "Nie można utworzyć pliku tymczasowego w katalogu ", ErrorKind::DiskFull},
        {Step::Write, "Nie można zapisać pliku ", ErrorKind::DiskFull},
        {Step::Sync, "Nie można zapisać pliku ", ErrorKind::Other},
        {Step::Rename, "Nie można zapisać pliku pod nazwą ", ErrorKind::Other},
    };
    for (const Case& c : cases) {
        for (bool producer : {false, true}) {
            if (producer && c.step == Step::Write) {
                continue;  // a producer's bytes do not pass through the layer
            }
            for (ExistingFile existing : {ExistingFile::Replace, ExistingFile::Keep}) {
                SCOPED_TRACE(std::string(fake::step_name(c.step)) +
                             (producer ? " producer" : " bytes") +
                             (existing == ExistingFile::Keep ? " keep" : " replace"));
                fake::TempAppPaths paths;
                const fs::path target = *paths.desktop / "plik.csv";
                if (existing == ExistingFile::Replace) {
                    test::write_file(target, "old");
                }
                fake::FailingFileLayer layer(c.step, 3);
                ScopedFileLayer scope(layer);
                Status s = producer ? write_with_producer(target, "new content", existing)
                                    : write_file_durably(target, "new content", existing);
                ASSERT_FALSE(s);
                EXPECT_THAT(s.error(), ::testing::StartsWith(c.text));
                EXPECT_EQ(s.kind(), c.kind);
                EXPECT_THAT(s.error(), HasSubstr(c.step == Step::Create ? paths.desktop->string()
                                                                        : target.string()));
                EXPECT_GE(layer.failures, 1);
                if (existing == ExistingFile::Replace) {
                    EXPECT_EQ(test::read_file(target), "old");
                } else {
                    EXPECT_FALSE(fs::exists(target));
                }
                EXPECT_TRUE(fake::temporary_files_in(*paths.desktop).empty());
            }
        }
    }
}

// A folder whose sync fails (EIO on a network or FUSE share) or whose file system cannot
// sync folders at all (EINVAL, ENOTSUP): the write succeeds, as SQLite takes such a folder,
// and the log warns once for each folder however many files are written there.
TEST(DurableWrite, AFolderThatCannotBeSyncedCountsAsSyncedWithOneWarning) {
    for (int err : {EIO, EINVAL, ENOTSUP}) {
        SCOPED_TRACE(err);
        fake::TempAppPaths paths;
        const fs::path other = paths.root / "inny";
        fs::create_directories(other);
        fake::FailingFileLayer layer(Step::FolderSync);
        layer.folder_sync_error = err;
        ScopedFileLayer scope(layer);
        fake::LogCapture log;
        for (const fs::path& target : {*paths.desktop / "a.csv", *paths.desktop / "b.csv",
                                       other / "c.csv", *paths.desktop / "a.csv"}) {
            Status s = write_file_durably(target, "treść");
            EXPECT_TRUE(s) << s.error();
            EXPECT_EQ(test::read_file(target), "treść");
        }
        EXPECT_EQ(layer.failures, 4);
        EXPECT_EQ(log.count_containing("nie utrwala katalogów"), 2u)
            << ::testing::PrintToString(log.lines());
        EXPECT_EQ(log.count_containing("System plików katalogu " + paths.desktop->string() +
                                       " nie utrwala katalogów"),
                  1u);
        EXPECT_TRUE(fake::temporary_files_in(*paths.desktop).empty());
    }
}

TEST(DurableWrite, AFailingOrThrowingProducerLeavesNothing) {
    fake::TempAppPaths paths;
    const fs::path target = *paths.desktop / "eksport.db";
    test::write_file(target, "old");
    Status failed = write_file_durably(target, [](const fs::path& temporary) -> Status {
        test::write_file(temporary, "half");
        fs::path journal = temporary;
        journal += "-journal";
        test::write_file(journal, "j");  // as SQLite leaves beside a file it writes
        return fail("Eksport nie powiódł się");
    });
    EXPECT_EQ(failed.error(), "Eksport nie powiódł się");
    Status thrown = write_file_durably(
        target, [](const fs::path&) -> Status { throw std::runtime_error("database is locked"); });
    EXPECT_EQ(thrown.error(),
              "Nie można zapisać pliku " + target.string() + ": database is locked");
    EXPECT_EQ(test::read_file(target), "old");
    EXPECT_EQ(names_in(*paths.desktop), std::vector<std::string>{"eksport.db"});
}

TEST(DurableWrite, AMissingFolderOrAFolderUnderTheNameIsAnError) {
    fake::TempAppPaths paths;
    Status missing = write_file_durably(*paths.desktop / "brak" / "x.json", "data");
    EXPECT_THAT(missing.error(), HasSubstr("Nie można utworzyć pliku tymczasowego"));
    fs::create_directory(*paths.desktop / "dir.json");
    Status over_folder = write_file_durably(*paths.desktop / "dir.json", "new");
    EXPECT_FALSE(over_folder);
    EXPECT_TRUE(fs::is_directory(*paths.desktop / "dir.json"));
    EXPECT_TRUE(fake::temporary_files_in(*paths.desktop).empty());
}

TEST(DurableWrite, ALongNameStillGetsATemporaryFile) {
    fake::TempAppPaths paths;
    // 250 bytes, with a two-byte letter across the point where the name is cut.
    std::string name(199, 'a');
    name += "ż";
    name += std::string(250 - name.size() - 4, 'b') + ".csv";
    ASSERT_EQ(name.size(), 250u);
    Status s = write_file_durably(*paths.desktop / name, "x");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(test::read_file(*paths.desktop / name), "x");
}

TEST(DurableWrite, TemporaryNamesAreRecognised) {
    struct Case {
        const char* name;
        bool temporary;
    };
    // Only the forms the writers make: ".ZUD_<name>.<ten hex digits>.tmp" and the
    // database's staging copies, each with SQLite's companions.
    for (const Case& c : {Case{".ZUD_zud.db.0a1b2c3d4e.tmp", true},
                          Case{".ZUD_zud.db.0a1b2c3d4e.tmp-journal", true},
                          Case{".ZUD_x.9876543210.tmp-wal", true},
                          Case{".ZUD_x.ffffffffff.tmp-shm", true},
                          Case{".ZUD_.update_swap_journal.0123456789.tmp", true},
                          Case{".ZUD_zud.db.import.tmp", true},
                          Case{".ZUD_zud.db.probe.tmp-journal", true},
                          Case{".ZUD_x.tmp-wal", false},
                          Case{".ZUD_notatki.tmp", false},
                          Case{".ZUD_notatki.tmp-journal", false},
                          Case{".ZUD_.0a1b2c3d4e.tmp", false},
                          Case{".ZUD_x.0A1B2C3D4E.tmp", false},
                          Case{".ZUD_x.0a1b2c3d4.tmp", false},
                          Case{".ZUD_x.0a1b2c3d4e5.tmp", false},
                          Case{".ZUD_x.12345678.tmp", false},
                          Case{".ZUD_plan.2026.tmp", false},
                          Case{".ZUD_x.imports.tmp", false},
                          Case{".ZUD_.tmp", false},
                          Case{"ZUD_x.0a1b2c3d4e.tmp", false},
                          Case{".zud_x.0a1b2c3d4e.tmp", false},
                          Case{".ZUD_x.0a1b2c3d4e.tmp.csv", false},
                          Case{".settings.json.123.tmp", false},
                          Case{"zud.db", false},
                          Case{".ZUD_x.0a1b2c3d4e.tmp-journal2", false}}) {
        EXPECT_EQ(is_temporary_file_name(c.name), c.temporary) << c.name;
    }
}

// The Linux calls, for a layer that changes one or two of them.
class PassingLayer : public FileLayer {
public:
    int create_new(const fs::path& path, int& fd) override { return real().create_new(path, fd); }
    int open_existing(const fs::path& path, int& fd) override {
        return real().open_existing(path, fd);
    }
    int write(int fd, std::string_view bytes, std::size_t& written) override {
        return real().write(fd, bytes, written);
    }
    int sync(int fd) override { return real().sync(fd); }
    int close(int fd) override { return real().close(fd); }
    int rename(const fs::path& from, const fs::path& to) override {
        return real().rename(from, to);
    }
    int rename_no_replace(const fs::path& from, const fs::path& to) override {
        return real().rename_no_replace(from, to);
    }
    int link(const fs::path& from, const fs::path& to) override { return real().link(from, to); }
    int unlink(const fs::path& path) override { return real().unlink(path); }
    int sync_folder(const fs::path& folder) override { return real().sync_folder(folder); }

protected:
    static FileLayer& real() { return linux_file_layer(); }
};

// The Linux calls, but the first sync of a file waits until it is let go.
class HoldingLayer : public PassingLayer {
public:
    int sync(int fd) override {
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        lock.unlock();
        return real().sync(fd);
    }
    int close(int fd) override {
        const int err = real().close(fd);
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
        return err;
    }

    void wait_until_held() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void release_and_wait_until_closed() {
        std::unique_lock lock(mutex_);
        released_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return closed_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    bool closed_ = false;
};

// The end of the process removes the temporary file of a write still under way on a thread
// it does not wait for, and that write, let go, never puts its file in place. Run in a
// child process: the end holds every later write for good.
TEST(DurableWrite, TheEndRemovesTheTemporaryFileOfAWriteUnderWay) {
    fake::TempAppPaths paths;
    const fs::path folder = paths.root / "written";
    fs::create_directories(folder);
    EXPECT_EXIT(
        {
            HoldingLayer layer;
            ScopedFileLayer scope(layer);
            std::thread writer([&] { (void)write_file_durably(folder / "settings.json", "{}"); });
            layer.wait_until_held();
            const bool there = names_in(folder).size() == 1;
            remove_unfinished_writes();
            const bool gone = names_in(folder).empty();
            layer.release_and_wait_until_closed();
            writer.detach();
            std::fprintf(stderr, "%s %s\n", there ? "held" : "not-held", gone ? "removed" : "left");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "held removed");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{});
}

// SIGUSR1 handled by `handler`, in the child process of a death test.
void on_sigusr1(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);
}

extern "C" void remove_writes_on_signal(int) {
    remove_unfinished_writes_in_signal_handler();
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ",") + name;
    }
    return text;
}

// A signal handler's removal (the end by a second end signal): it unlinks the temporary file
// and SQLite's companions of the writes under way, whatever their number and however they
// were named, and nothing else: the files the writes were to replace keep what they held, a
// write finished before keeps its file, and a write let go after it fails, its file gone.
// Run in a child process: from the removal on, a write that would begin waits for the end.
TEST(DurableWrite, ASignalHandlerRemovesTheTemporaryFilesOfTheWritesUnderWay) {
    fake::TempAppPaths paths;
    const fs::path folder = paths.root / "written";
    fs::create_directories(folder);
    ASSERT_TRUE(write_file_durably(folder / "finished.json", "done"));
    ASSERT_TRUE(write_file_durably(folder / "zud.db", "stored"));
    EXPECT_EXIT(
        {
            on_sigusr1(remove_writes_on_signal);
            std::mutex mutex;
            std::condition_variable changed;
            int producing = 0;
            bool released = false;
            auto held_producer = [&](const fs::path& temporary) -> Status {
                std::ofstream(temporary.string() + "-journal") << "journal";
                std::ofstream(temporary) << "half";
                std::unique_lock lock(mutex);
                ++producing;
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
                return {};
            };
            std::vector<std::thread> writers;
            std::vector<Status> outcomes(3);
            writers.emplace_back(
                [&] { outcomes[0] = write_file_durably(folder / "zud.db", held_producer); });
            writers.emplace_back([&] {
                DurableOptions options;
                options.temporary = folder / "zud.db.import";
                outcomes[1] = write_file_durably(folder / "kopia.db", held_producer, options);
            });
            writers.emplace_back(
                [&] { outcomes[2] = write_file_durably(folder / "settings.json", held_producer); });
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return producing == 3; });
            }
            const std::size_t listed = names_in(folder).size();
            ::raise(SIGUSR1);
            const std::string after = joined(names_in(folder));
            {
                std::lock_guard lock(mutex);
                released = true;
                changed.notify_all();
            }
            for (auto& writer : writers) {
                writer.join();
            }
            std::string ends;
            for (const Status& outcome : outcomes) {
                ends += outcome ? "placed " : "failed ";
            }
            std::fprintf(stderr, "%zu | %s | %s| %s\n", listed, after.c_str(), ends.c_str(),
                         joined(names_in(folder)).c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "8 \\| finished.json,zud.db \\| failed failed failed \\| finished.json,zud.db\n");
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"finished.json", "zud.db"}));
    EXPECT_EQ(test::read_file(folder / "zud.db"), "stored");
    EXPECT_EQ(test::read_file(folder / "finished.json"), "done");
}

// The end by a second end signal, as the program's handler makes it: the removal, then the
// signal's own default action.
extern "C" void end_on_signal(int signal_number) {
    remove_unfinished_writes_in_signal_handler();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// The Linux calls; a file created is followed by what the test asks for, on the writer's own
// thread, before the write goes on.
class AfterCreating : public PassingLayer {
public:
    explicit AfterCreating(std::function<void()> then) : then_(std::move(then)) {}
    int create_new(const fs::path& path, int& fd) override {
        const int err = real().create_new(path, fd);
        then_();
        return err;
    }

private:
    std::function<void()> then_;
};

// The end signal comes while a write has just created its temporary file, before the write
// goes on: on the writer's own thread, or on another while the writer is still at it. The
// process ends by the signal and the file goes with it; the file that write was to replace
// keeps what it held.
TEST(DurableWrite, AnEndSignalWhileAWriteCreatesItsFileTakesThatFileWithIt) {
    enum class From { WritersThread, AnotherThread };
    for (From from : {From::WritersThread, From::AnotherThread}) {
        SCOPED_TRACE(from == From::WritersThread ? "the writer's thread" : "another thread");
        fake::TempAppPaths paths;
        const fs::path folder = paths.root / "written";
        fs::create_directories(folder);
        ASSERT_TRUE(write_file_durably(folder / "settings.json", "stored"));
        EXPECT_EXIT(
            {
                on_sigusr1(end_on_signal);
                std::atomic<bool> created{false};
                AfterCreating layer([&] {
                    if (from == From::WritersThread) {
                        ::raise(SIGUSR1);
                        return;
                    }
                    created = true;
                    // The other thread's signal comes meanwhile.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                });
                ScopedFileLayer scope(layer);
                std::thread writer(
                    [&] { (void)write_file_durably(folder / "settings.json", "half"); });
                while (!created) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                ::raise(SIGUSR1);
                writer.join();
                std::_Exit(0);  // not reached: the signal ends the process
            },
            ::testing::KilledBySignal(SIGUSR1), "");
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"settings.json"});
        EXPECT_EQ(test::read_file(folder / "settings.json"), "stored");
    }
}

// Once the handler has removed what was under way, a write that would begin creates nothing
// and never returns: the process is ending by the signal.
TEST(DurableWrite, AWriteBegunAfterTheSignalsRemovalCreatesNothing) {
    fake::TempAppPaths paths;
    const fs::path folder = paths.root / "written";
    fs::create_directories(folder);
    EXPECT_EXIT(
        {
            remove_unfinished_writes_in_signal_handler();
            std::atomic<bool> returned{false};
            std::thread writer([&] {
                (void)write_file_durably(folder / "settings.json", "{}");
                returned = true;
            });
            writer.detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::fprintf(stderr, "%s | %s\n", returned ? "returned" : "waits",
                         joined(names_in(folder)).c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "waits \\| \n");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{});
}

}  // namespace
}  // namespace zud
