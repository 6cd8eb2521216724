/*
 * Reads from SQLite's catalogue how a file stores the program's tables, and holds the rules by
 * which rows become one when a table is rebuilt. Callers name a table in the program's own
 * lowercase spelling; stored_table_name turns that into the file's spelling, which the column
 * queries and the quoted SQL need. merge_rule hands out SQL fragments that work only on a
 * connection where the zud_notice functions are registered. model_parts works on rows already
 * read, without the database, and nothing here changes the file.
 */
#include "db/rebuild_rules.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include "db/rules.h"
#include "db/schema.h"
#include "db/text.h"
#include "db/text_bounds.h"
#include "platform/ascii_case.h"
#include "terminals/terminal_models.h"

namespace zud::db::rebuild {

std::optional<std::string> stored_table_name(SQLite::Database& db, std::string_view table) {
    SQLite::Statement q(db,
                        "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 "
                        "COLLATE NOCASE");
    q.bind(1, std::string(table));
    if (!q.executeStep()) {
        return std::nullopt;
    }
    return q.getColumn(0).getString();
}

// The name is compared exactly here, without NOCASE, so `table` must be the spelling
// stored_table_name returned. A name that is not found reads as false, just like an ordinary rowid
// table.
bool is_without_rowid(SQLite::Database& db, const std::string& table) {
    SQLite::Statement q(db, "SELECT wr FROM pragma_table_list WHERE schema = 'main' AND name = ?1");
    q.bind(1, table);
    return q.executeStep() && q.getColumn(0).getInt() != 0;
}

std::vector<ColumnInfo> columns_of(SQLite::Database& db, const std::string& table) {
    std::vector<ColumnInfo> out;
    SQLite::Statement q(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)");
    q.bind(1, table);
    while (q.executeStep()) {
        if (!q.getColumn(0).isNull()) {
            out.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(),
                           q.getColumn(2).getInt() != 0, q.getColumn(3).getInt()});
        }
    }
    return out;
}

bool has_column(SQLite::Database& db, const std::string& table, std::string_view column) {
    const auto columns = columns_of(db, table);
    return std::any_of(columns.begin(), columns.end(), [&](const ColumnInfo& c) {
        return same_ascii_case_insensitive(c.name, column);
    });
}

std::vector<Reference> references_to(std::string_view table) {
    if (table == "workers") {
        return {{"cards", "worker_id"}, {"events", "worker_id"}};
    }
    if (table == "cards") {
        return {{"events", "card_id"}};
    }
    if (table == "devices") {
        return {{"events", "device_id"}};
    }
    return {};
}

// Counts referring rows, not distinct targets: with cards 1 and 2 and events whose card_id is 1,
// 1, 2, 9 and NULL the result is 3, since 9 finds no row and NULL equals nothing. For workers the
// links from cards and from events are added up. An absent target table gives 0.
std::int64_t resolved_links(SQLite::Database& db, std::string_view target) {
    std::int64_t links = 0;
    const auto target_name = stored_table_name(db, target);
    if (target_name) {
        for (const Reference& ref : references_to(target)) {
            const auto holder = stored_table_name(db, ref.table);
            // An older layout may lack the table or the column, and a query naming either would
            // fail to prepare.
            if (!holder || !has_column(db, *holder, ref.column)) {
                continue;
            }
            links += count_rows(db, "SELECT COUNT(*) FROM " + quoted_identifier(*holder) +
                                        " r WHERE EXISTS (SELECT 1 FROM " +
                                        quoted_identifier(*target_name) + " t WHERE t.id = r." +
                                        ref.column + ")");
        }
    }
    return links;
}

