// Damage of zud.db met while the program works: by a backup, a read of the lists, a write, or a
// download that finds an events index without the entries of every row. It is met as the start
// meets damage: the connection closes and the door opens zud.db again with SQLite's full check
// (indexes damaged in their contents alone rebuilt on a staging copy, else the start's refusal
// with the way back through a backup), and the user reads in Polish what was found.
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "db/failure_text.h"
#include "db/found_file.h"
#include "db/worker.h"
#include "db/worker_internal.h"
#include "db/written_rows.h"

namespace zud::db {

using namespace worker_detail;

namespace {

// Where the damage was met, as the end of "wykryto to …".
std::string met_while(const DbCommand* command) {
    if (command == nullptr) {
        return "przy odczycie list z bazy danych";
    }
    if (std::holds_alternative<CreateBackup>(*command)) {
        return "przy tworzeniu kopii zapasowej";
    }
    if (std::holds_alternative<RegisterEvents>(*command)) {
        return "przy zapisie pobranych zdarzeń";
    }
    if (std::holds_alternative<ImportDb>(*command) || std::holds_alternative<ExportDb>(*command) ||
        std::holds_alternative<ExportDbAnonymous>(*command)) {
        return "przy kopiowaniu bazy danych";
    }
    return "przy zmianie danych";
}

// A command served again once the file is mended: one that reads alone or writes in one
// transaction, which the damage rolled back, and whose outcome the user waits for.
bool served_again(const DbCommand* command) {
    return command != nullptr && (std::holds_alternative<RegisterEvents>(*command) ||
                                  std::holds_alternative<CreateBackup>(*command));
}

// Whether `notice` is the opening's word of indexes rebuilt (rebuild_damaged_indexes).
bool tells_rebuild(const std::string& notice) {
    return (notice.starts_with("Indeks ") || notice.starts_with("Indeksy ")) &&
           notice.find("odbudowan") != std::string::npos;
}

}  // namespace

bool DbWorker::note_damage(const std::exception& e) {
    if (contents_code(e) == 0) {
        return false;
    }
    if (!damage_noted_) {
        damage_noted_ = e.what();
    }
    return true;
}

void DbWorker::mend_noted_damage() {
    if (!damage_noted_) {
        return;
    }
    const std::string words = *std::exchange(damage_noted_, std::nullopt);
    if (mending_) {
        // The opening after the damage reads the file checked whole: what it meets, it tells.
        lg()->error("Odczyt bazy danych po pełnym sprawdzeniu: {}", words);
        return;
    }
    meet_damage(nullptr, words);
}

bool DbWorker::meet_damage(const DbCommand* command, const std::string& words) {
    const std::string path = config_.db_path.string();
    lg()->error("Uszkodzenie bazy danych {} wykryte {}{}: {}", path, met_while(command),
                command != nullptr ? " (" + std::string(command_name(*command)) + ")" : "", words);
    if (mending_) {
        return db_ != nullptr;
    }
    mending_ = true;
    const char* failure =
        command != nullptr && !served_again(command) ? command_user_failure(*command) : nullptr;
    damage_intro_ = (failure != nullptr ? std::string(failure) + ". Plik" : std::string("Plik")) +
                    " bazy danych " + path + " jest uszkodzony (wykryto to " + met_while(command) +
                    "; szczegóły zapisano w dzienniku zud.log). Program sprawdził cały plik, tak "
                    "jak sprawdza go przy uruchomieniu. ";
    if (db_) {
        // zud.db stays as it is for the door: no checkpoint writes a -wal into it on closing.
        sqlite3_db_config(db_->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    db_.reset();
    lists_mark_.reset();
    names_mark_.reset();
    event_keys_checked_.reset();
    damage_noted_.reset();
    told_user_ = false;
    const bool opened = open_and_post(false, true);
    damage_intro_.clear();
    if (opened) {
        // The file was checked whole and its damaged indexes rebuilt.
        event_keys_checked_ = change_mark().data_version;
    }
    if (served_again(command)) {
        DbCommand again = *command;
        if (!opened) {
            // The refusal above told why; a download's dialog hears it too.
            refuse(again, "Plik bazy danych jest uszkodzony.", true);
        } else {
            try {
                dispatch(again);
            } catch (const std::exception& e) {
                lg()->error("{} po pełnym sprawdzeniu bazy danych: {}", command_log_failure(again),
                            e.what());
                refuse(again,
                       contents_code(e) != 0 ? std::string("Plik bazy danych jest uszkodzony.")
                                             : write_failure_text(e),
                       false);
            }
        }
    }
    mending_ = false;
    return opened;
}

void DbWorker::tell_damage_outcome(std::vector<std::string>& notices) {
    if (damage_intro_.empty()) {
        return;
    }
    std::string text = std::exchange(damage_intro_, {});
    const auto rebuilt = std::find_if(notices.begin(), notices.end(), tells_rebuild);
    if (rebuilt != notices.end()) {
        text +=
            "Uszkodzone były tylko indeksy. " + *rebuilt + " Żadne zdarzenie nie zostało usunięte.";
        notices.erase(rebuilt);
    } else {
        text += "Sprawdzenie nie wykazało uszkodzeń.";
    }
    keep_copies_told({text});
    post([text](DbUiSink& s) { s.show_error(text); });
}

bool DbWorker::download_keys_whole(const RegisterEvents& batch) {
    const std::int64_t version = change_mark().data_version;
    if (event_keys_checked_ && *event_keys_checked_ == version && version >= 0) {
        return true;
    }
    // Every index of the events holds as many entries as the table has rows it indexes: a
    // unique index without some would take the same event again.
    const std::optional<Damage> counted = index_counts_damage(*db_, "events");
    if (!counted) {
        return true;  // not the program's own indexes: SQLite's own checks of the write hold
    }
    if (counted->kind == Damage::Kind::None) {
        event_keys_checked_ = version;
        return true;
    }
    // Met as damage: the batch is stored on the mended file, or answered, there.
    const DbCommand command{batch};
    meet_damage(&command, counted->found);
    return false;
}

}  // namespace zud::db
