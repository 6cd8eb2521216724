// A zud.db that cannot be written, one deleted while the program runs, and a new
// empty one made while the Backups folder holds copies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "db/failure_text.h"
#include "db_fixture.h"
#include "platform/write_access.h"
#include "support/as_other_user.h"
#include "support/found_database.h"

namespace zud::db::testing {
namespace {

namespace fs = std::filesystem;

// Makes a file read-only while it lives: its mode, and for root (whom the mode does
// not stop) the immutable flag.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(fs::path path) : path_(std::move(path)) {
        fs::permissions(path_,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        if (::geteuid() == 0) {
            set_immutable(true);
        }
    }
    ~ReadOnlyFile() {
        set_immutable(false);
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
    }
    // Whether the file really refuses to be opened for writing here.
    bool holds() const {
        int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return false;
        }
        return true;
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

private:
    void set_immutable(bool on) {
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            static_cast<void>(::ioctl(fd, FS_IOC_SETFLAGS, &flags));
        }
        ::close(fd);
    }
    fs::path path_;
};

// The read-only notice of a file ReadOnlyFile holds, as this user meets it: root by the
// immutable attribute, any other user by the file's mode.
std::string read_only_notice(const fs::path& db, const std::string& from_copy = "") {
    const bool root = ::geteuid() == 0;
    return "Baza danych " + db.string() + " jest tylko do odczytu: plik " +
           (root ? "ma atrybut niezmienności (chattr +i)"
                 : "nie ma prawa zapisu dla właściciela, użytkownika " + user_name(::geteuid()) +
                       " (uprawnienia r--r--r--)") +
           "." + from_copy + " Listy są dostępne, ale zmiany nie będą zapisywane. " +
           (root ? "Zdejmij ten atrybut (np. sudo chattr -i " + db.string() + ")"
                 : "Przywróć je (np. chmod u+w " + db.string() + ")") +
           " i uruchom program ponownie.";
}

const char* const kFromCopy =
    " Plik ma starszy układ tabel: listy odczytano z jego kopii roboczej uaktualnionej do "
    "obecnej postaci, a sam plik pozostał bez zmian.";

// The files of the folder whose names the program gives its staging copies.
std::vector<std::string> staging_files_in(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".ZUD_")) {
            found.push_back(name);
        }
    }
    return found;
}

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> errors_of(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        if (c.rfind("show_error:", 0) == 0) {
            out.push_back(c.substr(11));
        }
    }
    return out;
}

class ReadOnly : public DbFixture {
protected:
    void SetUp() override {
        create_current_schema(db_path);
        // Rows the upkeep at every load wants to change: an October date to mend and an
        // event of a terminal model that cannot have recorded it.
        sql(R"sql(
INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Jan', 'Kowalski');
INSERT INTO cards (id, token, worker_id) VALUES (1, 'AA', 1);
INSERT INTO devices (id, mac, model_number) VALUES (1, 'aa:bb:cc:00:00:01', 715);
INSERT INTO events (id, card_id, device_id, occurred_at, event_type, event_marker, event_source) VALUES
  (1, 1, 1, '2024-010-05T08:00:00Z', 'RFID', 'NA', 'USB'),
  (2, 1, 1, '2024-10-06T08:00:00Z', 'RFID', 'Start', 'USB');
)sql");
    }
    const std::string refusal = "Zmiana nie została zapisana: baza danych jest tylko do odczytu.";
};

