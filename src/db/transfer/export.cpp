/*
 * Writes copies of the open database: a full export, an export without names and secrets, and
 * time-stamped backups. Each fills a temporary file through the vacuum functions, and the final
 * name is given only to a complete copy. Both exports first refuse a target that is the live
 * database, and the anonymised one edits its copy while that still has the temporary name.
 * backup_file_name writes the names that backup_order reads back, and create_backup needs the two
 * to agree when it looks for the next number. Failures are logged here and returned as text, with
 * the kind of the underlying error where the copy gave one.
 */
#include "db/transfer/export.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

#include "db/database_files.h"
#include "platform/log.h"
#include "platform/log_placed.h"
#include "platform/private_files.h"

namespace zud::db::transfer {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

std::string refused_live_target(const fs::path& target) {
    return "Nie można wyeksportować bazy do pliku bieżącej bazy danych (" + target.string() +
           ") — wybierz inny plik.";
}

}  // namespace

std::string backup_file_name(const Clock& clock, std::chrono::system_clock::time_point at,
                             int number) {
    // The zero padding gives each field a fixed width, so stamps compared as text fall in the
    // order of time; BackupOrder's comparison relies on this.
    LocalStamp s = local_stamp(clock, at);
    char buf[64];
    std::snprintf(buf, sizeof buf, "ZUD_%04d-%02d-%02d-%02d-%02d-%02d", s.year, s.month, s.day,
                  s.hour, s.minute, s.second);
    std::string name = buf;
    // Number 1 is never written out, and backup_order accordingly refuses a name that ends in
    // "_1.db".
    if (number > 1) {
        name += '_';
        name += std::to_string(number);
    }
    return name + ".db";
}

std::optional<BackupOrder> backup_order(std::string_view name) {
    constexpr std::string_view prefix = "ZUD_";
    constexpr std::string_view stamp_form = "####-##-##-##-##-##";
    constexpr std::string_view extension = ".db";
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The shortest name has 4 + 19 + 3 = 26 characters. The length test also guards the substr
    // calls below: for "ZUD_.db", with 7 characters, a start at 23 would throw.
    if (!name.starts_with(prefix) || !name.ends_with(extension) ||
        name.size() < prefix.size() + stamp_form.size() + extension.size()) {
        return std::nullopt;
    }
    const std::string_view stamp = name.substr(prefix.size(), stamp_form.size());
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        // A '#' in the form stands for one digit and any other character for itself. Only the form
        // is checked, so a month of 99 passes.
        if (stamp_form[i] == '#' ? !digit(stamp[i]) : stamp[i] != stamp_form[i]) {
            return std::nullopt;
        }
    }
    // What lies between the stamp and the extension: nothing for a first backup, "_12" for the
    // twelfth of its second.
    std::string_view rest = name.substr(prefix.size() + stamp_form.size());
    rest.remove_suffix(extension.size());
    BackupOrder order{std::string(stamp), 1};
    if (rest.empty()) {
        return order;
    }
    // "_2" to "_<kMaxBackupNumber>", written without leading zeros.
    if (rest.size() < 2 || rest.size() > 6 || rest[0] != '_' || rest[1] == '0') {
        return std::nullopt;
    }
    // At most five digits get here, so the value stays below 100000 and cannot overflow. "_12"
    // goes 0, 1, 12; "_10001" has a valid form and falls to the range test after the loop.
    int number = 0;
    for (char c : rest.substr(1)) {
        if (!digit(c)) {
            return std::nullopt;
        }
        number = number * 10 + (c - '0');
    }
    if (number < 2 || number > kMaxBackupNumber) {
        return std::nullopt;
    }
    order.number = number;
    return order;
}

Result<fs::path> export_database(SQLite::Database& live, const fs::path& live_path,
                                 const fs::path& target, const CopyHooks& hooks) {
    // This has to come before the copy, because ExistingFile::Replace would otherwise put the
    // export in the place of the open database file.
    if (auto refused =
            refuse_live_database(target, live_path, "eksport", refused_live_target(target));
        !refused) {
        return refused.failure();
    }
    if (auto copied = vacuum_into_file(live, target, ExistingFile::Replace, hooks); !copied) {
        lg()->error("Błąd eksportu bazy danych do {}: {}", target.string(), copied.error());
        // The kind is passed on with the new text, since tell_outcome recognises damage in the
        // source by ErrorKind::DamagedFile.
        return fail(copied.kind(), "Eksport bazy danych do " + target.string() +
                                       " nie powiódł się: " + copied.error());
    }
    lg()->info("Wyeksportowano bazę danych do {}", target.string());
    return target;
}

