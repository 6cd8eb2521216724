/*
 * Runs whole installations against a throwaway directory tree and compares every file's name and
 * content before and after. The fixture builds an old installation and a staged download, and the
 * tests then let the installer succeed, refuse, fail midway or die in a forked child. After a
 * death the parent runs recovery on the same folders, so the only state that passes from the child
 * to recovery is what lies on disk. The remaining tests check the path rules, the write permission
 * check and the staging folder's privacy without the fixture.
 */
#include "update/installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/durable_file.h"
#include "platform/fake/fakes.h"
#include "support/files.h"
#include "update/http.h"
#include "update/staging.h"
#include "update/temp_dir.h"

namespace zud::update {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using zud::test::read_file;
using zud::test::write_file;

// Dots are fine inside a name, as in company-info.json, but a path part that is just "." or ".."
// is refused, wherever it stands. Empty parts are refused too, which covers "a//b", "a/" and the
// empty path. Spaces and non-ASCII letters also fail.
TEST(InstallerPaths, RelPathAllowList) {
    const struct {
        const char* rel_path;
        bool valid;
    } cases[] = {
        {"lang/pl.json", true},
        {"company-info.json", true},
        {"share/icons/app_64.png", true},
        {"../x", false},
        {"lang/../../x", false},
        {"/abs", false},
        {"a&b", false},
        {"a%b", false},
        {"a\nb", false},
        {"a\\b", false},
        {"a//b", false},
        {"a/", false},
        {"./a", false},
        {"", false},
        {"a b", false},
        {"zażółć", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel_path);
        EXPECT_EQ(is_valid_rel_path(c.rel_path), c.valid);
    }
}

// The root is the parent of the parent of the program file: dropping the file name and then bin
// leaves /home/ala/Velmorandi. For a program directly in "/", the parent is "/", whose own parent
// is "/" again, so the result stays there instead of becoming empty.
TEST(InstallerPaths, RootIsTheFolderAboveTheProgramsFolder) {
    EXPECT_EQ(application_root("/home/ala/Velmorandi/bin/velmorandi_quintarok"),
              fs::path("/home/ala/Velmorandi"));
    EXPECT_EQ(application_root("/velmorandi_quintarok"), fs::path("/"));
}

// A per-user installation with an old program and an old language file, and a
// verified download of their new versions in a private staging folder.
class InstallerTest : public ::testing::Test {
public:
    void SetUp() override {
        root = tmp.path() / "root";
        program = root / "bin" / "velmorandi_quintarok";
        staging = tmp.path() / "staging";
        write_file(program, "old program");
        write_file(root / "lang" / "pl.json", "old pl");
        ASSERT_TRUE(prepare_private_dir(staging).ok());
        // The staged bytes and the recorded hash must describe the same content, because the
        // installer compares them again before it changes anything. A test that stages another
        // program has to set program_sha256 as well, unless the mismatch is what it wants.
        update.program = stage("app_update", "new program");
        update.program_sha256 = sha256_hex("new program");
    }

    fs::path stage(const std::string& name, const std::string& bytes) {
        write_file(staging / name, bytes);
        return staging / name;
    }
    // The index is read before the push, so the first further file gets the staged name for 0, the
    // next one for 1. The staged name therefore depends on the position alone, not on rel_path,
    // and even an invalid rel_path can be staged without touching a path outside the folder.
    void add_aux(const std::string& rel_path, const std::string& bytes) {
        const auto index = update.aux.size();
        update.aux.push_back({rel_path, stage(aux_staged_name(index), bytes), sha256_hex(bytes)});
    }
    // Every file under the root with its content.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> files;
        // Empty folders do not show up in the result, and linked folders are not entered. A link
        // to a regular file does count, but fs::relative resolves links, so a link to a file
        // inside the root lands under its target's key. A test that cares about the link itself
        // must check it separately.
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                files[fs::relative(entry.path(), root).string()] = read_file(entry.path());
            }
        }
        return files;
    }

    TempDir tmp;
    fs::path root;
    fs::path program;
    fs::path staging;
    DownloadedUpdate update;
};

TEST_F(InstallerTest, InstallsEveryFileAndCleansUp) {
    add_aux("lang/pl.json", "new pl");
    // lang/en does not exist yet, so this also covers creating a missing folder and installing a
    // file that has no earlier version.
    add_aux("lang/en/en.json", "new en");
    ASSERT_TRUE(install_update(program, update).ok());

    const std::map<std::string, std::string> expected{{"bin/velmorandi_quintarok", "new program"},
                                                      {"lang/pl.json", "new pl"},
                                                      {"lang/en/en.json", "new en"}};
    EXPECT_EQ(tree(), expected);  // no .new or .old left
    struct stat info {};
    ASSERT_EQ(::stat(program.c_str(), &info), 0);
    // The modes are compared exactly: the program must be executable, while a data file gets no
    // execute bit. The staged copies were written without any mode being set, so these values have
    // to come from the installation.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((root / "lang" / "pl.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // A successful installation uses up the download, whereas a refused one keeps it.
    EXPECT_TRUE(fs::is_empty(staging));
}

