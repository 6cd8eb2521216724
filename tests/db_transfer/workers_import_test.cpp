// Employees CSV and older text files against a real zud.db.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <set>

#include "db/lists.h"
#include "db/transfer/workers_csv.h"
#include "db_transfer/transfer_fixture.h"

namespace zud::db::transfer::testing {
namespace {

using Report = WorkersImportOutcome::Report;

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

TEST_F(WorkersImportTest, CsvAddsWorkersAndMovesTagsToTheFilesWorker) {
    auto r =
        outcome(import_workers(*live, file("nowi.csv",
                                           "id,firstName,lastName,position,department,rfidTags\n"
                                           "1,Ewa,Nowa,Kierowca,Transport,TAG1001-NOWY1\n"
                                           "x,Zły,Rekord,,,NOWY2\n"
                                           "2,Imię2,Nazwisko2,Stanowisko,Dział,\n")));
    EXPECT_EQ(r.report, Report::Summary);
    EXPECT_EQ(r.warning, kMalformedWarning);
    EXPECT_EQ(r.records_malformed, 1u);
    EXPECT_EQ(r.workers_read, 2u);
    EXPECT_EQ(r.workers_added, 1u);
    EXPECT_EQ(r.tags_read, 2u);
    EXPECT_EQ(r.tags_added, 1u);
    EXPECT_EQ(owner_of("TAG1001"), "Ewa Nowa");
    EXPECT_EQ(owner_of("NOWY1"), "Ewa Nowa");
    EXPECT_EQ(owner_of("NOWY2"), "<brak karty>");
    // Nothing that was stored is lost.
    SQLite::Statement q(*live, "SELECT COUNT(*) FROM events");
    q.executeStep();
    EXPECT_EQ(q.getColumn(0).getInt(), 40);
}

TEST_F(WorkersImportTest, RecordsWithControlCharactersOrTooLongTextsAreSkippedAndCounted) {
    const std::string too_long(101, 'x');
    auto csv = outcome(import_workers(
        *live, file("sterujace.csv",
                    "id,firstName,lastName,position,department,rfidTags\n"
                    "1,Ewa,\"Nowa\nDruga\",,,N1\n" +
                        std::string("2,Ewa,Nowa\0X,,,N2\n", 18) + "3,Ewa,Nowa,," + too_long +
                        ",N3\n"
                        "4,Ola,Dobra,Magazyn,,N4\n")));
    EXPECT_EQ(csv.report, Report::Summary);
    EXPECT_EQ(csv.warning, kMalformedWarning);
    EXPECT_EQ(csv.records_malformed, 3u);
    EXPECT_EQ(csv.workers_read, 1u);
    EXPECT_EQ(csv.workers_added, 1u);
    EXPECT_EQ(owner_of("N1"), "<brak karty>");
    EXPECT_EQ(owner_of("N2"), "<brak karty>");
    EXPECT_EQ(owner_of("N3"), "<brak karty>");
    EXPECT_EQ(owner_of("N4"), "Ola Dobra");

    // The older format keeps only letters, digits, spaces and a few marks of a name (a
    // line break is dropped there); a name too long is skipped and counted.
    auto txt = outcome(import_workers(
        *live, file("sterujace.txt",
                    "a,b,c\nJan,\"Ko\nwalski\",K1\n" + too_long + ",Nowak,K2\nPiotr,Lis,K3\n")));
    EXPECT_EQ(txt.records_malformed, 1u);
    EXPECT_EQ(txt.warning, kMalformedWarning);
    EXPECT_EQ(txt.workers_read, 2u);
    EXPECT_EQ(owner_of("K1"), "Jan Kowalski");
    EXPECT_EQ(owner_of("K2"), "<brak karty>");
    EXPECT_EQ(owner_of("K3"), "Piotr Lis");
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

TEST_F(WorkersImportTest, TwoFieldTextRecordsAreEachLogged) {
    fake::LogCapture log;
    outcome(import_workers(*live, file("dwa.txt", "a,b\nJan,Kowalski\n")));
    EXPECT_TRUE(log.contains("[ERROR] Błędny format rekordu: 2 kolumn (oczekiwano 3)"))
        << ::testing::PrintToString(log.lines());
}

TEST_F(WorkersImportTest, OlderTextFormatInWindows1250) {
    // "Łukasz,Wąs.,K1" with a dotted first name, a duplicate token and a short record.
    const std::string bytes =
        "imie,nazwisko,karta,uwagi\n"
        "\xA3ukasz.,W\xB9s.,K1,x\n"
        "Ma\x9Cka,\x8Cliwa,TAG1001,y\n"
        "Jan,Bez,,\n"
        "Zbyt,Krotki\n";
    auto r = outcome(import_workers(*live, file("stary.txt", bytes)));
    EXPECT_EQ(r.report, Report::Summary);
    EXPECT_EQ(r.warning, kMalformedWarning);
    EXPECT_EQ(r.records_malformed, 1u);
    EXPECT_EQ(r.workers_read, 3u);
    EXPECT_EQ(r.workers_added, 3u);
    EXPECT_EQ(r.tags_read, 3u);
    EXPECT_EQ(r.tags_added, 2u);  // TAG1001 is already held by another worker
    EXPECT_EQ(owner_of("K1"), "Łukasz Wąs.");
    EXPECT_EQ(owner_of("TAG1001"), "Imię1 Nazwisko1");
    EXPECT_EQ(owner_of(""), "Jan Bez");
}

// A first or last name that is empty or only white space once the format's cleaning
// is done is no name: the record is skipped and counted, its tag is not added.
TEST_F(WorkersImportTest, RecordsWithABlankNameAreSkippedAndCounted) {
    auto txt = outcome(
        import_workers(*live, file("puste.txt",
                                   "a,b,c\nJan,,K9\n'',Nowak,K8\n   ,Nowak,K7\nEwa,\"''\",K6\n"
                                   "Ewa,Nowak,K5\n")));
    EXPECT_EQ(txt.report, Report::Summary);
    EXPECT_EQ(txt.warning, kMalformedWarning);
    EXPECT_EQ(txt.records_malformed, 4u);
    EXPECT_EQ(txt.workers_read, 1u);
    EXPECT_EQ(txt.tags_added, 1u);
    for (const char* token : {"K9", "K8", "K7", "K6"}) {
        EXPECT_EQ(owner_of(token), "<brak karty>") << token;
    }
    EXPECT_EQ(owner_of("K5"), "Ewa Nowak");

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
    EXPECT_EQ(broken.error().rfind("Failed to prepare statement for inserting employee: ", 0), 0u)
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
         "id,firstName,lastName,position,department,rfidTags\n1,A,B,,,T1-T2\n2,C,D,,,T3\n"
         "3,E,F,,,T1\n4,G,H,,,\n"},
        {"nowi.txt", "a,b,c\nA,B,T1\nC,D,T3\nE,F,T4\nG,H,T5\n"},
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
        live->exec("DELETE FROM cards WHERE token IN ('T1', 'T2', 'T3', 'T4', 'T5')");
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
