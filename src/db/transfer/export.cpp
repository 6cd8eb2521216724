#include "db/transfer/export.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <ctime>

#include "platform/log.h"

namespace zud::db::transfer {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

std::string refused_live_target(const fs::path& target) {
    return "Nie można wyeksportować bazy do pliku bieżącej bazy danych (" + target.string() +
           ") — wybierz inny plik.";
}

std::int64_t count(SQLite::Database& db, const char* sql) {
    SQLite::Statement q(db, sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

}  // namespace

LocalStamp local_stamp(const Clock& clock, std::chrono::system_clock::time_point at) {
    auto offset = clock.local_offset(at);
    auto local = offset ? at + *offset : at;
    auto secs = std::chrono::floor<std::chrono::seconds>(local);
    std::time_t t = std::chrono::system_clock::to_time_t(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    LocalStamp s;
    s.year = tm.tm_year + 1900;
    s.month = tm.tm_mon + 1;
    s.day = tm.tm_mday;
    s.hour = tm.tm_hour;
    s.minute = tm.tm_min;
    s.second = tm.tm_sec;
    s.nanosecond = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(local - secs).count());
    return s;
}

std::string backup_file_name(const Clock& clock, std::chrono::system_clock::time_point at) {
    LocalStamp s = local_stamp(clock, at);
    char buf[64];
    std::snprintf(buf, sizeof buf, "ZUD_%04d-%02d-%02d-%02d-%02d-%02d.db", s.year, s.month, s.day,
                  s.hour, s.minute, s.second);
    return buf;
}

CopyResult export_database(SQLite::Database& live, const fs::path& live_path,
                           const fs::path& target, const CopyHooks& hooks) {
    CopyResult result;
    if (targets_live_database(target, live_path)) {
        result.message = refused_live_target(target);
        lg()->error("Odrzucono eksport: wybrany plik to żywa baza danych ({})", target.string());
        return result;
    }
    if (auto error = vacuum_into_file(live, target, Existing::Replace, hooks)) {
        switch (error.stage) {
            case CopyStage::Prepare:
                lg()->error("Błąd przygotowania eksportu bazy danych: {}", error.text);
                break;
            case CopyStage::Rename:
                lg()->error("Błąd zastąpienia istniejącego pliku przy eksporcie {}: {}",
                            target.string(), error.text);
                break;
            default:
                lg()->error("Błąd eksportu bazy danych do {}: {}", target.string(), error.text);
        }
        result.message =
            "Eksport bazy danych do " + target.string() + " nie powiódł się: " + error.text;
        return result;
    }
    result.ok = true;
    result.path = target;
    result.message = "Wyeksportowano bazę danych do " + target.string();
    return result;
}

CopyResult export_database_anonymous(SQLite::Database& live, const fs::path& live_path,
                                     const fs::path& target, const CopyHooks& hooks) {
    CopyResult result;
    if (targets_live_database(target, live_path)) {
        result.message = refused_live_target(target);
        lg()->error("Odrzucono eksport: wybrany plik to żywa baza danych ({})", target.string());
        return result;
    }
    // The full copy stays under a temporary name until it holds no name and no secret.
    fs::path work;
    try {
        work = make_temporary_beside(target);
    } catch (const std::exception& e) {
        lg()->error("Błąd eksportu bazy danych do {}: {}", target.string(), e.what());
        result.message = "Eksport anonimizowany nie powiódł się: " + std::string(e.what());
        return result;
    }
    {
        std::error_code ec;
        fs::remove(work, ec);
    }
    auto fail = [&](const std::string& text) {
        std::error_code ec;
        fs::remove(work, ec);
        result.message = "Eksport anonimizowany nie powiódł się: " + text + ". Plik " +
                         target.string() + " nie został zapisany.";
        return result;
    };
    if (auto error = vacuum_into_file(live, work, Existing::Keep, hooks)) {
        if (error.stage == CopyStage::Prepare) {
            lg()->error("Błąd przygotowania eksportu bazy danych: {}", error.text);
        } else {
            lg()->error("Błąd eksportu bazy danych do {}: {}", target.string(), error.text);
        }
        return fail(error.text);
    }
    {
        std::unique_ptr<SQLite::Database> copy;
        try {
            copy = std::make_unique<SQLite::Database>(work.string(), SQLite::OPEN_READWRITE);
            harden_outside_connection(*copy);
            copy->exec("PRAGMA secure_delete = ON");
            copy->exec("PRAGMA journal_mode = MEMORY");
        } catch (const std::exception& e) {
            lg()->error("Błąd otwarcia wyeksportowanego pliku do anonimizacji {}: {}",
                        target.string(), e.what());
            return fail(e.what());
        }
        struct Step {
            const char* sql;
            const char* log;
        };
        static const Step steps[] = {
            {"UPDATE workers SET first_name = CAST(id as TEXT)",
             "Błąd anonimizacji imion po eksporcie: {}"},
            {"UPDATE workers SET last_name = CAST(id as TEXT)",
             "Błąd anonimizacji nazwisk po eksporcie: {}"},
            {"UPDATE workers SET password = NULL", "Błąd usuwania haseł po eksporcie: {}"},
            {"UPDATE devices SET server_auth = NULL",
             "Błąd usuwania autoryzacji rejestratorów po eksporcie: {}"},
        };
        for (const auto& step : steps) {
            try {
                copy->exec(step.sql);
            } catch (const std::exception& e) {
                lg()->error(fmt::runtime(step.log), e.what());
                return fail(e.what());
            }
        }
        try {
            std::int64_t left =
                count(*copy,
                      "SELECT COUNT(*) FROM workers WHERE first_name IS NOT CAST(id AS TEXT) OR "
                      "last_name IS NOT CAST(id AS TEXT) OR password IS NOT NULL") +
                count(*copy, "SELECT COUNT(*) FROM devices WHERE server_auth IS NOT NULL");
            if (left != 0) {
                throw std::runtime_error("pozostało " + std::to_string(left) +
                                         " niezanonimizowanych wierszy");
            }
        } catch (const std::exception& e) {
            lg()->error("Błąd sprawdzenia anonimizacji: {}", e.what());
            return fail(e.what());
        }
    }
    if (auto e = sync_file(work); !e.empty()) {
        lg()->error("Błąd eksportu bazy danych do {}: {}", target.string(), e);
        return fail(e);
    }
    if (auto e = rename_into_place(work, target, Existing::Replace); !e.empty()) {
        lg()->error("Błąd zastąpienia istniejącego pliku przy eksporcie {}: {}", target.string(),
                    e);
        return fail(e);
    }
    result.ok = true;
    result.path = target;
    result.message = "Wyeksportowano anonimizowaną bazę danych do " + target.string();
    return result;
}

CopyResult create_backup(SQLite::Database& live, const std::optional<fs::path>& app_dir,
                         const Clock& clock, const std::string& reason, const CopyHooks& hooks) {
    CopyResult result;
    if (!app_dir) {
        lg()->error("Błąd odczytu katalogu Dokumenty (kopia zapasowa: {})", reason);
        result.message = "Nie można ustalić katalogu Dokumenty — kopia zapasowa nie powstała";
        return result;
    }
    const fs::path folder = *app_dir / kBackupsFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        lg()->error("Błąd tworzenia katalogu kopii zapasowych {}: {}", folder.string(),
                    ec.message());
        result.message =
            "Nie można utworzyć katalogu kopii zapasowych " + folder.string() + ": " + ec.message();
        return result;
    }
    const fs::path path = folder / backup_file_name(clock, clock.now());
    if (auto error = vacuum_into_file(live, path, Existing::Keep, hooks)) {
        if (error.stage == CopyStage::Prepare) {
            lg()->error("Błąd przygotowania kopii zapasowej ({}): {}", reason, error.text);
        } else {
            lg()->error("Błąd tworzenia kopii zapasowej ({}) w {}: {}", reason, path.string(),
                        error.text);
        }
        result.message = "Kopia zapasowa " + path.string() + " nie powstała: " + error.text;
        return result;
    }
    lg()->info("Utworzono kopię zapasową ({}): {}", reason, path.string());
    result.ok = true;
    result.path = path;
    result.message = "Utworzono kopię zapasową " + path.string();
    return result;
}

}  // namespace zud::db::transfer