TEST_F(InstallerTest, RefusedUpdatesChangeNothing) {
    const auto before = tree();
    const struct {
        const char* name;
        std::function<void(InstallerTest&)> arrange;
        const char* error_part;
    } cases[] = {
        {"a rel_path climbing out", [](InstallerTest& t) { t.add_aux("../outside.json", "x"); },
         "nieprawidłowa ścieżka pliku: ../outside.json"},
        {"a rel_path with a shell character",
         [](InstallerTest& t) { t.add_aux("lang/a&b.json", "x"); }, "nieprawidłowa ścieżka pliku"},
        {"a folder linked outside the root",
         [](InstallerTest& t) {
             // The target folder really exists, so the write would succeed if only the text of the
             // path were checked. linked/x.json is a valid relative path; just resolving the link
             // shows that it leaves the root.
             fs::create_directories(t.tmp.path() / "elsewhere");
             fs::create_directory_symlink(t.tmp.path() / "elsewhere", t.root / "linked");
             t.add_aux("linked/x.json", "x");
         },
         "ścieżka pliku wychodzi poza folder programu: linked/x.json"},
        {"the same destination twice",
         [](InstallerTest& t) {
             t.add_aux("lang/pl.json", "a");
             t.add_aux("lang/pl.json", "b");
         },
         "plik wskazany dwa razy: lang/pl.json"},
        {"a file named as another one's old copy",
         [](InstallerTest& t) {
             // Replacing lang/a needs lang/a.old for the earlier copy, which is exactly the second
             // file's destination. Each name is valid alone, so the clash shows only when the
             // files of the update are compared with each other. The error names lang/a, the file
             // whose helper name is taken.
             t.add_aux("lang/a", "a");
             t.add_aux("lang/a.old", "a old");
         },
         "nazwa pliku zajęta przez instalator: lang/a"},
        {"a file named as the program's new copy",
         [](InstallerTest& t) { t.add_aux("bin/velmorandi_quintarok.new", "x"); },
         "nazwa pliku zajęta przez instalator: bin/velmorandi_quintarok"},
        {"a file named as the installer's journal",
         [](InstallerTest& t) { t.add_aux("bin/.update_swap_journal", "x"); },
         "nazwa pliku zajęta przez instalator: bin/.update_swap_journal"},
        {"a staged further file changed after its download",
         [](InstallerTest& t) {
             t.add_aux("lang/pl.json", "new pl");
             // The hash in the update still belongs to "new pl", so the file on disk no longer
             // matches it.
             write_file(t.update.aux[0].path, "tampered");
         },
         "zmienił się od pobrania"},
        {"the staged program changed after its download",
         [](InstallerTest& t) { write_file(t.update.program, "tampered"); },
         "zmienił się od pobrania"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a clean update: further files of the previous case are dropped and
        // the program is staged again, since one case overwrites it. The program's hash can stay
        // because the restaged bytes are the same.
        update.aux.clear();
        update.program = stage("app_update", "new program");
        c.arrange(*this);
        const auto status = install_update(program, update);
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.error().find(c.error_part), std::string::npos) << status.error();
        auto after = tree();
        EXPECT_EQ(after, before);
        EXPECT_TRUE(fs::exists(update.program));  // the download is kept for another try
        std::error_code ec;
        // Removes the link made by one of the cases, not the folder it points to. In the other
        // cases there is nothing to remove, which is not an error.
        fs::remove(root / "linked", ec);
    }
}

TEST_F(InstallerTest, FailureWhileSwappingRestoresEveryEarlierFile) {
    // The order matters: the program and lang/pl.json come before company-info.json, so they are
    // the earlier files that the failure must put back.
    add_aux("lang/pl.json", "new pl");
    add_aux("company-info.json", "new company");
    write_file(root / "company-info.json", "old company");
    // The third destination cannot be moved aside: a non-empty folder holds its ".old" name.
    write_file(root / "company-info.json.old" / "blocker", "x");
    // The blocker is part of this snapshot, so the comparison below also proves that the undo
    // leaves the foreign company-info.json.old folder alone.
    const auto before = tree();

    const auto status = install_update(program, update);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().find("company-info.json"), std::string::npos) << status.error();
    EXPECT_EQ(tree(), before);
    EXPECT_FALSE(fs::exists(program.string() + ".new"));
    EXPECT_FALSE(fs::exists(program.string() + ".old"));
    EXPECT_FALSE(fs::exists(root / "lang" / "pl.json.new"));
}

