#include "platform/log.h"

#include <gtest/gtest.h>

#include <spdlog/sinks/basic_file_sink.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fake/fakes.h"
#include "platform/log_placed.h"
#include "platform/utf8.h"
#include "support/disk_with_room.h"

namespace zud {
namespace {

TEST(Log, LinesCarryUtcTimeLevelInBracketsAndMessage) {
    fake::LogCapture capture;
    auto db = log::module("db");
    EXPECT_EQ(db->name(), "velmorandi_quintarok::db");
    EXPECT_EQ(log::module("")->name(), "velmorandi_quintarok");

    db->info("DB: {} rows", 3);
    db->warn("ostrzeżenie");
    db->error("Błąd: {}", "x");
    db->debug("frame dump that must not appear");

    ASSERT_EQ(capture.lines(), (std::vector<std::string>{"[INFO] DB: 3 rows", "[WARN] ostrzeżenie",
                                                         "[ERROR] Błąd: x"}));
    // "HH:MM:SS [INFO] DB: 3 rows"
    const std::string raw = capture.raw_lines().at(0);
    ASSERT_EQ(raw.size(), 9 + std::string("[INFO] DB: 3 rows").size()) << raw;
    for (size_t i : {0, 1, 3, 4, 6, 7}) {
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(raw[i]))) << raw;
    }
    EXPECT_EQ(raw[2], ':');
    EXPECT_EQ(raw[5], ':');
    EXPECT_EQ(raw.substr(8), " [INFO] DB: 3 rows");
}

// A file's or a peer's bytes go into the log as one line of text.
TEST(Log, MessagesStayOneLineOfText) {
    struct Case {
        std::string logged;
        std::string written;
    };
    const std::string nul("a\0b", 3);
    const std::vector<Case> cases = {
        {"zażółć gęślą jaźń €𝄞", "zażółć gęślą jaźń €𝄞"},
        {nul, "a\\x00b"},
        {"line\nnext\r\ttab\x1b[31m\x7f", "line\\x0Anext\\x0D\\x09tab\\x1B[31m\\x7F"},
        {"bad \xff\xfe end", "bad \\xFF\\xFE end"},
        {"cut \xc5", "cut \\xC5"},                     // a sequence cut short at the end
        {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},  // an overlong '/'
        {"surrogate \xed\xa0\x80!", "surrogate \\xED\\xA0\\x80!"},
        {"c1 \xc2\x85 \xc2\xa0", "c1 \\xC2\\x85 \xc2\xa0"},  // NEL escaped, NBSP kept
        {"path C:\\dane\\plik", "path C:\\dane\\plik"},
    };
    fake::LogCapture capture;
    for (const auto& c : cases) {
        capture.clear();
        log::module("db")->warn("{}", c.logged);
        ASSERT_EQ(capture.lines(), std::vector<std::string>{"[WARN] " + c.written}) << c.logged;
    }

    // A long text is cut after the bound, counted in characters, not bytes.
    capture.clear();
    std::string long_text;
    for (int i = 0; i < 1000; ++i) {
        long_text += "ą";
    }
    log::module("db")->info("{}", long_text);
    std::string expected;
    for (std::size_t i = 0; i < log::kMaxMessageChars; ++i) {
        expected += "ą";
    }
    expected += "… (+" + std::to_string((1000 - log::kMaxMessageChars) * 2) + " B)";
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[INFO] " + expected});

    // A message at the bound is whole.
    capture.clear();
    const std::string at_bound(log::kMaxMessageChars, 'x');
    log::module("db")->info("{}", at_bound);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[INFO] " + at_bound});
}

// zud.log itself: a binary header read from a file leaves one valid UTF-8 line.
TEST(Log, TheLogFileStaysText) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("zud_log_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "zud.log";
    {
        auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), true);
        log::add_sink(file);
        std::string binary;
        for (int i = 0; i < 4096; ++i) {
            binary.push_back(static_cast<char>((i * 7919) & 0xFF));
        }
        log::module("db")->error("Błąd parsowania rekordu CSV: {}", binary);
        log::remove_sink(file);
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(utf8::is_valid_utf8(text));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(
        std::count_if(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n'; }),
        0);
    EXPECT_NE(text.find("Błąd parsowania rekordu CSV: \\x00\\xEF\\xDE"), std::string::npos) << text;
    EXPECT_NE(text.find(" B)\n"), std::string::npos);
}

