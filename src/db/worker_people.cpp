/*
 * Carries out the commands that add, edit and delete employees and RFID tags, assign tags to
 * employees and look up an employee's tags. A command that changes something typically checks its
 * input, runs its SQL on db_, brings the cached lists_ in step and then posts closures over
 * DbUiSink to the interface. Refusals take two routes: some handlers post a message and return,
 * others throw UserError and leave the reporting to the caller. Employees are looked up by id
 * where the command has one, and by their texts otherwise. The worker and tag vectors in lists_
 * are copied, changed and swapped in as new shared vectors, not altered in place.
 */
#include "db/worker.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <stdexcept>
#include <unordered_map>

#include "db/devices.h"
#include "db/lists.h"
#include "db/rules.h"
#include "db/schema.h"
#include "db/text.h"
#include "db/worker_internal.h"
#include "db/worker_texts.h"
#include "platform/json_text.h"
#include "platform/log.h"
#include "terminals/mac.h"
#include "terminals/terminal_models.h"

namespace zud::db {

using namespace worker_detail;

namespace {

constexpr const char* kWorkerGone = "wybrany pracownik nie istnieje już w bazie danych";
constexpr const char* kBadTagToken =
    "znacznik RFID musi mieć dokładnie 10 znaków 0-9 lub A-F i nie może składać się z samych zer";

std::string tag_gone(const std::string& token) {
    return "znacznik RFID " + token + " nie istnieje już w bazie danych";
}

// Keeps an absent name and an empty one apart in the log: None for the first, Some(...) around the
// quoted text for the second.
std::string optional_form(const std::optional<std::string>& s) {
    return s ? "Some(" + json_text::quoted(*s) + ")" : "None";
}

// An edit or deletion of an employee whose row is gone.
const char* const kEmployeeGone =
    "tego pracownika nie ma już w bazie danych (mógł zostać usunięty w międzyczasie). "
    "Nic nie zmieniono.";

}  // namespace

// ---------------------------------------------------------------------------
// Workers and tags

std::int64_t DbWorker::resolve_worker(const std::optional<std::int64_t>& id,
                                      const std::string& first, const std::string& last,
                                      const std::string& position, const std::string& department) {
    // An id settles the matter alone. When its row is gone the texts are not tried, as they could
    // lead to another row, such as the same person entered again under a new id.
    if (id) {
        SQLite::Statement q(*db_, "SELECT id FROM workers WHERE id = ?1");
        q.bind(1, *id);
        if (q.executeStep()) {
            return *id;
        }
        throw UserError(kEmployeeGone);
    }
    // Without an id the four texts together identify the employee; no match ends in the same error
    // as a missing id.
    if (auto found = find_worker_by_texts(*db_, first, last, position, department)) {
        return *found;
    }
    throw UserError(kEmployeeGone);
}

// Follows the same id-first rule as resolve_worker, but reports absence as nullopt so that the
// callers can differ: AddTag stores a tag unassigned when a bare name matches nobody, while
// AssignTag refuses.
std::optional<std::int64_t> DbWorker::worker_by_name(const std::optional<std::int64_t>& id,
                                                     const std::string& name) {
    if (id) {
        SQLite::Statement q(*db_, "SELECT id FROM workers WHERE id = ?1");
        q.bind(1, *id);
        if (q.executeStep()) {
            return *id;
        }
        return std::nullopt;
    }
    return find_worker_id_by_name(*db_, name, name_order_);
}

void DbWorker::on(AddWorker& c) {
    lg()->info("DB: Adding employee: {} {} with Position: {} and Department: {}", c.first_name,
               c.last_name, c.position, c.department);
    // Refused before any SQL runs, so neither the database nor lists_ has changed when this
    // returns.
    if (auto problem = worker_texts_problem(c.first_name, c.last_name, c.position, c.department)) {
        lg()->error("Odrzucono dodanie pracownika: {}", *problem);
        post_or_throw(
            [text = "Nie dodano pracownika. " + *problem](DbUiSink& s) { s.show_error(text); });
        return;
    }
    // OR IGNORE turns a breached uniqueness, NOT NULL or CHECK constraint into zero changed rows
    // instead of an exception, so the result of exec() is what tells a new row from a skipped one.
    SQLite::Statement ins(*db_,
                          "INSERT OR IGNORE INTO workers (first_name, last_name, position, "
                          "department) VALUES (?1, ?2, ?3, ?4)");
    ins.bind(1, c.first_name);
    ins.bind(2, c.last_name);
    ins.bind(3, c.position);
    ins.bind(4, c.department);
    std::int64_t id = 0;
    bool stored_already = false;
    if (ins.exec() > 0) {
        // Valid only after a real insert: following an ignored one, SQLite would still report the
        // rowid of some earlier insert.
        id = db_->getLastInsertRowid();
        ++changes_stored_;
    } else if (auto found = find_worker_by_texts(*db_, c.first_name, c.last_name, c.position,
                                                 c.department)) {
        // The four texts exist already: the database keeps the row it has, and
        // whoever waits for the new employee (a tag dialog) takes that one.
        id = *found;
        stored_already = true;
    } else {
        // The insert was skipped, yet no row holds these texts, so there is no id to hand on. This
        // is thrown as a fault, not as a UserError.
        throw std::runtime_error("Nie znaleziono pracownika po próbie wstawienia");
    }
    // Copied first, so whoever still holds the previous shared vector keeps an unchanging
    // snapshot.
    auto workers = std::make_shared<std::vector<Worker>>(*lists_.workers);
    bool listed = false;
    // A row that was stored already may be listed too; the scan keeps its id from entering the
    // list twice.
    for (const auto& w : *workers) {
        listed = listed || w.id == id;
    }
    if (!listed) {
        workers->push_back(Worker{id, c.first_name, c.last_name, c.position, c.department, {}, 0});
    }
    lists_.workers = std::move(workers);
    std::string name = display_name(c.first_name, c.last_name, name_order_);
    // names and name_ids run parallel by index, so an entry has to be added to both.
    lists_.names.push_back(name);
    lists_.name_ids.push_back(id);
    // Patched by hand: the next refresh reads them again, changed file or not.
    lists_mark_.reset();
    names_mark_.reset();
    post_lists();
    // Posted after the lists, which by then contain the employee this id refers to.
    post_or_throw([id, name](DbUiSink& s) { s.show_added_worker(id, name); });
    if (stored_already) {
        lg()->info("DB: Employee {} is stored already (id {})", name, id);
        post_or_throw([](DbUiSink& s) {
            s.show_error(
                "Nie dodano pracownika. Pracownik o takim imieniu, nazwisku, stanowisku i dziale "
                "jest już w bazie danych.");
        });
    }
}

void DbWorker::on(EditWorker& c) {
    // An id makes the old texts unnecessary, but without one the old last name is needed for the
    // lookup. So id 5 with an empty old last name passes, while no id with an empty one throws.
    // The new last name is required in both cases.
    if ((!c.worker_id && c.old_last_name.empty()) || c.new_last_name.empty()) {
        throw std::runtime_error("Last name cannot be empty");
    }
    if (auto problem = worker_texts_problem(c.new_first_name, c.new_last_name, c.new_position,
                                            c.new_department)) {
        lg()->error("Odrzucono zmianę danych pracownika: {}", *problem);
        post_or_throw([text = "Nie zmieniono danych pracownika. " + *problem](DbUiSink& s) {
            s.show_error(text);
        });
        return;
    }
    std::int64_t id = resolve_worker(c.worker_id, c.old_first_name, c.old_last_name, c.old_position,
                                     c.old_department);
    SQLite::Statement up(*db_,
                         "UPDATE workers SET first_name = ?1, last_name = ?2, position = ?3, "
                         "department = ?4 WHERE id = ?5");
    up.bind(1, c.new_first_name);
    up.bind(2, c.new_last_name);
    up.bind(3, c.new_position);
    up.bind(4, c.new_department);
    up.bind(5, id);
    try {
        // SQLite counts matched rows even when the values stay the same, so saving unchanged data
        // still gives 1. Zero means the row vanished after resolve_worker found it. This UserError
        // is no SQLite::Exception and passes the catch below untouched.
        if (up.exec() != 1) {
            throw UserError(kEmployeeGone);
        }
    } catch (const SQLite::Exception& e) {
        // The extended code is needed because the primary one is shared by all kinds of constraint
        // failure; anything but a uniqueness conflict goes on unchanged.
        if (e.getExtendedErrorCode() != SQLITE_CONSTRAINT_UNIQUE) {
            throw;
        }
        throw UserError(
            "inny pracownik ma już takie imię, nazwisko, stanowisko i dział. Nic nie zmieniono.");
    }
    ++changes_stored_;
    // Patches the four texts in a copy and leaves the entry's id and tags as they were. The names
    // are then reloaded before posting, so the interface receives both in step.
    auto workers = std::make_shared<std::vector<Worker>>(*lists_.workers);
    for (auto& w : *workers) {
        if (w.id == id) {
            w.firstName = c.new_first_name;
            w.lastName = c.new_last_name;
            w.position = c.new_position;
            w.department = c.new_department;
            break;
        }
    }
    lists_.workers = std::move(workers);
    reload_names();
    post_lists();
}

void DbWorker::on(DeleteWorker& c) {
    std::int64_t id =
        resolve_worker(c.worker_id, c.first_name, c.last_name, c.position, c.department);
    // The events shown as his that name an employee of their own (entered by hand and
    // corrections) go with him (the schema cascades): a copy of the file first, and no
    // deletion without it. An event shown under someone else, or under nobody, stays.
    const std::int64_t events = count_events_deleted_with_worker(*db_, id);
    if (events > 0) {
        const std::string reason = "Przed usunięciem pracownika (id " + std::to_string(id) +
                                   ") i " + std::to_string(events) + " jego zdarzeń";
        // Runs before the transaction opens, so the copy holds the employee and his events as they
        // were before any repointing.
        back_up_before_deleting(reason, "Pracownik i jego zdarzenia (" + std::to_string(events) +
                                            ") nie zostali usunięci.");
        lg()->info("DB: Backup taken before deleting employee {} with {} events", id, events);
    }
    // An exception before commit() rolls everything back, including the repointing of events.
    SQLite::Transaction transaction(*db_);
    // Every event that names him or is shown as his names the employee it is shown
    // under: the cascade then takes exactly the events counted above.
    // Each statement goes through the index of its own events: those that name him, then
    // those of his tags.
    const std::string shown = kShownWorkerOfEvent;
    // When deleting id 7, an event naming 7 but shown under 9 gets worker_id 9, and one shown
    // under nobody gets NULL; both survive the cascade. IS NOT matters here: with != a NULL on the
    // right would match nothing, and the second event would be deleted.
    SQLite::Statement named(*db_, "UPDATE events SET worker_id = " + shown +
                                      " WHERE worker_id = ?1 AND worker_id IS NOT " + shown);
    named.bind(1, id);
    int repointed = named.exec();
    // The opposite case: an event of a tag of employee 7 that names 9 is set to 7 and goes with
    // him. Events with a NULL worker_id name nobody and are left alone.
    SQLite::Statement his(*db_, std::string("UPDATE events SET worker_id = ?1 WHERE card_id IN (") +
                                    kTagsOfWorker +
                                    ") AND worker_id IS NOT NULL AND worker_id IS NOT ?1");
    his.bind(1, id);
    repointed += his.exec();
    SQLite::Statement del(*db_, "DELETE FROM workers WHERE id = ?1");
    del.bind(1, id);
    if (del.exec() != 1) {
        throw UserError(kEmployeeGone);
    }
    transaction.commit();
    if (repointed > 0) {
        lg()->info("DB: {} events of employee {} stay with the employee they are shown under",
                   repointed, id);
    }
    // The cascade can remove events as well, so the lists are read again instead of being patched
    // like after an edit.
    reload_lists("Błąd odczytu bazy danych: ");
    post_lists();
    post_or_throw([](DbUiSink& s) { s.clear_worker_selection(); });
}

void DbWorker::on(AddTag& c) {
    lg()->info("DB: Adding tag: {} for {}", c.tag_token, optional_form(c.worker_name));
    // A tag entered by hand is stored only in the form a reader reports one.
    if (!valid_tag_token(c.tag_token)) {
        throw UserError(kBadTagToken);
    }
    std::optional<std::int64_t> worker;
    // With neither name nor id the tag is stored unassigned. The empty fallback text is harmless,
    // since the name is read only when there is no id, and then it is present.
    if (c.worker_name || c.worker_id) {
        worker = worker_by_name(c.worker_id, c.worker_name.value_or(""));
        // An employee chosen by id who is gone since: nothing is stored unassigned.
        if (c.worker_id && !worker) {
            throw UserError(kWorkerGone);
        }
    }
    SQLite::Statement ins(*db_, "INSERT INTO cards (token, worker_id) VALUES (?1, ?2)");
    ins.bind(1, c.tag_token);
    bind_optional(ins, 2, worker);
    // A plain INSERT, unlike the one for employees: a token stored already raises an exception,
    // which becomes a readable refusal before lists_ is touched.
    try {
        ins.exec();
    } catch (const SQLite::Exception& e) {
        if (e.getExtendedErrorCode() != SQLITE_CONSTRAINT_UNIQUE) {
            throw;
        }
        throw UserError("znacznik RFID " + c.tag_token + " jest już zapisany w bazie danych");
    }
    Tag tag;
    tag.id = db_->getLastInsertRowid();
    tag.token = c.tag_token;
    tag.worker_id = worker;
    // Stored as "first last", whatever order the sender's name had.
    if (worker) {
        SQLite::Statement name(*db_,
                               "SELECT first_name || ' ' || last_name FROM workers WHERE id = ?1");
        name.bind(1, *worker);
        if (name.executeStep()) {
            tag.joined_worker_name = name.getColumn(0).getString();
        }
    }
    auto tags = std::make_shared<std::vector<Tag>>(*lists_.tags);
    tags->push_back(std::move(tag));
    lists_.tags = std::move(tags);
    reload_names();
    post_lists();
    ++changes_stored_;
    post_or_throw([token = c.tag_token](DbUiSink& s) { s.show_added_tag(token); });
}

void DbWorker::on(AssignTag& c) {
    // Neither name nor id means the tag is to lose its employee; worker then stays empty and is
    // bound as NULL below.
    const bool named = c.worker_name.has_value() || c.worker_id.has_value();
    std::optional<std::int64_t> worker;
    if (named) {
        try {
            worker = worker_by_name(c.worker_id, c.worker_name.value_or(""));
            if (!worker) {
                throw UserError(kWorkerGone);
            }
        } catch (const std::exception& e) {
            lg()->error("Cannot check RFID reassignment: {}", e.what());
            throw;
        }
    }
    // Assigning can take two passes. An unconfirmed command may end in a question, and a nonzero
    // confirmed skips the check. Removing an assignment is never asked about.
    if (c.confirmed == 0 && named) {
        bool ask = false;
        try {
            // Asks when the tag belongs to someone else, or to nobody but already has events. For
            // target 7: a tag of 5 asks, a tag of 7 does not, and an unassigned tag asks only if
            // an event refers to it. An unknown token gives 0 and is refused by the UPDATE below.
            SQLite::Statement q(
                *db_,
                "SELECT EXISTS(SELECT 1 FROM cards c WHERE c.token=?1 AND (c.worker_id IS NULL OR "
                "c.worker_id!=?2) AND (c.worker_id IS NOT NULL OR EXISTS(SELECT 1 FROM events e "
                "WHERE e.card_id=c.id)))");
            q.bind(1, c.tag_token);
            q.bind(2, *worker);
            q.executeStep();
            ask = q.getColumn(0).getInt() != 0;
        } catch (const std::exception& e) {
            lg()->error("Cannot check RFID reassignment: {}", e.what());
            throw;
        }
        if (ask) {
            // Nothing has been stored at this point. The closure owns copies of its values because
            // it can run after this command is gone.
            post_or_throw([token = c.tag_token, id = *worker, name = c.worker_name.value_or("")](
                              DbUiSink& s) { s.ask_tag_reassignment(token, id, name); });
            return;
        }
    }
    lg()->info("DB: Assigning tag: {} to {}", c.tag_token, optional_form(c.worker_name));
    SQLite::Statement up(*db_, "UPDATE cards SET worker_id = ?1 WHERE token = ?2");
    bind_optional(up, 1, worker);
    up.bind(2, c.tag_token);
    // Assigning the same employee again still counts as one row, so zero means that no tag has
    // this token.
    if (up.exec() == 0) {
        throw UserError(tag_gone(c.tag_token));
    }
    ++changes_stored_;
    refresh_and_post_lists();
    post_or_throw([token = c.tag_token](DbUiSink& s) { s.refresh_tag_rows(token); });
}

namespace {
// Deletes the tag unless an event refers to it (deleting it would take its events
// along). Nothing deleted: the tag has events, or it is gone (a UserError).
bool delete_tag_without_events(SQLite::Database& db, const std::string& token) {
    // Check and deletion are one statement, so no other connection can add an event between them.
    SQLite::Statement del(db,
                          "DELETE FROM cards WHERE token = ?1 AND NOT EXISTS (SELECT 1 FROM events "
                          "e WHERE e.card_id = cards.id)");
    del.bind(1, token);
    if (del.exec() > 0) {
        return true;
    }
    // Zero deleted rows has two possible causes; this query tells a tag kept for its events from
    // one that no longer exists.
    SQLite::Statement q(db, "SELECT 1 FROM cards WHERE token = ?1");
    q.bind(1, token);
    if (q.executeStep()) {
        return false;
    }
    throw UserError(tag_gone(token));
}
}  // namespace

// The common end of both delete commands. A tag with events is an ordinary outcome reported by a
// message, while a missing tag leaves as a UserError.
void DbWorker::delete_unused_tag(const std::string& token) {
    if (!delete_tag_without_events(*db_, token)) {
        post_or_throw([](DbUiSink& s) { s.show_tag_has_events(); });
        return;
    }
    refresh_and_post_lists();
    post_or_throw([](DbUiSink& s) { s.clear_tag_selection(); });
}

void DbWorker::on(DeleteTag& c) {
    lg()->info("DB: Deleting tag: {}", c.tag_token);
    delete_unused_tag(c.tag_token);
}

// Decides from the cached lists whether to refuse, ask or delete. The cache may lag behind the
// file, so the deletion itself tests for events again in SQL.
void DbWorker::on(CheckAndDeleteTag& c) {
    bool has_events = false;
    for (const EventRef ev : *lists_.events) {
        if (ev.joined_tag_token() == c.tag_token) {
            has_events = true;
            break;
        }
    }
    // Points into the current tag vector, so it must not be used once delete_unused_tag has
    // refreshed the lists.
    const Tag* listed = nullptr;
    for (const auto& t : *lists_.tags) {
        if (t.token == c.tag_token) {
            listed = &t;
            break;
        }
    }
    // Tested before the assignment: a tag with both events and an employee is refused outright,
    // without a confirmation that could not succeed.
    if (has_events) {
        post_or_throw([](DbUiSink& s) { s.show_tag_has_events(); });
        return;
    }
    if (listed && listed->worker_id) {
        post_or_throw([token = c.tag_token](DbUiSink& s) { s.confirm_assigned_tag_delete(token); });
        return;
    }
    lg()->info("DB: Deleting tag (no events, no assignment): {}", c.tag_token);
    delete_unused_tag(c.tag_token);
}

void DbWorker::on(GetTagsForWorker& c) {
    std::vector<std::string> tokens;
    // Answered from memory without a query. An id missing from the list, or a name missing from
    // tag_map_, yields an empty token list, which is still posted so that the request gets its
    // reply.
    if (c.worker_id) {
        for (const auto& w : *lists_.workers) {
            if (w.id == *c.worker_id) {
                tokens = w.joined_tag_tokens;
                break;
            }
        }
    } else if (auto it = tag_map_.find(c.worker_name); it != tag_map_.end()) {
        tokens = it->second;
    }
    // A lookup by name has no id to return, so -1 stands in for it.
    post_or_throw([worker = c.worker_id.value_or(-1), tokens = std::move(tokens)](DbUiSink& s) {
        s.apply_worker_tags(worker, tokens);
    });
}

}  // namespace zud::db
