// What the rebuild of a table of an older layout (migration.cpp) and the mend of values of a
// wrong type (wrong_types.cpp) know of the program's tables as a file stores them: their
// stored names and columns, the references between them, how the current layout's uniqueness
// makes rows one (the merge rules) and how the rows of a terminal's MAC stored twice keep
// apart by model. Used inside zud_db only.
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zud::db::rebuild {

// How many rows a notice names; it counts the others.
inline constexpr std::size_t kNamedRows = 10;
// How many numbers a text made unique tries before the step gives up.
inline constexpr int kNumberAttempts = 100;

// The stored name of the program's table `table` (SQLite compares table names without
// regard to ASCII case, so an older file may spell it "Workers"); nothing when absent.
std::optional<std::string> stored_table_name(SQLite::Database& db, std::string_view table);

// Whether the stored table `table` is a table WITHOUT ROWID.
bool is_without_rowid(SQLite::Database& db, const std::string& table);

struct ColumnInfo {
    std::string name;
    std::string type;
    bool not_null = false;
    int pk = 0;
};

std::vector<ColumnInfo> columns_of(SQLite::Database& db, const std::string& table);

bool has_column(SQLite::Database& db, const std::string& table, std::string_view column);

// The columns of the program's tables that hold another table's ids.
struct Reference {
    const char* table;
    const char* column;
};
std::vector<Reference> references_to(std::string_view table);

// How many references of the program's tables to a row of `target` find it: the rebuild of
// `target` never makes one of them lose it (a reference that found none before may still
// find none).
std::int64_t resolved_links(SQLite::Database& db, std::string_view target);

// How the current layout's uniqueness makes rows of a table one, and what the notice
// calls them.
struct MergeRule {
    std::vector<const char*> key;   // compared with "=": rows with a NULL there stay apart
    const char* owner = nullptr;    // rows of one key and another owner stay two rows
    std::vector<const char*> fill;  // a kept row takes these from a merged row lacking them
    const char* label = "'wiersz ' || c.id";  // SQL naming a row `c` of the rebuilt table
    const char* merged_text = "";
    const char* rows = "";  // the rows, for the missing values
    // The notice of the rows kept apart by a number added to their key.
    const char* numbered_text = "";
    // The key a row without one gets (numbered where another row has it): its rows stay
    // apart and keep what refers to them. Nothing: a missing key is an empty text.
    const char* missing_key = nullptr;
    // SQL over the staged rows true where the key is missing, the notice of those rows, and
    // SQL naming such a row `c` after the rebuild.
    const char* missing_when = "";
    const char* missing_text = "";
    const char* missing_label = "";
    // Rows of one key whose events fit only their own terminal model stay apart.
    bool apart_by_model = false;
};

// The tag number a tag of an older layout without one gets: a usable number, so that its
// events keep their tag, marked as none the user gave.
inline constexpr const char* kMissingTagNumber = "?brak numeru";

MergeRule merge_rule(std::string_view table);

const char* field_name(std::string_view table, std::string_view column);

std::size_t bound_of(std::string_view table, std::string_view column);

// Names up to kNamedRows and counts the rest.
std::string named_list(const std::vector<std::string>& names, std::int64_t total);

// One row of a terminal's MAC stored more than once: its model (an integer stored; the code
// once stored for a Wi-Fi variant read as its model's) and the markers of its events the
// model judges.
struct ModelRow {
    std::int64_t rid = 0;
    std::optional<std::int32_t> model;
    std::vector<std::string> markers;
};
// Rows made one, and the row whose model the one row takes.
struct ModelPart {
    std::vector<std::int64_t> rids;
    std::int64_t model_row = 0;
    std::optional<std::int32_t> model;
};

std::int32_t stored_model(std::int64_t code);

// Whether every marker fits `model` (no model fits every marker).
bool fits_model(const std::optional<std::int32_t>& model, const std::vector<std::string>& markers);

// How the rows of one MAC (in storage order) become terminals, so that no event comes to a
// model its marker does not fit. They are one row with the first model every event fits;
// without one, the rows whose events need a model keep apart by model (the latest first,
// each joining the first part whose model its events fit, else the part of its own model,
// as apart under one model its events fit no better) and each other row joins the
// latest part its events fit, or a part without a model; where no two need models apart,
// one row: without a model where a row has none (every event fits it), else with the model
// of the one part, which every other row's events fit (the row that began it may hold an
// event its own model never fitted; the clean-ups remove that one as they would have).
std::vector<ModelPart> model_parts(const std::vector<ModelRow>& rows);

}  // namespace zud::db::rebuild
