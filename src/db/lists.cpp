#include "db/lists.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "db/event_reads.h"
#include "db/list_columns.h"
#include "db/rules.h"
#include "db/text.h"
#include "platform/log.h"
#include "platform/log_placed.h"
#include "terminals/events.h"
#include "terminals/terminal_models.h"

// The load of the lists and the maintenance that runs with it: the October date
// repair, the model codes of the Wi-Fi variants, the clean-up of inconsistent events.
// The people lists are in people_lists.cpp, the event reads in event_reads.cpp.
namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

using columns::required_text;

constexpr const char* kCollisionQuery =
    "SELECT b.id, (a.worker_id IS b.worker_id AND a.device_id IS b.device_id AND "
    "a.event_source IS b.event_source AND a.based_on_event_id IS b.based_on_event_id AND "
    "(a.based_on_event_id IS NULL OR (a.based_on_event_id != a.id AND a.based_on_event_id != "
    "b.id))) FROM events a JOIN events b ON b.id != a.id AND b.card_id IS a.card_id AND "
    "b.event_type = a.event_type AND b.event_marker IS a.event_marker WHERE a.id = ?1 AND "
    "b.occurred_at = ?2";

struct Collision {
    std::int64_t other = 0;
    bool identical = false;
    std::size_t rows = 0;
};

Collision find_collision(SQLite::Database& db, std::int64_t id, const std::string& repaired) {
    SQLite::Statement q(db, kCollisionQuery);
    q.bind(1, id);
    q.bind(2, repaired);
    Collision c;
    while (q.executeStep()) {
        if (c.rows == 0) {
            c.other = q.getColumn(0).getInt64();
            c.identical = q.getColumn(1).getInt() != 0;
        }
        ++c.rows;
    }
    return c;
}

}  // namespace

std::int64_t repair_october_event_dates(SQLite::Database& db, SafetyCopy& copy) {
    struct Faulty {
        std::int64_t id;
        std::string text;
        std::optional<std::string> repaired;
    };
    std::vector<Faulty> rows;
    {
        SQLite::Statement q(db,
                            "SELECT id, occurred_at FROM events WHERE occurred_at GLOB "
                            "'[0-9][0-9][0-9][0-9]-010-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-"
                            "9]Z'");
        while (q.executeStep()) {
            Faulty f{q.getColumn(0).getInt64(), required_text(q.getColumn(1), "events.occurred_at"),
                     std::nullopt};
            f.repaired = repair_october_text(f.text);
            rows.push_back(std::move(f));
        }
    }
    if (rows.empty()) {
        return 0;
    }
    // First every date that can be mended is mended. A row whose mended date makes it
    // an identical duplicate of another row is only noted: merging deletes it, which
    // needs a copy of the database first, and the copy cannot be taken inside the
    // transaction.
    std::int64_t repaired = 0;
    std::vector<const Faulty*> identical;
    {
        SQLite::Transaction transaction(db);
        SQLite::Statement update(
            db, "UPDATE events SET occurred_at = ?1 WHERE id = ?2 AND occurred_at = ?3");
        for (const auto& f : rows) {
            if (!f.repaired) {
                continue;
            }
            update.tryReset();
            update.bind(1, *f.repaired);
            update.bind(2, f.id);
            update.bind(3, f.text);
            try {
                repaired += update.exec();
                continue;
            } catch (const SQLite::Exception& e) {
                if (e.getExtendedErrorCode() != SQLITE_CONSTRAINT_UNIQUE || !in_transaction(db)) {
                    throw;
                }
            }
            auto c = find_collision(db, f.id, *f.repaired);
            if (c.rows == 0) {
                throw std::runtime_error(
                    "Nieznana kolizja UNIQUE przy naprawie daty zdarzenia id=" +
                    std::to_string(f.id));
            }
            if (c.rows == 1 && c.identical) {
                identical.push_back(&f);
            } else {
                lg()->warn(
                    "Kolizja daty październikowej id={}: zachowano rekordy o różnych metadanych; "
                    "odczyt użyje {}",
                    f.id, *f.repaired);
            }
        }
        transaction.commit();
    }
    // Then the identical duplicates are merged, after a copy.
    if (!identical.empty()) {
        if (auto made = copy.ensure(db); !made) {
            lg()->error(
                "Błąd kopii zapasowej przed scaleniem duplikatów październikowych — duplikaty "
                "pozostają: {}",
                made.error());
        } else {
            log::write_placed(*lg(), spdlog::level::info, *copy.path(),
                              "Kopia zapasowa przed czyszczeniem: {}", *copy.path());
            {
                SQLite::Transaction transaction(db);
                for (const Faulty* f : identical) {
                    auto c = find_collision(db, f->id, *f->repaired);
                    if (c.rows != 1 || !c.identical) {
                        continue;
                    }
                    SQLite::Statement repoint(
                        db,
                        "UPDATE events SET based_on_event_id = ?1 WHERE based_on_event_id = ?2");
                    repoint.bind(1, c.other);
                    repoint.bind(2, f->id);
                    repoint.exec();
                    SQLite::Statement del(db,
                                          "DELETE FROM events WHERE id = ?1 AND occurred_at = ?2");
                    del.bind(1, f->id);
                    del.bind(2, f->text);
                    repaired += del.exec();
                    lg()->info("Scalono identyczny duplikat październikowy id={} z id={}", f->id,
                               c.other);
                }
                transaction.commit();
            }
        }
    }
    if (repaired > 0) {
        lg()->info("Naprawiono {} historycznych dat październikowych (010 -> 10) w bazie",
                   repaired);
    }
    return repaired;
}