TEST_F(ReadOnly, ListsAreServedAndEveryChangeIsRefusedWithAMessage) {
    ReadOnlyFile read_only(db_path);
    if (!read_only.holds()) {
        GTEST_SKIP() << "the file system lets this user write a read-only file";
    }
    const auto before = fs::last_write_time(db_path);
    DbWorker w(DbWorkerConfig{db_path, poster, sink, clock});
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(w.refresh_and_post());
    poster->run_all();
    EXPECT_EQ(errors_of(sink->calls), std::vector<std::string>{read_only_notice(db_path)});
    ASSERT_EQ(sink->lists.workers->size(), 1u);
    // The October date is shown mended; the event that cannot belong to its terminal is
    // left out of the list (both stay in the file).
    ASSERT_EQ(sink->lists.events->size(), 1u);
    EXPECT_EQ(sink->lists.events->front().date_time(), "2024-10-05T08:00:00Z");

    struct Case {
        DbCommand command;
        std::vector<std::string> results;
    } cases[] = {
        {AddWorker{"Ola", "Nowa", "", ""}, {"show_error:" + refusal}},
        {AddTag{std::nullopt, "BB00000001", std::nullopt}, {"show_error:" + refusal}},
        {DeleteEvent{2}, {"show_error:" + refusal}},
        {RegisterEvents{715,
                        {DownloadedEvent{"2025-03-11T08:00:00Z", terminals::EventKind::Na,
                                         terminals::EventType::Rfid, "AA"}},
                        "aa:bb:cc:00:00:01"},
         {"apply_events_register_failed:" + download_not_stored_text(refusal)}},
        {ImportDb{false, "/nie/ma.db"}, {"db_import_failed:" + refusal}},
        // A terminal plugged in is not the user's request: refused in the log only.
        {InsertMac{716, 2, "aa:bb:cc:00:00:09"}, {}},
        // Nor is the alias a terminal reported.
        {StoreReportedAlias{"aa:bb:cc:00:00:01", "Brama"}, {}},
        {UpdateAlias{"aa:bb:cc:00:00:01", "Brama"}, {"show_error:" + refusal}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(command_name(c.command));
        sink->calls.clear();
        serve(w, std::move(c.command));
        EXPECT_EQ(sink->results(), c.results);
    }
    EXPECT_EQ(fs::last_write_time(db_path), before);
    EXPECT_TRUE(safety_copies().empty());
    EXPECT_EQ(sink->lists.workers->size(), 1u);
}

// An older layout that cannot be written is read as a sound read-only file is: its lists
// from a copy carried through the plan, the file and its folder left as they were.
TEST_F(ReadOnly, AnOlderLayoutIsShownFromItsCarriedCopyAndToldAsReadOnly) {
    fs::remove(db_path);
    {
        SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(test::older_layout("(1, '0A0A0A0A0A', 1)", "(1, 'aa:bb:cc:00:00:01', 'Hala', 715)",
                                   "(1, 1, 1, 'NA'), (2, 1, 1, 'NA')"));
    }
    ReadOnlyFile read_only(db_path);
    if (!read_only.holds()) {
        GTEST_SKIP() << "the file system lets this user write a read-only file";
    }
    const std::string before = bytes_of(db_path);
    DbWorker w(DbWorkerConfig{db_path, poster, sink, clock});
    ASSERT_TRUE(w.start());
    poster->run_all();
    EXPECT_EQ(errors_of(sink->calls),
              std::vector<std::string>{read_only_notice(db_path, kFromCopy)});
    ASSERT_EQ(sink->lists.workers->size(), 2u);
    EXPECT_EQ(sink->lists.events->size(), 2u);
    ASSERT_EQ(sink->devices.size(), 1u);
    sink->calls.clear();
    serve(w, AddWorker{"Ola", "Nowa", "", ""});
    EXPECT_EQ(sink->results(), std::vector<std::string>{"show_error:" + refusal});
    EXPECT_EQ(bytes_of(db_path), before);
    EXPECT_TRUE(staging_files_in(db_path.parent_path()).empty());
    EXPECT_TRUE(safety_copies().empty());
}

// A file of another user (copied in with administrator rights) is told by its owner,
// whether its folder lets the copy lie beside it or not; nothing is written to either.
TEST_F(ReadOnly, AFileOfAnotherUserIsToldByItsOwner) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    test::TempDirForNobody temporary;
    if (!temporary.reason().empty()) {
        GTEST_SKIP() << temporary.reason();
    }
    const fs::path folder =
        fs::temp_directory_path() / ("zud-test-owner-" + std::to_string(::getpid()));
    const fs::path db = folder / "zud.db";
    for (bool folder_of_nobody : {true, false}) {
        SCOPED_TRACE(folder_of_nobody ? "folder of nobody" : "folder of root");
        fs::remove_all(folder);
        fs::create_directories(folder);
        {
            SQLite::Database made(db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            made.exec(test::older_layout("(1, '0A0A0A0A0A', 1)",
                                         "(1, 'aa:bb:cc:00:00:01', 'Hala', 715)",
                                         "(1, 1, 1, 'NA')"));
        }
        ::chmod(db.c_str(), 0644);
        ::chmod(folder.c_str(), 0755);
        if (folder_of_nobody) {
            ASSERT_EQ(::chown(folder.c_str(), test::kNobody, test::kNobody), 0);
        }
        const std::string before = bytes_of(db);
        const std::string seen = test::run_as_nobody([&] {
            auto own_sink = std::make_shared<RecordingSink>();
            DbWorker w(DbWorkerConfig{db, poster, own_sink, clock});
            const bool started = w.start();
            poster->run_all();
            std::string text = started ? "" : "not started ";
            text += std::to_string(own_sink->lists.workers ? own_sink->lists.workers->size() : 0) +
                    " employees";
            for (const auto& error : errors_of(own_sink->calls)) {
                text += "\n" + error;
            }
            return text;
        });
        EXPECT_EQ(seen,
                  "2 employees\nBaza danych " + db.string() +
                      " jest tylko do odczytu: plik należy do użytkownika root, a program działa "
                      "jako użytkownik nobody i nie ma prawa zapisu (uprawnienia rw-r--r--)." +
                      kFromCopy +
                      " Listy są dostępne, ale zmiany nie będą zapisywane. Nadaj go użytkownikowi "
                      "nobody (np. sudo chown nobody " +
                      db.string() + ") i uruchom program ponownie.");
        EXPECT_EQ(bytes_of(db), before);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder)) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"zud.db"});
    }
    fs::remove_all(folder);
}