// An installation killed after its n-th step (in a child process, as a kill would end
// it), then the next start's recovery: at every step the program file is present, and
// afterwards the installation holds either every old or every new file, nothing else.
TEST_F(InstallerTest, KillAtEveryStepIsFinishedOrUndoneAtTheNextStart) {
    write_file(root / "company-info.json", "old company");
    const std::map<std::string, std::string> old_tree = tree();
    const std::map<std::string, std::string> new_tree{{"bin/velmorandi_quintarok", "new program"},
                                                      {"lang/pl.json", "new pl"},
                                                      {"lang/en/en.json", "new en"},
                                                      {"company-info.json", "new company"}};
    // Rebuilds everything from nothing, because the previous round may have left either the old or
    // the new files and a used staging folder. The update is reset as well, otherwise the further
    // files would pile up and be refused as duplicates.
    auto prepare = [&] {
        fs::remove_all(root);
        fs::remove_all(staging);
        ASSERT_TRUE(prepare_private_dir(staging).ok());
        write_file(program, "old program");
        write_file(root / "lang" / "pl.json", "old pl");
        write_file(root / "company-info.json", "old company");
        update = DownloadedUpdate{};
        update.program = stage("app_update", "new program");
        update.program_sha256 = sha256_hex("new program");
        add_aux("lang/pl.json", "new pl");
        add_aux("lang/en/en.json", "new en");
        add_aux("company-info.json", "new company");
    };

    // The steps of a whole installation, counted in this process.
    prepare();
    std::vector<std::string> steps;
    ASSERT_TRUE(install_update(program, update, user_can_write, [&](std::string_view step) {
                    steps.emplace_back(step);
                }).ok());
    ASSERT_EQ(tree(), new_tree);
    // That makes 13 steps for four files. There are only three links because lang/en/en.json has
    // no earlier version to keep, while the program, lang/pl.json and company-info.json each have
    // one.
    ASSERT_EQ(steps.size(), 1u + 4u + 1u + 3u + 4u);  // journal, copies, journal, links, renames

    std::set<InstallRecovery> seen;
    for (std::size_t kill_after = 1; kill_after <= steps.size(); ++kill_after) {
        SCOPED_TRACE(std::to_string(kill_after) + ": " + steps[kill_after - 1]);
        prepare();
        // The child must leave through _exit on every path: a normal return would run the
        // destructors and the rest of the test run a second time, on folders the parent still
        // uses.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::size_t done = 0;
            (void)install_update(program, update, user_can_write, [&](std::string_view) {
                // Checked after each step up to the kill, so a moment without a program file
                // between two steps is reported as exit code 3 instead of being hidden by the
                // later recovery.
                if (!fs::exists(program)) {
                    ::_exit(3);  // the program file was absent
                }
                if (++done == kill_after) {
                    ::_exit(9);
                }
            });
            ::_exit(0);
        }
        int wait_status = 0;
        ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
        ASSERT_TRUE(WIFEXITED(wait_status));
        // 9 means that the chosen step was reached. 0 would mean that the installation ended
        // earlier, and 3 that the program file was missing.
        ASSERT_EQ(WEXITSTATUS(wait_status), 9);

        const InstallRecovery recovery = recover_interrupted_install(program);
        seen.insert(recovery);
        const auto after = tree();
        // The program's rename is the first one: once it is done, the swap is finished.
        const bool program_swapped =
            std::find(steps.begin(), steps.begin() + static_cast<long>(kill_after), "rename") !=
            steps.begin() + static_cast<long>(kill_after);
        EXPECT_EQ(after, program_swapped ? new_tree : old_tree);
        // With the 13 steps in the counted order, a kill after steps 1 to 5 has touched only the
        // journal and the new copies, so those are removed. After steps 6 to 9 the swap is
        // recorded but no file is replaced, so it is rolled back. From step 10, the program's
        // rename, it is finished.
        EXPECT_EQ(recovery,
                  program_swapped ? InstallRecovery::Finished
                  : steps[kill_after - 1] == "copy" || steps[kill_after - 1] == "journal-copy"
                      ? InstallRecovery::CopyRemoved
                      : InstallRecovery::RolledBack);
        EXPECT_FALSE(fs::exists(program.parent_path() / kSwapJournalName));
        // Recovery must be complete in one run: a second one finds no journal and has nothing to
        // do.
        EXPECT_EQ(recover_interrupted_install(program), InstallRecovery::None);
    }
    // Guards the loop itself: if the steps changed so that one outcome was no longer reached, the
    // checks above could still pass while testing less.
    EXPECT_EQ(seen,
              (std::set<InstallRecovery>{InstallRecovery::CopyRemoved, InstallRecovery::RolledBack,
                                         InstallRecovery::Finished}));
}

