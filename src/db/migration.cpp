// Bringing a table of an older layout to the current one with every row it holds: the
// rebuild of one table and of the four, and what their notice tells. The rules it follows are
// in rebuild_rules.cpp, the mend of values of a wrong type in wrong_types.cpp.
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>

#include "db/database_files.h"
#include "db/lists.h"
#include "db/rebuild_rules.h"
#include "db/rules.h"
#include "db/schema.h"
#include "db/text.h"
#include "db/text_bounds.h"
#include "platform/ascii_case.h"
#include "platform/log.h"
#include "platform/log_placed.h"

namespace zud::db {

namespace {

using namespace rebuild;

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

// What the notice of a rebuild says of its rows while no clean-up removed any.
constexpr const char* kEveryRowKept = "każdy wiersz został zachowany";

// What the rebuild of one table did beyond copying its rows as they stood: the user's items
// of the notice.
struct Carried {
    std::vector<std::string> items;
};

// The rebuild of `table` (stored as `stored_name`) with every row: the rows the current
// layout's uniqueness makes one merged with every reference to them re-pointed, a tag
// number held by two owners kept apart by a number, a missing value the layout needs made an
// empty text. Runs inside the caller's transaction; throws on any failure.
class Rebuild {
public:
    Rebuild(SQLite::Database& db, const TableShape& shape, std::string stored_name,
            std::vector<ColumnInfo> old_columns)
        : db_(db),
          shape_(shape),
          table_(shape.name),
          stored_(std::move(stored_name)),
          old_name_("_" + table_ + "_old"),
          old_columns_(std::move(old_columns)),
          rule_(merge_rule(table_)),
          without_rowid_(is_without_rowid(db, stored_)) {}

    Carried run() {
        Carried carried;
        if (without_rowid_) {
            // The carry counts on the old rows' row numbers, which a table WITHOUT ROWID has
            // none of: its rows go first, in the order of its key, into a table that has them.
            db_.exec("CREATE TABLE " + old_name_ + " AS SELECT * FROM " +
                     quoted_identifier(stored_));
            db_.exec("DROP TABLE " + quoted_identifier(stored_));
        } else {
            db_.exec("ALTER TABLE " + quoted_identifier(stored_) + " RENAME TO " + old_name_);
        }
        db_.exec(*shape_.create);
        for (const auto& c : columns_of(db_, table_)) {
            if (c.name != "id") {
                new_columns_.push_back(c);
            }
        }
        const std::int64_t old_rows = count_rows(db_, "SELECT COUNT(*) FROM " + old_name_);
        tell_filled(carried, old_rows);
        if (rule_.key.empty() && id_is_rowid()) {
            // Nothing here is made one and every id is a whole number of its own: the rows
            // go over as they are.
            std::string columns;
            std::string values;
            for (const auto& c : new_columns_) {
                columns += ", " + c.name;
                values += ", " + value_sql(c);
            }
            db_.exec("INSERT INTO " + table_ + " (id" + columns + ") SELECT o.id" + values +
                     " FROM " + old_name_ + " o");
        } else {
            carry_through_staging(carried);
            tell_missing_keys(carried);
        }
        const std::int64_t merged =
            staged_ ? count_rows(db_, "SELECT COUNT(*) FROM temp._carry WHERE grp != rid") : 0;
        const std::int64_t new_rows = count_rows(db_, "SELECT COUNT(*) FROM " + table_);
        if (new_rows + merged != old_rows) {
            throw std::runtime_error("przebudowa pominęłaby wierszy: " +
                                     std::to_string(old_rows - new_rows - merged));
        }
        if (staged_) {
            repoint_references();
            follow_new_ids();
            tell_new_ids(carried);
            db_.exec("DROP TABLE temp._carry");
            db_.exec("DROP TABLE temp._carry_map");
        }
        db_.exec("DROP TABLE " + old_name_);
        tell_dropped(carried);
        return carried;
    }

private:
    bool has_old(std::string_view column) const {
        return std::any_of(old_columns_.begin(), old_columns_.end(), [&](const ColumnInfo& c) {
            return same_ascii_case_insensitive(c.name, column);
        });
    }
    // The old `id` is the table's rowid: a whole number, never twice.
    bool id_is_rowid() const {
        if (without_rowid_) {
            return false;  // its INTEGER PRIMARY KEY holds any value once
        }
        int keys = 0;
        bool id_key = false;
        for (const auto& c : old_columns_) {
            if (c.pk > 0) {
                ++keys;
                id_key = same_ascii_case_insensitive(c.name, "id") &&
                         same_ascii_case_insensitive(c.type, "integer");
            }
        }
        return keys == 1 && id_key;
    }
    // The old value of `c` as the current layout takes it: an empty text where it needs a
    // text and the old row has none.
    std::string value_sql(const ColumnInfo& c) const {
        const std::string value = has_old(c.name) ? "o." + c.name : "NULL";
        return c.not_null && !gets_missing_key(c.name) ? "COALESCE(" + value + ", '')" : value;
    }
    // The key column whose missing values get the rule's marked key instead of an empty text.
    bool gets_missing_key(std::string_view column) const {
        return rule_.missing_key != nullptr && column == rule_.key.front();
    }