// A zud.db the user cannot reach: its folder, or a folder above it, without search
// permission for the user the program runs as, reached directly or through a link. The start
// tells that folder by its owner and mode, with what to do, in place of SQLite's "unable to
// open database file"; nothing is made or changed there.
TEST_F(ReadOnly, AFileInAFolderTheUserMayNotEnterIsToldByThatFolder) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can keep another user out of a folder";
    }
    test::TempDirForNobody temporary;
    if (!temporary.reason().empty()) {
        GTEST_SKIP() << temporary.reason();
    }
    const fs::path top =
        fs::temp_directory_path() / ("zud-test-reach-" + std::to_string(::getpid()));
    struct Case {
        const char* name;
        const char* closed;  // the folder under `top` the user may not enter
        bool through_link;   // zud.db a link in an open folder to the file in the closed one
    } cases[] = {
        {"its own folder", "dane", false},
        {"a folder above it", "dane", false},
        {"through a link", "dane", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(top);
        const fs::path closed = top / c.closed;
        const fs::path file_folder =
            std::string_view(c.name) == "a folder above it" ? closed / "firma" : closed;
        fs::create_directories(file_folder);
        fs::create_directories(top / "otwarty");
        create_current_schema(file_folder / "zud.db");
        const fs::path db = c.through_link ? top / "otwarty" / "zud.db" : file_folder / "zud.db";
        if (c.through_link) {
            fs::create_symlink(file_folder / "zud.db", db);
        }
        ::chmod(top.c_str(), 0755);
        ::chmod((top / "otwarty").c_str(), 0777);
        ::chmod(file_folder.c_str(), 0755);
        ::chmod(closed.c_str(), 0700);
        const std::string before = bytes_of(file_folder / "zud.db");
        const std::string seen = test::run_as_nobody([&] {
            auto own_sink = std::make_shared<RecordingSink>();
            DbWorker w(DbWorkerConfig{db, poster, own_sink, clock});
            std::string text = w.start() ? "started" : "not started";
            poster->run_all();
            for (const auto& error : errors_of(own_sink->calls)) {
                text += "\n" + error;
            }
            return text;
        });
        EXPECT_EQ(seen, "not started\nNie można otworzyć bazy danych " + db.string() +
                            ": plik leży w folderze " + closed.string() +
                            ", do którego program działający jako użytkownik nobody nie ma prawa "
                            "wejścia (folder należy do użytkownika root, uprawnienia rwx------). "
                            "Nadaj użytkownikowi nobody prawo wejścia do tego folderu (np. sudo "
                            "setfacl -m u:nobody:x " +
                            closed.string() +
                            ") i uruchom program ponownie. Plik bazy danych i pliki obok niego "
                            "pozostały bez zmian. Program działa bez bazy danych.");
        EXPECT_EQ(bytes_of(file_folder / "zud.db"), before);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(file_folder)) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"zud.db"});
    }
    fs::remove_all(top);
}

