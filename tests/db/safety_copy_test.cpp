// The old safety copies a start removes, the copies it never removes (those that carry the
// kept mark in their names, and those the list of older versions names), the list read as
// outside bytes, a copy like a kept one, which is not written twice, and the copies of
// repairs no notice tells, which go as old copies do.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/db_fixture.h"
#include "db/safety_copy.h"
#include "platform/fake/failing_file_layer.h"
#include "platform/fake/fakes.h"
#include "support/files.h"

namespace zud::db {
namespace {

namespace fs = std::filesystem;

// The copy of an older version of a day of January 2024, and the same with the kept mark.
std::string copy_name(int day) {
    return "zud_pre_dedup_202401" + std::string(day < 10 ? "0" : "") + std::to_string(day) +
           "_080000.db";
}
std::string kept_name(int day) {
    std::string name = copy_name(day);
    return name.substr(0, name.size() - 3) + "_zachowana.db";
}

std::vector<std::string> copies_left(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& copy : safety_copies_in(folder)) {
        names.push_back(copy.filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Eight copies of an older version, of eight days, and the kept copies of later days: the
// newest five copies stay, and of the older ones those the older version's list names,
// which take the kept mark (the list goes once each does); a kept copy is never removed.
// A list refused as outside bytes (a FIFO, a link, a folder, a huge file) keeps every copy
// and is told in the log at once.
TEST(SafetyCopies, AStartRemovesOnlyOldCopiesOfOlderVersionsTheirListDoesNotName) {
    struct Case {
        const char* name;
        std::vector<int> listed;  // the days the older version's list names
        std::vector<int> kept;    // the days of kept copies beside them
        // The list made otherwise than as a file with `listed` (nothing: as a file).
        std::function<void(const fs::path& list)> make_list;
        std::vector<std::string> left;
        const char* told = nullptr;  // what the log says of the list
    };
    auto older = [](std::vector<int> days) {
        std::vector<std::string> names;
        for (int day : days) {
            names.push_back(copy_name(day));
        }
        return names;
    };
    auto with = [](std::vector<std::string> names, std::vector<std::string> more) {
        names.insert(names.end(), more.begin(), more.end());
        std::sort(names.begin(), names.end());
        return names;
    };
    const Case cases[] = {
        {"no list", {}, {}, nullptr, older({4, 5, 6, 7, 8})},
        {"the list names two old ones and a new one",
         {1, 3, 8},
         {},
         nullptr,
         with(older({4, 5, 6, 7}), {kept_name(1), kept_name(3), kept_name(8)})},
        {"kept copies of later days count among the newest five and stay",
         {2},
         {9, 10, 11},
         nullptr,
         with(older({7, 8}), {kept_name(2), kept_name(9), kept_name(10), kept_name(11)})},
        {"only kept copies, more than five",
         {},
         {1, 2, 3, 4, 5, 6, 7},
         nullptr,
         [] {
             std::vector<std::string> names = {"zud_pre_dedup_20240108_080000.db"};
             for (int day = 1; day <= 7; ++day) {
                 names.push_back(kept_name(day));
             }
             std::sort(names.begin(), names.end());
             return names;
         }()},
        {"a FIFO under the list's name",
         {},
         {},
         [](const fs::path& list) { ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0); },
         older({1, 2, 3, 4, 5, 6, 7, 8}),
         "kolejka FIFO"},
        {"a device",
         {},
         {},
         [](const fs::path& list) {
             // A character device like /dev/null where the system lets it be made, else a
             // socket: neither is opened.
             if (::mknod(list.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
                 const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                 sockaddr_un address{};
                 address.sun_family = AF_UNIX;
                 std::snprintf(address.sun_path, sizeof address.sun_path, "%s", list.c_str());
                 ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                 ::close(s);
             }
         },
         older({1, 2, 3, 4, 5, 6, 7, 8}),
         "urządzenie lub gniazdo"},
        {"a link to /dev/zero",
         {},
         {},
         [](const fs::path& list) { fs::create_symlink("/dev/zero", list); },
         older({1, 2, 3, 4, 5, 6, 7, 8}),
         "dowiązanie symboliczne"},
        {"a link to a list elsewhere",
         {},
         {},
         [](const fs::path& list) {
             test::write_file(list.parent_path() / "inna.txt", copy_name(1) + "\n");
             fs::create_symlink(list.parent_path() / "inna.txt", list);
         },
         older({1, 2, 3, 4, 5, 6, 7, 8}),
         "dowiązanie symboliczne"},
        {"a folder",
         {},
         {},
         [](const fs::path& list) { fs::create_directory(list); },
         older({1, 2, 3, 4, 5, 6, 7, 8}),
         "to katalog"},
        {"a huge file",
         {},
         {},
         [](const fs::path& list) {
             test::write_file(list, copy_name(1) + "\n");
             fs::resize_file(list, std::uintmax_t{8} << 30);  // sparse: no disk taken
         },
         older({1, 2, 3, 4, 5, 6, 7, 8}),
         "plik jest zbyt duży"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::TempAppPaths paths;
        const fs::path folder = *paths.documents;
        for (int day = 1; day <= 8; ++day) {
            if (std::find(c.kept.begin(), c.kept.end(), day) == c.kept.end()) {
                test::write_file(folder / copy_name(day), "kopia " + std::to_string(day));
            }
        }
        for (int day : c.kept) {
            test::write_file(folder / kept_name(day), "zachowana " + std::to_string(day));
        }
        test::write_file(folder / "zud.db", "baza");
        const fs::path list = folder / kNamedSafetyCopiesList;
        if (c.make_list) {
            c.make_list(list);
        } else if (!c.listed.empty()) {
            std::string text = "# Kopie zapasowe bazy danych wskazane w komunikatach programu\n";
            for (int day : c.listed) {
                text += copy_name(day) + "\r\n";
            }
            text += "zud_pre_dedup_20240131_080000.db\n../zud.db\nzud.db\n\n";
            test::write_file(list, text);
        }
        fake::LogCapture log;
        remove_old_safety_copies(folder);
        EXPECT_EQ(copies_left(folder), c.left);
        EXPECT_EQ(test::read_file(folder / "zud.db"), "baza");
        // What a copy held stays under its new name.
        for (int day : c.listed) {
            EXPECT_EQ(test::read_file(folder / kept_name(day)), "kopia " + std::to_string(day));
        }
        if (!c.make_list) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(list)));
        } else {
            EXPECT_TRUE(fs::exists(fs::symlink_status(list)));
            EXPECT_EQ(log.count_containing("Lista kopii zapasowych " + list.string() +
                                           " nie zostanie odczytana: "),
                      1u)
                << ::testing::PrintToString(log.lines());
            EXPECT_EQ(log.count_containing(c.told), 1u) << ::testing::PrintToString(log.lines());
        }
        // A second start removes nothing more.
        remove_old_safety_copies(folder);
        EXPECT_EQ(copies_left(folder), c.left);
    }
}

// A list whose copy cannot take its new name (a kept one of that name is there) keeps
// protecting it, and stays.
TEST(SafetyCopies, AListedCopyThatCannotTakeTheKeptNameStaysListed) {
    fake::TempAppPaths paths;
    const fs::path folder = *paths.documents;
    for (int day = 1; day <= 8; ++day) {
        test::write_file(folder / copy_name(day), "kopia " + std::to_string(day));
    }
    test::write_file(folder / kept_name(1), "inna kopia");
    test::write_file(folder / kNamedSafetyCopiesList, copy_name(1) + "\n" + copy_name(2) + "\n");
    remove_old_safety_copies(folder);
    EXPECT_EQ(test::read_file(folder / copy_name(1)), "kopia 1");
    EXPECT_EQ(test::read_file(folder / kept_name(1)), "inna kopia");
    EXPECT_EQ(test::read_file(folder / kept_name(2)), "kopia 2");
    EXPECT_FALSE(fs::exists(folder / copy_name(3)));
    EXPECT_EQ(*named_safety_copies(folder), (std::vector<std::string>{copy_name(1), copy_name(2)}));
    remove_old_safety_copies(folder);
    EXPECT_EQ(test::read_file(folder / copy_name(1)), "kopia 1");
}

// The list's lines: comments and empty lines aside, each line a name, a closing "\r" cut.
TEST(SafetyCopies, TheListOfOlderVersionsIsReadLineByLine) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"", {}},           {"# nagłówek\n", {}},
        {"a.db", {"a.db"}}, {"# x\r\na.db\r\n\r\nb.db\n#c.db\n", {"a.db", "b.db"}},
        {"\n\n\r\n", {}},   {"a.db\rb.db\n", {"a.db\rb.db"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_named_safety_copies(c.text), c.names);
    }
    fake::TempAppPaths paths;
    EXPECT_EQ(*named_safety_copies(*paths.documents), std::vector<std::string>{});
}