    // The values the layout needs that the old rows lack, counted in one pass.
    void tell_filled(Carried& carried, std::int64_t old_rows) {
        std::vector<const ColumnInfo*> needed;
        std::string sums;
        for (const auto& c : new_columns_) {
            if (c.not_null && !gets_missing_key(c.name)) {
                needed.push_back(&c);
                sums += std::string(sums.empty() ? "" : ", ") + "COALESCE(SUM(" +
                        (has_old(c.name) ? "o." + c.name + " IS NULL" : "1") + "), 0)";
            }
        }
        if (needed.empty() || old_rows == 0) {
            return;
        }
        std::vector<std::string> parts;
        SQLite::Statement q(db_, "SELECT " + sums + " FROM " + old_name_ + " o");
        q.executeStep();
        for (std::size_t i = 0; i < needed.size(); ++i) {
            const std::int64_t n = q.getColumn(static_cast<int>(i)).getInt64();
            if (n > 0) {
                parts.push_back(std::string(field_name(table_, needed[i]->name)) + " (" +
                                rule_.rows + "): " + std::to_string(n));
            }
        }
        if (!parts.empty()) {
            carried.items.push_back("brakujące wartości zastąpiono pustym tekstem: " +
                                    join(parts, ", "));
        }
    }

    void tell_dropped(Carried& carried) const {
        std::vector<std::string> dropped;
        for (const auto& c : old_columns_) {
            const bool kept = std::any_of(
                shape_.columns.begin(), shape_.columns.end(),
                [&](const std::string& n) { return same_ascii_case_insensitive(n, c.name); });
            if (!kept) {
                dropped.push_back(table_ + "." + quoted_text(c.name));
            }
        }
        if (!dropped.empty()) {
            carried.items.push_back(
                "kolumny, których program nie przechowuje, zostały tylko w kopii: " +
                join(dropped, ", "));
        }
    }

    void carry_through_staging(Carried& carried) {
        staged_ = true;
        std::string declared;
        std::string columns;
        std::string values;
        for (const auto& c : new_columns_) {
            declared += ", " + c.name + " " + c.type;
            columns += ", " + c.name;
            values += ", " + value_sql(c);
        }
        db_.exec("DROP TABLE IF EXISTS temp._carry");
        db_.exec("DROP TABLE IF EXISTS temp._carry_map");
        // Each old row with the values as the current layout stores them (the columns'
        // types convert them alike), its old id, the row it becomes one with and its new id.
        db_.exec(
            "CREATE TEMP TABLE _carry (rid INTEGER PRIMARY KEY, old_id INTEGER, grp INTEGER, "
            "new_id INTEGER, numbered INTEGER NOT NULL DEFAULT 0" +
            declared + ")");
        db_.exec("INSERT INTO temp._carry (rid, old_id" + columns + ") SELECT o.rowid, " +
                 std::string(has_old("id") ? "o.id" : "NULL") + values + " FROM " + old_name_ +
                 " o ORDER BY o.rowid");
        db_.exec("CREATE INDEX temp._carry_old ON _carry (old_id)");
        // An id that is no whole number, or one an earlier row has, cannot be kept: the
        // references to it mean the earlier row.
        db_.exec(
            "UPDATE temp._carry SET old_id = NULL WHERE typeof(old_id) != 'integer' OR "
            "EXISTS (SELECT 1 FROM temp._carry e WHERE e.old_id = _carry.old_id AND e.rid < "
            "_carry.rid)");
        group_rows();
        db_.exec("CREATE INDEX temp._carry_grp ON _carry (grp)");
        db_.exec(
            "UPDATE temp._carry SET new_id = (SELECT m.old_id FROM temp._carry m WHERE "
            "m.grp = _carry.rid AND m.old_id IS NOT NULL ORDER BY m.rid LIMIT 1) WHERE grp = "
            "rid");
        for (const char* column : rule_.fill) {
            const std::string c = column;
            db_.exec("UPDATE temp._carry SET " + c + " = COALESCE((SELECT m." + c +
                     " FROM temp._carry m WHERE m.grp = _carry.rid AND NULLIF(m." + c +
                     ", '') IS NOT NULL ORDER BY m.rid LIMIT 1), " + c + ") WHERE grp = rid");
        }
        take_chosen_models();
        give_new_ids();
        db_.exec("INSERT INTO " + table_ + " (id" + columns + ") SELECT new_id" + columns +
                 " FROM temp._carry WHERE grp = rid AND numbered = 0 ORDER BY rid");
        carry_numbered();
        db_.exec("CREATE TEMP TABLE _carry_map (old INTEGER PRIMARY KEY, new INTEGER)");
        db_.exec(
            "INSERT INTO temp._carry_map SELECT m.old_id, k.new_id FROM temp._carry m JOIN "
            "temp._carry k ON k.rid = m.grp WHERE m.old_id IS NOT NULL AND m.old_id IS NOT "
            "k.new_id");
        tell_merged(carried);
    }