TEST_F(ReadOnly, AFileDeletedOrReplacedWhileRunningIsToldOnceAtTheNextChange) {
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "deleted");
        auto w = start_worker();
        fs::remove(db_path);
        if (replaced) {
            create_current_schema(db_path);
        }
        // Reading goes on.
        serve(*w, GenerateEventTable{});
        EXPECT_TRUE(errors_of(sink->calls).empty());
        sink->calls.clear();
        serve(*w, AddWorker{"Ola", "Nowa", "", ""});
        EXPECT_EQ(errors_of(sink->calls),
                  std::vector<std::string>{
                      "Plik bazy danych " + db_path.string() +
                      " został usunięty lub zastąpiony podczas pracy programu. Zmiany nie będą "
                      "zapisywane — uruchom program ponownie."});
        sink->calls.clear();
        serve(*w, AddTag{std::nullopt, "BB00000001", std::nullopt});
        EXPECT_EQ(errors_of(sink->calls),
                  std::vector<std::string>{
                      "Zmiana nie została zapisana: plik bazy danych został usunięty lub "
                      "zastąpiony podczas pracy programu."});
        EXPECT_EQ(fs::exists(db_path), replaced);
        if (replaced) {
            EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), 0);
        }
        w.reset();
        fs::remove(db_path);
        create_current_schema(db_path);
        sql("INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Jan', 'Kowalski')");
    }
}

TEST_F(ReadOnly, ANewEmptyDatabaseSaysSoWhenBackupsHoldCopies) {
    const std::string notice = "Nie znaleziono bazy danych — utworzono nową, pustą bazę " +
                               db_path.string() + ". W folderze " +
                               (db_path.parent_path() / "Backups").string() +
                               " są kopie zapasowe; poprzednią bazę można przywrócić importem "
                               "bazy danych.";
    struct Case {
        const char* backup;  // file under Backups; nullptr: none
        bool database_exists;
        bool told;
    } cases[] = {
        {"Import_2025-01-01_08-00-00_000000000/zud.db", false, true},
        {"ZUD_2025-01-01-08-00-00.db", false, true},
        {"notatki.txt", false, false},
        {nullptr, false, false},
        {"ZUD_2025-01-01-08-00-00.db", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backup ? c.backup : "-");
        fs::remove_all(db_path.parent_path() / "Backups");
        fs::remove(db_path);
        if (c.backup) {
            fs::path file = db_path.parent_path() / "Backups" / c.backup;
            fs::create_directories(file.parent_path());
            create_current_schema(file);
        }
        if (c.database_exists) {
            create_current_schema(db_path);
        }
        sink->calls.clear();
        DbWorker w(DbWorkerConfig{db_path, poster, sink, clock});
        ASSERT_TRUE(w.start());
        poster->run_all();
        EXPECT_EQ(errors_of(sink->calls),
                  c.told ? std::vector<std::string>{notice} : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zud::db::testing