// A kept copy is named by its path: the same file name in another folder, an older
// version's copy, or a text that names none, names nothing; each is named once.
TEST(SafetyCopies, AKeptCopyIsNamedWhenATextNamesItsPath) {
    fake::TempAppPaths paths;
    const fs::path folder = *paths.documents;
    for (int day = 1; day <= 3; ++day) {
        test::write_file(folder / kept_name(day), "kopia");
    }
    test::write_file(folder / copy_name(4), "kopia");
    const std::string elsewhere = (*paths.desktop / kept_name(1)).string();
    EXPECT_TRUE(keep_named_safety_copies(folder, {"Kopia " + elsewhere, "Nic", ""}).empty());
    EXPECT_TRUE(
        keep_named_safety_copies(folder, {"Kopia " + (folder / copy_name(4)).string()}).empty());

    const std::string second = (folder / kept_name(2)).string();
    const std::string first = (folder / kept_name(1)).string();
    EXPECT_EQ(keep_named_safety_copies(folder, {"w kopii " + second + ")."}),
              std::vector<fs::path>{folder / kept_name(2)});
    auto both =
        keep_named_safety_copies(folder, {"w kopii " + second, "i " + first + ". " + first});
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<fs::path>{folder / kept_name(1), folder / kept_name(2)}));
    EXPECT_FALSE(fs::exists(folder / kNamedSafetyCopiesList));
    EXPECT_TRUE(is_kept_safety_copy_name(kept_name(1)));
    EXPECT_FALSE(is_kept_safety_copy_name(copy_name(1)));
    EXPECT_FALSE(is_kept_safety_copy_name("zud_pre_dedup_notatki_zachowana.db"));
    EXPECT_FALSE(is_kept_safety_copy_name("zud_pre_dedup_20240101_080000_zachowana.db.txt"));
}