    // Every row points at the first row of the rows the current layout makes one with it.
    void group_rows() {
        if (rule_.key.empty()) {
            db_.exec("UPDATE temp._carry SET grp = rid");
            return;
        }
        std::string key;
        std::string same;
        for (const char* column : rule_.key) {
            key += (key.empty() ? "" : ", ") + std::string(column);
            same +=
                (same.empty() ? "" : " AND ") + std::string("k.") + column + " = _carry." + column;
        }
        std::string same_owner = same;
        if (rule_.owner != nullptr) {
            same_owner += std::string(" AND k.") + rule_.owner + " IS _carry." + rule_.owner;
        }
        db_.exec("CREATE INDEX temp._carry_key ON _carry (" + key + ")");
        db_.exec(
            "UPDATE temp._carry SET grp = COALESCE((SELECT MIN(k.rid) FROM temp._carry k "
            "WHERE " +
            same_owner + "), rid)");
        if (rule_.owner != nullptr) {
            // Of the owners of one key, the one of its latest row keeps it; the others are kept
            // with a number added to it.
            db_.exec(
                "UPDATE temp._carry SET numbered = 1 WHERE grp = rid AND rid != (SELECT "
                "k.grp FROM temp._carry k WHERE " +
                same + " ORDER BY k.rid DESC LIMIT 1)");
        }
        if (rule_.missing_key != nullptr) {
            // A row without a key is one of its own.
            db_.exec("UPDATE temp._carry SET grp = rid, numbered = 1 WHERE " +
                     std::string(rule_.missing_when));
        }
        if (rule_.apart_by_model) {
            keep_apart_by_model();
        }
    }

    // The events judged by their terminal's model (a work event with a marker text), as SQL
    // over the stored events table `e`; nothing where the file has no such events.
    std::optional<std::string> judged_events_sql(const std::string& select,
                                                 const std::string& where) {
        const auto events = stored_table_name(db_, "events");
        if (!events || !has_column(db_, *events, "device_id") ||
            !has_column(db_, *events, "event_marker")) {
            return std::nullopt;
        }
        const bool typed = has_column(db_, *events, "event_type");
        return "SELECT DISTINCT " + select + (select.empty() ? "" : ", ") +
               (typed ? "CAST(e.event_type AS TEXT)" : "''") + ", e.event_marker FROM " +
               quoted_identifier(*events) + " e WHERE " + where +
               " AND typeof(e.event_marker) = 'text' AND e.event_marker != ''";
    }

    // Adds the marker in column `at` + 1 of `q` to `markers` when its event is judged by
    // model (the type in column `at` is no terminal's own record) and it is not there yet.
    static void add_judged(SQLite::Statement& q, int at, std::vector<std::string>& markers) {
        if (is_terminal_record(q.getColumn(at).getString())) {
            return;
        }
        std::string marker = q.getColumn(at + 1).getString();
        if (std::find(markers.begin(), markers.end(), marker) == markers.end()) {
            markers.push_back(std::move(marker));
        }
    }

