#include "db/transfer/import.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "db/devices.h"
#include "db/failure_text.h"
#include "db/lists.h"
#include "db/other_program.h"
#include "db/private_vfs.h"
#include "db/records.h"
#include "db/schema.h"
#include "db/text.h"
#include "db/transfer/export.h"
#include "db/transfer/workers_csv.h"
#include "platform/ascii_case.h"
#include "platform/durable_file.h"
#include "platform/log.h"
#include "platform/private_files.h"

namespace zud::db::transfer {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

// An error with the texts of its chain joined by ": ", outermost first; it
// never leaves this file.
class TransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    TransferError(const std::string& context, const std::string& cause)
        : std::runtime_error(context + ": " + cause) {}
};

struct Required {
    const char* table;
    std::vector<const char*> columns;
};

const std::vector<Required>& required_layout() {
    static const std::vector<Required> layout = {
        {"workers", {"id", "first_name", "last_name", "position", "department"}},
        {"cards", {"id", "token", "worker_id"}},
        {"devices", {"id", "mac", "model_number"}},
        {"events", {"id", "card_id", "occurred_at", "event_type", "event_marker", "event_source"}},
    };
    return layout;
}

std::vector<Worker> read_archive_workers(SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT w.id, w.first_name, w.last_name, COALESCE(w.position, ''), "
                        "COALESCE(w.department, ''), c.token FROM workers w LEFT JOIN cards c ON "
                        "c.worker_id = w.id ORDER BY w.id, c.id");
    std::vector<Worker> workers;
    while (q.executeStep()) {
        std::int64_t id = q.getColumn(0).getInt64();
        if (workers.empty() || workers.back().id != id) {
            Worker w;
            w.id = id;
            w.firstName = q.getColumn(1).getString();
            w.lastName = q.getColumn(2).getString();
            w.position = q.getColumn(3).getString();
            w.department = q.getColumn(4).getString();
            workers.push_back(std::move(w));
        }
        if (!q.getColumn(5).isNull()) {
            workers.back().joined_tag_tokens.push_back(q.getColumn(5).getString());
        }
    }
    return workers;
}

// Whether indexes are damaged in their contents (no refusal: the staging copy rebuilds them).
bool validate_or_throw(SQLite::Database& db) {
    // The door's one judgement of damage: a row about a value is no damage (the upkeep
    // mends it as the opening does), nor are indexes damaged in their contents alone (the
    // staging copy rebuilds them, as the opening's does).
    const Damage damage = find_damage(db);
    if (damage.kind == Damage::Kind::Pages) {
        if (damage.sqlite_code == SQLITE_NOTADB) {
            throw TransferError("Plik nie jest bazą danych SQLite");
        }
        // SQLite's own findings go to the log; the user reads what they are about.
        log::write_in_parts(*lg(), spdlog::level::err,
                            "Baza importu jest uszkodzona (kontrola SQLite)",
                            join(damage.rows, "; "));
        throw TransferError("Baza importu jest uszkodzona: " + damage_summary(damage.rows, &db));
    }
    for (const auto& req : required_layout()) {
        SQLite::Statement exists(db,
                                 "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND "
                                 "name=?1 COLLATE NOCASE)");
        exists.bind(1, req.table);
        exists.executeStep();
        if (exists.getColumn(0).getInt() == 0) {
            throw TransferError(std::string("Plik nie jest bazą ZUD: brakuje tabeli ") + req.table);
        }
        // The table name is one of the constants above, never outside text.
        SQLite::Statement info(db, std::string("PRAGMA table_info('") + req.table + "')");
        std::vector<std::string> names;
        while (info.executeStep()) {
            if (!info.getColumn(1).isNull()) {
                names.push_back(info.getColumn(1).getString());
            }
        }
        for (const char* column : req.columns) {
            bool found = false;
            for (const auto& n : names) {
                found = found || same_ascii_case_insensitive(n, column);
            }
            if (!found) {
                throw TransferError(
                    std::string("Plik nie jest obsługiwaną bazą ZUD: brakuje kolumny ") +
                    req.table + "." + column);
            }
        }
    }
    // A terminal's key becomes a host name, a URL and request texts: only a MAC, the name
    // of a terminal without one (also with the number mark of a row the program kept apart,
    // which has no link) or a key of no MAC (which nothing connects to, as the opening carries
    // it) is a terminal.
    SQLite::Statement devices(db, "SELECT id, mac FROM devices ORDER BY id");
    while (devices.executeStep()) {
        const auto mac = devices.getColumn(1);
        if (!is_stored_terminal_key(mac.isNull() ? std::nullopt : std::optional(mac.getString()))) {
            throw TransferError(
                "Plik zawiera rejestrator o nieprawidłowym adresie MAC (devices.id = " +
                std::to_string(devices.getColumn(0).getInt64()) + ")");
        }
    }
    // Triggers and views are taken as the start takes them: switched off on every
    // connection and removed by the upkeep of the imported file, which tells the user.
    return damage.kind == Damage::Kind::Indexes;
}

}  // namespace