// The copy of a file like one kept beside it (the same rows cleaned up again) is not written:
// the pass names the kept one. A kept copy of the same size with other bytes, a link to a
// like one under a kept name, and a like one with a -wal beside it, are not taken for it.
TEST(SafetyCopies, ACopyLikeAKeptOneIsNotWrittenAgain) {
    fake::TempAppPaths paths;
    fake::FakeClock clock;
    clock.set_utc(2025, 3, 14, 6, 30);
    const fs::path folder = *paths.documents;
    const fs::path db_path = folder / "zud.db";
    SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('pierwszy');");

    SafetyCopy first(db_path, clock);
    ASSERT_TRUE(first.ensure(db));
    const fs::path kept = *first.path();
    EXPECT_TRUE(is_kept_safety_copy_name(kept.filename().string()));
    const std::string bytes = test::read_file(kept);

    // A like one of another time, through a link, and one of the same size with other bytes.
    const fs::path elsewhere = paths.root / "kopia.db";
    fs::copy_file(kept, elsewhere);
    fs::create_symlink(elsewhere, folder / "zud_pre_dedup_20250101_080000_zachowana.db");
    std::string other = bytes;
    other.back() = static_cast<char>(other.back() ^ 1);
    test::write_file(folder / "zud_pre_dedup_20250102_080000_zachowana.db", other);
    // A like one another program opened, its -wal beside it: SQLite reads what that holds.
    test::write_file(folder / "zud_pre_dedup_20250103_080000_zachowana.db", bytes);
    test::write_file(folder / "zud_pre_dedup_20250103_080000_zachowana.db-wal", "");

    fake::LogCapture log;
    for (int again = 1; again <= 3; ++again) {
        clock.at += std::chrono::hours(24);
        SafetyCopy copy(db_path, clock);
        ASSERT_TRUE(copy.ensure(db));
        EXPECT_EQ(*copy.path(), kept);
    }
    EXPECT_EQ(log.count_containing("byłaby taka sama jak zachowana kopia " + kept.string()), 3u);
    EXPECT_EQ(safety_copies_in(folder).size(), 4u);
    EXPECT_EQ(test::read_file(kept), bytes);
    EXPECT_TRUE(fake::temporary_files_in(folder).empty());

    // Other rows: a copy of their own.
    db.exec("INSERT INTO t VALUES ('drugi')");
    SafetyCopy changed(db_path, clock);
    ASSERT_TRUE(changed.ensure(db));
    EXPECT_NE(*changed.path(), kept);
    EXPECT_EQ(safety_copies_in(folder).size(), 5u);
    SQLite::Database copy(changed.path()->string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("SELECT group_concat(a) FROM t").getString(), "pierwszy,drugi");
}