    // The judged markers of the events that refer to the old row `rid`: by its whole-number
    // id `old_id` (the first row holding it keeps it), compared as a whole number, as the map
    // of merged rows and the current layout's INTEGER column take a reference (a text of
    // digits means the row), or by a stored id that is no whole number, which means the first
    // row whose id equals it as the old table compares it, as the references follow it
    // afterwards (follow_new_ids).
    std::vector<std::string> judged_markers(std::int64_t rid, std::optional<std::int64_t> old_id) {
        std::vector<std::string> markers;
        if (old_id) {
            const auto sql = judged_events_sql("", "e.device_id = CAST(?1 AS INTEGER)");
            if (sql) {
                SQLite::Statement q(db_, *sql);
                q.bind(1, *old_id);
                while (q.executeStep()) {
                    add_judged(q, 0, markers);
                }
            }
            return markers;
        }
        if (!text_referenced_) {
            text_referenced_.emplace();
            if (has_old("id") &&
                count_rows(db_, "SELECT EXISTS (SELECT 1 FROM " + old_name_ +
                                    " WHERE typeof(id) NOT IN ('integer', 'null'))") != 0) {
                const auto sql =
                    judged_events_sql("(SELECT o.rowid FROM " + old_name_ +
                                          " o WHERE o.id = e.device_id ORDER BY o.rowid LIMIT 1)",
                                      "typeof(e.device_id) NOT IN ('integer', 'null')");
                if (sql) {
                    db_.exec("CREATE INDEX IF NOT EXISTS " + old_name_ + "_by_id ON " + old_name_ +
                             " (id)");
                    SQLite::Statement q(db_, *sql);
                    while (q.executeStep()) {
                        if (!q.getColumn(0).isNull()) {
                            add_judged(q, 1, (*text_referenced_)[q.getColumn(0).getInt64()]);
                        }
                    }
                }
            }
        }
        if (const auto found = text_referenced_->find(rid); found != text_referenced_->end()) {
            markers = found->second;
        }
        return markers;
    }

    // The rows of one key the layout would make one, each group split where its events
    // fit no one model (ModelParts); the part holding the latest row keeps the key, the others
    // are numbered. Which row's model each part takes is kept for after the fill.
    void keep_apart_by_model() {
        std::vector<std::int64_t> groups;
        {
            SQLite::Statement q(db_,
                                "SELECT grp FROM temp._carry GROUP BY grp HAVING COUNT(*) > 1");
            while (q.executeStep()) {
                groups.push_back(q.getColumn(0).getInt64());
            }
        }
        SQLite::Statement members(
            db_,
            "SELECT rid, old_id, CASE typeof(model_number) WHEN 'integer' THEN model_number END "
            "FROM temp._carry WHERE grp = ?1 ORDER BY rid");
        SQLite::Statement regroup(db_, "UPDATE temp._carry SET grp = ?1 WHERE rid = ?2");
        SQLite::Statement number(db_, "UPDATE temp._carry SET numbered = 1 WHERE rid = ?1");
        for (std::int64_t group : groups) {
            std::vector<ModelRow> rows;
            members.bind(1, group);
            while (members.executeStep()) {
                ModelRow row;
                row.rid = members.getColumn(0).getInt64();
                if (!members.getColumn(2).isNull()) {
                    row.model = stored_model(members.getColumn(2).getInt64());
                }
                row.markers = judged_markers(
                    row.rid, members.getColumn(1).isNull()
                                 ? std::nullopt
                                 : std::optional<std::int64_t>(members.getColumn(1).getInt64()));
                rows.push_back(std::move(row));
            }
            members.reset();
            const std::vector<ModelPart> parts = model_parts(rows);
            const std::int64_t latest = rows.back().rid;
            for (const ModelPart& part : parts) {
                const std::int64_t head = *std::min_element(part.rids.begin(), part.rids.end());
                for (std::int64_t rid : part.rids) {
                    regroup.bind(1, head);
                    regroup.bind(2, rid);
                    regroup.exec();
                    regroup.reset();
                }
                if (std::find(part.rids.begin(), part.rids.end(), latest) == part.rids.end()) {
                    number.bind(1, head);
                    number.exec();
                    number.reset();
                }
                model_of_.emplace_back(head, part.model_row);
            }
        }
    }

    // Each part of a group of one MAC takes, after the fill, the model of the row chosen for
    // it, as that row holds it.
    void take_chosen_models() {
        if (model_of_.empty() || !has_old("model_number")) {
            return;  // without the column no row has a model
        }
        SQLite::Statement q(db_,
                            "UPDATE temp._carry SET model_number = (SELECT o.model_number "
                            "FROM " +
                                old_name_ + " o WHERE o.rowid = ?2) WHERE rid = ?1");
        for (const auto& [head, from] : model_of_) {
            q.bind(1, head);
            q.bind(2, from);
            q.exec();
            q.reset();
        }
    }