// Ends the process as a kill would, when the n-th write of the journal is about to
// be renamed into place; every other call is the system's.
class KillAtJournalRename : public FileLayer {
public:
    explicit KillAtJournalRename(int n) : left_(n) {}
    int create_new(const fs::path& p, int& fd) override { return os().create_new(p, fd); }
    int open_existing(const fs::path& p, int& fd) override { return os().open_existing(p, fd); }
    int write(int fd, std::string_view bytes, std::size_t& written) override {
        return os().write(fd, bytes, written);
    }
    int sync(int fd) override { return os().sync(fd); }
    int close(int fd) override { return os().close(fd); }
    int rename(const fs::path& from, const fs::path& to) override {
        kill_at(to);
        return os().rename(from, to);
    }
    int rename_no_replace(const fs::path& from, const fs::path& to) override {
        kill_at(to);
        return os().rename_no_replace(from, to);
    }
    int link(const fs::path& from, const fs::path& to) override {
        kill_at(to);
        return os().link(from, to);
    }
    int unlink(const fs::path& p) override { return os().unlink(p); }
    int sync_folder(const fs::path& folder) override { return os().sync_folder(folder); }

private:
    // Goes to the system's layer directly, because this object is itself the layer in use while
    // the child installs.
    static FileLayer& os() { return linux_file_layer(); }
    // Counts calls that would put a file at the journal's name, whichever of the three ways is
    // used; other destinations do not count. With n = 2 the first journal write passes (2 to 1)
    // and the second ends the process (1 to 0) before the system call, so the temporary file is
    // complete but not yet in place.
    void kill_at(const fs::path& to) {
        if (to.filename() == kSwapJournalName && --left_ == 0) {
            ::_exit(9);
        }
    }
    int left_;
};

// A kill while the journal is written leaves its hidden temporary file beside the
// program: the next start removes it, and a link of that name stays.
TEST_F(InstallerTest, KillWhileTheJournalIsWrittenLeavesNothingAfterTheNextStart) {
    add_aux("lang/pl.json", "new pl");
    const fs::path bin = program.parent_path();
    const fs::path link = bin / ".ZUD_.update_swap_journal.link.tmp";
    // The link has the same name pattern as a real leftover and points to an installed file, so
    // following it during the clean-up would harm lang/pl.json.
    fs::create_symlink(root / "lang" / "pl.json", link);
    const auto before = tree();
    const struct {
        int write;  // 1: before the copies, 2: before the swap
        InstallRecovery recovery;
    } cases[] = {{1, InstallRecovery::None}, {2, InstallRecovery::CopyRemoved}};
    // The cases share one installation and one download without rebuilding them, so the second
    // relies on the first having restored everything.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.write);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            KillAtJournalRename layer(c.write);
            ScopedFileLayer scoped(layer);
            (void)install_update(program, update);
            ::_exit(0);
        }
        int wait_status = 0;
        ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
        ASSERT_EQ(WEXITSTATUS(wait_status), 9);
        auto leftovers = [&] {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(bin)) {
                const std::string name = e.path().filename().string();
                // The planted link matches the prefix too and must be left out, or the count of
                // leftovers would be 2 instead of 1.
                if (name.starts_with(".ZUD_.update_swap_journal.") && !fs::is_symlink(e.path())) {
                    names.push_back(name);
                }
            }
            return names;
        };
        const auto left = leftovers();
        ASSERT_EQ(left.size(), 1u);

        fake::LogCapture log;
        EXPECT_EQ(recover_interrupted_install(program), c.recovery);
        EXPECT_TRUE(leftovers().empty());
        // Needed besides the tree comparison, which would not notice a missing link: its entry
        // falls under the key of lang/pl.json.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(tree(), before);
        EXPECT_TRUE(log.contains("[INFO] Usunięto niedokończony dziennik instalacji aktualizacji " +
                                 (bin / left[0]).string()))
            << ::testing::PrintToString(log.lines());
    }
}