// The initialisers are positional and follow the field order of MergeRule: key, owner, fill,
// label, merged_text, rows. In owner_name a tag without a worker makes the subquery NULL, which
// makes the whole bracketed part NULL; COALESCE then leaves the tag number alone instead of losing
// the label.
MergeRule merge_rule(std::string_view table) {
    // Rows are named by their texts as a notice quotes them (add_notice_functions).
    const char* owner_name =
        "zud_notice_key(c.token) || COALESCE(' (' || (SELECT trim(zud_notice_text(w.first_name) "
        "|| ' ' || zud_notice_text(w.last_name)) FROM workers w WHERE w.id = c.worker_id) || ')', "
        "'')";
    if (table == "workers") {
        return {{"first_name", "last_name", "position", "department"},
                nullptr,
                {"password"},
                "trim(zud_notice_text(c.first_name) || ' ' || zud_notice_text(c.last_name))",
                "połączono pracowników zapisanych kilka razy z tymi samymi danymi: ",
                "pracownicy"};
    }
    // The owner matters here: one token stored twice for worker 5 becomes one row, while the same
    // token stored for workers 5 and 7 stays two rows, which is the case numbered_text reports.
    if (table == "cards") {
        MergeRule rule{{"token"},
                       "worker_id",
                       {},
                       owner_name,
                       "połączono znaczniki RFID zapisane kilka razy dla tego samego pracownika: ",
                       "znaczniki RFID"};
        rule.numbered_text =
            "numer znacznika zapisany dla kilku pracowników zostaje przy znaczniku zapisanym "
            "najpóźniej, a wcześniejsze znaczniki mają dodany numer, aby ich zdarzenia zostały "
            "przy swoich pracownikach: ";
        rule.missing_key = kMissingTagNumber;
        // Only NULL counts as a missing token; an empty one is a key like any other. For devices
        // below, a MAC of nothing but spaces is missing too.
        rule.missing_when = "token IS NULL";
        rule.missing_text =
            "znaczniki RFID bez zapisanego numeru mają numer „?brak numeru”, aby ich zdarzenia "
            "zostały przy swoich pracownikach: ";
        rule.missing_label = owner_name;
        return rule;
    }
    if (table == "devices") {
        MergeRule rule{{"mac"},
                       nullptr,
                       {"alias", "server_auth", "model_number", "connection"},
                       "zud_notice_key(c.mac)",
                       "połączono rejestratory zapisane kilka razy z tym samym adresem MAC: ",
                       "rejestratory"};
        rule.numbered_text =
            "adres MAC zapisany dla kilku rejestratorów, których zdarzenia pasują tylko do ich "
            "własnych modeli, zostaje przy rejestratorze zapisanym najpóźniej, a wcześniejsze "
            "mają dodany numer, aby ich zdarzenia zostały przy swoich rejestratorach: ";
        rule.apart_by_model = true;
        // A terminal without a MAC is never another's: each keeps its name and events under
        // a marked key of its own, which no terminal reports, so nothing connects to it.
        rule.missing_key = kMissingMacKey;
        rule.missing_when = "mac IS NULL OR trim(mac) = ''";
        rule.missing_text =
            "rejestratory bez zapisanego adresu MAC mają klucz „?brak adresu MAC”, aby ich nazwy "
            "i zdarzenia zostały przy nich (program nie łączy się z nimi): ";
        // NULLIF turns an empty alias into NULL, so COALESCE drops the brackets together with the
        // name.
        rule.missing_label =
            "zud_notice_key(c.mac) || COALESCE(' (' || NULLIF(zud_notice_text(c.alias), '') || "
            "')', '')";
        return rule;
    }
    // Without key columns no rows are made one. This serves events and also any name not matched
    // above.
    return {{}, nullptr, {}, "'wiersz ' || c.id", "", "zdarzenia"};
}

const char* field_name(std::string_view table, std::string_view column) {
    for (const auto& b : text_bounds()) {
        if (table == b.table && column == b.column) {
            return b.field;
        }
    }
    // Reached when text_bounds has no entry for the column; the id columns are then told by their
    // name alone, whatever the table.
    if (column == "worker_id") {
        return "pracownik";
    }
    if (column == "card_id") {
        return "znacznik";
    }
    if (column == "device_id") {
        return "rejestrator";
    }
    return "wartość";
}

std::size_t bound_of(std::string_view table, std::string_view column) {
    for (const auto& b : text_bounds()) {
        if (table == b.table && column == b.column) {
            return b.max_chars;
        }
    }
    return kStoredTextMaxChars;
}

// Joins all the names it is given, so keeping to kNamedRows is up to the caller. Ten names with a
// total of 13 end in " i jeszcze 3"; a total no larger than the list adds nothing.
std::string named_list(const std::vector<std::string>& names, std::int64_t total) {
    std::string text = join(names, ", ");
    if (total > static_cast<std::int64_t>(names.size())) {
        text += " i jeszcze " + std::to_string(total - static_cast<std::int64_t>(names.size()));
    }
    return text;
}