    // A row none of whose old rows has an id of its own gets one above every id stored and
    // every id a reference holds: a reference to a row removed long ago finds no other row.
    void give_new_ids() {
        if (count_rows(db_,
                       "SELECT COUNT(*) FROM temp._carry WHERE grp = rid AND new_id IS "
                       "NULL") == 0) {
            return;
        }
        std::int64_t base = count_rows(db_, "SELECT COALESCE(MAX(old_id), 0) FROM temp._carry");
        for (const Reference& ref : references_to(table_)) {
            const auto holder = stored_table_name(db_, ref.table);
            if (holder && has_column(db_, *holder, ref.column)) {
                base = std::max(
                    base, count_rows(db_, std::string("SELECT COALESCE(MAX(") + ref.column +
                                              "), 0) FROM " + quoted_identifier(*holder) +
                                              " WHERE typeof(" + ref.column + ") = 'integer'"));
            }
        }
        SQLite::Statement q(db_,
                            "UPDATE temp._carry SET new_id = ?1 + n.k FROM (SELECT rid, "
                            "ROW_NUMBER() OVER (ORDER BY rid) AS k FROM temp._carry WHERE grp = "
                            "rid AND new_id IS NULL) n WHERE _carry.rid = n.rid");
        q.bind(1, base);
        q.exec();
    }

    // The rows kept apart by a number added to their key, as the cut of long texts makes a
    // text unique; a row without a key gets the rule's marked key (numbered where another
    // row holds it already). A key stored as bytes is numbered as its text in hex, the text
    // the mend of values of a wrong type gives the row that keeps it bare, so that one
    // stored value is one text in every row.
    void carry_numbered() {
        if (rule_.key.empty()) {
            return;
        }
        const std::string key = rule_.key.front();
        const std::string missing =
            rule_.missing_key != nullptr ? "(" + std::string(rule_.missing_when) + ")" : "0";
        std::string columns;
        std::string values;
        for (const auto& c : new_columns_) {
            columns += ", " + c.name;
            values += c.name == key ? ", substr(CASE WHEN " + missing + " THEN ?4 WHEN typeof(" +
                                          key + ") = 'blob' THEN hex(" + key + ") ELSE " + key +
                                          " END, 1, ?1) || ?2"
                                    : ", " + c.name;
        }
        std::vector<std::pair<std::int64_t, bool>> rows;  // each row, and whether it has no key
        {
            SQLite::Statement q(db_, "SELECT rid, " + missing +
                                         " FROM temp._carry WHERE numbered = 1 ORDER "
                                         "BY rid");
            while (q.executeStep()) {
                rows.emplace_back(q.getColumn(0).getInt64(), q.getColumn(1).getInt() != 0);
            }
        }
        if (rows.empty()) {
            return;
        }
        SQLite::Statement insert(db_, "INSERT INTO " + table_ + " (id" + columns +
                                          ") SELECT new_id" + values +
                                          " FROM temp._carry WHERE rid = ?3");
        insert.bind(4, rule_.missing_key != nullptr ? rule_.missing_key : "");
        SQLite::Statement label(db_, "SELECT " + std::string(rule_.label) + " FROM " + table_ +
                                         " c WHERE c.rowid = ?1");
        std::optional<SQLite::Statement> missing_label;
        if (rule_.missing_key != nullptr) {
            missing_label.emplace(db_, "SELECT " + std::string(rule_.missing_label) + " FROM " +
                                           table_ + " c WHERE c.rowid = ?1");
        }
        for (const auto& [rid, missing] : rows) {
            insert.bind(3, rid);
            // A missing key is tried bare first: the mark alone tells it.
            if (!place_numbered(db_, insert, table_, key, missing ? next_missing_ : next_number_)) {
                throw std::runtime_error("nie znaleziono wolnego numeru dla tabeli " + table_);
            }
            auto& named = missing ? missing_ : numbered_;
            SQLite::Statement& naming = missing ? *missing_label : label;
            naming.bind(1, db_.getLastInsertRowid());
            if (naming.executeStep() && named.size() < kNamedRows) {
                named.push_back(naming.getColumn(0).getString());
            }
            naming.reset();
            ++(missing ? missing_total_ : numbered_total_);
        }
    }