// zud.log on a disk that fills for a while (a copy that ran out of room, then removed):
// the records logged meanwhile go into the file in their place once it has room again;
// past the room they may wait in, the records left out are counted there instead.
TEST(Log, RecordsLoggedWhileTheDiskIsFullAreWrittenOnceItHasRoom) {
    struct Case {
        const char* name;
        int while_full;  // records logged while the disk is full
        bool all_kept;
    };
    const int line = 100;  // bytes of a record's message
    const Case cases[] = {
        {"a few pages of records", 200, true},
        {"more than may wait", static_cast<int>(log::kLogWaitingBytes / line) + 2000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir =
            std::filesystem::temp_directory_path() / ("zud_log_full_" + std::to_string(::getpid()));
        // The folder is removed once the disk is taken off it.
        struct RemovedAtEnd {
            std::filesystem::path path;
            ~RemovedAtEnd() {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        } removed_at_end{dir};
        test::DiskWithRoom disk(dir, 8'000'000);
        if (!disk.mounted()) {
            GTEST_SKIP() << "a tmpfs cannot be mounted here";
        }
        const auto path = dir / "zud.log";
        auto file = log::file_sink(path);
        log::add_sink(file);
        auto logger = log::module("log_test");
        auto record = [&](int n) { logger->info("{:05} {}", n, std::string(line - 6, 'x')); };
        record(0);
        disk.leave_free(0);
        for (int n = 1; n <= c.while_full; ++n) {
            record(n);
        }
        ASSERT_LT(std::filesystem::file_size(path),
                  static_cast<std::uintmax_t>(c.while_full) * line)
            << "the disk took them all: nothing was tried while it was full";
        std::filesystem::remove(dir / "wypełniacz");
        record(c.while_full + 1);
        log::remove_sink(file);
        file.reset();

        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string text; std::getline(in, text);) {
            lines.push_back(text);
        }
        // The records in the order logged, each whole; those left out told by their count
        // where they would stand, before the record that came once the disk had room.
        ASSERT_GE(lines.size(), 2u);
        const std::string told =
            "[WARN] Pominięte wiersze dziennika, których nie dało się "
            "zapisać: ";
        std::size_t left_out = 0;
        int expected = 0;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].find(told) != std::string::npos) {
                EXPECT_EQ(i + 2, lines.size()) << "the count stands last but one";
                left_out = std::stoul(lines[i].substr(lines[i].find(told) + told.size()));
                EXPECT_NE(lines[i].find("(No space left on device)"), std::string::npos)
                    << lines[i];
                continue;
            }
            EXPECT_NE(lines[i].find(fmt::format("[INFO] {:05} ", expected)), std::string::npos)
                << "line " << i << ": " << lines[i];
            EXPECT_EQ(lines[i].size(), std::string("HH:MM:SS [INFO] ").size() + line) << i;
            ++expected;
        }
        EXPECT_EQ(left_out == 0, c.all_kept) << left_out;
        EXPECT_EQ(static_cast<std::size_t>(expected) + left_out,
                  static_cast<std::size_t>(c.while_full) + 1);
        EXPECT_NE(lines.back().find(fmt::format("[INFO] {:05} ", c.while_full + 1)),
                  std::string::npos)
            << lines.back();
    }
}

// A long text the user is promised in the log goes there whole, in parts that stay whole.
TEST(Log, ALongTextIsWrittenInWholeParts) {
    fake::LogCapture capture;
    std::string text;
    for (int i = 0; i < 900; ++i) {
        text += i % 2 ? "ż" : "x";
    }
    log::write_in_parts(*log::module("db"), spdlog::level::err, "Opis", text);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string head = "[ERROR] Opis (" + std::to_string(i + 1) + "/3): ";
        ASSERT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
        EXPECT_EQ(lines[i].find("… (+"), std::string::npos) << lines[i];
        joined += lines[i].substr(head.size());
    }
    EXPECT_EQ(joined, text);

    // A short text is one plain line; past the last part allowed, one line says what is left.
    capture.clear();
    log::write_in_parts(*log::module("db"), spdlog::level::warn, "Opis", "krótki");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[WARN] Opis: krótki"});
    capture.clear();
    log::write_in_parts(*log::module("db"), spdlog::level::warn, "Opis", text, 2);
    ASSERT_EQ(capture.lines().size(), 3u);
    EXPECT_EQ(capture.lines()[2].rfind("[WARN] Opis: pominięto części 3-3 (", 0), 0u);
}

