#include "db/door.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "db/companions.h"
#include "db/database_files.h"
#include "db/lists.h"
#include "db/placing.h"
#include "db/private_vfs.h"
#include "db/schema.h"
#include "db/text.h"
#include "db/text_bounds.h"
#include "platform/ascii_case.h"
#include "platform/durable_file.h"
#include "platform/errno_text.h"
#include "platform/log.h"
#include "platform/log_placed.h"
#include "terminals/terminal_models.h"

namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

using Kind = PlanStep::Kind;

// Whether the check `holds` finds its step to do; a failure of the check counts as one,
// except damaged pages, which the verdict tells.
bool to_do(const std::function<bool()>& holds) {
    try {
        return holds();
    } catch (const std::exception& e) {
        if (contents_code(e) != 0) {
            throw;
        }
        return true;
    }
}

}  // namespace

std::string step_text(const PlanStep& step) {
    switch (step.kind) {
        case Kind::CreateTable:
            return "utworzenie brakującej tabeli " + step.table;
        case Kind::DropTriggersAndViews:
            return "usunięcie wyzwalaczy i widoków, których program nie tworzy";
        case Kind::DropForeignIndexes:
            return "usunięcie indeksów, których program nie tworzy";
        case Kind::UpdateLayout:
            return "uaktualnienie tabeli " + step.table + " do obecnej postaci";
        case Kind::RepairCardsOld:
            return "naprawa odwołań do tabeli _cards_old";
        case Kind::CutLongTexts:
            return "skrócenie zbyt długich tekstów tabeli " + step.table;
        case Kind::MendWrongTypes:
            return "naprawa wartości nieprawidłowego typu w tabeli " + step.table;
        case Kind::CreateEventIndexes:
            return "założenie indeksów tabeli events";
        case Kind::RemoveUntaggedEvents:
            return "usunięcie zdarzeń czasu pracy bez karty";
        case Kind::UpdateWifiModelCodes:
            return "uaktualnienie kodów modeli rejestratorów Wi-Fi";
        case Kind::RebuildIndexes:
            return "odbudowa uszkodzonych indeksów";
    }
    return {};
}