    void tell_missing_keys(Carried& carried) {
        if (missing_total_ > 0) {
            carried.items.push_back(rule_.missing_text + named_list(missing_, missing_total_));
        }
    }

    void tell_merged(Carried& carried) {
        if (numbered_total_ > 0) {
            carried.items.push_back(rule_.numbered_text + named_list(numbered_, numbered_total_));
        }
        const std::int64_t groups =
            count_rows(db_, "SELECT COUNT(DISTINCT grp) FROM temp._carry WHERE grp != rid");
        if (groups == 0) {
            return;
        }
        std::vector<std::string> names;
        SQLite::Statement q(db_, "SELECT " + std::string(rule_.label) +
                                     ", (SELECT COUNT(*) FROM temp._carry m WHERE m.grp = k.rid) "
                                     "FROM temp._carry k JOIN " +
                                     table_ +
                                     " c ON c.id = k.new_id WHERE k.grp = k.rid AND EXISTS "
                                     "(SELECT 1 FROM temp._carry m WHERE m.grp = k.rid AND m.rid "
                                     "!= k.rid) ORDER BY k.rid LIMIT " +
                                     std::to_string(kNamedRows));
        while (q.executeStep()) {
            names.push_back(q.getColumn(0).getString() +
                            " (wierszy: " + std::to_string(q.getColumn(1).getInt64()) + ")");
        }
        carried.items.push_back(rule_.merged_text + named_list(names, groups));
    }

    // The references to the rows merged into others name the row kept.
    void repoint_references() {
        if (count_rows(db_, "SELECT COUNT(*) FROM temp._carry_map") == 0) {
            return;
        }
        for (const Reference& ref : references_to(table_)) {
            const auto holder = stored_table_name(db_, ref.table);
            if (!holder) {
                continue;
            }
            if (!has_column(db_, *holder, ref.column)) {
                continue;
            }
            if (std::string_view(ref.column) == "card_id") {
                // Two tags made one can make two of their events alike: the merge of duplicate
                // events finds them once this index is made again.
                db_.exec("DROP INDEX IF EXISTS idx_events_uniq_with_card");
            }
            const std::string t = quoted_identifier(*holder);
            const std::string c = ref.column;
            db_.exec("UPDATE " + t + " SET " + c +
                     " = (SELECT new FROM temp._carry_map WHERE old = " + t + "." + c + ") WHERE " +
                     c + " IN (SELECT old FROM temp._carry_map)");
        }
    }

    // A row whose stored id cannot be the current layout's key (a text, a blob, a fraction,
    // none, or an id an earlier row has) got a new one. What pointed at it by that same value
    // (a text id is found by its text) points at its new id: a reference means the first row
    // whose id equals it, compared as the old table compares it. A whole number already
    // follows its row through the map of the merged rows and means the earlier of two rows
    // holding it, which keeps it.
    void follow_new_ids() {
        if (!has_old("id") ||
            count_rows(db_, "SELECT EXISTS (SELECT 1 FROM " + old_name_ +
                                " WHERE typeof(id) NOT IN ('integer', 'null'))") == 0) {
            return;
        }
        db_.exec("CREATE INDEX IF NOT EXISTS " + old_name_ + "_by_id ON " + old_name_ + " (id)");
        for (const Reference& ref : references_to(table_)) {
            const auto holder = stored_table_name(db_, ref.table);
            if (!holder || !has_column(db_, *holder, ref.column)) {
                continue;
            }
            const std::string t = quoted_identifier(*holder);
            const std::string c = ref.column;
            const std::string found = " WHERE typeof(" + c + ") NOT IN ('integer', 'null') AND " +
                                      "EXISTS (SELECT 1 FROM " + old_name_ +
                                      " o WHERE o.id = " + t + "." + c + ")";
            const std::int64_t following = count_rows(db_, "SELECT COUNT(*) FROM " + t + found);
            if (following == 0) {
                continue;
            }
            if (c == "card_id") {
                // Two tags made one can make two of their events alike, as in the re-pointing
                // of the merged rows.
                db_.exec("DROP INDEX IF EXISTS idx_events_uniq_with_card");
            }
            db_.exec("UPDATE " + t + " SET " + c + " = (SELECT k.new_id FROM " + old_name_ +
                     " o JOIN temp._carry m ON m.rid = o.rowid JOIN temp._carry k ON k.rid = "
                     "m.grp WHERE o.id = " +
                     t + "." + c + " ORDER BY o.rowid LIMIT 1)" + found);
        }
    }

