#include "db/transfer/import.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <cstdio>
#include <vector>

#include "db/devices.h"
#include "db/schema.h"
#include "db/transfer/export.h"
#include "db/transfer/workers_csv.h"
#include "platform/log.h"
#include "platform/system.h"

namespace zud::db::transfer {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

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

bool same_ascii_case_insensitive(const std::string& a, const char* b) {
    std::size_t n = std::char_traits<char>::length(b);
    if (a.size() != n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::int64_t count_of(SQLite::Database& db, const char* sql) {
    SQLite::Statement q(db, sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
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
            workers.back().temp_tags.push_back(q.getColumn(5).getString());
        }
    }
    return workers;
}

}  // namespace

void validate_import_database(SQLite::Database& db) {
    std::vector<std::string> rows;
    try {
        SQLite::Statement check(db, "PRAGMA integrity_check");
        while (check.executeStep()) {
            rows.push_back(check.getColumn(0).getString());
        }
    } catch (const SQLite::Exception& e) {
        if (e.getErrorCode() == SQLITE_NOTADB) {
            throw TransferError("Plik nie jest bazą danych SQLite");
        }
        throw TransferError("Baza importu jest uszkodzona", e.what());
    }
    if (rows.size() != 1 || rows.front() != "ok") {
        std::string joined;
        for (const auto& r : rows) {
            joined += (joined.empty() ? "" : "; ") + r;
        }
        throw TransferError("Baza importu jest uszkodzona: " + joined);
    }
    for (const auto& req : required_layout()) {
        SQLite::Statement exists(
            db, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)");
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
    // Triggers and views of an outside file would run inside the live database.
    SQLite::Statement extra(db,
                            "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', "
                            "'view') ORDER BY type, name");
    std::string found;
    while (extra.executeStep()) {
        found += (found.empty() ? "" : ", ") + extra.getColumn(0).getString() + " " +
                 extra.getColumn(1).getString();
    }
    if (!found.empty()) {
        throw TransferError("Plik zawiera wyzwalacze lub widoki, których program nie przyjmuje (" +
                            found + ")");
    }
}

std::unique_ptr<SQLite::Database> open_import_database(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        throw TransferError("Plik importu nie istnieje lub nie jest zwykłym plikiem: " +
                            path.string());
    }
    std::unique_ptr<SQLite::Database> db;
    try {
        db = std::make_unique<SQLite::Database>(path.string(), SQLite::OPEN_READONLY);
        harden_outside_connection(*db);
    } catch (const std::exception& e) {
        throw TransferError("Nie można otworzyć bazy importu: " + path.string(), e.what());
    }
    try {
        db->exec("BEGIN");
    } catch (const std::exception& e) {
        throw TransferError(e.what());
    }
    validate_import_database(*db);
    return db;
}

std::string archive_folder_name(const Clock& clock, std::chrono::system_clock::time_point at) {
    LocalStamp s = local_stamp(clock, at);
    char buf[80];
    std::snprintf(buf, sizeof buf, "Import_%04d-%02d-%02d_%02d-%02d-%02d_%09ld", s.year, s.month,
                  s.day, s.hour, s.minute, s.second, s.nanosecond);
    return buf;
}

fs::path archive_live_database(SQLite::Database& live, const fs::path& backups,
                               const Clock& clock) {
    std::error_code ec;
    fs::create_directories(backups, ec);
    if (ec) {
        throw TransferError(backups.string(), ec.message());
    }
    const fs::path folder = backups / archive_folder_name(clock, clock.now());
    if (!fs::create_directory(folder, ec)) {
        throw TransferError(folder.string(), ec ? ec.message() : "katalog już istnieje");
    }
    const fs::path copy_path = folder / "zud.db";
    if (auto error = vacuum_into_file(live, copy_path, Existing::Keep)) {
        throw TransferError("Nie udało się zarchiwizować starej bazy — import przerwany",
                            error.text);
    }
    std::unique_ptr<SQLite::Database> copy;
    try {
        copy = std::make_unique<SQLite::Database>(copy_path.string(), SQLite::OPEN_READONLY);
        harden_outside_connection(*copy);
    } catch (const std::exception& e) {
        throw TransferError(e.what());
    }
    try {
        validate_import_database(*copy);
    } catch (const std::exception& e) {
        throw TransferError("Weryfikacja archiwum nie powiodła się — import przerwany", e.what());
    }
    const fs::path csv_path = folder / "pracownicy.csv";
    try {
        auto workers = read_archive_workers(*copy);
        if (auto error = write_file_atomically(csv_path, workers_csv_with_header(workers));
            !error.empty()) {
            throw std::runtime_error(error);
        }
    } catch (const std::exception& e) {
        throw TransferError("Eksport pracowników nie powiódł się — import przerwany", e.what());
    }
    lg()->info("Archiwum przed importem: {}; pracownicy: {}", copy_path.string(),
               csv_path.string());
    return copy_path;
}

std::string restore_database_from_file(const fs::path& path, SQLite::Database& live,
                                       const CopyPacing& pacing) {
    std::unique_ptr<SQLite::Database> source;
    try {
        source = std::make_unique<SQLite::Database>(path.string(), SQLite::OPEN_READONLY);
        harden_outside_connection(*source);
    } catch (const std::exception& e) {
        return e.what();
    }
    return online_copy(*source, live, pacing, false).text;
}

TableCounts count_rows(SQLite::Database& db) {
    TableCounts c;
    c.workers = count_of(db, "SELECT COUNT(*) FROM workers");
    c.cards = count_of(db, "SELECT COUNT(*) FROM cards");
    c.events = count_of(db, "SELECT COUNT(*) FROM events");
    c.devices = count_of(db, "SELECT COUNT(*) FROM devices");
    return c;
}

ImportResult import_database(SQLite::Database& live, const fs::path& live_path,
                             const std::optional<fs::path>& app_dir, const ImportRequest& request,
                             const Clock& clock, const CopyPacing& pacing, const CopyHooks& hooks) {
    ImportResult result;
    const std::string source_text = request.source.string();

    // 1. The live file itself, in whatever spelling or through a link, is refused.
    auto live_form = canonical_path(live_path);
    auto source_form = canonical_path(request.source);
    std::error_code ec;
    if (live_form && source_form &&
        (*live_form == *source_form || fs::equivalent(*live_form, *source_form, ec))) {
        lg()->error("Odrzucono import: wybrany plik to żywa baza danych ({})", source_text);
        result.failure_text = "Nie można zaimportować bazy do samej siebie — wybierz inny plik.";
        return result;
    }

    // 2. Terminal records to keep.
    std::vector<DeviceRecord> kept;
    if (request.keep_devices) {
        try {
            kept = read_all_devices(live);
            lg()->info("Zachowuję {} urządzeń przed importem", kept.size());
        } catch (const std::exception& e) {
            lg()->error("Błąd odczytu urządzeń przed importem: {}", e.what());
            kept.clear();
        }
    }

    // 3. The chosen file.
    std::unique_ptr<SQLite::Database> source;
    try {
        source = open_import_database(request.source);
    } catch (const std::exception& e) {
        lg()->error("Odrzucono import {}: {}", source_text, e.what());
        result.failure_text = e.what();
        return result;
    }

    // 4-5. The archive of the live database.
    if (!app_dir) {
        result.failure_text = "Nie można ustalić katalogu archiwum — import przerwany";
        return result;
    }
    fs::path archive;
    try {
        archive = archive_live_database(live, *app_dir / kBackupsFolder, clock);
        result.archive = archive;
    } catch (const std::exception& e) {
        lg()->error("Archiwizacja przed importem nie powiodła się: {}", e.what());
        result.failure_text = e.what();
        return result;
    }

    // 6-7. The online copy over the live database.
    lg()->info("Starting database import from {}", source_text);
    lg()->info("Running database backup...");
    CopyError copy_error = online_copy(*source, live, pacing, true, hooks);
    source.reset();
    if (copy_error.stage == CopyStage::Prepare) {
        lg()->error("Błąd inicjalizacji importu bazy danych: {}", copy_error.text);
        result.failure_text = copy_error.text;
        result.rows = count_rows(live);
        return result;
    }
    if (copy_error) {
        // 8. Back to the archive.
        lg()->error("Błąd importu bazy danych: {}", copy_error.text);
        std::string restore_error = restore_database_from_file(archive, live, pacing);
        if (restore_error.empty()) {
            lg()->info("Przywrócono bazę z archiwum {}", archive.string());
            result.restored_from_archive = true;
            result.failure_text =
                "Import nie powiódł się: " + copy_error.text +
                ". Baza danych została przywrócona z archiwum: " + archive.string();
        } else {
            lg()->error("Nie udało się przywrócić archiwum {}: {}", archive.string(),
                        restore_error);
            result.failure_text =
                "Import nie powiódł się: " + copy_error.text +
                ". Przywracanie archiwum również nie powiodło się: " + restore_error +
                ". Archiwum: " + archive.string();
        }
        try {
            result.rows = count_rows(live);
        } catch (const std::exception&) {
        }
        return result;
    }

    // 9. The imported file is live: the same schema upkeep as at opening
    // (tables, migration, repair, de-duplication and the event indexes).
    lg()->info("Database import completed successfully from {}", source_text);
    try {
        result.connection = open_connection(live_path);
        prepare_schema(result.connection, live_path, clock);
    } catch (const std::exception& e) {
        lg()->error("Błąd otwarcia bazy danych zud.db: {}", e.what());
        result.connection.reset();
    }
    SQLite::Database& current = result.connection ? *result.connection : live;
    if (request.keep_devices) {
        try {
            restore_devices(current, kept);
            lg()->info("Przywrócono {} urządzeń po imporcie", kept.size());
            result.kept_devices = kept.size();
        } catch (const std::exception& e) {
            lg()->error("Błąd przywracania danych urządzeń po imporcie: {}", e.what());
        }
    }
    try {
        result.rows = count_rows(current);
    } catch (const std::exception& e) {
        lg()->error("Błąd odczytu bazy danych po imporcie: {}", e.what());
    }
    result.done = true;
    return result;
}

}  // namespace zud::db::transfer