std::vector<PlanStep> plan_of(SQLite::Database& db) {
    std::vector<PlanStep> plan;
    // The tables by their names in lower case: SQLite finds a table in any case.
    std::map<std::string, std::string> tables;
    {
        SQLite::Statement q(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table'");
        while (q.executeStep()) {
            tables[ascii_lower(q.getColumn(0).getString())] =
                q.getColumn(1).isNull() ? std::string() : q.getColumn(1).getString();
        }
    }
    for (const auto& shape : table_shapes()) {
        auto found = tables.find(shape.name);
        if (found == tables.end()) {
            plan.push_back({Kind::CreateTable, shape.name});
        } else if (canonical_schema_sql(found->second) != canonical_schema_sql(*shape.create)) {
            plan.push_back({Kind::UpdateLayout, shape.name});
        }
    }
    auto has_table = [&](const char* name) { return tables.contains(name); };
    auto current = [&](const char* name) {
        return has_table(name) && std::find(plan.begin(), plan.end(),
                                            PlanStep{Kind::UpdateLayout, name}) == plan.end();
    };
    if (count_rows(db, "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger', 'view')") >
        0) {
        plan.push_back({Kind::DropTriggersAndViews, {}});
    }
    std::vector<std::string> own_indexes;
    for (const auto& statement : event_index_statements()) {
        own_indexes.push_back(canonical_schema_sql(statement));
    }
    std::size_t own_found = 0;
    bool foreign_index = false;
    {
        // Indexes SQLite makes for UNIQUE and PRIMARY KEY constraints have no statement.
        SQLite::Statement q(db,
                            "SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT "
                            "NULL");
        while (q.executeStep()) {
            const std::string sql = canonical_schema_sql(q.getColumn(0).getString());
            if (std::find(own_indexes.begin(), own_indexes.end(), sql) == own_indexes.end()) {
                foreign_index = true;
            } else {
                ++own_found;
            }
        }
    }
    if (foreign_index) {
        plan.push_back({Kind::DropForeignIndexes, {}});
    }
    {
        SQLite::Statement q(db,
                            "SELECT name, sql FROM sqlite_master WHERE sql LIKE "
                            "'%\\_cards\\_old%' ESCAPE '\\'");
        bool found = false;
        while (!found && q.executeStep()) {
            found =
                rewrite_cards_old_references(q.getColumn(1).getString(), q.getColumn(0).getString())
                    .has_value();
        }
        if (found) {
            plan.push_back({Kind::RepairCardsOld, {}});
        }
    }
    for (const char* table : {"workers", "cards", "devices"}) {
        if (has_table(table) && !find_long_texts(db, table).found.empty()) {
            plan.push_back({Kind::CutLongTexts, table});
        }
    }
    for (const char* table : {"workers", "cards"}) {
        if (current(table) && to_do([&] {
                return count_rows(db, std::string("SELECT EXISTS (SELECT 1 FROM ") + table +
                                          " WHERE " + wrong_row_condition(table) + ")") != 0;
            })) {
            plan.push_back({Kind::MendWrongTypes, table});
        }
    }
    if (own_found < own_indexes.size()) {
        plan.push_back({Kind::CreateEventIndexes, {}});
    }
    if (current("events") && to_do([&] {
            return count_rows(db, "SELECT EXISTS (SELECT 1 FROM events WHERE " +
                                      untagged_condition() + ")") != 0;
        })) {
        plan.push_back({Kind::RemoveUntaggedEvents, {}});
    }
    std::string legacy_codes;
    for (const auto& model : terminals::kTerminalModels) {
        if (model.legacy_wifi_code != 0) {
            legacy_codes +=
                (legacy_codes.empty() ? "" : ", ") + std::to_string(model.legacy_wifi_code);
        }
    }
    if (current("devices") && !legacy_codes.empty() && to_do([&] {
            return count_rows(db, "SELECT EXISTS (SELECT 1 FROM devices WHERE model_number IN (" +
                                      legacy_codes + "))") != 0;
        })) {
        plan.push_back({Kind::UpdateWifiModelCodes, {}});
    }
    return plan;
}

std::string no_room_text(const fs::path& folder, std::uintmax_t room, std::string_view then) {
    return "brak miejsca na dysku. " + room_notice(folder, room, then);
}

namespace {

// The one text of want of room of the start on zud.db at `path`.
std::string start_no_room_text(const fs::path& path) {
    return no_room_text(path.has_parent_path() ? path.parent_path() : fs::path("."),
                        room_for_opening(path), "uruchom program ponownie");
}

}  // namespace

std::optional<std::string> drop_triggers_and_views(SQLite::Database& db, SafetyCopy& copy) {
    auto listed_now = [&] {
        std::vector<std::string> found;
        try {
            SQLite::Statement q(db,
                                "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', "
                                "'view') ORDER BY type, name");
            while (q.executeStep()) {
                found.push_back(
                    (q.getColumn(0).getString() == "trigger" ? "wyzwalacz " : "widok ") +
                    q.getColumn(1).getString());
            }
        } catch (const std::exception&) {
        }
        return found;
    };
    const std::vector<std::string> before = listed_now();
    if (before.empty()) {
        return std::nullopt;
    }
    remove_triggers_and_views(db, copy);
    const std::vector<std::string> after = listed_now();
    std::vector<std::string> removed;
    for (const auto& entry : before) {
        if (std::find(after.begin(), after.end(), entry) == after.end()) {
            removed.push_back(entry);
        }
    }
    if (removed.empty() || !copy.path()) {
        return std::nullopt;
    }
    return std::string(kDroppedNoticeStart) + ", których program nie tworzy ani nie uruchamia (" +
           listed(removed) + "). Ich definicje zachowano w kopii " + copy.path()->string() + ".";
}

std::optional<std::string> rebuild_damaged_indexes(SQLite::Database& db, bool whole) {
    auto check = [&] { return whole ? find_damage(db) : find_light_damage(db); };
    Damage damage = check();
    if (damage.kind == Damage::Kind::None) {
        return std::nullopt;
    }
    // SQLite's check stops after its first 100 findings, so an index with more entries wrong
    // can hide another damaged index: the check after a rebuild finds it, and it is rebuilt
    // in turn. Every round rebuilds an index no round rebuilt before, so the rounds end.
    std::vector<std::string> rebuilt;
    while (damage.kind != Damage::Kind::None) {
        if (damage.kind == Damage::Kind::Pages) {
            throw SQLite::Exception(damage_text(damage), SQLITE_CORRUPT);
        }
        std::vector<std::string> fresh;
        for (const auto& index : damage.indexes) {
            if (std::find(rebuilt.begin(), rebuilt.end(), index) == rebuilt.end()) {
                fresh.push_back(index);
            }
        }
        if (fresh.empty()) {
            // The rebuild left the file unsound.
            throw SQLite::Exception(damage_text(damage), SQLITE_CORRUPT);
        }
        lg()->warn("Uszkodzone indeksy bazy danych ({}): {}", join(fresh, ", "), damage.found);
        try {
            for (const auto& index : fresh) {
                db.exec("REINDEX " + quoted_identifier(index));
            }
        } catch (const SQLite::Exception& e) {
            if ((e.getErrorCode() & 0xFF) == SQLITE_CONSTRAINT) {
                // A unique index its table's rows no longer fit: no rebuild makes it whole.
                throw SQLite::Exception(damage_text(damage), SQLITE_CORRUPT);
            }
            throw;
        }
        rebuilt.insert(rebuilt.end(), fresh.begin(), fresh.end());
        damage = check();
    }
    lg()->info("Odbudowano indeksy bazy danych: {}", join(rebuilt, ", "));
    return std::string(rebuilt.size() == 1 ? "Indeks " : "Indeksy ") + listed(rebuilt) +
           (rebuilt.size() == 1 ? " był uszkodzony i został odbudowany"
                                : " były uszkodzone i zostały odbudowane") +
           " z danych tabel; żaden wiersz nie został zmieniony.";
}

std::vector<PlanStep> steps_left(SQLite::Database& db) {
    std::vector<PlanStep> left;
    for (auto& step : plan_of(db)) {
        if (step.kind != Kind::CutLongTexts) {
            left.push_back(std::move(step));
        }
    }
    return left;
}

// Why the plan failed: the steps left undone and what the steps told of them. (A plan that
// met a full disk is told by no_room_text alone.)
std::string plan_failure_text(const std::vector<PlanStep>& left,
                              const std::vector<std::string>& notices,
                              const std::string& copy_failure) {
    std::vector<std::string> steps;
    for (const auto& step : left) {
        steps.push_back(step_text(step));
    }
    std::string text = "nie powiodło się " + listed(steps) + ".";
    for (const auto& step : left) {
        if (step.kind != Kind::UpdateLayout) {
            continue;
        }
        const std::string told = "Tabela " + step.table + " ";
        for (const auto& notice : notices) {
            if (notice.starts_with(told)) {
                text += " " + notice;
            }
        }
    }
    if (!copy_failure.empty()) {
        text += " Program robi to tylko po zapisaniu kopii zapasowej, a ta się nie udała: " +
                copy_failure + ".";
    }
    return text;
}

namespace {

OpenResult refused(OpenRefusal refusal, std::string error) {
    OpenResult result;
    result.refusal = refusal;
    result.error = std::move(error);
    return result;
}

// The log line of an opening that left zud.db closed, written once its staging files are
// gone.
void log_refusal(const OpenResult& result) {
    if (result.refusal == OpenRefusal::PlanFailed || result.refusal == OpenRefusal::NoRoom) {
        // The reason the user reads, whole: the steps and what each of them told.
        log::write_in_parts(*lg(), spdlog::level::err, "Błąd otwarcia bazy danych zud.db",
                            result.error);
    } else {
        lg()->error("Błąd otwarcia bazy danych zud.db: {}", result.error);
    }
}

bool writable(const fs::path& path) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    return (!present(path) || ::access(path.c_str(), W_OK) == 0) &&
           ::access(folder.c_str(), W_OK) == 0;
}

// Where the plan's copy of a zud.db that cannot be written is made: beside it where its folder
// can be written (and where the judging's copy, `on_copy`, lies), otherwise in the temporary
// folder, under a name of this process and the file.
fs::path read_only_staging(const fs::path& path, bool on_copy) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (on_copy || ::access(folder.c_str(), W_OK | X_OK) == 0) {
        return staging_file(path, "probe");
    }
    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    if (ec) {
        temporary = "/tmp";
    }
    struct stat info {};
    static_cast<void>(::stat(path.c_str(), &info));
    return temporary / (std::string(kTemporaryPrefix) + "zud-read-only-" +
                        std::to_string(::getpid()) + "-" + std::to_string(info.st_ino) + ".db");
}