    // The rows kept as rows of their own (not merged into another) whose stored id none of
    // their rows could keep: named in the notice, as their texts stand now.
    void tell_new_ids(Carried& carried) {
        if (!has_old("id")) {
            return;  // a layout without ids: every row is numbered, nothing pointed at one
        }
        const std::string renumbered =
            " FROM temp._carry k WHERE k.grp = k.rid AND NOT EXISTS (SELECT 1 FROM temp._carry "
            "m WHERE m.grp = k.rid AND m.old_id IS NOT NULL)";
        const std::int64_t total = count_rows(db_, "SELECT COUNT(*)" + renumbered);
        if (total == 0) {
            return;
        }
        const std::string label =
            table_ == "events" ? "COALESCE(NULLIF(trim(zud_notice_text(c.occurred_at) || ' ' || "
                                 "zud_notice_text(c.event_type)), ''), 'wiersz ' || c.id)"
                               : std::string(rule_.label);
        std::vector<std::string> names;
        SQLite::Statement q(db_, "SELECT " + label + " FROM " + table_ +
                                     " c WHERE c.id IN (SELECT k.new_id" + renumbered +
                                     ") ORDER BY c.id LIMIT " + std::to_string(kNamedRows));
        while (q.executeStep()) {
            names.push_back(q.getColumn(0).isNull() ? "wiersz bez nazwy"
                                                    : q.getColumn(0).getString());
        }
        carried.items.push_back(
            std::string("wiersze, których zapisany numer nie był liczbą całkowitą albo się "
                        "powtarzał, mają nowy numer, a to, co na nie wskazywało, wskazuje na nie "
                        "nadal (") +
            rule_.rows + "): " + named_list(names, total));
    }