// The folder said in the numbered parts lines[from...] headed `head` ("head (1/2): …",
// or "head: …" for one part), joined; "" where a line is none of them.
std::string told_in_parts(const std::vector<std::string>& lines, std::size_t from,
                          const std::string& head) {
    std::string told;
    for (std::size_t i = from; i < lines.size(); ++i) {
        const std::string numbered = head + " (" + std::to_string(i - from + 1) + "/" +
                                     std::to_string(lines.size() - from) + "): ";
        const std::string& line = lines[i];
        if (lines.size() - from == 1 && line.rfind(head + ": ", 0) == 0) {
            return line.substr(head.size() + 2);
        }
        if (line.rfind(numbered, 0) != 0) {
            ADD_FAILURE() << line;
            return "";
        }
        told += line.substr(numbered.size());
    }
    return told;
}

// A line about where a file went names it whole however long its folder: the whole paths
// where the line stays whole, else the names and the folder once after them, in one line or,
// longer still, in numbered parts of their own; a path in another folder stays whole.
TEST(Log, ALineAboutWhereAFileWentNamesItWholeHoweverLongItsFolder) {
    const auto folder_of = [](std::size_t chars) {
        std::string folder = "/home/";
        for (std::size_t i = folder.size(); i < chars; ++i) {
            folder += "ż";  // two bytes, one character: the bound counts characters
        }
        return std::filesystem::path(folder);
    };
    struct Case {
        const char* name;
        std::size_t folder_chars;
        std::string line;  // "{F}" stands for the folder
        bool folder_in_parts;
    };
    const std::string named =
        "[WARN] Plik zud.db-wal przeniesiono do "
        "zud.db-wal.niepasujacy-2026-01-02-03-04-05 (kopia "
        "/mnt/kopie/z.db): nie należy do bazy danych zud.db";
    const std::vector<Case> cases = {
        {"a short folder", 20,
         "[WARN] Plik {F}/zud.db-wal przeniesiono do {F}/zud.db-wal.niepasujacy-2026-01-02-03-04-05"
         " (kopia /mnt/kopie/z.db): nie należy do bazy danych {F}/zud.db",
         false},
        {"a folder that leaves room once", 150, named + " (w folderze {F})", false},
        {"a folder that fills a line", 700, named + " (folder podany niżej)", true},
    };
    fake::LogCapture capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        const std::filesystem::path folder = folder_of(c.folder_chars);
        const auto kept = folder / "zud.db-wal.niepasujacy-2026-01-02-03-04-05";
        log::write_placed(*log::module("db"), spdlog::level::warn, kept,
                          "Plik {} przeniesiono do {} (kopia {}): nie należy do bazy danych {}",
                          folder / "zud.db-wal", kept, std::filesystem::path("/mnt/kopie/z.db"),
                          folder / "zud.db");
        const std::vector<std::string> lines = capture.lines();
        ASSERT_FALSE(lines.empty());
        std::string expected = c.line;
        for (std::size_t at; (at = expected.find("{F}")) != std::string::npos;) {
            expected.replace(at, 3, folder.string());
        }
        EXPECT_EQ(lines[0], expected);
        if (c.folder_in_parts) {
            ASSERT_GT(lines.size(), 2u);
            EXPECT_EQ(
                told_in_parts(lines, 1,
                              "[WARN] Folder pliku zud.db-wal.niepasujacy-2026-01-02-03-04-05"),
                folder.string());
        } else {
            EXPECT_EQ(lines.size(), 1u);
        }
        for (const auto& line : lines) {
            EXPECT_EQ(line.find("… (+"), std::string::npos) << line;
        }
    }

    // A reason of no bound after the names may be cut; the names before it are not.
    capture.clear();
    const auto kept = folder_of(300) / "zud.db.damaged-2026-01-02-03-04-05";
    log::write_placed(*log::module("db"), spdlog::level::err, kept,
                      "Nieczytelny plik bazy danych zachowano jako {}: {}", kept,
                      std::string(1000, 'x'));
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[ERROR] Nieczytelny plik bazy danych zachowano jako "
                             "zud.db.damaged-2026-01-02-03-04-05: xxx",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(told_in_parts(lines, 1, "[ERROR] Folder pliku zud.db.damaged-2026-01-02-03-04-05"),
              kept.parent_path().string());
}

TEST(Log, SameLoggerForTheSameModulePath) {
    EXPECT_EQ(log::get("velmorandi_quintarok::lang"), log::module("lang"));
}

}  // namespace
}  // namespace zud
