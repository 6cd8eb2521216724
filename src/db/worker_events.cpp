#include "db/worker.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <initializer_list>
#include <stdexcept>
#include <unordered_map>

#include "db/devices.h"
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

constexpr const char* kBadTime = "Nieprawidłowa data lub godzina zdarzenia";
constexpr const char* kUnknownTag =
    "Zdarzenie wymaga istniejącego znacznika RFID — podany znacznik jest pusty lub nieznany; "
    "zdarzenie nie zostało zapisane";

std::optional<std::int64_t> card_id_of(SQLite::Database& db, const std::string& token) {
    SQLite::Statement q(db, "SELECT id FROM cards WHERE token = ?1 LIMIT 1");
    q.bind(1, token);
    if (!q.executeStep()) {
        return std::nullopt;
    }
    return q.getColumn(0).getInt64();
}

// The forms give an event's moment to the minute: a time in the stored event's minute
// with no seconds is that stored time (saving a downloaded event at 08:05:37 unchanged
// does not move it to 08:05:00).
const std::string& time_within_minute(const std::string& given, const std::string& stored) {
    constexpr std::size_t kMinute = 17;  // "YYYY-MM-DDTHH:MM:"
    if (given.size() == stored.size() && given.compare(0, kMinute, stored, 0, kMinute) == 0 &&
        given.compare(kMinute, 2, "00") == 0) {
        return stored;
    }
    return given;
}

// What the user is told when the unique indexes refuse an event: the stored row with
// the same tag (or none), time, type and kind (the indexes count every row, deleted
// ones too), and how it can be had back where the user deleted it. `edited`: the
// event being edited.
std::string existing_event_text(SQLite::Database& db, std::optional<std::int64_t> card,
                                const std::string& occurred_at, const std::string& type,
                                const std::string& marker, std::optional<std::int64_t> edited) {
    std::string text = card ? "takie zdarzenie (ten sam znacznik, data, godzina i rodzaj) już "
                              "istnieje"
                            : "takie zdarzenie (ta sama data, godzina i rodzaj) już istnieje";
    SQLite::Statement q(db,
                        "SELECT e.id, e.event_source, EXISTS (SELECT 1 FROM events c WHERE "
                        "c.based_on_event_id = e.id AND c.event_source = ?5) FROM events e "
                        "WHERE e.card_id IS ?1 AND e.occurred_at = ?2 AND e.event_type = ?3 "
                        "AND e.event_marker = ?4 LIMIT 1");
    bind_optional(q, 1, card);
    q.bind(2, occurred_at);
    q.bind(3, type);
    q.bind(4, marker);
    q.bind(5, kSourceApp);
    if (!q.executeStep()) {
        return text + ".";
    }
    const std::int64_t id = q.getColumn(0).getInt64();
    const auto source = q.getColumn(1).getType() == SQLITE_TEXT
                            ? terminals::parse_event_source(q.getColumn(1).getString())
                            : std::nullopt;
    const bool corrected = q.getColumn(2).getInt() != 0;
    if (edited && id == *edited) {
        return text +
               ": to samo zdarzenie pobrane z rejestratora. Jego korekta musi mieć inną "
               "datę, godzinę lub rodzaj.";
    }
    // The events page restores a deleted event by the button under the table, which
    // reads "Przywróć" while the event's struck-out row is the selected one.
    if (source == terminals::EventSource::Deleted) {
        return text + (corrected ? ", zastąpione korektą. Aby przywrócić je w miejsce korekty, "
                                   "zaznacz jego przekreślony wiersz i naciśnij „Przywróć” pod "
                                   "tabelą."
                                 : ", usunięte. Aby je przywrócić, zaznacz jego przekreślony "
                                   "wiersz i naciśnij „Przywróć” pod tabelą.");
    }
    return text + ".";
}

