// A zud.db that cannot be written, one deleted while the program runs, and a new
// empty one made while the Backups folder holds copies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

#include "db/failure_text.h"
#include "db_fixture.h"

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
    EXPECT_EQ(errors_of(sink->calls),
              std::vector<std::string>{"Baza danych " + db_path.string() +
                                       " jest tylko do odczytu. Listy są dostępne, ale zmiany nie "
                                       "będą zapisywane."});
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