TEST_F(InstallerTest, SwapWithATamperedNewFileIsUndoneAtTheNextStart) {
    add_aux("lang/pl.json", "new pl");
    const auto before = tree();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)install_update(program, update, user_can_write, [&](std::string_view step) {
            if (step == "rename") {
                ::_exit(9);  // right after the program's rename
            }
        });
        ::_exit(0);
    }
    int wait_status = 0;
    ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
    ASSERT_EQ(WEXITSTATUS(wait_status), 9);
    // After the program's rename the swap would normally be finished, but that needs an intact
    // lang/pl.json.new. As its content no longer matches, recovery has to go backwards and restore
    // the old program as well, so that old and new files are not mixed.
    write_file(root / "lang" / "pl.json.new", "damaged");  // cannot be finished

    fake::LogCapture log;
    EXPECT_EQ(recover_interrupted_install(program), InstallRecovery::RolledBack);
    EXPECT_EQ(tree(), before);
    EXPECT_TRUE(
        log.contains("[WARN] Instalacja aktualizacji przerwana podczas zamiany plików: "
                     "przywrócono wszystkie poprzednie pliki"))
        << ::testing::PrintToString(log.lines());
}

TEST_F(InstallerTest, RootTheUserCannotWriteIsRefused) {
    const auto before = tree();
    // Both folders are tried because a writable root says nothing about bin. The replacement check
    // compares paths as text, so it works without changing permissions and gives the same result
    // when the tests run as root.
    for (const fs::path& locked : {root, root / "bin"}) {
        SCOPED_TRACE(locked);
        const auto status = install_update(
            program, update, [&](const fs::path& folder) { return folder != locked; });
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.error().find("nie jest zapisywalny"), std::string::npos) << status.error();
        EXPECT_EQ(tree(), before);
    }
}

TEST(InstallerPaths, WritableFolderCheckFollowsThePermissions) {
    testing::TempDir tmp;
    EXPECT_TRUE(user_can_write(tmp.path()));
    if (::geteuid() != 0) {  // root may write anywhere
        ASSERT_EQ(::chmod(tmp.path().c_str(), 0555), 0);
        EXPECT_FALSE(user_can_write(tmp.path()));
    }
    EXPECT_FALSE(user_can_write(tmp.path() / "missing"));
}

TEST(StagingFolder, OnlyAPrivateFolderOfThisUserIsUsed) {
    TempDir tmp;
    const fs::path fresh = tmp.path() / "cache" / "Velmorandi" / "update";
    ASSERT_TRUE(prepare_private_dir(fresh).ok());
    struct stat info {};
    ASSERT_EQ(::lstat(fresh.c_str(), &info), 0);
    // The mask 07777 includes the set-id and sticky bits, so 0700 must be the whole mode and not
    // just the permission part.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(prepare_private_dir(fresh).ok());  // again: still private

    const fs::path open_dir = tmp.path() / "open";
    fs::create_directories(open_dir);
    ASSERT_EQ(::chmod(open_dir.c_str(), 0755), 0);
    // A folder that already exists with mode 0755 is refused, although it belongs to the same
    // user.
    EXPECT_FALSE(prepare_private_dir(open_dir).ok());

    const fs::path link = tmp.path() / "link";
    fs::create_directory_symlink(fresh, link);
    // The link leads to a folder that passed the check a moment ago, so the refusal is due to the
    // link alone.
    EXPECT_FALSE(prepare_private_dir(link).ok());

    // A staged name planted as a link is not followed.
    fs::create_symlink(tmp.path() / "victim", fresh / "app_update.tmp");
    OutputFile out;
    EXPECT_FALSE(out.open(fresh / "app_update.tmp").ok());
    // The victim did not exist before, so opening through the link would have created it.
    EXPECT_FALSE(fs::exists(tmp.path() / "victim"));
}

TEST(StagingFolder, FolderFromTheEnvironment) {
    auto env = [](std::map<std::string, std::string> vars) -> EnvLookup {
        // The variables are captured by value, because the returned function outlives the call
        // that made it.
        return [vars](const char* name) -> std::optional<std::string> {
            auto it = vars.find(name);
            return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
    };
    EXPECT_EQ(*default_staging_dir(env({{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}})),
              fs::path("/c/Velmorandi/update"));
    // A relative XDG_CACHE_HOME is ignored rather than joined to the working directory, and the
    // folder falls back to .cache under HOME. With neither variable there is no default and the
    // result is an error.
    EXPECT_EQ(*default_staging_dir(env({{"XDG_CACHE_HOME", "relative"}, {"HOME", "/h"}})),
              fs::path("/h/.cache/Velmorandi/update"));
    EXPECT_FALSE(default_staging_dir(env({})).ok());
}

}  // namespace
}  // namespace zud::update