fs::path staging_path(const fs::path& live_path) {
    return staging_file(live_path, "import");
}

Status validate_import_database(SQLite::Database& db, bool* indexes_damaged) {
    try {
        const bool damaged = validate_or_throw(db);
        if (indexes_damaged != nullptr) {
            *indexes_damaged = damaged;
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return {};
}

Result<std::unique_ptr<FileView>> open_import_database(const fs::path& path,
                                                       const fs::path& copy_at,
                                                       bool* indexes_damaged,
                                                       std::vector<std::string>* notices) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return fail("Plik importu nie istnieje lub nie jest zwykłym plikiem: " + path.string());
    }
    // The door's verdict, read without creating or changing anything beside the file.
    std::unique_ptr<FileView> view;
    const Verdict verdict = judge_database(path, copy_at, &view, false);
    if (notices != nullptr) {
        notices->insert(notices->end(), verdict.notices.begin(), verdict.notices.end());
    }
    // A refusal also tells what was left out of the read.
    auto refused = [&](Failure failure) {
        for (const auto& notice : verdict.notices) {
            failure.message += (failure.message.ends_with('.') ? " " : ". ") + notice;
        }
        return failure;
    };
    switch (verdict.kind) {
        case Verdict::Kind::Foreign:
            return refused(fail("Plik nie jest bazą ZUD, lecz plikiem SQLite innego programu: " +
                                verdict.reason));
        case Verdict::Kind::Damaged:
            if (verdict.sqlite_code == SQLITE_NOTADB) {
                return refused(fail("Plik nie jest bazą danych SQLite"));
            }
            return refused(fail("Baza importu jest uszkodzona: " + verdict.reason));
        case Verdict::Kind::NoRoom:
            return refused(fail("Nie można sprawdzić pliku " + path.string() + ": " +
                                verdict.reason + ". Zwolnij miejsce na dysku i spróbuj ponownie."));
        case Verdict::Kind::EmptyBesideCompanion:
        case Verdict::Kind::NotAFile:
            return refused(
                fail("Nie można zaimportować pliku " + path.string() + ": " + verdict.reason));
        case Verdict::Kind::New:
        case Verdict::Kind::Ours:
            break;
    }
    try {
        harden_outside_connection(view->db());
        // A read transaction for the life of the connection: validation and the
        // copy see the same state of the file.
        view->db().exec("BEGIN");
    } catch (const std::exception& e) {
        return refused(fail("Nie można otworzyć bazy importu: " + path.string() + ": " + e.what()));
    }
    if (auto valid = validate_import_database(view->db(), indexes_damaged); !valid) {
        return refused(valid.failure());
    }
    return view;
}

std::string archive_folder_name(const Clock& clock, std::chrono::system_clock::time_point at) {
    LocalStamp s = local_stamp(clock, at);
    char buf[80];
    std::snprintf(buf, sizeof buf, "Import_%04d-%02d-%02d_%02d-%02d-%02d_%09ld", s.year, s.month,
                  s.day, s.hour, s.minute, s.second, s.nanosecond);
    return buf;
}