// A connection that only reads the plan's copy at `copy`, kept in the file alone (no
// companion its removal would leave behind).
std::unique_ptr<SQLite::Database> open_copy_read_only(const fs::path& copy) {
    {
        auto db = open_connection(copy);
        db->exec("PRAGMA journal_mode = DELETE");
    }
    auto db = std::make_unique<SQLite::Database>(copy.string(),
                                                 SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
    switch_off_triggers_and_views(*db);
    set_busy_timeout(*db);
    return db;
}

// Whether the file layer met no room for a write since it counted `before` failures: what
// tells a full disk from a failure SQLite calls full on a disk with room (a rowid past the
// largest).
bool room_ran_out(std::uint64_t before) {
    return failures_for_want_of_room() != before;
}

// The judging's copy (the file with its companions played) or a copy of the file alone put at
// the staging copy's path `staging`: the plan's start. A refusal where it cannot be made.
std::optional<OpenResult> start_staging_copy(const fs::path& path, std::unique_ptr<FileView> view,
                                             const fs::path& staging) {
    if (view && view->on_copy()) {
        const fs::path copy = view->release_copy();
        view.reset();
        if (copy.empty()) {
            return refused(OpenRefusal::PlanFailed,
                           "nie można odczytać pliku bazy danych razem z plikami obok niego.");
        }
        if (copy != staging) {
            std::error_code ec;
            fs::rename(copy, staging, ec);
            if (ec) {
                remove_database_files(copy);
                return refused(OpenRefusal::PlanFailed, ec.message());
            }
        }
        return std::nullopt;
    }
    view.reset();
    remove_database_files(staging);
    if (has_companions(linked_file(path))) {
        // The judging read the file alone: a copy of it would not hold what they hold.
        return refused(OpenRefusal::PlanFailed,
                       "nie można odczytać pliku bazy danych razem z plikami obok niego.");
    }
    if (present(path)) {
        if (const int err = copy_file_bytes(path, staging); err != 0) {
            remove_database_files(staging);
            if (no_room_errno(err)) {
                return refused(OpenRefusal::NoRoom, {});
            }
            return refused(OpenRefusal::PlanFailed,
                           "nie można skopiować pliku bazy danych (" + errno_text(err) + ")");
        }
    }
    return std::nullopt;
}

// The refusal of a check of the staging copy that failed with `e`.
OpenResult check_failed(const std::exception& e, std::uint64_t no_room_before) {
    if (room_ran_out(no_room_before)) {
        return refused(OpenRefusal::NoRoom, e.what());
    }
    return refused(contents_code(e) != 0 ? OpenRefusal::Damaged : OpenRefusal::PlanFailed,
                   e.what());
}

// The plan (prepare_schema) carried out on the staging copy open on `db` at `staging`, with
// the indexes the judging found damaged rebuilt first: what it told in `result`, the copy of
// the file as found in `found_copy`; a refusal where a step is left undone.
std::optional<OpenResult> carry_plan(std::unique_ptr<SQLite::Database>& db, const fs::path& staging,
                                     const Clock& clock, std::uint64_t no_room_before,
                                     bool indexes_damaged, bool checked_whole, OpenResult& result,
                                     std::optional<fs::path>& found_copy) {
    // Indexes damaged in their contents alone are made again from their tables before any
    // step writes: a step looks rows up, and checks unique keys, through them.
    std::optional<std::string> rebuilt_first;
    if (indexes_damaged) {
        try {
            rebuilt_first = rebuild_damaged_indexes(*db, checked_whole);
        } catch (const std::exception& e) {
            return check_failed(e, no_room_before);
        }
    }
    std::string copy_failure;
    result.notices = prepare_schema(db, staging, clock, nullptr, &result.space_notice,
                                    &copy_failure, &found_copy);
    // What every read of the lists does first, done here so that the plan is whole.
    migrate_wifi_variant_model_numbers(*db);
    if (rebuilt_first) {
        result.notices.push_back(std::move(*rebuilt_first));
    }
    std::vector<PlanStep> left;
    try {
        // A file SQLite reads pages of in part while it holds views is called whole only
        // once the plan removed them and SQLite checked every page and index; indexes
        // damaged in their contents alone are made again from their tables.
        if (auto rebuilt = rebuild_damaged_indexes(*db, false)) {
            result.notices.push_back(std::move(*rebuilt));
        }
        left = steps_left(*db);
    } catch (const std::exception& e) {
        return check_failed(e, no_room_before);
    }
    if (!result.space_notice.empty()) {
        if (room_ran_out(no_room_before)) {
            return refused(OpenRefusal::NoRoom, {});
        }
        // SQLite called a step's failure full, yet no write met a full disk.
        std::erase(result.notices, result.space_notice);
        return refused(OpenRefusal::PlanFailed,
                       left.empty() ? "nie powiodła się naprawa bazy danych: SQLite zgłosił "
                                      "brak miejsca (database or disk is full), choć na dysku "
                                      "jest miejsce."
                                    : plan_failure_text(left, result.notices, copy_failure));
    }
    if (!left.empty()) {
        return refused(OpenRefusal::PlanFailed,
                       plan_failure_text(left, result.notices, copy_failure));
    }
    return std::nullopt;
}

// The lists read from the staging copy open on `db` at `staging` (options.read_lists, or a
// read let go); a clean-up of the read names the copy of the file as found. A refusal where
// they cannot be read.
std::optional<OpenResult> read_lists_from(SQLite::Database& db, const fs::path& staging,
                                          const Clock& clock, const OpenOptions& options,
                                          const std::optional<fs::path>& found_copy,
                                          std::uint64_t no_room_before) {
    try {
        SafetyCopy copy(staging, clock);
        if (found_copy) {
            copy.use_found_copy(*found_copy);
        }
        if (options.read_lists) {
            options.read_lists(db, false, copy);
        } else {
            // Read only: the per-read upkeep is the worker's.
            static_cast<void>(load_db_lists(db, copy, false));
        }
    } catch (const std::exception& e) {
        if (room_ran_out(no_room_before)) {
            return refused(OpenRefusal::NoRoom, e.what());
        }
        // Damage SQLite met is told in Polish; its words go to the log.
        const bool damage = contents_code(e) != 0 && (lg()->error("{}", e.what()), true);
        return refused(OpenRefusal::PlanFailed,
                       std::string("po jej uaktualnieniu nie można odczytać list (") +
                           (damage ? "plik bazy danych jest uszkodzony" : e.what()) + ").");
    }
    return std::nullopt;
}

// The plan carried out on a staging copy that takes zud.db's place when it all succeeded.
// `no_room_before`: the file layer's count of writes without room when the opening began;
// `indexes_damaged`: the judging found indexes damaged in their contents (by the full check
// where `checked_whole`, so that they are looked for again in the whole file); `lock`: the
// door's lock on zud.db. With `read_only` (zud.db cannot be written) the copy never takes its
// place: the connection is on the copy, read-only, its file removed (read_only_staging).
OpenResult open_staged(const fs::path& path, const Clock& clock, const OpenOptions& options,
                       std::unique_ptr<FileView> view, std::uint64_t no_room_before,
                       bool indexes_damaged, bool checked_whole, DoorLock& lock,
                       bool read_only = false) {
    Staging staging(read_only ? read_only_staging(path, view && view->on_copy())
                              : staging_file(path, "probe"));
    const fs::path staging_folder = staging.path().parent_path();
    const std::vector<fs::path> copies_before =
        read_only ? safety_copies_in(staging_folder) : std::vector<fs::path>();
    // zud.db stays as it is whatever the carry ends in: the safety copies it took hold nothing
    // zud.db does not.
    struct CopiesOfCarry {
        bool read_only;
        const fs::path& folder;
        const std::vector<fs::path>& before;
        ~CopiesOfCarry() {
            if (read_only) {
                remove_copies_of_failed_plan(folder, before, "");
            }
        }
    } copies_of_carry{read_only, staging_folder, copies_before};
    if (auto failed = start_staging_copy(path, std::move(view), staging.path())) {
        return std::move(*failed);
    }
    OpenResult result;
    std::unique_ptr<SQLite::Database> db;
    try {
        db = open_connection(staging.path());
    } catch (const std::exception& e) {
        return refused(OpenRefusal::CannotOpen, e.what());
    }
    lg()->debug("Otwarcie bazy danych {} na kopii roboczej {}", path.string(),
                staging.path().string());
    std::optional<fs::path> found_copy;
    if (auto failed = carry_plan(db, staging.path(), clock, no_room_before, indexes_damaged,
                                 checked_whole, result, found_copy)) {
        return std::move(*failed);
    }
    if (read_only) {
        // zud.db stays as it is: what the plan did holds for the copy alone.
        db.reset();
        try {
            result.db = open_copy_read_only(staging.path());
        } catch (const std::exception& e) {
            return refused(OpenRefusal::CannotOpen, e.what());
        }
        result.notices.clear();
        result.space_notice.clear();
        result.read_only = true;
        result.read_only_copy = true;
        return result;  // the staging file goes, its connection stays
    }
    if (auto failed =
            read_lists_from(*db, staging.path(), clock, options, found_copy, no_room_before)) {
        return std::move(*failed);
    }
    db.reset();
    if (auto placed = put_in_place(staging.path(), path, lock); !placed) {
        return refused(
            placed.kind() == ErrorKind::DiskFull ? OpenRefusal::NoRoom : OpenRefusal::PlanFailed,
            placed.error());
    }
    staging.placed();
    lg()->debug("Kopia robocza zastąpiła bazę danych {}", path.string());
    result.staged = true;
    try {
        result.db = open_connection(path);
    } catch (const std::exception& e) {
        OpenResult failed = refused(OpenRefusal::CannotOpen, e.what());
        failed.staged = true;  // zud.db is the copy: the safety copies hold the old file
        return failed;
    }
    if (path.has_parent_path()) {
        remove_old_safety_copies(path.parent_path());
    }
    return result;
}

// Whether zud.db's -wal (beside the file its link names) is larger than the file: SQLite,
// opening zud.db, would read all of it again, which costs more than putting the judging's copy
// (the file with it played and checkpointed, all that SQLite would make of them) in its place.
bool wal_outweighs_file(const fs::path& path) {
    const fs::path file = linked_file(path);
    std::error_code ec;
    const auto wal = fs::file_size(with_suffix(file, "-wal"), ec);
    if (ec) {
        return false;
    }
    const auto size = fs::file_size(file, ec);
    return !ec && wal > size;
}

// The judging's copy of zud.db, its companions played, put in zud.db's place (put_in_place);
// where it cannot be, zud.db and its companions stay as they were and the copy goes.
void take_judged_copy(std::unique_ptr<FileView> view, const fs::path& path, DoorLock& lock) {
    const fs::path copy = view->release_copy();
    view.reset();
    if (copy.empty()) {
        return;
    }
    std::vector<fs::path> kept;
    if (auto placed = put_in_place(copy, path, lock, &kept); !placed) {
        lg()->warn(
            "Kopia bazy danych {} z odtworzonym plikiem -wal nie zastąpiła jej ({}): "
            "SQLite odtworzy go przy otwarciu",
            path.string(), placed.error());
        remove_database_files(copy);
        return;
    }
    lg()->info("Kopia bazy danych {} z odtworzonym plikiem -wal zastąpiła ją", path.string());
    // The -wal set aside, which the copy now holds, is removed beside the opening: the system
    // drops the cached pages of a large file as it removes it, which the lists need not wait
    // for. A kill before it leaves the name to the next opening (settle_set_aside_companions).
    // (Not through file_layer(): the thread may outlive the layer a test puts in.)
    auto remove = [kept] {
        for (const auto& file : kept) {
            if (::unlink(file.c_str()) != 0) {
                lg()->warn("Nie można usunąć pliku {}: {}", file.string(), errno_text(errno));
            }
        }
    };
    try {
        std::thread(remove).detach();
    } catch (const std::system_error&) {
        remove();
    }
}

OpenResult open_judged(const fs::path& path, const Clock& clock, const OpenOptions& options,
                       std::vector<std::string>& told, bool& set_aside) {
    // Nothing to do: opened as it is, by a connection that takes SQLite's locks itself.
    auto open_as_it_is = [&](std::unique_ptr<FileView> view, DoorLock& lock) {
        if (view && view->on_copy() && wal_outweighs_file(path)) {
            take_judged_copy(std::move(view), path, lock);
        }
        view.reset();
        lock.release();
        OpenResult result;
        try {
            result.db = open_connection(path);
        } catch (const std::exception& e) {
            return refused(OpenRefusal::CannotOpen, e.what());
        }
        result.read_only = is_read_only(*result.db, path);
        if (result.read_only) {
            return result;
        }
        if (options.may_leave_event_scans) {
            // What prepare_schema would do to a file with nothing in its plan: leave the scans.
            result.event_scans_left = true;
        } else {
            result.notices = prepare_schema(result.db, path, clock, nullptr, &result.space_notice);
        }
        if (path.has_parent_path()) {
            remove_old_safety_copies(path.parent_path());
        }
        return result;
    };
    // No other program begins to write zud.db while the door judges it and puts a copy in
    // its place. One that only reads it (a database browser open on it) reads on: where the
    // opening changes nothing in place (no companion to set aside or put back, no plan, no
    // copy put in its place) the file opens beside it. One that holds what the opening must
    // not break is waited for, then told, nothing touched.
    DoorLock lock(path, options.wait_for_other_program, true);
    if (lock.shared()) {
        if (!options.stage && !options.check_whole && !set_aside_companions_left(path)) {
            const Verdict verdict = judge_database(path, staging_file(path, "probe"));
            if (verdict.kind == Verdict::Kind::Ours && verdict.plan.empty() &&
                verdict.notices.empty()) {
                lg()->info("Baza danych {} otwarta obok innego programu, który ją czyta",
                           path.string());
                return open_as_it_is(nullptr, lock);
            }
        }
        lock.take_exclusive(options.wait_for_other_program);
    }
    if (const auto& holder = lock.held_by()) {
        return refused(OpenRefusal::HeldElsewhere,
                       held_text(path, *holder, lock.waited(), "uruchom program ponownie"));
    }
    settle_set_aside_companions(path);
    remove_leftover_staging_files(path);
    std::unique_ptr<FileView> view;
    const Verdict verdict =
        judge_database(path, staging_file(path, "probe"), &view, true, &clock, options.check_whole);
    told = verdict.notices;
    set_aside = !verdict.set_aside.empty();
    switch (verdict.kind) {
        case Verdict::Kind::Foreign:
            return refused(OpenRefusal::Foreign, ForeignDatabase(verdict.reason).what());
        case Verdict::Kind::Damaged:
            return refused(OpenRefusal::Damaged, verdict.reason);
        case Verdict::Kind::NoRoom:
            lg()->warn("Nie można sprawdzić bazy danych {}: {}", path.string(), verdict.reason);
            return refused(OpenRefusal::NoRoom, start_no_room_text(path));
        case Verdict::Kind::EmptyBesideCompanion:
            return refused(OpenRefusal::EmptyBesideCompanion, verdict.reason);
        case Verdict::Kind::NotAFile:
            if (!verdict.companion.empty()) {
                // zud.db itself may be sound: nothing advises to put it aside.
                OpenResult result = refused(OpenRefusal::CompanionNotAFile, verdict.reason);
                result.companion = verdict.companion;
                return result;
            }
            // No database file: the way back (an import put in its place) is offered.
            return refused(OpenRefusal::Damaged, verdict.reason);
        case Verdict::Kind::New:
        case Verdict::Kind::Ours:
            break;
    }
    // An older layout that cannot be written is shown from a copy carried through the plan.
    const bool read_only_copy = !verdict.plan.empty() && !writable(path);
    if (verdict.kind == Verdict::Kind::New || options.stage || !verdict.plan.empty()) {
        if (!verdict.plan.empty()) {
            std::vector<std::string> steps;
            for (const auto& step : verdict.plan) {
                steps.push_back(step_text(step));
            }
            lg()->debug("Plan otwarcia bazy danych: {}", join(steps, "; "));
        }
        const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
        const std::vector<fs::path> copies_before = safety_copies_in(folder);
        const std::uint64_t no_room_before = failures_for_want_of_room();
        const bool indexes_damaged =
            std::find(verdict.plan.begin(), verdict.plan.end(),
                      PlanStep{Kind::RebuildIndexes, {}}) != verdict.plan.end();
        OpenResult result =
            open_staged(path, clock, options, std::move(view), no_room_before, indexes_damaged,
                        verdict.checked_whole, lock, read_only_copy);
        if (!result.db && !result.staged) {
            // zud.db and its companions are as they were, the staging files gone. A step that
            // met a full disk, whatever SQLite made of it, is told as the disk having no room,
            // once the copies of the failed plan are gone too: the free room it names is the
            // room the user has.
            const bool no_room =
                result.refusal == OpenRefusal::NoRoom || room_ran_out(no_room_before);
            if (no_room && !result.error.empty()) {
                lg()->warn("Otwarcie bazy danych {}: {}", path.string(), result.error);
            }
            remove_copies_of_failed_plan(folder, copies_before, no_room ? "" : result.error);
            if (no_room) {
                result = refused(OpenRefusal::NoRoom, start_no_room_text(path));
            }
        }
        return result;
    }
    return open_as_it_is(std::move(view), lock);
}

}  // namespace

OpenResult open_database(const fs::path& path, const Clock& clock, const OpenOptions& options) {
    keep_database_files_private();
    // What the judging told of companions set aside comes first, whatever the opening did.
    std::vector<std::string> told;
    bool set_aside = false;
    OpenResult result = open_judged(path, clock, options, told, set_aside);
    result.companion_set_aside = set_aside;
    if (!result.db) {
        log_refusal(result);
    }
    result.notices.insert(result.notices.begin(), told.begin(), told.end());
    return result;
}

OpenResult open_database(const fs::path& path, const Clock& clock, bool may_leave_event_scans) {
    OpenOptions options;
    options.may_leave_event_scans = may_leave_event_scans;
    return open_database(path, clock, options);
}

}  // namespace zud::db
