// Employees CSV and older text files against a real zud.db.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <set>

#include "db/lists.h"
#include "db/namesakes.h"
#include "db/transfer/workers_csv.h"
#include "db_transfer/transfer_fixture.h"

namespace zud::db::transfer::testing {
namespace {

using Report = WorkersImportOutcome::Report;

// The summary's warning over the lines left out: their count and numbers.
std::string left_out(const std::string& lines) {
    return std::string(kMalformedWarning) + "\nPominięte wiersze pliku: " + lines;
}

// The outcome of an import that must not fail.
WorkersImportOutcome outcome(Result<WorkersImportOutcome> imported) {
    EXPECT_TRUE(imported) << imported.error();
    return imported ? std::move(*imported) : WorkersImportOutcome{};
}

class WorkersImportTest : public TransferTest {
protected:
    fs::path file(const std::string& name, const std::string& bytes) {
        fs::path p = *paths.desktop / name;
        write_file(p, bytes);
        return p;
    }
    std::string owner_of(const std::string& token) {
        SQLite::Statement q(*live,
                            "SELECT w.first_name || ' ' || w.last_name FROM cards c LEFT JOIN "
                            "workers w ON w.id = c.worker_id WHERE c.token = ?1");
        q.bind(1, token);
        if (!q.executeStep()) {
            return "<brak karty>";
        }
        return q.getColumn(0).isNull() ? "<nikt>" : q.getColumn(0).getString();
    }
};

TEST_F(WorkersImportTest, ExportThenImportIntoTheSameDatabaseAddsNothing) {
    auto workers = read_workers(*live);
    const fs::path target = *paths.desktop / "employees.csv";
    auto exported = export_workers(workers, target, live_path);
    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ(*exported, 4u);
    const std::string before = database_dump(*live);
    auto r = outcome(import_workers(*live, target));
    EXPECT_EQ(r.report, Report::Summary);
    EXPECT_EQ(r.warning, "");
    EXPECT_EQ(r.workers_read, 4u);
    EXPECT_EQ(r.workers_added, 0u);
    EXPECT_EQ(r.workers_skipped(), 4u);
    EXPECT_EQ(r.tags_read, 4u);
    EXPECT_EQ(r.tags_skipped(), 4u);
    EXPECT_EQ(database_dump(*live), before);
}

// Employees whose texts a spreadsheet would run as formulas are exported as text
// and come back unchanged through our own import.
TEST_F(WorkersImportTest, FormulaTextsSurviveExportAndImport) {
    const std::vector<std::array<std::string, 4>> hostile = {
        {"=HYPERLINK(\"http://x\")", "Kowalski", "+48 600", "-"},
        {"@SUM(A1)", "-5", "'=1", "Jan;=1+1"},
        {"Anna", "''+x", "", "=A1,B1"},
    };
    auto texts = [](const std::vector<Worker>& workers) {
        std::multiset<std::array<std::string, 4>> out;
        for (const auto& w : workers) {
            out.insert({w.firstName, w.lastName, w.position, w.department});
        }
        return out;
    };
    for (const auto& h : hostile) {
        SQLite::Statement ins(*live,
                              "INSERT INTO workers (first_name, last_name, position, department) "
                              "VALUES (?1, ?2, ?3, ?4)");
        for (int i = 0; i < 4; ++i) {
            ins.bind(i + 1, h[static_cast<std::size_t>(i)]);
        }
        ins.exec();
    }
    const auto before = texts(read_workers(*live));
    const fs::path target = *paths.desktop / "employees.csv";
    ASSERT_TRUE(export_workers(read_workers(*live), target, live_path));
    const std::string bytes = read_file(target);
    // The lone "-" of an empty department is written as it stands.
    EXPECT_NE(bytes.find(",\"'=HYPERLINK(\"\"http://x\"\")\",Kowalski,'+48 600,-,"),
              std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find(",'@SUM(A1),'-5,''=1,\"Jan;=1+1\","), std::string::npos) << bytes;
    live->exec(
        "DELETE FROM workers WHERE id NOT IN (SELECT worker_id FROM cards WHERE worker_id "
        "IS NOT NULL) AND id NOT IN (SELECT worker_id FROM events WHERE worker_id IS NOT "
        "NULL)");
    ASSERT_NE(texts(read_workers(*live)), before);
    auto r = outcome(import_workers(*live, target));
    EXPECT_EQ(r.warning, "");
    EXPECT_EQ(r.workers_added, 3u);
    EXPECT_EQ(texts(read_workers(*live)), before);
}

TEST_F(WorkersImportTest, CsvAddsWorkersAndTheirFreeTags) {
    auto r =
        outcome(import_workers(*live, file("nowi.csv",
                                           "id,firstName,lastName,position,department,rfidTags\n"
                                           "1,Ewa,Nowa,Kierowca,Transport,AA00000001-AA00000002\n"
                                           "x,Zły,Rekord,,,AA00000003\n"
                                           "2,Imię2,Nazwisko2,Stanowisko,Dział,\n")));
    EXPECT_EQ(r.report, Report::Summary);
    EXPECT_EQ(r.warning, left_out("1 (nr 3)"));
    EXPECT_EQ(r.records_malformed, 1u);
    EXPECT_EQ(r.workers_read, 2u);
    EXPECT_EQ(r.workers_added, 1u);
    EXPECT_EQ(r.tags_read, 2u);
    EXPECT_EQ(r.tags_added, 2u);
    EXPECT_EQ(owner_of("AA00000001"), "Ewa Nowa");
    EXPECT_EQ(owner_of("AA00000002"), "Ewa Nowa");
    EXPECT_EQ(owner_of("AA00000003"), "<brak karty>");
    // Nothing that was stored is lost.
    SQLite::Statement q(*live, "SELECT COUNT(*) FROM events");
    q.executeStep();
    EXPECT_EQ(q.getColumn(0).getInt(), 40);
}

// A row naming another employee's tag, or a text that is no tag's number, takes
// nothing: the other employee keeps his tag and every event recorded with it, the tag
// counts as skipped and the log and the summary's lines name it with its reason. A free
// tag (no card, or a card without an employee; in lower case too, as the hand entry takes
// it) is taken; one already the row's employee's stays as it is and has its line.
TEST_F(WorkersImportTest, OnlyFreeOrOwnTagsAreTakenInEitherFormat) {
    live->exec("UPDATE cards SET token = 'AB00000001' WHERE id = 1");  // Imię1's, 10 events
    live->exec("INSERT INTO cards (token, worker_id) VALUES ('AB00000009', NULL)");
    auto events_of_first = [&] {
        return live
            ->execAndGet(
                "SELECT COUNT(*) FROM events e JOIN cards c ON c.id = e.card_id JOIN workers w "
                "ON w.id = c.worker_id WHERE w.first_name = 'Imię1' AND c.token = 'AB00000001'")
            .getInt();
    };
    ASSERT_EQ(events_of_first(), 10);
    const std::string other_reason = "tag należy do innego pracownika (Imię1 Nazwisko1, id 1)";
    const std::string bad_reason =
        "nieprawidłowy numer tagu (oczekiwano 10 znaków 0-9 lub A-F, nie samych zer)";
    const std::string other_line = "należy do pracownika Imię1 Nazwisko1";
    const std::string bad_line =
        "to nie jest numer znacznika (10 znaków 0-9 lub A-F, nie same zera)";
    struct Skip {
        std::string token;
        std::string reason;
    };
    const std::vector<Skip> skipped = {
        {"AB00000001", other_reason}, {"ZZZZ", bad_reason},           {"12", bad_reason},
        {"0000000000", bad_reason},   {"AB000000011234", bad_reason}, {"0A", bad_reason},
        {"ab0000000g", bad_reason},
    };
    // Each file: Ewa Nowa with every skipped token, the free AB00000002 twice (first in
    // lower case, the second time already hers), the free ab0000000c and the card without
    // an employee.
    std::string csv = "id,firstName,lastName,position,department,rfidTags\n1,Ewa,Nowa,,,";
    std::string txt = "imie,nazwisko,karta\n";
    for (const auto& s : skipped) {
        csv += s.token + "-";
        txt += "Ewa,Nowa," + s.token + "\n";
    }
    csv += "ab00000002-ab0000000c-AB00000009\n2,Ewa,Nowa,,,AB00000002\n";
    txt += "Ewa,Nowa,ab00000002\nEwa,Nowa,ab0000000c\nEwa,Nowa,AB00000009\nEwa,Nowa,AB00000002\n";
    std::vector<std::string> lines;
    for (const auto& s : skipped) {
        lines.push_back("„" + s.token +
                        "” (Ewa Nowa): " + (s.reason == bad_reason ? bad_line : other_line));
    }
    lines.push_back("„AB00000002” (Ewa Nowa): już przypisany temu pracownikowi");
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {{"tagi.csv", csv}, {"tagi.txt", txt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::LogCapture log;
        auto r = outcome(import_workers(*live, file(c.name, c.bytes)));
        EXPECT_EQ(r.report, Report::Summary);
        EXPECT_EQ(r.warning, "");
        EXPECT_EQ(r.tags_read, skipped.size() + 4);
        EXPECT_EQ(r.tags_added, 3u);
        EXPECT_EQ(r.tags_skipped(), skipped.size() + 1);
        EXPECT_EQ(r.skipped_tags, lines);
        EXPECT_EQ(owner_of("AB0000000C"), "Ewa Nowa");
        EXPECT_EQ(owner_of("AB00000001"), "Imię1 Nazwisko1");
        EXPECT_EQ(events_of_first(), 10);
        EXPECT_EQ(owner_of("AB00000002"), "Ewa Nowa");
        EXPECT_EQ(owner_of("AB00000009"), "Ewa Nowa");
        for (const auto& s : skipped) {
            if (s.reason == bad_reason) {
                EXPECT_EQ(owner_of(s.token), "<brak karty>") << s.token;
            }
            const std::string line =
                "[WARN] Pominięto tag „" + s.token + "” pracownika Ewa Nowa: " + s.reason;
            EXPECT_TRUE(log.contains(line)) << line << "\n"
                                            << ::testing::PrintToString(log.lines());
        }
        // The tag already hers is named in the log too, as the summary says of them all.
        EXPECT_TRUE(
            log.contains("[WARN] Pominięto tag „AB00000002” pracownika Ewa Nowa: tag "
                         "jest już przypisany temu pracownikowi"))
            << ::testing::PrintToString(log.lines());
        EXPECT_EQ(log.count_containing("Pominięto tag"), r.skipped_tags.size());
        // The next format starts from the same tags.
        live->exec("DELETE FROM cards WHERE token IN ('AB00000002', 'AB0000000C')");
        live->exec("UPDATE cards SET worker_id = NULL WHERE token = 'AB00000009'");
    }
}

// The summary names the first ten tags not added, then how many more the log names: a
// tag of a namesake's with his position and department, a control character and a long
// text shown harmlessly.
TEST_F(WorkersImportTest, TheSummaryNamesTheSkippedTagsTenAtMost) {
    live->exec("UPDATE cards SET token = 'AB00000001' WHERE id = 1");  // Imię1's
    live->exec(
        "INSERT INTO workers (first_name, last_name, position, department) VALUES ('Imię1', "
        "'Nazwisko1', 'Kierowca', '')");
    std::string csv =
        "id,firstName,lastName,position,department,rfidTags\n"
        "1,Ewa,Nowa,,,AB00000001-X\tY-0123456789ABCDEF0123456789ABCD";
    for (int i = 1; i <= 10; ++i) {
        csv += "-Z" + std::to_string(i);
    }
    auto r = outcome(import_workers(*live, file("dziesiec.csv", csv + "\n")));
    EXPECT_EQ(r.tags_read, 13u);
    EXPECT_EQ(r.tags_added, 0u);
    ASSERT_EQ(r.skipped_tags.size(), 13u);
    const std::string bad = "to nie jest numer znacznika (10 znaków 0-9 lub A-F, nie same zera)";
    std::string expected =
        "Pominięte znaczniki:\n"
        "„AB00000001” (Ewa Nowa): należy do pracownika Imię1 Nazwisko1 (Stanowisko, Dział)\n"
        "„X?Y” (Ewa Nowa): " +
        bad + "\n" + "„0123456789ABCDEF01234567…” (Ewa Nowa): " + bad;
    for (int i = 1; i <= 7; ++i) {
        expected += "\n„Z" + std::to_string(i) + "” (Ewa Nowa): " + bad;
    }
    expected += "\nPozostałe pominięte znaczniki: 3 (wszystkie w dzienniku zud.log)";
    EXPECT_EQ(skipped_tags_text(r.skipped_tags), expected);
    EXPECT_EQ(skipped_tags_text({}), "");
}

// The employee whose tag a record asks for is named as the lists name him once the
// file is stored: the file's own namesake with "Magazyn" as his department makes the
// holder, "Magazyn" by position, say which his is, and the file's namesake is named by
// his label too, while the employee without a namesake keeps his name; the names follow
// the name order.
TEST_F(WorkersImportTest, TheSummaryNamesTheTagsEmployeeAsTheListsDo) {
    live->exec(
        "INSERT INTO workers (id, first_name, last_name, position, department) VALUES (101, "
        "'Jan', 'Kowalski', 'Magazyn', '')");
    live->exec("INSERT INTO cards (token, worker_id) VALUES ('AB000000A1', 101)");
    const fs::path csv = file("imiennicy.csv",
                              "id,firstName,lastName,position,department,rfidTags\n"
                              "1,Ewa,Nowa,,,AB000000A1\n"
                              "2,Jan,Kowalski,,Magazyn,AB000000A1\n");
    struct Case {
        std::int32_t name_order;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0,
         {"„AB000000A1” (Ewa Nowa): należy do pracownika Jan Kowalski (stanowisko: Magazyn)",
          "„AB000000A1” (Jan Kowalski (dział: Magazyn)): należy do pracownika Jan Kowalski "
          "(stanowisko: Magazyn)"}},
        {1,
         {"„AB000000A1” (Nowa Ewa): należy do pracownika Kowalski Jan (stanowisko: Magazyn)",
          "„AB000000A1” (Kowalski Jan (dział: Magazyn)): należy do pracownika Kowalski Jan "
          "(stanowisko: Magazyn)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name_order);
        auto r = outcome(import_workers(*live, csv, c.name_order));
        EXPECT_EQ(r.skipped_tags, c.lines);
        EXPECT_EQ(owner_of("AB000000A1"), "Jan Kowalski");
        // The label the screens show him by.
        const WorkerNames names = list_names(*live, c.name_order);
        const auto labels = namesake_labels_by_id(names.names, names.ids, read_workers(*live));
        ASSERT_EQ(labels.count(101), 1u);
        EXPECT_NE(c.lines[0].find(labels.at(101)), std::string::npos) << labels.at(101);
    }
}

TEST_F(WorkersImportTest, RecordsWithControlCharactersOrTooLongTextsAreSkippedAndCounted) {
    const std::string too_long(101, 'x');
    auto csv =
        outcome(import_workers(*live, file("sterujace.csv",
                                           "id,firstName,lastName,position,department,rfidTags\n"
                                           "1,Ewa,\"Nowa\nDruga\",,,AA00000001\n" +
                                               std::string("2,Ewa,Nowa\0X,,,AA00000002\n", 26) +
                                               "3,Ewa,Nowa,," + too_long +
                                               ",AA00000003\n"
                                               "4,Ola,Dobra,Magazyn,,AA00000004\n")));
    EXPECT_EQ(csv.report, Report::Summary);
    // The first record spans lines 2 and 3 (a quoted line break).
    EXPECT_EQ(csv.warning, left_out("3 (nr 2–3, 4, 5)"));
    EXPECT_EQ(csv.records_malformed, 3u);
    EXPECT_EQ(csv.workers_read, 1u);
    EXPECT_EQ(csv.workers_added, 1u);
    EXPECT_EQ(owner_of("AA00000001"), "<brak karty>");
    EXPECT_EQ(owner_of("AA00000002"), "<brak karty>");
    EXPECT_EQ(owner_of("AA00000003"), "<brak karty>");
    EXPECT_EQ(owner_of("AA00000004"), "Ola Dobra");

    // The older format keeps only letters, digits, spaces and a few marks of a name (a
    // line break is dropped there); a name too long is skipped and counted.
    auto txt = outcome(import_workers(
        *live, file("sterujace.txt", "a,b,c\nJan,\"Ko\nwalski\",BB00000001\n" + too_long +
                                         ",Nowak,BB00000002\nPiotr,Lis,BB00000003\n")));
    EXPECT_EQ(txt.records_malformed, 1u);
    EXPECT_EQ(txt.warning, left_out("1 (nr 4)"));
    EXPECT_EQ(txt.workers_read, 2u);
    EXPECT_EQ(owner_of("BB00000001"), "Jan Kowalski");
    EXPECT_EQ(owner_of("BB00000002"), "<brak karty>");
    EXPECT_EQ(owner_of("BB00000003"), "Piotr Lis");
}

TEST_F(WorkersImportTest, FilesThatGiveNothingReportAFormatErrorOrNothing) {
    struct Case {
        const char* name;
        std::string bytes;
        Report report;
        bool note;
    };
    const Case cases[] = {
        {"dodatkowa.csv", "id,firstName,lastName,position,department,rfidTags,notes\n1,A,B,,,T,x\n",
         Report::FormatError, false},
        {"brak.csv", "id,firstName,lastName\n1,A,B\n", Report::FormatError, false},
        {"cudzyslow.csv", "id,firstName,lastName,position,department\n1,\"A,B,,\n",
         Report::FormatError, false},
        {"pusty.csv", "", Report::None, false},
        {"naglowek.csv", "id,firstName,lastName,position,department,rfidTags\n", Report::None,
         false},
        {"WIELKIE.CSV", "id,firstName,lastName,position,department,rfidTags\n1,A,B,,,T\n",
         Report::None, true},
        {"bez_rozszerzenia", "x", Report::None, true},
        {"dwa_pola.txt", "imie,nazwisko\nJan,Kowalski\nEwa,Nowak\n", Report::FormatError, false},
    };
    const std::string before = database_dump(*live);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = outcome(import_workers(*live, file(c.name, c.bytes)));
        EXPECT_EQ(r.report, c.report);
        EXPECT_EQ(r.workers_read + r.tags_read, 0u);
        EXPECT_EQ(!r.note.empty(), c.note) << r.note;
    }
    EXPECT_EQ(database_dump(*live), before);
}

// A tag's number of any length is shortened in the log as in the summary, so that the
// line names whose tag it was and why it was skipped before the log's cut.
TEST_F(WorkersImportTest, ALongSkippedTagIsShortenedInTheLogLine) {
    for (const char* name : {"dlugi.csv", "dlugi.txt"}) {
        SCOPED_TRACE(name);
        const std::string token(5000, 'Z');
        const std::string bytes =
            std::string_view(name).ends_with(".csv")
                ? "id,firstName,lastName,position,department,rfidTags\n1,Ewa,Nowa,,," + token + "\n"
                : "imie,nazwisko,karta\nEwa,Nowa," + token + "\n";
        fake::LogCapture log;
        auto r = outcome(import_workers(*live, file(name, bytes)));
        const std::string shown = "„" + std::string(24, 'Z') + "…”";
        const std::string line = "[WARN] Pominięto tag " + shown +
                                 " pracownika Ewa Nowa: nieprawidłowy numer tagu (oczekiwano 10 "
                                 "znaków 0-9 lub A-F, nie samych zer)";
        EXPECT_TRUE(log.contains(line)) << ::testing::PrintToString(log.lines());
        EXPECT_LT(line.size(), 400u);
        EXPECT_EQ(r.skipped_tags,
                  std::vector<std::string>{shown + " (Ewa Nowa): to nie jest numer znacznika (10 "
                                                   "znaków 0-9 lub A-F, nie same zera)"});
    }
}

// Past the first ten, the summary counts the lines left out; the log names each.
TEST_F(WorkersImportTest, TheSummaryNamesTheFirstTenLinesLeftOutAndCountsTheRest) {
    std::string bytes = "id,firstName,lastName,position,department,rfidTags\n1,Jan,Nowak,,,\n";
    for (int i = 0; i < 13; ++i) {
        bytes += "x,Zły,Rekord,,,\n";  // lines 3 to 15
    }
    fake::LogCapture log;
    auto r = outcome(import_workers(*live, file("wiele.csv", bytes)));
    EXPECT_EQ(r.warning, left_out("13 (nr 3, 4, 5, 6, 7, 8, 9, 10, 11, 12; pozostałe: 3, wszystkie "
                                  "w dzienniku zud.log)"));
    EXPECT_EQ(log.count_containing("Błąd parsowania rekordu CSV: wiersz 15: "), 1u);
}

// A record left out is named by every line it spans: a quote left open to the end of
// the file, one that a later quote breaks (reading resumes after that line), a quoted
// line break in a record refused for its fields; an empty line before a record is none
// of its lines. The older format counts the same way.
TEST_F(WorkersImportTest, ARecordLeftOutIsNamedByEveryLineItSpans) {
    const std::string header = "id,firstName,lastName,position,department,rfidTags\n";
    struct Case {
        const char* name;
        std::string bytes;
        const char* lines;
    };
    const Case cases[] = {
        {"open to the end.csv", header + "1,Jan,Nowak,,,\n2,\"Ewa,Lis,,,\n3,Ola,Kot,,,\n4,A,B,,,\n",
         "1 (nr 3–5)"},
        {"broken by a later quote.csv",
         header + "1,Jan,Nowak,,,\n2,\"Ewa,Lis,,,\n3,Ola,Kot,,,\n4,\"Iga\"x,B,,,\n5,A,B,,,\n",
         "1 (nr 3–5)"},
        {"quoted line break, too few fields.csv",
         header + "1,Jan,Nowak,,,\n2,\"Ewa\nMaria\",Lis,,\n3,Ola,Kot,,,\n", "1 (nr 3–4)"},
        {"empty lines before a record.csv", header + "1,Jan,Nowak,,,\n\n\r\nx,Ewa,Lis,,,\n",
         "1 (nr 5)"},
        {"open to the end.txt", "a,b,c\nJan,Nowak,\nEwa,\"Lis,\nOla,Kot,\n", "1 (nr 3–4)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = outcome(import_workers(*live, file(c.name, c.bytes)));
        EXPECT_EQ(r.records_malformed, 1u);
        EXPECT_EQ(r.warning, left_out(c.lines));
    }
}

TEST_F(WorkersImportTest, TwoFieldTextRecordsAreEachLogged) {
    fake::LogCapture log;
    outcome(import_workers(*live, file("dwa.txt", "a,b\nJan,Kowalski\n")));
    EXPECT_TRUE(log.contains("[ERROR] Błędny format rekordu: 2 kolumn (oczekiwano 3)"))
        << ::testing::PrintToString(log.lines());
}

TEST_F(WorkersImportTest, OlderTextFormatInWindows1250) {
    // "Łukasz,Wąs.,CC00000001" with a dotted first name, another worker's tag, a record
    // without a tag and a short record.
    live->exec("UPDATE cards SET token = 'AB00000001' WHERE id = 1");
    const std::string bytes =
        "imie,nazwisko,karta,uwagi\n"
        "\xA3ukasz.,W\xB9s.,CC00000001,x\n"
        "Ma\x9Cka,\x8Cliwa,AB00000001,y\n"
        "Jan,Bez,,\n"
        "Zbyt,Krotki\n";
    auto r = outcome(import_workers(*live, file("stary.txt", bytes)));
    EXPECT_EQ(r.report, Report::Summary);
    EXPECT_EQ(r.warning, left_out("1 (nr 5)"));
    EXPECT_EQ(r.records_malformed, 1u);
    EXPECT_EQ(r.workers_read, 3u);
    EXPECT_EQ(r.workers_added, 3u);
    EXPECT_EQ(r.tags_read, 2u);   // an empty tag field holds no tag
    EXPECT_EQ(r.tags_added, 1u);  // AB00000001 is already held by another worker
    EXPECT_EQ(owner_of("CC00000001"), "Łukasz Wąs.");
    EXPECT_EQ(owner_of("AB00000001"), "Imię1 Nazwisko1");
    EXPECT_EQ(owner_of(""), "<brak karty>");
}

// A first or last name that is empty or only white space once the format's cleaning
// is done is no name: the record is skipped and counted, its tag is not added.
TEST_F(WorkersImportTest, RecordsWithABlankNameAreSkippedAndCounted) {
    auto txt = outcome(import_workers(*live, file("puste.txt",
                                                  "a,b,c\nJan,,DD00000009\n'',Nowak,DD00000008\n"
                                                  "   ,Nowak,DD00000007\nEwa,\"''\",DD00000006\n"
                                                  "Ewa,Nowak,DD00000005\n")));
    EXPECT_EQ(txt.report, Report::Summary);
    EXPECT_EQ(txt.warning, left_out("4 (nr 2, 3, 4, 5)"));
    EXPECT_EQ(txt.records_malformed, 4u);
    EXPECT_EQ(txt.workers_read, 1u);
    EXPECT_EQ(txt.tags_added, 1u);
    for (const char* token : {"DD00000009", "DD00000008", "DD00000007", "DD00000006"}) {
        EXPECT_EQ(owner_of(token), "<brak karty>") << token;
    }
    EXPECT_EQ(owner_of("DD00000005"), "Ewa Nowak");

    auto csv = outcome(import_workers(*live, file("puste.csv",
                                                  "id,firstName,lastName,position,department\n"
                                                  "1,   ,Kowalski,,\n2,Ola,\t,,\n3,Ola, ,,\n"
                                                  "4,\" Ola \",Lis,-,+\n")));
    EXPECT_EQ(csv.records_malformed, 3u);
    EXPECT_EQ(csv.workers_added, 1u);
    SQLite::Statement q(*live,
                        "SELECT COUNT(*) FROM workers WHERE trim(first_name) = '' OR "
                        "trim(last_name) = ''");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 0);
}

TEST_F(WorkersImportTest, UnreadableFileAndFailingStatementsEndTheImport) {
    auto missing = import_workers(*live, *paths.desktop / "nie-ma.csv");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("Nie można otworzyć pliku"), std::string::npos);

    live->exec("PRAGMA foreign_keys = OFF");
    live->exec("DROP TABLE workers");
    auto broken = import_workers(
        *live, file("a.csv", "id,firstName,lastName,position,department\n1,A,B,C,D\n"));
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("Failed to prepare statement for inserting employee: "),
              std::string::npos)
        << broken.error();
}

// The whole file is stored in one transaction (one commit however many records),
// and a statement failing in the middle leaves nothing of the file behind.
TEST_F(WorkersImportTest, OneTransactionPerFile) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"nowi.csv",
         "id,firstName,lastName,position,department,rfidTags\n1,A,B,,,EE00000001-EE00000002\n"
         "2,C,D,,,EE00000003\n3,E,F,,,EE00000001\n4,G,H,,,\n"},
        {"nowi.txt", "a,b,c\nA,B,EE00000001\nC,D,EE00000003\nE,F,EE00000004\nG,H,EE00000005\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int commits = 0;
        sqlite3_commit_hook(
            live->getHandle(),
            [](void* n) {
                ++*static_cast<int*>(n);
                return 0;
            },
            &commits);
        const fs::path source = file(c.name, c.bytes);
        const std::string before = database_dump(*live);
        live->exec(
            "CREATE TEMP TRIGGER refuse_g BEFORE INSERT ON main.workers WHEN NEW.first_name = "
            "'G' BEGIN SELECT RAISE(ABORT, 'odmowa'); END");
        commits = 0;
        auto failed = import_workers(*live, source);
        ASSERT_FALSE(failed);
        EXPECT_NE(failed.error().find("odmowa"), std::string::npos) << failed.error();
        EXPECT_EQ(commits, 0);
        EXPECT_EQ(database_dump(*live), before);
        EXPECT_NE(sqlite3_get_autocommit(live->getHandle()), 0);  // no transaction left open

        live->exec("DROP TRIGGER refuse_g");
        commits = 0;
        auto r = outcome(import_workers(*live, source));
        EXPECT_EQ(r.workers_added, 4u);
        EXPECT_EQ(commits, 1);
        sqlite3_commit_hook(live->getHandle(), nullptr, nullptr);
        EXPECT_EQ(owner_of("EE00000003"), "C D");
        live->exec("DELETE FROM cards WHERE token LIKE 'EE0000000_'");
        live->exec("DELETE FROM workers WHERE first_name IN ('A', 'C', 'E', 'G')");
    }
}

TEST_F(WorkersImportTest, WorkersExport) {
    const fs::path target = *paths.desktop / "employees.csv";
    auto empty = export_workers({}, target, live_path);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, 0u);
    EXPECT_EQ(read_file(target), "");

    auto refused = export_workers(read_workers(*live), live_path, live_path);
    EXPECT_EQ(refused.error(), "Nie można zapisać pracowników do pliku bieżącej bazy danych " +
                                   live_path.string() + " — wybierz inny plik.");
    EXPECT_EQ(integrity(live_path), "ok");

    auto bad = export_workers(read_workers(*live), *paths.desktop / "brak" / "x.csv", live_path);
    EXPECT_FALSE(bad);
    EXPECT_NE(bad.error().find("Nie udało się zapisać"), std::string::npos);
}

}  // namespace
}  // namespace zud::db::transfer::testing
