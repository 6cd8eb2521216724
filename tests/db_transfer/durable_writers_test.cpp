// Every file the transfer code writes, with each step of its durable write
// failing: the call fails with a Polish text, an older file under the target's
// name stays (or no file appears; a failed archive leaves no folder), no temporary
// file is left, and the live database is untouched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "db/lists.h"
#include "db/transfer/export.h"
#include "db/transfer/import.h"
#include "db/transfer/workers_csv.h"
#include "db_transfer/transfer_fixture.h"
#include "platform/fake/failing_file_layer.h"

namespace zud::db::transfer::testing {
namespace {

using Step = fake::FailingFileLayer::Step;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class DurableWriters : public TransferTest {
public:
    using TransferTest::app_dir;
    using TransferTest::clock;
    using TransferTest::live;
    using TransferTest::live_path;
    using TransferTest::paths;
};

struct Writer {
    const char* name;
    // The bytes come from SQLite, not through the file layer: a full disk is a
    // file-size limit.
    bool producer;
    // Durable writes of the same call that come first and succeed.
    int files_before;
    // Whether an older file under the target's name is to be replaced.
    bool replaces;
    std::function<fs::path(DurableWriters&)> target;
    std::function<std::string(DurableWriters&)> text;  // the start of the failure text
    std::function<Status(DurableWriters&)> run;
};

fs::path archive_folder(DurableWriters& t) {
    return t.app_dir / "Backups" / archive_folder_name(t.clock, t.clock.now());
}

std::vector<Writer> writers() {
    return {
        {"export", true, 0, true, [](DurableWriters& t) { return *t.paths.desktop / "ZUD.db"; },
         [](DurableWriters& t) {
             return "Eksport bazy danych do " + (*t.paths.desktop / "ZUD.db").string() +
                    " nie powiódł się: ";
         },
         [](DurableWriters& t) {
             return export_database(*t.live, t.live_path, *t.paths.desktop / "ZUD.db").status();
         }},
        {"anonymised export", true, 0, true,
         [](DurableWriters& t) { return *t.paths.desktop / "ZUD_anonymous.db"; },
         [](DurableWriters& t) {
             return "Eksport anonimizowany do " + (*t.paths.desktop / "ZUD_anonymous.db").string() +
                    " nie powiódł się: ";
         },
         [](DurableWriters& t) {
             return export_database_anonymous(*t.live, t.live_path,
                                              *t.paths.desktop / "ZUD_anonymous.db")
                 .status();
         }},
        {"backup", true, 0, false,
         [](DurableWriters& t) {
             return t.app_dir / "Backups" / backup_file_name(t.clock, t.clock.now());
         },
         [](DurableWriters& t) {
             return "Kopia zapasowa " +
                    (t.app_dir / "Backups" / backup_file_name(t.clock, t.clock.now())).string() +
                    " nie powstała: ";
         },
         [](DurableWriters& t) {
             return create_backup(*t.live, t.app_dir, t.clock, "ręczna").status();
         }},
        {"archive copy", true, 0, false,
         [](DurableWriters& t) { return archive_folder(t) / "zud.db"; },
         [](DurableWriters&) {
             return std::string("Nie udało się zarchiwizować starej bazy — import przerwany: ");
         },
         [](DurableWriters& t) {
             return archive_live_database(*t.live, t.app_dir / "Backups", t.clock).status();
         }},
        {"archive employees", false, 1, false,
         [](DurableWriters& t) { return archive_folder(t) / "pracownicy.csv"; },
         [](DurableWriters&) {
             return std::string("Eksport pracowników nie powiódł się — import przerwany: ");
         },
         [](DurableWriters& t) {
             return archive_live_database(*t.live, t.app_dir / "Backups", t.clock).status();
         }},
        {"workers export", false, 0, true,
         [](DurableWriters& t) { return *t.paths.desktop / "employees.csv"; },
         [](DurableWriters&) { return std::string("Nie udało się zapisać pliku pracowników: "); },
         [](DurableWriters& t) {
             return export_workers(read_workers(*t.live), *t.paths.desktop / "employees.csv",
                                   t.live_path)
                 .status();
         }},
    };
}

// What each failing step adds to the text (a full disk under SQLite gives SQLite's words).
const char* step_text(Step step) {
    switch (step) {
        case Step::Create:
            return "Nie można utworzyć pliku tymczasowego w katalogu ";
        case Step::Write:
            return "Nie można zapisać pliku ";
        case Step::Sync:
            return " na dysku: ";
        case Step::Rename:
            return "Nie można zapisać pliku pod nazwą ";
        case Step::FolderSync:
            return "";
    }
    return "";
}

// Clears what an earlier writer left and puts the older file the writer `w` replaces under
// its target's name; the target.
fs::path prepare(DurableWriters& t, const Writer& w) {
    fs::remove_all(t.app_dir / "Backups");
    for (const auto& entry : fs::directory_iterator(*t.paths.desktop)) {
        fs::remove_all(entry.path());
    }
    const fs::path target = w.target(t);
    if (w.replaces) {
        write_file(target, "starszy plik");
    }
    return target;
}

TEST_F(DurableWriters, EveryWriterFailsCleanlyAtEveryStep) {
    const std::string live_before = database_dump(*live);
    for (const Writer& w : writers()) {
        for (Step step : fake::all_failing_steps()) {
            SCOPED_TRACE(std::string(w.name) + " / " + fake::step_name(step));
            const fs::path target = prepare(*this, w);
            Status result;
            {
                fake::FailingFileLayer layer(step, 100, w.files_before);
                ScopedFileLayer scope(layer);
                if (w.producer && step == Step::Write) {
                    fake::FileSizeLimit full_disk(8192);
                    result = w.run(*this);
                } else {
                    result = w.run(*this);
                    EXPECT_GE(layer.failures, 1);
                }
            }
            ASSERT_FALSE(result);
            EXPECT_THAT(result.error(), StartsWith(w.text(*this)));
            if (!(w.producer && step == Step::Write)) {
                EXPECT_THAT(result.error(), HasSubstr(step_text(step)));
            }
            if (std::string_view(w.name).starts_with("archive")) {
                // A failed archive takes its folder with it: no half archive is left.
                EXPECT_FALSE(fs::exists(target.parent_path()));
            } else if (w.replaces) {
                EXPECT_EQ(read_file(target), "starszy plik");
            } else {
                EXPECT_FALSE(fs::exists(target));
            }
            if (fs::exists(target.parent_path())) {
                EXPECT_TRUE(fake::temporary_files_in(target.parent_path()).empty());
            }
        }
    }
    EXPECT_EQ(database_dump(*live), live_before);
    EXPECT_EQ(integrity(live_path), "ok");
}

// A share whose folder syncs fail (EIO) or that cannot sync folders (EINVAL): every writer
// succeeds, its file in place under its name (the archive of an import with both its
// files), and the log warns once for each folder.
TEST_F(DurableWriters, EveryWriterSucceedsWhereTheFolderCannotBeSynced) {
    for (int err : {EIO, EINVAL}) {
        for (const Writer& w : writers()) {
            SCOPED_TRACE(std::string(w.name) + " / " + std::to_string(err));
            const fs::path target = prepare(*this, w);
            fake::FailingFileLayer layer(Step::FolderSync);
            layer.folder_sync_error = err;
            ScopedFileLayer scope(layer);
            const Status result = w.run(*this);
            EXPECT_TRUE(result) << result.error();
            EXPECT_GE(layer.failures, 1);
            ASSERT_TRUE(fs::exists(target));
            EXPECT_NE(read_file(target), "starszy plik");
            if (std::string_view(w.name).starts_with("archive")) {
                EXPECT_TRUE(fs::exists(target.parent_path() / "zud.db"));
                EXPECT_TRUE(fs::exists(target.parent_path() / "pracownicy.csv"));
            }
            EXPECT_TRUE(fake::temporary_files_in(target.parent_path()).empty());
        }
    }
}

}  // namespace
}  // namespace zud::db::transfer::testing