namespace {

bool inconsistent(std::string_view type, std::string_view marker, std::int32_t model,
                  std::string_view token) {
    if (is_terminal_record(type)) {
        return false;
    }
    return event_conflicts_with_model(model, type, marker) || is_unusable_token(token);
}

bool inconsistent_record(const EventRecord& r, const TextPool& pool) {
    return inconsistent(pool[r.event_type], pool[r.event_marker], r.device_model,
                        pool[r.tag_token]);
}

}  // namespace

void migrate_wifi_variant_model_numbers(SQLite::Database& db) {
    for (const auto& model : terminals::kTerminalModels) {
        if (model.legacy_wifi_code == 0) {
            continue;
        }
        const std::int32_t from = model.legacy_wifi_code;
        const std::int32_t to = model.code;
        try {
            // Only a file that holds the old code is written: a write that changes nothing
            // still ends in a commit, which another program's open read transaction holds
            // back on a file in rollback-journal mode.
            SQLite::Statement held(db,
                                   "SELECT EXISTS (SELECT 1 FROM devices WHERE model_number = ?1)");
            held.bind(1, from);
            if (!held.executeStep() || held.getColumn(0).getInt() == 0) {
                continue;
            }
            SQLite::Statement q(db, "UPDATE devices SET model_number = ?2 WHERE model_number = ?1");
            q.bind(1, from);
            q.bind(2, to);
            int changed = q.exec();
            if (changed > 0) {
                lg()->info("DB: migrate_wifi_variant_model_numbers: {} urządzeń {} -> {}", changed,
                           from, to);
            }
        } catch (const SQLite::Exception& e) {
            const int code = e.getErrorCode() & 0xFF;
            if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
                throw;  // another program holds the file: the read that called it tells it
            }
            lg()->error("Błąd migracji model_number {} -> {}: {}", from, to, e.what());
        } catch (const std::exception& e) {
            lg()->error("Błąd migracji model_number {} -> {}: {}", from, to, e.what());
        }
    }
}

bool is_inconsistent_event(const Event& event) {
    return inconsistent(event.eventType, event.eventMarker, event.joined_device_model,
                        event.joined_tag_token);
}