std::int32_t stored_model(std::int64_t code) {
    for (const auto& model : terminals::kTerminalModels) {
        // A legacy code of 0 means the model has none. Without the first test a stored 0 would
        // turn into the first such model's code.
        if (model.legacy_wifi_code != 0 && code == model.legacy_wifi_code) {
            return model.code;
        }
    }
    return static_cast<std::int32_t>(code);
}

// An empty marker list fits any model, which lets rows without events join whichever part comes
// first.
bool fits_model(const std::optional<std::int32_t>& model, const std::vector<std::string>& markers) {
    return !model || std::none_of(markers.begin(), markers.end(), [&](const std::string& m) {
        return marker_conflicts_with_model(*model, m);
    });
}

// Needs at least one row, as rows.front() is read below. Example: row 1 has model A and row 3
// model B, each with markers only its own model fits, and row 2 has no markers. No model fits all,
// so row 3 starts part B and row 1 part A; row 2 then joins B, the first part, giving {3, 2} and
// {1}.
std::vector<ModelPart> model_parts(const std::vector<ModelRow>& rows) {
    std::vector<std::string> all;
    for (const auto& row : rows) {
        all.insert(all.end(), row.markers.begin(), row.markers.end());
    }
    for (const auto& row : rows) {
        // A row without a model is passed over although fits_model would accept it; otherwise it
        // would win at once and a model that fits every event would be lost.
        if (row.model && fits_model(row.model, all)) {
            ModelPart one{{}, row.rid, row.model};
            for (const auto& r : rows) {
                one.rids.push_back(r.rid);
            }
            return {one};
        }
    }
    std::vector<ModelPart> parts;
    std::vector<bool> placed(rows.size(), false);
    // Walks from the latest row to the earliest, so parts stay ordered by their latest row and the
    // searches below prefer the latest terminal. The decrement inside the test keeps the unsigned
    // index from wrapping.
    for (std::size_t i = rows.size(); i-- > 0;) {
        const ModelRow& row = rows[i];
        // Only a row with both a model and markers can force a split; the others wait for the
        // second pass, when all models that need a part have one.
        if (!row.model || row.markers.empty()) {
            continue;
        }
        placed[i] = true;
        auto part = std::find_if(parts.begin(), parts.end(), [&](const ModelPart& p) {
            return fits_model(p.model, row.markers);
        });
        if (part == parts.end()) {
            // Apart under the same model its events would fit no better: one terminal.
            part = std::find_if(parts.begin(), parts.end(),
                                [&](const ModelPart& p) { return p.model == row.model; });
        }
        if (part != parts.end()) {
            part->rids.push_back(row.rid);
        } else {
            parts.push_back({{row.rid}, row.rid, row.model});
        }
    }
    if (parts.size() < 2) {
        // The front row's values are only a start. With no parts at all, some row has no model,
        // since otherwise there would be no markers and the first loop would have returned; that
        // row replaces them below.
        ModelPart one{{}, rows.front().rid, rows.front().model};
        if (!parts.empty()) {
            one.model_row = parts.front().model_row;
            one.model = parts.front().model;
        }
        for (const auto& row : rows) {
            one.rids.push_back(row.rid);
        }
        const auto bare =
            std::find_if(rows.begin(), rows.end(), [](const ModelRow& row) { return !row.model; });
        if (bare != rows.end()) {
            // The row named here must be the one whose model is taken, so model_row moves to the
            // row without a model together with the reset.
            one.model_row = bare->rid;
            one.model.reset();
        }
        return {one};
    }
    for (std::size_t i = rows.size(); i-- > 0;) {
        if (placed[i]) {
            continue;
        }
        const ModelRow& row = rows[i];
        // A row left over without markers fits the first part at once, even when its own model
        // differs, and that model is dropped.
        auto part = std::find_if(parts.begin(), parts.end(), [&](const ModelPart& p) {
            return fits_model(p.model, row.markers);
        });
        if (part == parts.end()) {
            part = std::find_if(parts.begin(), parts.end(),
                                [](const ModelPart& p) { return !p.model; });
        }
        if (part != parts.end()) {
            part->rids.push_back(row.rid);
        } else {
            // Only a row with markers and no model of its own gets here. Later rows that fit no
            // part with a model join this one, because fits_model accepts everything for it.
            parts.push_back({{row.rid}, row.rid, std::nullopt});
        }
    }
    return parts;
}

}  // namespace zud::db::rebuild