namespace {

// Names and secrets out of the copy at `path`; throws the first failure.
void anonymise_copy(const fs::path& path, const fs::path& target) {
    // Declared outside the try so that the connection lives through the updates. It closes when
    // the function ends, by return or by exception, before the caller's temporary file is given
    // its final name.
    std::unique_ptr<SQLite::Database> opened;
    try {
        opened = std::make_unique<SQLite::Database>(path.string(), SQLite::OPEN_READWRITE);
        // This comes before the first UPDATE, so that no trigger from the copied schema fires on
        // the changes below.
        harden_outside_connection(*opened);
        // SQLite then overwrites deleted content with zeros; without it, old names and passwords
        // could remain readable in the free space of the file.
        opened->exec("PRAGMA secure_delete = ON");
        // The rollback journal holds the old content of changed pages. Kept in memory, it leaves
        // no second file with names beside the copy.
        opened->exec("PRAGMA journal_mode = MEMORY");
    } catch (const std::exception& e) {
        lg()->error("Błąd otwarcia wyeksportowanego pliku do anonimizacji {}: {}", target.string(),
                    e.what());
        throw;
    }
    SQLite::Database& copy = *opened;
    struct Step {
        const char* sql;
        const char* log;
    };
    // The employee with id 7 becomes "7" "7". Each statement commits by itself, so a failure at
    // the third leaves a half-changed copy; the exception then keeps that copy from getting the
    // target name.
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
            copy.exec(step.sql);
        } catch (const std::exception& e) {
            // fmt::runtime is needed because the text comes from the table and is not a constant
            // the compiler can check.
            lg()->error(fmt::runtime(step.log), e.what());
            throw;
        }
    }
    // IS NOT treats NULL as a value, so a row whose name is NULL is counted; with <> the
    // comparison would give NULL and the row would slip through. Two such employees and one device
    // with server_auth left give 3.
    std::int64_t left =
        count_of(copy,
                 "SELECT COUNT(*) FROM workers WHERE first_name IS NOT CAST(id AS "
                 "TEXT) OR last_name IS NOT CAST(id AS TEXT) OR password IS NOT "
                 "NULL") +
        count_of(copy, "SELECT COUNT(*) FROM devices WHERE server_auth IS NOT NULL");
    if (left != 0) {
        lg()->error("Błąd sprawdzenia anonimizacji: pozostało {} niezanonimizowanych wierszy",
                    left);
        throw std::runtime_error("pozostało " + std::to_string(left) +
                                 " niezanonimizowanych wierszy");
    }
}

}  // namespace

Result<fs::path> export_database_anonymous(SQLite::Database& live, const fs::path& live_path,
                                           const fs::path& target, const CopyHooks& hooks) {
    if (auto refused =
            refuse_live_database(target, live_path, "eksport", refused_live_target(target));
        !refused) {
        return refused.failure();
    }
    // The full copy stays under the temporary name until it holds no name and no secret.
    Status written = write_file_durably(
        target,
        [&](const fs::path& temporary) -> Status {
            if (auto copied = vacuum_into(live, temporary, hooks); !copied) {
                return copied;
            }
            // The exception ends here as a failed Status, which is how the filling step tells
            // write_file_durably that the file is not to be placed.
            try {
                anonymise_copy(temporary, target);
            } catch (const std::exception& e) {
                return fail(e.what());
            }
            return {};
        },
        ExistingFile::Replace);
    if (!written) {
        lg()->error("Błąd eksportu bazy danych do {}: {}", target.string(), written.error());
        return fail(written.kind(), "Eksport anonimizowany do " + target.string() +
                                        " nie powiódł się: " + written.error());
    }
    lg()->info("Wyeksportowano anonimizowaną bazę danych do {}", target.string());
    return target;
}

Result<fs::path> create_backup(SQLite::Database& live, const std::optional<fs::path>& app_dir,
                               const Clock& clock, const std::string& reason,
                               const CopyHooks& hooks) {
    // Without a folder there is nowhere to write, so the call ends before the database is read.
    if (!app_dir) {
        lg()->error("Błąd odczytu katalogu Dokumenty (kopia zapasowa: {})", reason);
        return fail("Nie można ustalić katalogu Dokumenty — kopia zapasowa nie powstała");
    }
    const fs::path folder = *app_dir / kBackupsFolder;
    const std::error_code ec = create_folders(folder);
    if (ec) {
        lg()->error("Błąd tworzenia katalogu kopii zapasowych {}: {}", folder.string(),
                    ec.message());
        return fail("Nie można utworzyć katalogu kopii zapasowych " + folder.string() + ": " +
                    ec.message());
    }
    // A backup in a second that has one (a quick restart) takes the number after the
    // highest of that second, so the names keep the order of the backups. Only this
    // thread writes backups: a name free now stays free for this write.
    const auto now = clock.now();
    // The name just made is parsed for its stamp without a check, which holds as long as
    // backup_file_name and backup_order agree on the form. `now` is read once and used for every
    // name below; a second reading could fall into the next second and miss the backups counted
    // here.
    const std::string stamp = backup_order(backup_file_name(clock, now))->stamp;
    // The first callback reads a stamp and number from a file's name, or nothing for foreign
    // files; the second makes the name for a number. With numbers 1 and 3 present the new backup
    // gets 4, and the gap at 2 stays.
    const auto number = next_free_number(
        folder, stamp,
        [](const std::string& name) -> std::optional<std::pair<std::string, long>> {
            if (auto order = backup_order(name)) {
                return std::make_pair(order->stamp, static_cast<long>(order->number));
            }
            return std::nullopt;
        },
        [&](int n) { return backup_file_name(clock, now, n); }, kMaxBackupNumber);
    if (!number) {
        lg()->error("Błąd tworzenia kopii zapasowej ({}): brak wolnej nazwy w {}", reason,
                    folder.string());
        return fail("Kopia zapasowa nie powstała: brak wolnej nazwy kopii w katalogu " +
                    folder.string());
    }
    const fs::path path = folder / backup_file_name(clock, now, *number);
    // ExistingFile::Keep asks that a file already under this name be left alone, unlike the
    // Replace of the exports.
    if (auto copied = vacuum_into_file(live, path, ExistingFile::Keep, hooks); !copied) {
        log::write_placed(*lg(), spdlog::level::err, path,
                          "Błąd tworzenia kopii zapasowej ({}) w {}: {}", reason, path,
                          copied.error());
        return fail(copied.kind(),
                    "Kopia zapasowa " + path.string() + " nie powstała: " + copied.error());
    }
    log::write_placed(*lg(), spdlog::level::info, path, "Utworzono kopię zapasową ({}): {}", reason,
                      path);
    return path;
}

}  // namespace zud::db::transfer