std::optional<std::string> cleanup_inconsistent_events(SQLite::Database& db,
                                                       std::vector<EventRecord>& records,
                                                       const TextPool& pool, SafetyCopy& copy) {
    const std::size_t checked = records.size();
    // A deleted event that a hand correction which stays names is that correction's way
    // back: it stays, so that deleting the correction restores it (it is not shown while the
    // correction stands for it; restored, a later read judges it as any other).
    auto is_source = [&pool](const EventRecord& r, terminals::EventSource source) {
        return terminals::parse_event_source(pool[r.event_source]) == source;
    };
    std::unordered_set<std::int64_t> named_originals;
    for (const auto& r : records) {
        if (r.has(EventRecord::kHasBasedOn) && is_source(r, terminals::EventSource::App) &&
            !inconsistent_record(r, pool)) {
            named_originals.insert(r.based_on_event_id);
        }
    }
    auto to_remove = [&](const EventRecord& r) {
        return inconsistent_record(r, pool) &&
               !(is_source(r, terminals::EventSource::Deleted) && named_originals.contains(r.id));
    };
    std::vector<std::int64_t> ids;
    for (const auto& r : records) {
        if (to_remove(r)) {
            ids.push_back(r.id);
        }
    }
    if (ids.empty()) {
        return std::nullopt;
    }
    auto drop_from_list = [&] { std::erase_if(records, to_remove); };
    if (auto made = copy.ensure(db); !made) {
        // Nothing is deleted without a copy; the rows stay for a later attempt.
        lg()->error(
            "Błąd kopii zapasowej przed czyszczeniem niespójnych zdarzeń — pomijam usuwanie: {}",
            made.error());
        drop_from_list();
        return std::nullopt;
    }
    log::write_placed(*lg(), spdlog::level::info, *copy.path(),
                      "Kopia zapasowa przed czyszczeniem: {}", *copy.path());
    {
        SQLite::Transaction transaction(db);
        for (std::size_t start = 0; start < ids.size(); start += kCleanupChunk) {
            std::size_t n = std::min(kCleanupChunk, ids.size() - start);
            SQLite::Statement del(
                db, "DELETE FROM events WHERE id IN (" + join(sql_placeholders(n), ",") + ")");
            for (std::size_t i = 0; i < n; ++i) {
                del.bind(static_cast<int>(i + 1), ids[start + i]);
            }
            del.exec();
        }
        transaction.commit();
    }
    drop_from_list();
    lg()->info("DB: cleanup_inconsistent_events checked {} events, removed {}", checked,
               ids.size());
    return removed_events_notice(
        ", które nie mogą należeć do swojego rejestratora (oznaczenie innego modelu) lub nie "
        "mają znacznika RFID",
        static_cast<std::int64_t>(ids.size()), *copy.path());
}

namespace {

// Thrown by a read that finds what the event scans mend besides a wrong type (a time
// in the old October form, a long text) while the opening left them to the read.
struct EventScansNeeded {};

LoadedLists load_once(SQLite::Database& db, SafetyCopy& copy, bool maintain, bool watch_scans) {
    LoadedLists out;
    if (maintain) {
        migrate_wifi_variant_model_numbers(db);
    }
    out.tags = read_tags(db);
    auto pool = std::make_shared<TextPool>();
    bool scan_met = false;
    std::vector<EventRecord> records =
        read_event_records(db, *pool, watch_scans ? &scan_met : nullptr);
    if (scan_met) {
        throw EventScansNeeded{};
    }
    sort_records(records, *pool);
    if (maintain) {
        if (auto removed = cleanup_inconsistent_events(db, records, *pool, copy)) {
            out.notices.push_back(std::move(*removed));
        }
    } else {
        std::erase_if(records,
                      [&pool](const EventRecord& r) { return inconsistent_record(r, *pool); });
    }
    out.events = EventList(std::move(records), std::move(pool));
    // After the clean-up: the counts are those of the events it left.
    out.named_events = count_named_events(db);
    out.workers = read_workers(db, out.named_events);
    return out;
}

}  // namespace

LoadedLists load_db_lists(SQLite::Database& db, SafetyCopy& copy, bool maintain,
                          const std::function<void()>& left_scans) {
    if (left_scans) {
        // Nothing is written to events before the read has met every row.
        try {
            return load_once(db, copy, maintain, true);
        } catch (const EventScansNeeded&) {
        } catch (const SQLite::Exception& e) {
            // Another program holds back a write the read must do (a clean-up): told by the
            // caller after SQLite's busy wait, not waited for a second time by the opening
            // on a staging copy.
            const int code = e.getErrorCode() & 0xFF;
            if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
                throw;
            }
        } catch (const std::exception&) {
            // A value of a wrong type, or an error the scans do not mend: the second
            // read below meets it again and throws it.
        }
        left_scans();
    }
    return load_once(db, copy, maintain, false);
}

}  // namespace zud::db