bool unique_refusal(const SQLite::Exception& e) {
    return e.getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Manual event changes

void DbWorker::on(AddEvent& c) {
    lg()->info("DB: Adding event: {} {} {} at {}", json_text::quoted(c.tag_token),
               json_text::quoted(c.worker_name), c.event_type, c.occurred_at);
    if (!parse_event_time(c.occurred_at)) {
        throw UserError(kBadTime);
    }
    auto card = card_id_of(*db_, c.tag_token);
    if (!is_terminal_record(c.event_type) && (is_unusable_token(c.tag_token) || !card)) {
        throw UserError(kUnknownTag);
    }
    auto worker = worker_by_name(c.worker_id, c.worker_name);
    EventTouch touch = begin_event_change({});
    SQLite::Statement ins(*db_,
                          "INSERT INTO events (card_id, worker_id, occurred_at, event_type, "
                          "event_marker, event_source) VALUES (:card_id, :worker_id, "
                          ":occurred_at, :event_type, :event_marker, :event_source)");
    EventBinder(ins).bind({card, worker, std::nullopt, c.occurred_at, c.event_type, c.event_marker,
                           kSourceApp, std::nullopt});
    try {
        ins.exec();
    } catch (const SQLite::Exception& e) {
        if (!unique_refusal(e)) {
            throw;
        }
        throw UserError(existing_event_text(*db_, card, c.occurred_at, c.event_type, c.event_marker,
                                            std::nullopt));
    }
    touch.ids.push_back(db_->getLastInsertRowid());
    ++events_added_;
    finish_event_change(touch);
}

void DbWorker::on(EditEvent& c) {
    if (!parse_event_time(c.occurred_at)) {
        throw UserError(kBadTime);
    }
    EventTouch touch = begin_event_change({c.event_id});
    SQLite::Transaction transaction(*db_);
    SQLite::Statement q(*db_,
                        "SELECT event_source, card_id, worker_id, occurred_at, event_type, "
                        "event_marker, (SELECT c.worker_id FROM cards c WHERE c.id = "
                        "events.card_id) FROM events WHERE id = ?1");
    q.bind(1, c.event_id);
    if (!q.executeStep()) {
        throw UserError("Zdarzenie do edycji nie istnieje");
    }
    using terminals::EventSource;
    const auto source = q.getColumn(0).isNull()
                            ? std::nullopt
                            : terminals::parse_event_source(q.getColumn(0).getString());
    if (source != EventSource::Usb && source != EventSource::App) {
        throw UserError(
            "Nie można edytować usuniętego zdarzenia ani zdarzenia o nieznanym pochodzeniu");
    }
    auto stored_id = [&q](int column) -> std::optional<std::int64_t> {
        if (q.getColumn(column).getType() != SQLITE_INTEGER) {
            return std::nullopt;
        }
        return q.getColumn(column).getInt64();
    };
    const std::optional<std::int64_t> stored_card = stored_id(1);
    const std::optional<std::int64_t> stored_worker = stored_id(2);
    const std::string stored_time = q.getColumn(3).getString();
    const std::string stored_type = q.getColumn(4).getString();
    const std::string stored_marker = q.getColumn(5).getString();
    // The list shows an event under its tag's employee, and the dialog gives him back.
    // He stands for the event's employee only where the event has none of its own (a
    // download stores none); an event with its own employee is saved with the one shown.
    const std::optional<std::int64_t> tag_worker = stored_id(6);
    auto card = card_id_of(*db_, c.tag_token);
    if (!is_terminal_record(c.event_type) && (is_unusable_token(c.tag_token) || !card)) {
        throw UserError(kUnknownTag);
    }
    auto worker = worker_by_name(c.worker_id, c.worker_name);
    const std::string& occurred_at = time_within_minute(c.occurred_at, stored_time);
    const bool same_worker =
        worker == stored_worker || (!stored_worker && worker && worker == tag_worker);
    if (card == stored_card && same_worker && occurred_at == stored_time &&
        c.event_type == stored_type && c.event_marker == stored_marker) {
        // Saved as it was: nothing to correct, and no correction that would repeat it.
        lg()->info("Zdarzenie {} zapisano bez zmian", c.event_id);
        ++changes_stored_;
        return;
    }
    auto refused = [&](const SQLite::Exception& e) {
        if (!unique_refusal(e)) {
            throw;
        }
        throw UserError(
            existing_event_text(*db_, card, occurred_at, c.event_type, c.event_marker, c.event_id));
    };
    std::optional<std::int64_t> correction;
    if (source == EventSource::Usb) {
        // A downloaded event stays as it came: the change is a correction based on it.
        SQLite::Statement ins(*db_,
                              "INSERT INTO events (worker_id, card_id, occurred_at, event_type, "
                              "event_marker, event_source, based_on_event_id) VALUES(:worker_id, "
                              ":card_id, :occurred_at, :event_type, :event_marker, "
                              ":event_source, :based_on_event_id)");
        EventBinder(ins).bind({card, worker, std::nullopt, occurred_at, c.event_type,
                               c.event_marker, kSourceApp, c.event_id});
        try {
            ins.exec();
        } catch (const SQLite::Exception& e) {
            refused(e);
        }
        correction = db_->getLastInsertRowid();
        touch.ids.push_back(*correction);
        SQLite::Statement mark(*db_, "UPDATE events SET event_source = ?2 WHERE id = ?1");
        mark.bind(1, c.event_id);
        mark.bind(2, kSourceDeleted);
        mark.exec();
    } else {
        SQLite::Statement up(*db_,
                             "UPDATE events SET worker_id = :worker_id, card_id = :card_id, "
                             "occurred_at = :occurred_at, event_type = :event_type, event_marker = "
                             ":event_marker WHERE id = :id");
        EventBinder(up).bind({card, worker, std::nullopt, occurred_at, c.event_type, c.event_marker,
                              kSourceApp, std::nullopt});
        up.bind(":id", c.event_id);
        try {
            up.exec();
        } catch (const SQLite::Exception& e) {
            refused(e);
        }
    }
    transaction.commit();
    ++changes_stored_;
    finish_event_change(touch);
    // The user goes on with the correction, not with the original it hides.
    if (correction) {
        post_or_throw([id = std::to_string(*correction)](DbUiSink& s) { s.select_correction(id); });
    }
}

void DbWorker::on(DeleteEvent& c) {
    lg()->info("Deleting event with ID: {}", c.event_id);
    lg()->info("Deleting event with DB id: {}", c.event_id);
    // The event, its corrections and the original it corrects.
    std::vector<std::int64_t> related{c.event_id};
    {
        SQLite::Statement corrections(*db_,
                                      "SELECT id FROM events WHERE based_on_event_id = ?1 UNION "
                                      "SELECT based_on_event_id FROM events WHERE id = ?1 AND "
                                      "based_on_event_id IS NOT NULL");
        corrections.bind(1, c.event_id);
        while (corrections.executeStep()) {
            if (corrections.getColumn(0).getType() == SQLITE_INTEGER) {
                related.push_back(corrections.getColumn(0).getInt64());
            }
        }
    }
    EventTouch touch = begin_event_change(std::move(related));
    SQLite::Transaction transaction(*db_);
    SQLite::Statement q(*db_, "SELECT event_source, based_on_event_id FROM events WHERE id = ?1");
    q.bind(1, c.event_id);
    if (!q.executeStep()) {
        throw UserError("Zdarzenie do usunięcia lub przywrócenia nie istnieje");
    }
    using terminals::EventSource;
    std::optional<EventSource> source;
    if (q.getColumn(0).getType() == SQLITE_TEXT) {
        source = terminals::parse_event_source(q.getColumn(0).getString());
    }
    std::optional<std::int64_t> base;
    if (!q.getColumn(1).isNull()) {
        base = q.getColumn(1).getInt64();
    }
    // `sql` with the id as ?1 and the stored source texts `sources` from ?2 on.
    auto run = [&](const char* sql, std::int64_t id,
                   std::initializer_list<const std::string*> sources = {}) {
        SQLite::Statement st(*db_, sql);
        st.bind(1, id);
        int at = 2;
        for (const std::string* text : sources) {
            st.bind(at++, *text);
        }
        return st.exec();
    };
    if (source == EventSource::Usb) {
        run("UPDATE events SET event_source = ?2 WHERE id = ?1", c.event_id, {&kSourceDeleted});
    } else if (source == EventSource::Deleted) {
        run("DELETE FROM events WHERE based_on_event_id = ?1 AND event_source = ?2", c.event_id,
            {&kSourceApp});
        run("UPDATE events SET event_source = ?2 WHERE id = ?1", c.event_id, {&kSourceUsb});
    } else if (source == EventSource::App && base) {
        // The correction goes and its original comes back in its place, unless another
        // correction still stands for it. An original that is shown already, or gone (a file
        // from elsewhere may lack it), leaves nothing to restore: the correction goes as a
        // hand event does.
        SQLite::Statement original(
            *db_,
            "SELECT event_source = ?2 AND NOT EXISTS (SELECT 1 FROM events c WHERE "
            "c.based_on_event_id = ?1 AND c.event_source = ?3 AND c.id <> ?4) FROM events WHERE "
            "id = ?1");
        original.bind(1, *base);
        original.bind(2, kSourceDeleted);
        original.bind(3, kSourceApp);
        original.bind(4, c.event_id);
        const bool found = original.executeStep();
        const bool restore = found && original.getColumn(0).getInt() != 0;
        original.reset();
        if (!found) {
            lg()->info("Korekta {} nie ma już oryginału {}: usuwana jak zdarzenie dodane ręcznie",
                       c.event_id, *base);
        } else if (restore) {
            run("UPDATE events SET event_source = ?2 WHERE id = ?1", *base, {&kSourceUsb});
        }
        run("DELETE FROM events WHERE id = ?1", c.event_id);
    } else if (source == EventSource::App) {
        run("DELETE FROM events WHERE id = ?1", c.event_id);
    } else {
        throw UserError("Nieznane pochodzenie zdarzenia — operacja przerwana");
    }
    transaction.commit();
    finish_event_change(touch);
}

}  // namespace zud::db