namespace {

// Writes the archive's two files into its new `folder`: the copy of the live database,
// checked, and its employees.
Result<fs::path> fill_archive(SQLite::Database& live, const fs::path& folder) {
    const fs::path copy_path = database_path(folder);
    if (auto copied = vacuum_into_file(live, copy_path, ExistingFile::Keep); !copied) {
        return fail("Nie udało się zarchiwizować starej bazy — import przerwany: " +
                    copied.error());
    }
    std::unique_ptr<SQLite::Database> copy;
    try {
        copy = std::make_unique<SQLite::Database>(copy_path.string(), SQLite::OPEN_READONLY);
        harden_outside_connection(*copy);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // The program wrote the copy itself from a database it keeps in order: a check of its
    // pages, that the file came out whole, is enough.
    try {
        if (const Damage damage = find_damage(*copy, true); damage.kind != Damage::Kind::None) {
            return fail("Weryfikacja archiwum nie powiodła się — import przerwany: " +
                        damage_text(damage));
        }
    } catch (const std::exception& e) {
        lg()->error("Błąd weryfikacji archiwum: {}", e.what());
        return fail("Weryfikacja archiwum nie powiodła się — import przerwany: " +
                    write_failure_text(e));
    }
    const fs::path csv_path = folder / "pracownicy.csv";
    std::string csv;
    try {
        csv = workers_csv_with_header(read_archive_workers(*copy));
    } catch (const std::exception& e) {
        return fail(std::string("Eksport pracowników nie powiódł się — import przerwany: ") +
                    e.what());
    }
    if (auto written = write_file_durably(csv_path, csv); !written) {
        return fail("Eksport pracowników nie powiódł się — import przerwany: " + written.error());
    }
    lg()->info("Archiwum przed importem: {}; pracownicy: {}", copy_path.string(),
               csv_path.string());
    return copy_path;
}

}  // namespace

Result<fs::path> archive_live_database(SQLite::Database& live, const fs::path& backups,
                                       const Clock& clock) {
    std::error_code ec = create_folders(backups);
    if (ec) {
        return fail(backups.string() + ": " + ec.message());
    }
    const fs::path folder = backups / archive_folder_name(clock, clock.now());
    if (!fs::create_directory(folder, ec)) {
        return fail(folder.string() + ": " + (ec ? ec.message() : "katalog już istnieje"));
    }
    (void)create_folders(folder);  // the private folder's mode
    auto filled = fill_archive(live, folder);
    if (!filled) {
        // A half-made archive is no way back: the folder, made just now and holding only
        // what this step wrote, goes with it.
        std::error_code removed;
        fs::remove_all(folder, removed);
        if (removed) {
            lg()->warn("Nie można usunąć niedokończonego archiwum importu {}: {}", folder.string(),
                       removed.message());
        }
    }
    return filled;
}

namespace {

// Marks the archive of an import that failed with the live database as archived.
void mark_failed_import_archive(const fs::path& archive, const std::string& why) {
    const fs::path mark = archive.parent_path() / kFailedImportMark;
    const std::string text =
        "Import bazy danych nie powiódł się; baza danych zud.db pozostała taka, jak w tym "
        "archiwum.\n" +
        why + "\n";
    if (auto written = write_file_durably(mark, text); !written) {
        lg()->warn("Nie można oznaczyć archiwum nieudanego importu {}: {}",
                   archive.parent_path().string(), written.error());
    }
}

}  // namespace

Status restore_database_from_file(const fs::path& path, SQLite::Database& live,
                                  const CopyPacing& pacing) {
    std::unique_ptr<SQLite::Database> source;
    try {
        source = std::make_unique<SQLite::Database>(path.string(), SQLite::OPEN_READONLY);
        harden_outside_connection(*source);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return online_copy(*source, live, pacing, false);
}

TableCounts count_rows(SQLite::Database& db) {
    TableCounts c;
    c.workers = count_of(db, "SELECT COUNT(*) FROM workers");
    c.cards = count_of(db, "SELECT COUNT(*) FROM cards");
    c.events = count_of(db, "SELECT COUNT(*) FROM events");
    c.devices = count_of(db, "SELECT COUNT(*) FROM devices");
    return c;
}

namespace {

// The file to import, copied beside the live database and carried there through the plan
// the start carries a file through, with the kept terminal records: what the live database
// is then replaced by, whole.
struct StagedImport {
    fs::path path;
    std::unique_ptr<SQLite::Database> db;
    std::size_t kept_devices = 0;
    // What the upkeep of the copy tells the user.
    std::vector<std::string> notices;
    StagedImport() = default;
    // The moved-from one no longer owns the file.
    StagedImport(StagedImport&& other) noexcept
        : path(std::exchange(other.path, {})),
          db(std::move(other.db)),
          kept_devices(other.kept_devices),
          notices(std::move(other.notices)) {}
    StagedImport& operator=(StagedImport&&) = delete;
    ~StagedImport() {
        db.reset();
        if (!path.empty()) {
            remove_database_files(path);
        }
    }
};

// `text` without the period that ends it, to be followed by ". ".
std::string without_period(std::string text) {
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

// The copy of `source` beside the live database, brought to the current layout and mended
// by the opening's plan (prepare_schema), given the kept terminal records, and held to the
// start's rules before it may replace anything: no step of the plan left undone, no repair
// stopped by a full disk, every page sound once the triggers and views are gone, and the
// lists read from it. A failure's text follows "Import nie powiódł się: ".
Result<StagedImport> stage_import(SQLite::Database& source, const fs::path& live_path,
                                  const std::vector<DeviceRecord>& kept,
                                  const std::string& journal_mode, bool indexes_damaged,
                                  const Clock& clock, const CopyPacing& pacing,
                                  const CopyHooks& hooks) {
    StagedImport staged;
    const std::uint64_t no_room_before = failures_for_want_of_room();
    const fs::path path = staging_path(live_path);
    remove_database_files(path);  // what an import cut short left
    try {
        staged.db = open_connection(path);
        staged.path = path;
    } catch (const std::exception& e) {
        return fail(path.string() + ": " + e.what());
    }
    // The steps of this copy are not the tests' to stop: only the copy over the live
    // database can leave anything but a temporary file.
    if (auto copied = online_copy(source, *staged.db, pacing, false); !copied) {
        return copied.failure();
    }
    try {
        staged.db->exec("PRAGMA journal_mode = " + journal_mode);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    if (hooks.after_import_step) {
        hooks.after_import_step("staged");
    }
    auto check_failed = [&](const std::exception& e) {
        if (failures_for_want_of_room() != no_room_before) {
            return fail(ErrorKind::DiskFull, e.what());
        }
        if (about_the_contents(e)) {
            return fail(std::string("baza importu jest uszkodzona: ") + e.what());
        }
        return fail(std::string("nie można sprawdzić kopii roboczej ") + path.string() + ": " +
                    e.what());
    };
    // Indexes damaged in their contents alone are made again from their tables before
    // anything writes to the copy: the upkeep and the kept terminal records look rows up,
    // and check unique keys, through them. The check after them finds what they left.
    std::optional<std::string> rebuilt_first;
    if (indexes_damaged) {
        try {
            rebuilt_first = rebuild_damaged_indexes(*staged.db, true);
        } catch (const std::exception& e) {
            return check_failed(e);
        }
    }
    bool event_scans_left = false;
    std::string space_notice;
    std::string copy_failure;
    std::optional<fs::path> found_copy;
    staged.notices = prepare_schema(staged.db, path, clock, &event_scans_left, &space_notice,
                                    &copy_failure, &found_copy);
    // What every read of the lists does first, done here so that the plan is whole.
    migrate_wifi_variant_model_numbers(*staged.db);
    if (hooks.after_import_step) {
        hooks.after_import_step("upkeep");
    }
    if (!kept.empty()) {
        try {
            SQLite::Transaction transaction(*staged.db);
            const std::size_t own_models = restore_devices(*staged.db, kept);
            transaction.commit();
            lg()->info(
                "Przywrócono {} urządzeń po imporcie ({} z modelem z pliku, do którego "
                "pasują ich zdarzenia)",
                kept.size(), own_models);
            staged.kept_devices = kept.size();
        } catch (const std::exception& e) {
            // Nothing replaced the live database yet: without the kept records the import
            // would take the live terminals' names, authorisation data and links away.
            lg()->error("Błąd przywracania danych urządzeń po imporcie: {}", e.what());
            return fail(std::string("nie można zachować aktualnych danych urządzeń (") + e.what() +
                        ")");
        }
        if (hooks.after_import_step) {
            hooks.after_import_step("devices");
        }
    }
    if (rebuilt_first) {
        staged.notices.push_back(std::move(*rebuilt_first));
    }
    std::vector<PlanStep> left;
    try {
        // Indexes damaged in their contents alone are made again, as the opening does; the
        // events' are checked whole where the chosen file's check found damaged indexes.
        if (auto rebuilt = rebuild_damaged_indexes(*staged.db, indexes_damaged)) {
            staged.notices.push_back(std::move(*rebuilt));
        }
        left = steps_left(*staged.db);
    } catch (const std::exception& e) {
        return check_failed(e);
    }
    if (!space_notice.empty()) {
        if (failures_for_want_of_room() != no_room_before) {
            // Told by the one text of want of room once the staging files are gone.
            return fail(ErrorKind::DiskFull, space_notice);
        }
        // SQLite called a step's failure full, yet no write met a full disk.
        std::erase(staged.notices, space_notice);
        if (left.empty()) {
            return fail(
                "nie powiodła się naprawa bazy danych: SQLite zgłosił brak miejsca (database or "
                "disk is full), choć na dysku jest miejsce");
        }
    }
    if (!left.empty()) {
        return fail(without_period(plan_failure_text(left, staged.notices, copy_failure)));
    }
    if (hooks.after_copy) {
        hooks.after_copy(*staged.db);
    }
    try {
        // One copy for the scans and the clean-up: the plan's first, else the one taken
        // before the scans change anything. It holds the events as the file held them.
        SafetyCopy safety(path, clock);
        if (found_copy) {
            safety.use_found_copy(*found_copy);
        }
        std::function<void()> left_scans;
        if (event_scans_left) {
            left_scans = [&] {
                for (auto& notice : run_left_event_scans(*staged.db, safety)) {
                    staged.notices.push_back(std::move(notice));
                }
            };
        }
        auto loaded = load_db_lists(*staged.db, safety, true, left_scans);
        for (auto& notice : loaded.notices) {
            staged.notices.push_back(std::move(notice));
        }
    } catch (const std::exception& e) {
        return fail(std::string("nie można odczytać zaimportowanych danych (") + e.what() + ")");
    }
    return staged;
}

// The import failed after the copy over the live database began: the archive goes back.
// What the user is told of `why` and of the way back.
Status put_archive_back(const std::string& why, const fs::path& archive, SQLite::Database& live,
                        const CopyPacing& pacing, const std::function<bool()>& live_unchanged,
                        ImportResult& result) {
    Status restored = restore_database_from_file(archive, live, pacing);
    if (restored) {
        lg()->info("Przywrócono bazę z archiwum {}", archive.string());
        result.restored_from_archive = true;
        return fail("Import nie powiódł się: " + why +
                    ". Baza danych została przywrócona z archiwum: " + archive.string());
    }
    if (live_unchanged()) {
        // The copy was rolled back before anything reached the file.
        lg()->error("Nie udało się przywrócić archiwum {}: {}; baza danych nie została zmieniona",
                    archive.string(), restored.error());
        return fail("Import nie powiódł się: " + why +
                    ". Baza danych pozostała bez zmian. Archiwum: " + archive.string());
    }
    lg()->error("Nie udało się przywrócić archiwum {}: {}", archive.string(), restored.error());
    return fail("Import nie powiódł się: " + why +
                ". Przywracanie archiwum również nie powiodło się: " + restored.error() +
                ". Archiwum: " + archive.string());
}

// The terminal records of the live database that the import keeps (none when not asked):
// every one of them. Those under a terminal's own identity (is_own_terminal_identity) carry
// their data onto the file's row of that terminal; the others (a key the program made to
// keep rows apart: no MAC, a number mark) stay rows of their own (restore_devices). Their
// events are the live database's, which the import replaces (the archive holds them). A
// failed read stops the import before anything is written, in the words the user reads
// after "Import nie powiódł się: ".
Result<std::vector<DeviceRecord>> devices_to_keep(SQLite::Database& live, const fs::path& live_path,
                                                  const ImportRequest& request) {
    if (!request.keep_devices) {
        return std::vector<DeviceRecord>{};
    }
    std::vector<DeviceRecord> kept;
    const auto began = std::chrono::steady_clock::now();
    try {
        kept = read_all_devices(live);
    } catch (const std::exception& e) {
        lg()->error("Błąd odczytu urządzeń przed importem: {}", e.what());
        const std::string what =
            "nie można odczytać aktualnych danych urządzeń, które import miał zachować";
        const auto* failure = dynamic_cast<const SQLite::Exception*>(&e);
        const int code = failure != nullptr ? failure->getErrorCode() & 0xFF : 0;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
            // A busy read meets a write lock: that program, as the rest of the import names
            // it (its own lock where the table of locks shows none).
            OtherHolder holder;
            holder.kind = OtherHolder::Kind::Writing;
            if (auto found = other_holder(live_path)) {
                holder = std::move(*found);
            }
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - began);
            return fail(ErrorKind::FileBusy,
                        held_text(live_path, holder, waited, "ponów import", true));
        }
        return fail(what + ": " + write_failure_text(e));
    }
    const auto own = std::count_if(kept.begin(), kept.end(), is_own_terminal_identity);
    lg()->info("Zachowuję {} urządzeń przed importem ({} pod własnym kluczem rejestratora)",
               kept.size(), own);
    return kept;
}

// The live file's journal mode: the copy brings the file's mode along (a WAL file would
// switch the live database to WAL), so the staged file gets the live file's.
std::string live_journal_mode(SQLite::Database& live) {
    try {
        return live.execAndGet("PRAGMA journal_mode").getString();
    } catch (const std::exception& e) {
        lg()->error("Błąd odczytu trybu dziennika bazy danych: {}", e.what());
        return "delete";
    }
}

// A second connection that notices whether anything was written to the live file (a copy
// that fails is rolled back and writes nothing).
class LiveWatch {
public:
    explicit LiveWatch(const fs::path& live_path) {
        try {
            watcher_ =
                std::make_unique<SQLite::Database>(live_path.string(), SQLite::OPEN_READONLY);
            switch_off_triggers_and_views(*watcher_);
            set_busy_timeout(*watcher_);
            version_before_ = watcher_->execAndGet("PRAGMA data_version").getInt64();
        } catch (const std::exception& e) {
            lg()->error("Błąd odczytu wersji danych bazy: {}", e.what());
            watcher_.reset();
        }
    }
    bool unchanged() const {
        try {
            return watcher_ &&
                   watcher_->execAndGet("PRAGMA data_version").getInt64() == version_before_;
        } catch (const std::exception&) {
            return false;
        }
    }
    void end() { watcher_.reset(); }

private:
    std::unique_ptr<SQLite::Database> watcher_;
    std::int64_t version_before_ = 0;
};

std::uintmax_t size_or_zero(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// The room an import of `source` needs in the live database's folder at most: the plan's
// room on the staging copy (room_for_opening of the file), the staging copy itself, the
// copy the door reads a file with companions on, the archive of the live database where the
// archives lie on the same disk, and what the copy over the live database adds while the
// staging copy and the safety copies its notices name are still there (the live file grown
// to the staging copy's size, about twice the file's with the indexes made, and its
// journal, the live file's size).
std::uintmax_t room_for_import(const fs::path& source, const fs::path& live_path,
                               const std::optional<fs::path>& app_dir) {
    const fs::path file = linked_file(source);
    const std::uintmax_t copy = size_or_zero(file) + size_or_zero(with_suffix(file, "-wal")) +
                                size_or_zero(with_suffix(file, "-journal"));
    const std::uintmax_t live_size = size_or_zero(live_path);
    std::uintmax_t room = room_for_opening(source) + copy + (2 * copy + live_size);
    if (has_companions(file)) {
        room += copy;
    }
    struct stat live {};
    struct stat backups {};
    const fs::path folder = live_path.has_parent_path() ? live_path.parent_path() : ".";
    if (app_dir && ::stat(folder.c_str(), &live) == 0 && ::stat(app_dir->c_str(), &backups) == 0 &&
        live.st_dev == backups.st_dev) {
        room += live_size;
    }
    return room;
}

// What the user is told of an import that met a full disk at any step, made once the
// failed try's files are gone: the one text of want of room, with the room the next try
// needs.
std::string import_no_room_text(const fs::path& source, const fs::path& live_path,
                                const std::optional<fs::path>& app_dir) {
    const fs::path folder = live_path.has_parent_path() ? live_path.parent_path() : ".";
    return "Import nie powiódł się: " +
           without_period(
               no_room_text(folder, room_for_import(source, live_path, app_dir), "ponów import")) +
           ". Baza danych pozostała bez zmian.";
}

// The room the copy of `staged` over the live database at `live_path` adds at most: the live
// file grown to the staged file's size, and its journal (the original of every page it
// overwrites) or, in WAL mode, its -wal (every page with its frame header).
std::uintmax_t room_for_copy_over_live(SQLite::Database& staged, const fs::path& live_path,
                                       const std::string& journal_mode) {
    const std::uintmax_t page = staged.execAndGet("PRAGMA page_size").getInt64();
    const std::uintmax_t pages = staged.execAndGet("PRAGMA page_count").getInt64();
    const std::uintmax_t size = page * pages;
    const std::uintmax_t live = size_or_zero(live_path);
    const std::uintmax_t growth = size > live ? size - live : 0;
    if (ascii_lower(journal_mode) == "wal") {
        return growth + pages * (page + 24) + 32;
    }
    return growth + (std::min(size, live) / page) * (page + 8) + page;
}

// Steps 6-8: the online copy of the staged file over the live database (a kill at any
// moment leaves the old database or the new one whole), and back to the archive when it
// fails.
bool copy_over_live(StagedImport& staged, SQLite::Database& live, const fs::path& live_path,
                    const std::string& journal_mode, const fs::path& archive,
                    const LiveWatch& watch, const CopyPacing& pacing, const CopyHooks& hooks,
                    ImportResult& result) {
    // A copy that cannot fit is not begun: zud.db stays byte for byte.
    try {
        const std::uintmax_t needed = room_for_copy_over_live(*staged.db, live_path, journal_mode);
        std::error_code ec;
        const fs::space_info space =
            fs::space(live_path.has_parent_path() ? live_path.parent_path() : ".", ec);
        if (!ec && space.available < needed) {
            result.status = fail(ErrorKind::DiskFull, "brak miejsca na kopię nad bazą danych");
            return false;
        }
    } catch (const std::exception& e) {
        lg()->warn("Nie można ustalić miejsca na kopię nad bazą danych: {}", e.what());
    }
    lg()->info("Running database backup...");
    auto copy = OnlineCopy::start(*staged.db, live);
    if (!copy) {
        lg()->error("Błąd inicjalizacji importu bazy danych: {}", copy.error());
        result.status = copy.failure();
        return false;
    }
    const std::uint64_t no_room_before = failures_for_want_of_room();
    Status copied = copy->run(pacing, true, hooks);
    result.live_written = copied || !watch.unchanged();
    if (copied) {
        return true;
    }
    lg()->error("Błąd importu bazy danych: {}", copied.error());
    if (!result.live_written && copied.kind() == ErrorKind::FileBusy) {
        // Another program held the file past the wait: the copy was rolled back, zud.db is as
        // it was and that program's work untouched (the way back would meet it too).
        if (const auto holder = other_holder(live_path)) {
            result.status =
                fail(ErrorKind::FileBusy,
                     "Import nie powiódł się: " +
                         held_text(live_path, *holder, pacing.busy_budget, "ponów import", true) +
                         ". Baza danych pozostała bez zmian.");
            return false;
        }
    }
    if (!result.live_written && failures_for_want_of_room() != no_room_before) {
        // The copy met a full disk and was rolled back: zud.db is byte for byte as it was,
        // the way back not needed; told by the one text of want of room.
        result.status = fail(ErrorKind::DiskFull, copied.error());
        return false;
    }
    result.status = put_archive_back(
        copied.error(), archive, live, pacing, [&] { return watch.unchanged(); }, result);
    return false;
}

// Step 9: the imported file is live, with everything the opening does to a file done: a
// fresh connection reads its schema.
void reopen_live(SQLite::Database& live, const fs::path& live_path, const std::string& journal_mode,
                 ImportResult& result) {
    try {
        live.exec("PRAGMA journal_mode = " + journal_mode);
    } catch (const std::exception& e) {
        lg()->error("Błąd przywracania trybu dziennika {} bazy danych: {}", journal_mode, e.what());
    }
    try {
        result.connection = open_connection(live_path);
    } catch (const std::exception& e) {
        lg()->error("Błąd otwarcia bazy danych zud.db: {}", e.what());
        result.connection.reset();
    }
}

// The rows of `db` counted into `result` (a failure only logged).
void count_rows_into(SQLite::Database& db, ImportResult& result) {
    try {
        result.rows = count_rows(db);
    } catch (const std::exception& e) {
        lg()->error("Błąd odczytu bazy danych po imporcie: {}", e.what());
    }
}

// Whether a step of an import failed for want of room, whatever SQLite made of it: then it
// ends in the one text, made once its files (the staging copy, its safety copies) are gone.
// It holds the safety copies the data folder had before the try, so that any failure of the
// try removes those it made.
class WantOfRoom {
public:
    WantOfRoom(const fs::path& source, const fs::path& live_path,
               const std::optional<fs::path>& app_dir)
        : source_(source),
          live_path_(live_path),
          app_dir_(app_dir),
          folder_(live_path.has_parent_path() ? live_path.parent_path() : "."),
          no_room_before_(failures_for_want_of_room()),
          copies_before_(safety_copies_in(folder_)) {}

    // Sets the one text on `result` where `failure` met a full disk.
    bool told(const Failure& failure, ImportResult& result) const {
        if (failure.kind != ErrorKind::DiskFull && failures_for_want_of_room() == no_room_before_) {
            return false;
        }
        lg()->warn("Import {}: brak miejsca na dysku ({})", source_.string(), failure.message);
        remove_copies_of_try("");
        result.status =
            fail(ErrorKind::DiskFull, import_no_room_text(source_, live_path_, app_dir_));
        return true;
    }

    // Removes the safety copies the failed try made (`why`: its failure, for the log).
    void remove_copies_of_try(const std::string& why) const {
        remove_copies_of_failed_plan(folder_, copies_before_, why);
    }

private:
    fs::path source_;
    fs::path live_path_;
    std::optional<fs::path> app_dir_;
    fs::path folder_;
    std::uint64_t no_room_before_;
    std::vector<fs::path> copies_before_;
};

ImportResult run_import(SQLite::Database& live, const fs::path& live_path,
                        const std::optional<fs::path>& app_dir, const ImportRequest& request,
                        const Clock& clock, const CopyPacing& pacing, const CopyHooks& hooks) {
    ImportResult result;
    const std::string source_text = request.source.string();
    auto counted = [&](SQLite::Database& db) { count_rows_into(db, result); };
    auto step_done = [&](const std::string& step) {
        if (hooks.after_import_step) {
            hooks.after_import_step(step);
        }
    };
    WantOfRoom room(request.source, live_path, app_dir);
    auto refused_for_room = [&](const Failure& failure) { return room.told(failure, result); };

    // 1. The live file itself, in whatever spelling, through a link or as one of
    // its companion files, is refused.
    if (auto refused = refuse_live_database(
            request.source, live_path, "import",
            "Nie można zaimportować bazy do samej siebie — wybierz inny plik.");
        !refused) {
        result.status = refused;
        return result;
    }

    // Another program holding the live file is waited for, then told before anything is
    // read from it or archived: the copy over it would wait for that program in the end.
    {
        const auto began = std::chrono::steady_clock::now();
        if (auto holder = wait_for_other_holder(live_path, pacing.wait_for_other_program)) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - began);
            lg()->error("Odrzucono import {}: baza danych {} jest używana przez inny program",
                        source_text, live_path.string());
            result.status = fail(ErrorKind::FileBusy,
                                 "Import nie powiódł się: " +
                                     held_text(live_path, *holder, waited, "ponów import", true) +
                                     ". Baza danych pozostała bez zmian.");
            return result;
        }
    }

    // 2. Terminal records to keep; without them nothing is replaced.
    auto to_keep = devices_to_keep(live, live_path, request);
    if (!to_keep) {
        result.status = fail(to_keep.kind(), "Import nie powiódł się: " + to_keep.error() +
                                                 ". Baza danych pozostała bez zmian.");
        return result;
    }
    const std::vector<DeviceRecord> kept = std::move(*to_keep);

    // 3. The chosen file, judged at the door, with the layout an import needs.
    bool indexes_damaged = false;
    std::vector<std::string> left_out;
    auto opened = open_import_database(request.source, staging_file(live_path, "probe"),
                                       &indexes_damaged, &left_out);
    if (!opened) {
        lg()->error("Odrzucono import {}: {}", source_text, opened.error());
        if (!refused_for_room(opened.failure())) {
            result.status = opened.failure();
        }
        return result;
    }
    std::unique_ptr<FileView> source = std::move(*opened);
    step_done("validated");
    if (!app_dir) {
        result.status = fail("Nie można ustalić katalogu archiwum — import przerwany");
        return result;
    }
    const std::string journal_mode = live_journal_mode(live);

    // 4. The archive of the live database.
    auto archived = archive_live_database(live, *app_dir / kBackupsFolder, clock);
    if (!archived) {
        lg()->error("Archiwizacja przed importem nie powiodła się: {}", archived.error());
        source.reset();
        if (!refused_for_room(archived.failure())) {
            result.status = archived.failure();
        }
        return result;
    }
    const fs::path archive = *archived;
    result.archive = archive;
    step_done("archived");

    // 5. The file carried through the opening's plan on a copy beside the live database:
    // a file that plan cannot carry whole is refused before the live database is written.
    auto made = stage_import(source->db(), live_path, kept, journal_mode, indexes_damaged, clock,
                             pacing, hooks);
    source.reset();
    if (!made) {
        lg()->error("Odrzucono import {} po przygotowaniu kopii: {}", source_text, made.error());
        if (!refused_for_room(made.failure())) {
            room.remove_copies_of_try(made.error());
            result.status = fail("Import nie powiódł się: " + made.error() +
                                 ". Baza danych pozostała bez zmian.");
        }
        counted(live);
        return result;
    }
    std::optional<StagedImport> staged(std::move(*made));
    result.kept_devices = staged->kept_devices;
    result.notices = std::move(left_out);
    result.notices.insert(result.notices.end(), staged->notices.begin(), staged->notices.end());

    // 6-8. The copy over the live database, or back to the archive.
    LiveWatch watch(live_path);
    lg()->info("Starting database import from {}", source_text);
    const bool copied = copy_over_live(*staged, live, live_path, journal_mode, archive, watch,
                                       pacing, hooks, result);
    staged.reset();
    if (!copied) {
        result.notices.clear();
        if (result.status.kind() == ErrorKind::DiskFull) {
            refused_for_room(Failure{result.status.error(), ErrorKind::DiskFull});
        }
        counted(live);
        return result;
    }
    step_done("copied");

    // 9. The imported file is live.
    lg()->info("Database import completed successfully from {}", source_text);
    watch.end();
    reopen_live(live, live_path, journal_mode, result);
    step_done("reopened");
    counted(result.connection ? *result.connection : live);
    return result;
}

}  // namespace

std::string shown_failure_text(const std::string& text) {
    if (text.size() <= kShownFailureBytes) {
        return text;
    }
    std::size_t cut = kShownFailureBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut) + "… (pełny opis w dzienniku zud.log)";
}

ImportResult import_database(SQLite::Database& live, const fs::path& live_path,
                             const std::optional<fs::path>& app_dir, const ImportRequest& request,
                             const Clock& clock, const CopyPacing& pacing, const CopyHooks& hooks) {
    ImportResult result = run_import(live, live_path, app_dir, request, clock, pacing, hooks);
    if (!result.status && result.archive &&
        (result.restored_from_archive || !result.live_written)) {
        mark_failed_import_archive(*result.archive, result.status.error());
    }
    if (!result.status) {
        std::string shown = shown_failure_text(result.status.error());
        if (shown != result.status.error()) {
            log::write_in_parts(*lg(), spdlog::level::err, "Import nie powiódł się (pełny opis)",
                                result.status.error());
            result.status = fail(result.status.kind(), std::move(shown));
        }
    }
    return result;
}

}  // namespace zud::db::transfer