    SQLite::Database& db_;
    const TableShape& shape_;
    const std::string table_;
    const std::string stored_;
    const std::string old_name_;
    const std::vector<ColumnInfo> old_columns_;
    const MergeRule rule_;
    const bool without_rowid_;
    std::vector<ColumnInfo> new_columns_;
    bool staged_ = false;
    int next_number_ = 2;
    int next_missing_ = 1;
    std::vector<std::string> numbered_;
    std::int64_t numbered_total_ = 0;
    std::vector<std::string> missing_;
    std::int64_t missing_total_ = 0;
    // The head of each part of a group split by model, and the row whose model it takes.
    std::vector<std::pair<std::int64_t, std::int64_t>> model_of_;
    // The judged markers of the events whose reference is no whole number, by the old row it
    // means; read once, when the first row needs them.
    std::optional<std::map<std::int64_t, std::vector<std::string>>> text_referenced_;
};

}  // namespace

bool migrate_table_schema(SQLite::Database& db, const TableShape& shape, SafetyCopy& copy,
                          std::vector<std::string>* told) {
    const std::string table = shape.name;
    std::string stored_name;
    std::string stored;
    try {
        SQLite::Statement q(db,
                            "SELECT name, sql FROM sqlite_master WHERE type='table' AND name=?1 "
                            "COLLATE NOCASE");
        q.bind(1, table);
        if (!q.executeStep()) {
            return false;
        }
        stored_name = q.getColumn(0).getString();
        stored = q.getColumn(1).getString();
    } catch (const std::exception&) {
        return false;
    }
    if (canonical_schema_sql(stored) == canonical_schema_sql(*shape.create)) {
        return false;
    }
    lg()->info("Migracja schematu tabeli {} do postaci kanonicznej", table);

    std::vector<ColumnInfo> old_columns;
    try {
        old_columns = columns_of(db, stored_name);
    } catch (const std::exception& e) {
        lg()->error("Błąd odczytu kolumn tabeli {}: {}", table, e.what());
        return false;
    }
    std::vector<std::string> old_names;
    for (const auto& c : old_columns) {
        old_names.push_back(c.name);
    }
    if (common_columns(shape.columns, old_names).empty()) {
        lg()->error("Brak wspólnych kolumn dla tabeli {} — pomijam migrację", table);
        return false;
    }
    Carried carried;
    // One rebuild in a transaction; `keep` commits it, otherwise it is rolled back.
    // Throws when the rebuild fails or would cut links.
    auto rebuild = [&](bool keep) {
        try {
            const std::int64_t links_before = resolved_links(db, table);
            // Foreign keys must be off before the transaction begins (inside one the
            // switch is ignored): dropping the old table must not cascade.
            add_notice_functions(db);
            db.exec("PRAGMA foreign_keys = OFF");
            db.exec("PRAGMA legacy_alter_table = ON");
            {
                SQLite::Transaction transaction(db);
                carried = Rebuild(db, shape, stored_name, old_columns).run();
                const std::int64_t links_after = resolved_links(db, table);
                if (links_after < links_before) {
                    throw std::runtime_error("przebudowa zerwałaby " +
                                             std::to_string(links_before - links_after) +
                                             " powiązań kluczy obcych");
                }
                if (keep) {
                    transaction.commit();
                }  // a trial is rolled back by the guard
            }
        } catch (...) {
            exec_quietly(db, "PRAGMA legacy_alter_table = OFF");
            exec_quietly(db, "PRAGMA foreign_keys = ON");
            throw;
        }
        db.exec("PRAGMA legacy_alter_table = OFF");
        db.exec("PRAGMA foreign_keys = ON");
    };
    // A trial first: a rebuild that fails takes no copy (it would take one at every start).
    try {
        rebuild(false);
    } catch (const std::exception& e) {
        lg()->error("Błąd migracji schematu tabeli {}: {}", table, e.what());
        if (disk_full_error(db, e)) {
            copy.note_disk_full();  // it can be done once there is room
        }
        return false;
    }
    if (auto made = copy.ensure(db); !made) {
        lg()->error("Błąd kopii zapasowej przed migracją tabeli {} — pomijam migrację: {}", table,
                    made.error());
        return false;
    }
    log::write_placed(*lg(), spdlog::level::info, *copy.path(), "Kopia zapasowa przed migracją: {}",
                      *copy.path());
    try {
        rebuild(true);
    } catch (const std::exception& e) {
        lg()->error("Błąd migracji schematu tabeli {}: {}", table, e.what());
        if (disk_full_error(db, e)) {
            copy.note_disk_full();
        }
        return false;
    }
    for (const auto& item : carried.items) {
        lg()->info("Migracja tabeli {}: {}", table, item);
    }
    if (told != nullptr) {
        *told = std::move(carried.items);
    }
    return true;
}

std::vector<std::string> migrate_all_tables(SQLite::Database& db, SafetyCopy& copy) {
    std::vector<std::string> items;
    for (const auto& shape : table_shapes()) {
        std::vector<std::string> told;
        if (migrate_table_schema(db, shape, copy, &told)) {
            for (auto& item : told) {
                items.push_back(std::move(item));
            }
        }
    }
    if (items.empty() || !copy.path()) {
        return {};
    }
    return {std::string(kCarriedNoticeStart) + "do obecnej wersji programu; " + kEveryRowKept +
            " (poprzednia postać bazy jest w kopii " + copy.path()->string() +
            "): " + join(items, "; ") + "."};
}

bool place_numbered(SQLite::Database& db, SQLite::Statement& change, std::string_view table,
                    std::string_view column, int& next) {
    const std::size_t bound = bound_of(table, column);
    for (int tries = 0; tries < kNumberAttempts; ++tries) {
        const int n = next++;
        const std::string mark = n == 1 ? "" : " (" + std::to_string(n) + ")";
        change.bind(1, static_cast<std::int64_t>(bound - mark.size()));
        change.bind(2, mark);
        if (try_unique_change(db, change)) {
            return true;
        }
    }
    return false;
}

void tell_removals(std::vector<std::string>& notices) {
    const bool removed = std::any_of(notices.begin(), notices.end(), [](const std::string& n) {
        return n.starts_with(kRemovedEventsNoticeStart);
    });
    if (!removed) {
        return;
    }
    auto replace = [](std::string& notice, std::string_view claim, std::string_view told) {
        if (const auto at = notice.find(claim); at != std::string::npos) {
            notice.replace(at, claim.size(), told);
        }
    };
    for (auto& notice : notices) {
        if (notice.starts_with(kCarriedNoticeStart)) {
            replace(notice, kEveryRowKept,
                    "każdy wiersz został przeniesiony, a zdarzenia usunięte potem przy "
                    "porządkowaniu bazy wymieniono niżej");
        } else if (!notice.starts_with(kRemovedEventsNoticeStart)) {
            // The mend of values keeps every row it mends; a clean-up after it may still
            // remove some of them, and says which.
            replace(notice, kMendedRowsKept,
                    "wartości wyczyszczono w wierszach, a zdarzenia usunięte potem przy "
                    "porządkowaniu bazy wymieniono niżej");
        }
    }
}

}  // namespace zud::db