// Real starts of the database thread on a zud.db to which another program puts back an
// October twin of an event between starts: each start merges it after a copy and tells
// nobody (the log alone says so), so its copy loses the kept mark once the start is told and
// goes as old copies do: after eight starts the newest five stay, none marked. A start whose
// clean-up a notice tells keeps the copy it names, with the mark, through them all. The same
// file put back again and again costs one copy, shared.
class RepeatedStarts : public testing::DbFixture {
protected:
    // One start of the thread and its end; what it told the user.
    std::vector<std::string> start_once() {
        clock->at += std::chrono::hours(24);
        sink->calls.clear();
        auto worker = start_worker_telling();
        worker.reset();
        return told;
    }
    std::unique_ptr<DbWorker> start_worker_telling() {
        auto w = std::make_unique<DbWorker>(
            DbWorkerConfig{db_path, poster, sink, clock, nullptr, take_backup});
        EXPECT_TRUE(w->start());
        EXPECT_TRUE(w->refresh_and_post());
        poster->run_all();
        told.clear();
        for (const auto& call : sink->calls) {
            if (call.starts_with("show_notice:") || call.starts_with("show_error:")) {
                told.push_back(call);
            }
        }
        return w;
    }
    std::vector<fs::path> copies(bool kept) const {
        std::vector<fs::path> found;
        for (const auto& copy : safety_copies()) {
            if (is_kept_safety_copy_name(copy.filename().string()) == kept) {
                found.push_back(copy);
            }
        }
        return found;
    }
    // The October twin of event 3 (the same tag, terminal, kind and marker at the same time,
    // in the old form of the month), put back as the other program does.
    void put_back_twin() {
        sql("INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
            "event_source) VALUES (1, 1, '2024-010-06T08:00:00Z', 'RFID', 'Start', 'USB')");
    }
    std::vector<std::string> told;
};

TEST_F(RepeatedStarts, ACopyNoNoticeNamesGoesAsOldCopiesDoAndOneANoticeNamesStays) {
    start_once();  // a new zud.db
    sql("INSERT INTO workers (id, first_name, last_name) VALUES (1, 'Jan', 'Kowalski');"
        "INSERT INTO cards (id, token, worker_id) VALUES (1, '0A0A0A0A0A', 1);"
        "INSERT INTO devices (id, mac, alias, model_number) VALUES (1, 'aa:bb:cc:00:00:01', "
        "'Hala', 716);"
        "INSERT INTO events (id, card_id, device_id, occurred_at, event_type, event_marker, "
        "event_source) VALUES (3, 1, 1, '2024-10-06T08:00:00Z', 'RFID', 'Start', 'USB'), "
        "(4, NULL, 1, '2025-03-10T09:00:00Z', 'RFID', 'Start', 'USB');");
    // The clean-up of the event without a tag is told with its copy.
    const std::vector<std::string> first = start_once();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(copies(true).size(), 1u) << first[0];
    const fs::path named = copies(true)[0];
    EXPECT_NE(first[0].find(named.string()), std::string::npos) << first[0];
    EXPECT_TRUE(copies(false).empty());

    fake::LogCapture log;
    for (int start = 1; start <= 8; ++start) {
        SCOPED_TRACE(start);
        put_back_twin();
        // Another event each time: the copies differ.
        sql("INSERT INTO events (card_id, device_id, occurred_at, event_type, event_marker, "
            "event_source) VALUES (1, 1, '2025-04-" +
            std::to_string(10 + start) + "T08:00:00Z', 'RFID', 'Start', 'USB')");
        EXPECT_EQ(start_once(), std::vector<std::string>{});
        EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE occurred_at LIKE '%-010-%'"), 0);
        EXPECT_EQ(copies(true), std::vector<fs::path>{named});
        EXPECT_EQ(copies(false).size(), std::min<std::size_t>(start, kSafetyCopiesKept));
        // The newest copy holds the twin the start merged.
        const fs::path newest = copies(false).back();
        SQLite::Database copy(newest.string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM events WHERE occurred_at LIKE "
                                  "'%-010-%' OR occurred_at LIKE '2024-10-06%'")
                      .getInt(),
                  2);
    }
    EXPECT_EQ(log.count_containing("nie wskazuje jej żaden komunikat"), 8u);
    EXPECT_EQ(log.count_containing("Usunięto starą kopię zapasową"), 3u);
    SQLite::Database kept(named.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(kept.execAndGet("SELECT COUNT(*) FROM events WHERE id = 4").getInt(), 1);

    // The same file put back three times: the same copy each time, shared.
    for (const auto& copy : copies(false)) {
        fs::remove(copy);
    }
    put_back_twin();
    const std::string found = test::read_file(db_path);
    fake::LogCapture shared_log;
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        test::write_file(db_path, found);
        EXPECT_EQ(start_once(), std::vector<std::string>{});
        ASSERT_EQ(copies(false).size(), 1u);
        EXPECT_EQ(copies(true), std::vector<fs::path>{named});
        // Under the name of this start's copy: the newest, as the copy it stands for.
        EXPECT_NE(
            copies(false)[0].filename().string().find(safety_copy_name(clock->now()).substr(0, 29)),
            std::string::npos)
            << copies(false)[0];
    }
    EXPECT_EQ(shared_log.count_containing("jest taka sama jak ta, którą program zapisałby teraz"),
              2u);
}

}  // namespace
}  // namespace zud::db
