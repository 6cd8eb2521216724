/*
 * Serves the worker's commands on the devices table: registration, aliases, deletion, event
 * counts, the terminal scheme of a report and the joining of two identities after a USB update.
 * Handlers run their SQL on db_ and post closures to the DbUiSink, so results reach the UI as
 * posted calls. Registrations and reported aliases that keep_waiting holds sit in
 * waiting_terminals_ and waiting_aliases_. While anything waits, next_command divides its time
 * between the inbox and the retry due at next_retry_, and retry_waiting_terminals hands the held
 * commands to serve again, terminals before aliases.
 */
#include "db/worker.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <unordered_map>

#include "db/devices.h"
#include "db/other_program.h"
#include "db/rules.h"
#include "db/schema.h"
#include "db/text.h"
#include "db/worker_internal.h"
#include "db/worker_texts.h"
#include "platform/log.h"
#include "terminals/mac.h"
#include "terminals/terminal_models.h"

namespace zud::db {

using namespace worker_detail;

namespace {

// A missing value, an empty one and one of white space alone count as the same nothing, so in the
// identity merge such a value neither conflicts with a real one nor wins over it.
bool blank(const std::optional<std::string>& s) {
    return !s || trim_unicode(*s).empty();
}

}  // namespace

// ---------------------------------------------------------------------------
// Terminals

bool DbWorker::registered_as_reported(const InsertMac& c) {
    // What the registration below would change, asked by a read alone.
    SQLite::Statement q(*db_,
                        "SELECT (?2 <> 0 AND (typeof(model_number) <> 'integer' OR "
                        "model_number <> ?2)) OR (?3 <> 0 AND COALESCE(connection, 0) < ?3) "
                        "FROM devices WHERE mac = ?1");
    // A reported 0 switches off its half of the test. The typeof check catches a NULL model, for
    // which <> alone would give NULL instead of true. A stored connection of 2 against a reported
    // 1 counts as no change, because registration never lowers it.
    q.bind(1, c.mac);
    q.bind(2, c.model);
    q.bind(3, c.connection);
    // With no row for the mac, executeStep is false, so an unknown terminal goes on to be
    // registered.
    return q.executeStep() && q.getColumn(0).getInt() == 0;
}

// Rebuilds stored_terminals_ from the very rows it returns, so that keep_waiting_terminal judges
// by the device list as last read here.
std::vector<DeviceRow> DbWorker::read_device_rows() {
    auto rows = load_device_rows(*db_);
    stored_terminals_.clear();
    for (const auto& row : rows) {
        stored_terminals_.insert(row.mac);
    }
    return rows;
}

// Inserts a new mac, or else adjusts the stored model, then raises the connection, all in one
// transaction. The device list is read and posted only if one of these steps changed a row.
void DbWorker::on(InsertMac& c) {
    // A terminal stored as it reports itself (a Wi-Fi terminal found again every few
    // seconds) writes nothing, so it waits for no other program's write transaction.
    if (registered_as_reported(c)) {
        lg()->debug(
            "InsertMac({}): bez zmian (mac/model/connection identyczne) — pomijam update_devices",
            c.mac);
        return;
    }
    SQLite::Transaction transaction(*db_);
    SQLite::Statement ins(*db_,
                          "INSERT OR IGNORE INTO devices(mac, model_number, connection) "
                          "VALUES (?1, ?2, ?3)");
    ins.bind(1, c.mac);
    ins.bind(2, c.model);
    ins.bind(3, c.connection);
    // One row for a new terminal, 0 when OR IGNORE skipped the insert; only the second case needs
    // the model step, since a new row already holds the reported model.
    bool changed = ins.exec() > 0;
    ModelChange model;
    if (!changed && c.model != 0) {
        // The events stored under the terminal stay with the model they fit.
        if (const auto row = find_device_by_mac(*db_, c.mac)) {
            model = set_terminal_model(*db_, row->id, c.model);
            changed = model.changed;
        }
    }
    // The connection only goes up: stored 1 and reported 2 writes 2, while stored 2 and reported 1
    // matches no row. NULL counts as 0. A row inserted above already has the value and stays as it
    // is.
    if (c.connection != 0) {
        SQLite::Statement up(*db_,
                             "UPDATE devices SET connection = ?2 WHERE mac = ?1 AND "
                             "COALESCE(connection, 0) < ?2");
        up.bind(1, c.mac);
        up.bind(2, c.connection);
        // The update stands left of the || so that it runs even after a changed model; the other
        // way round it would be short-circuited.
        changed = up.exec() > 0 || changed;
    }
    // The posts come after the commit: an exception before this point rolls everything back with
    // the UI told nothing.
    transaction.commit();
    if (!changed) {
        lg()->debug(
            "InsertMac({}): bez zmian (mac/model/connection identyczne) — pomijam update_devices",
            c.mac);
        return;
    }
    lg()->info("Wykryto urządzenie: {}", c.mac);
    if (!model.kept_apart.empty()) {
        post([text = model_change_notice(model)](DbUiSink& s) { s.show_notice(text); });
    }
    auto rows = read_device_rows();
    post([rows = std::move(rows)](DbUiSink& s) { s.apply_device_list(rows); });
}

// Returns true when the failed command is now held for a retry, which goes for registrations and
// reported aliases. With false nothing was kept and the failure remains the caller's to deal with.
bool DbWorker::keep_waiting(const DbCommand& command, const std::string& error) {
    if (const auto* terminal = std::get_if<InsertMac>(&command)) {
        keep_waiting_terminal(*terminal, error);
        return true;
    }
    const auto* alias = std::get_if<StoreReportedAlias>(&command);
    if (alias == nullptr) {
        return false;
    }
    lg()->warn(
        "{}: {}; nazwa zgłoszona przez rejestrator {} zostanie zapisana, gdy baza danych "
        "będzie wolna",
        command_log_failure(command), error, alias->mac);
    if (!has_waiting_terminals()) {
        next_retry_ = std::chrono::steady_clock::now() + kTerminalRetryInterval;
    }
    // One alias is held per mac, the newest, so a retry cannot write an older name over a later
    // one.
    std::erase_if(waiting_aliases_,
                  [&](const StoreReportedAlias& waiting) { return waiting.mac == alias->mac; });
    waiting_aliases_.push_back(*alias);
    return true;
}

// Holds one registration per mac. The user is told once, however many terminals join or fail
// again, until retry_waiting_terminals finds the list of held terminals empty.
void DbWorker::keep_waiting_terminal(const InsertMac& terminal, const std::string& error) {
    lg()->error("{}: {}; rejestrator {} zostanie zapisany, gdy baza danych będzie wolna",
                command_log_failure(DbCommand{terminal}), error, terminal.mac);
    // Asked before the list grows, so only the first held command starts the interval. Later ones
    // join it, and a run of failures cannot keep putting the retry off.
    if (!has_waiting_terminals()) {
        next_retry_ = std::chrono::steady_clock::now() + kTerminalRetryInterval;
    }
    // A repeated registration replaces the held one where it stands: the latest model and
    // connection count, and the order of the terminals stays.
    auto same = std::find_if(waiting_terminals_.begin(), waiting_terminals_.end(),
                             [&](const InsertMac& waiting) { return waiting.mac == terminal.mac; });
    if (same != waiting_terminals_.end()) {
        *same = terminal;
    } else {
        waiting_terminals_.push_back(terminal);
    }
    // A terminal on the list already shows: what it waits for is the program's own.
    if (told_terminals_waiting_ || stored_terminals_.count(terminal.mac) != 0) {
        return;
    }
    told_terminals_waiting_ = true;
    post([text = "Podłączonego rejestratora " + terminal.mac +
                 " nie można jeszcze zapisać w bazie danych. " +
                 held_sentence("rejestrator pojawi się wtedy na liście urządzeń sam; nie trzeba "
                               "go podłączać ponownie") +
                 "."](DbUiSink& s) { s.show_error(text); });
}

void DbWorker::retry_waiting_terminals() {
    if (!has_waiting_terminals()) {
        return;
    }
    // A write transaction or a lock of another program would only make SQLite's busy wait
    // run out again: the next retry looks once more.
    if (const auto holder = other_holder(config_.db_path);
        holder && holder->kind != OtherHolder::Kind::Connected) {
        // Nothing has been moved out yet, so both lists stay whole. A holder that is merely
        // Connected does not end the retry here.
        return;
    }
    // The lists are emptied into locals first: a command held again during serve then lands in the
    // member list, not in the vector being iterated.
    std::vector<InsertMac> terminals = std::move(waiting_terminals_);
    // An alias is stored after its terminal's registration.
    std::vector<StoreReportedAlias> aliases = std::move(waiting_aliases_);
    // A moved-from vector is valid but its contents are unspecified; clear makes sure both lists
    // start empty.
    waiting_terminals_.clear();
    waiting_aliases_.clear();
    for (auto& terminal : terminals) {
        serve(DbCommand{std::move(terminal)});  // an InsertMac never stops the thread
    }
    // If a terminal's registration is held again, the StoreReportedAlias handler finds it in
    // waiting_terminals_ and puts the alias back to wait.
    for (auto& alias : aliases) {
        serve(DbCommand{std::move(alias)});
    }
    if (waiting_terminals_.empty()) {
        told_terminals_waiting_ = false;  // a later hold is told again
    }
}

// Returns the next command, running due retries in between. A command that arrives before
// next_retry_ is returned at once, and the retry is left to a later call.
std::optional<DbCommand> DbWorker::next_command(Receiver<DbCommand>& inbox) {
    using std::chrono::steady_clock;
    // Once nothing waits (registered, or given up for a failure of another kind), the wait
    // for the next command has no end.
    while (has_waiting_terminals()) {
        const auto now = steady_clock::now();
        // A due retry goes ahead of the inbox, so a steady flow of commands cannot starve it.
        if (now >= next_retry_) {
            // Moved on before the retry runs: a retry that returns early would otherwise still be
            // due, and the loop would spin.
            next_retry_ = now + kTerminalRetryInterval;
            retry_waiting_terminals();
            continue;
        }
        RecvStatus status = RecvStatus::Value;
        // The wait is rounded up. With 0.4 ms left, truncation would give 0 ms and the loop would
        // turn without waiting until the time came; ceil gives 1 ms.
        auto command = inbox.recv_timeout(
            std::chrono::ceil<std::chrono::milliseconds>(next_retry_ - now), &status);
        if (status != RecvStatus::Timeout) {
            return command;  // a command, or nothing: the inbox has closed
        }
    }
    return inbox.recv();
}

namespace {

// An unknown mac gives 0, like a terminal without events. COUNT(*) always yields a row, so the
// result of executeStep needs no check.
std::int64_t count_device_events(SQLite::Database& db, const std::string& mac) {
    SQLite::Statement counted(db,
                              "SELECT COUNT(*) FROM events WHERE device_id IN "
                              "(SELECT id FROM devices WHERE mac = ?1)");
    counted.bind(1, mac);
    counted.executeStep();
    return counted.getColumn(0).getInt64();
}

}  // namespace

// The events are counted before the deletion because nothing is left to count afterwards. The
// number decides on the backup, appears in its texts and goes to the UI.
void DbWorker::on(DeleteDevice& c) {
    lg()->info("try remove device {}", c.mac);
    // The terminal's downloaded events go with it (the schema cascades): a copy of
    // the file first, and no deletion without it.
    const std::int64_t events = count_device_events(*db_, c.mac);
    if (events > 0) {
        const std::string reason = "Przed usunięciem rejestratora " + c.mac + " i " +
                                   std::to_string(events) + " jego zdarzeń";
        back_up_before_deleting(reason, "Rejestrator i jego zdarzenia (" + std::to_string(events) +
                                            ") nie zostały usunięte.");
        lg()->info("DB: Backup taken before deleting device {} with {} events", c.mac, events);
    }
    SQLite::Statement del(*db_, "DELETE FROM devices WHERE mac = ?1");
    del.bind(1, c.mac);
    // An unknown mac deletes no row and is not announced as deleted; the device list is posted all
    // the same.
    if (del.exec() > 0) {
        post([mac = c.mac, events](DbUiSink& s) { s.device_deleted(mac, events); });
    }
    // Only events that went with the terminal make the loaded lists out of date, so otherwise they
    // are not read again.
    if (events > 0) {
        reload_lists("Błąd odczytu bazy danych: ");
        post_lists();
    }
    post_device_rows();
}

void DbWorker::on(CountDeviceEvents& c) {
    const std::int64_t events = count_device_events(*db_, c.mac);
    post_or_throw([mac = c.mac, events](DbUiSink& s) { s.apply_device_event_count(mac, events); });
}

// The test for events and the deletion are one statement, so no other connection can store an
// event between them. A terminal with even one event keeps its row, which is why no backup is
// taken.
void DbWorker::on(DeleteDeviceIfUnused& c) {
    SQLite::Statement del(*db_,
                          "DELETE FROM devices WHERE mac = ?1 AND NOT EXISTS (SELECT 1 FROM "
                          "events WHERE device_id = devices.id)");
    del.bind(1, c.mac);
    int removed = del.exec();
    lg()->info("Disconnect cleanup {}: removed {} unused device rows; history preserved", c.mac,
               removed);
    post_device_rows();
}

void DbWorker::on(UpdateAlias& c) {
    SQLite::Statement up(*db_, "UPDATE devices SET alias = ?1 WHERE mac = ?2");
    up.bind(1, c.alias);
    up.bind(2, c.mac);
    up.exec();
    post_device_rows();
}

void DbWorker::on(StoreReportedAlias& c) {
    // The terminal's registration waits for zud.db: its alias waits with it.
    const bool registration_waits =
        std::any_of(waiting_terminals_.begin(), waiting_terminals_.end(),
                    [&](const InsertMac& t) { return t.mac == c.mac; });
    // If the terminal has no row yet, the UPDATE below would match nothing and the name would be
    // lost without an error.
    if (registration_waits) {
        std::erase_if(waiting_aliases_,
                      [&](const StoreReportedAlias& waiting) { return waiting.mac == c.mac; });
        waiting_aliases_.push_back(c);
        return;
    }
    // IS NOT also holds for a NULL alias, where <> would give NULL and the first name would never
    // be stored. An equal name matches no row, so nothing is posted.
    SQLite::Statement up(*db_, "UPDATE devices SET alias = ?1 WHERE mac = ?2 AND alias IS NOT ?1");
    up.bind(1, c.alias);
    up.bind(2, c.mac);
    if (up.exec() > 0) {
        post_device_rows();
    }
}

// Works on the loaded lists_.events without a query and stops at the first typed event, as no
// later one can alter the answer. With neither ids nor names, the events of all workers count;
// with no matching event the answer is Simple.
void DbWorker::on(CheckDeviceTypes& c) {
    // The typed scheme as soon as one listed event comes from a terminal of it.
    std::int32_t result = terminals::scheme_code(terminals::EventScheme::Simple);
    // Employees named by id (namesakes apart); by trimmed display name when the
    // sender gave no ids.
    const bool by_id = !c.worker_ids.empty();
    std::vector<std::string_view> wanted;
    if (!by_id) {
        for (const auto& n : c.worker_names) {
            wanted.push_back(trim_unicode(n));
        }
    }
    for (const EventRef ev : *lists_.events) {
        // Must come before time_number is dereferenced below.
        if (!ev.valid_time()) {
            continue;
        }
        // The division drops the time of day: 20240315081500 becomes 20240315, which splits into
        // 2024, 3 and 15. Both ends of the day range are included.
        const std::int64_t code = *ev.time_number() / 1000000;
        CivilDate day{static_cast<int>(code / 10000), static_cast<unsigned>(code / 100 % 100),
                      static_cast<unsigned>(code % 100)};
        if (day < c.first_day || day > c.last_day) {
            continue;
        }
        if (by_id) {
            // When ids are given, an event without a worker id matches none of them and is
            // skipped.
            const auto worker = ev.worker_id();
            if (!worker || std::find(c.worker_ids.begin(), c.worker_ids.end(), *worker) ==
                               c.worker_ids.end()) {
                continue;
            }
        } else if (!wanted.empty()) {
            // The wanted names are display names, so the event's name is put into the order of
            // name_order_ before the comparison.
            std::string name = reorder_display_name(ev.joined_worker_name(), name_order_);
            auto trimmed = trim_unicode(name);
            bool belongs = false;
            for (auto w : wanted) {
                belongs = belongs || w == trimmed;
            }
            if (!belongs) {
                continue;
            }
        }
        const terminals::TerminalModel* model =
            terminals::find_terminal_model(ev.joined_device_model());
        // A model that is not found gives null and leaves the answer as it is.
        if (model && model->scheme == terminals::EventScheme::Typed) {
            result = terminals::scheme_code(terminals::EventScheme::Typed);
            break;
        }
    }
    post_or_throw([result](DbUiSink& s) { s.apply_report_device_type(result); });
}

// Keeps the old row and its id, so its events stay attached, and gives it the new mac; a row
// already stored under that mac is folded in first. Refusals are thrown inside the try so that
// they share one path with SQLite's own failures.
void DbWorker::on(MergeUsbOtaIdentity& c) {
    const std::string& old_id = c.old_identity;
    const std::string& new_id = c.new_identity;
    try {
        // These checks need no database, so a request refused here takes no write lock.
        if (terminals::find_terminal_model(c.model) == nullptr ||
            !is_provisional_identity(c.model, old_id)) {
            throw std::runtime_error("Nieprawidłowa stara tożsamość USB OTA");
        }
        if (!terminals::is_usable_mac(new_id)) {
            throw std::runtime_error("Nieprawidłowy MAC urządzenia po USB OTA");
        }
        // IMMEDIATE takes the write lock before the rows are read, so no other program can change
        // them between these checks and the writes.
        SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        auto old_row = find_device_by_mac(*db_, old_id);
        if (!old_row) {
            throw std::runtime_error("Brak starego urządzenia dla USB OTA");
        }
        auto usb_or_wifi = [](std::int32_t kind) {
            return kind == static_cast<std::int32_t>(terminals::ConnectionKind::UsbCdc) ||
                   kind == static_cast<std::int32_t>(terminals::ConnectionKind::Wifi);
        };
        if (old_row->model != c.model || !usb_or_wifi(old_row->connection)) {
            throw std::runtime_error("Stare urządzenie USB OTA ma inny model lub transport HID");
        }
        auto alias = old_row->alias;
        auto auth = old_row->server_auth;
        std::int32_t kind = old_row->connection;
        if (auto dup = find_device_by_mac(*db_, new_id)) {
            if (dup->model != c.model || !usb_or_wifi(dup->connection)) {
                throw std::runtime_error(
                    "MAC po USB OTA jest przypisany do innego modelu lub transportu HID");
            }
            // One row can hold only one server_auth, so two different ones refuse the merge
            // instead of dropping one. Equal values, or a blank on either side, pass.
            if (!blank(old_row->server_auth) && !blank(dup->server_auth) &&
                *old_row->server_auth != *dup->server_auth) {
                throw std::runtime_error("Konflikt danych uwierzytelniania urządzeń USB OTA");
            }
            // The old row's values win and the duplicate's only fill blanks: an old alias of two
            // spaces beside "Hall" gives "Hall".
            alias = !blank(old_row->alias) ? old_row->alias : dup->alias;
            auth = !blank(old_row->server_auth) ? old_row->server_auth : dup->server_auth;
            kind = std::max(old_row->connection, dup->connection);
            // The events move before the duplicate is deleted, because the cascade would take them
            // along with it.
            SQLite::Statement move(*db_, "UPDATE events SET device_id = ?1 WHERE device_id = ?2");
            move.bind(1, old_row->id);
            move.bind(2, dup->id);
            move.exec();
            SQLite::Statement del(*db_, "DELETE FROM devices WHERE id = ?1");
            del.bind(1, dup->id);
            if (del.exec() != 1) {
                throw std::runtime_error("Nie udało się połączyć duplikatu urządzenia USB OTA");
            }
        }
        // Runs once the duplicate is gone, so that no two rows hold new_id at the same time.
        SQLite::Statement rename(*db_,
                                 "UPDATE devices SET mac = ?1, alias = ?2, server_auth = ?3, "
                                 "connection = ?4 WHERE id = ?5");
        rename.bind(1, new_id);
        bind_optional(rename, 2, alias);
        bind_optional(rename, 3, auth);
        rename.bind(4, kind);
        rename.bind(5, old_row->id);
        // Throwing here leaves the transaction uncommitted, which also undoes the moved events and
        // the deleted duplicate.
        if (rename.exec() != 1) {
            throw std::runtime_error("Nie udało się zmienić tożsamości urządzenia USB OTA");
        }
        transaction.commit();
    } catch (const std::exception& e) {
        // Rolled back; the failure goes to the firmware dialog through its own path.
        lg()->error("USB OTA: nie połączono tożsamości {} → {}: {}", old_id, new_id, e.what());
        // old_id is a reference into the command, but capturing it by value copies the string, so
        // the closure owns its text. The message is copied too, as e ends with this handler.
        post_or_throw([old_id, text = std::string(e.what())](DbUiSink& s) {
            s.apply_identity_merge_failure(old_id, text);
        });
        return;
    }
    // Set only after the commit, so merged_ holds no merge that was rolled back.
    merged_[old_id] = new_id;
    lg()->info("USB OTA: połączono tożsamość {} → {}; historia zachowana", old_id, new_id);
    post_or_throw([old_id, new_id](DbUiSink& s) { s.apply_identity_merge(old_id, new_id); });
    post_device_rows();
    post([new_id, v = c.firmware_version, text = c.firmware_version_text](DbUiSink& s) {
        s.firmware_update_finished(new_id, v, text);
    });
}

}  // namespace zud::db
