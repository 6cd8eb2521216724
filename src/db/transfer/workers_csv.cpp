/*
 * Moves employees and their tags between files and the database: CSV both ways, and a simpler
 * three-column text format inwards. An import splits the bytes into records that remember their
 * line numbers, checks each record, stores the employee or finds the existing one, and then offers
 * him each tag. Bad records and refused tags are collected for the summary while the rest goes on;
 * an exception undoes the whole file, because everything runs in one transaction. Names in the
 * refused-tag lines are settled after the last record and before the commit. Export and CSV import
 * share one escaping rule, so texts survive a round trip.
 */
#include "db/transfer/workers_csv.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <csv.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "db/failure_text.h"
#include "db/lists.h"
#include "db/namesakes.h"
#include "db/rules.h"
#include "db/text.h"
#include "db/transfer/file_copy.h"
#include "db/transfer/text_decode.h"
#include "db/worker_texts.h"
#include "platform/durable_file.h"
#include "platform/errno_text.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "platform/whole_file.h"

namespace zud::db::transfer {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

// ---------------------------------------------------------------------------
// Reading records with libcsv. Fields are taken exactly as written (no
// trimming); broken quoting makes the record fail and reading resumes at the
// next line.

struct RawRecord {
    // The fields in file order. A quoted field may contain line breaks, which is why the record
    // keeps a span of lines and not one number.
    std::vector<std::string> fields;
    LineSpan lines;
};

struct RawRead {
    // Complete records in file order, the header among them; nothing here tells it from the data.
    std::vector<RawRecord> records;
    std::vector<std::string> errors;
    std::vector<LineSpan> error_lines;  // the lines of each error's record
};

// What the libcsv callbacks share during one run of the parser. `out` points into the result of
// read_csv_records and outlives the parser; `row` gathers fields until on_record takes them. A new
// state after each quoting error discards the half-read row.
struct ParseState {
    std::vector<std::string> row;
    std::vector<RawRecord>* out = nullptr;
    std::size_t record_line = 1;   // where the record being read starts
    std::size_t current_line = 1;  // the line being fed
};

void on_field(void* data, std::size_t len, void* ctx) {
    auto* st = static_cast<ParseState*>(ctx);
    // A std::string cannot be built from a null pointer, so a field without data is given an empty
    // literal.
    st->row.emplace_back(data ? static_cast<const char*>(data) : "", len);
}

void on_record(int, void* ctx) {
    auto* st = static_cast<ParseState*>(ctx);
    st->out->push_back({std::move(st->row), {st->record_line, st->current_line}});
    st->row.clear();
    st->record_line = st->current_line + 1;
}

// libcsv trims spaces and tabs around fields by default; answering that no character is a space
// keeps them.
int no_space(unsigned char) {
    return 0;
}

// Each pass of the outer loop runs a new parser from `pos` until the text ends or a quoting error
// stops it. Since `pos` moves past the failing line first, every pass after an error starts
// further on and the loop ends. Records completed before an error stay in the result. An error in
// the last line causes one more pass that feeds nothing and finishes normally.
RawRead read_csv_records(std::string_view text) {
    RawRead result;
    std::size_t pos = 0;
    std::size_t line = 1;
    bool more = true;
    while (more) {
        csv_parser parser;
        // Strict mode makes csv_parse stop at a misplaced quote, and the FINI flag makes csv_fini
        // fail on a quote still open at the end. Without them both would be accepted silently as
        // field text.
        if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
            throw std::runtime_error("csv_init");
        }
        csv_set_space_func(&parser, no_space);
        ParseState st;
        st.out = &result.records;
        st.record_line = line;
        bool failed = false;
        // Fed line by line, so that every record knows where it starts and an
        // error can be skipped up to the end of its line.
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            // The line break belongs to the fed piece, since it is what closes a record; the last
            // line may lack one, and csv_fini then closes its record.
            end = end == std::string_view::npos ? text.size() : end + 1;
            st.current_line = line;
            const std::size_t len = end - pos;
            std::size_t used = csv_parse(&parser, text.data() + pos, len, on_field, on_record, &st);
            // An empty line outside a record is no record: the next one starts after it.
            const std::string_view fed = text.substr(pos, len);
            // The comparison with `line` separates a blank line between records from one inside a
            // quoted field. In the second case record_line is an earlier line and has to stay.
            if (st.record_line == line && fed.find_first_not_of("\r\n") == std::string_view::npos) {
                st.record_line = line + 1;
            }
            pos = end;
            ++line;
            // csv_parse reports an error by consuming fewer bytes than it was given. `line` is
            // already one ahead here, so the failing line is line - 1.
            if (used != len) {
                // The rest of this line is skipped, with the lines of the record before
                // it (a quoted field that went on); reading starts again after it.
                result.errors.push_back("nieprawidłowe użycie cudzysłowu w wierszu " +
                                        std::to_string(line - 1));
                result.error_lines.push_back({std::min(st.record_line, line - 1), line - 1});
                failed = true;
                break;
            }
        }
        if (!failed) {
            if (csv_fini(&parser, on_field, on_record, &st) != 0) {
                // The open quote took every line after its own.
                result.errors.push_back("niezamknięty cudzysłów w wierszu " +
                                        std::to_string(st.record_line));
                result.error_lines.push_back({st.record_line, std::max(st.record_line, line - 1)});
            }
            more = false;
        }
        csv_free(&parser);
    }
    return result;
}

// Accepts the whole string or nothing: "12a", " 12", an empty string and values outside 64 bits
// give no number. std::from_chars does not take a leading "+", so it is removed first; the check
// after it keeps "+-5" from being read as -5.
std::optional<std::int64_t> parse_int64(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return v;
}

// The reverse of the joining in worker_csv_line. Empty pieces are dropped, so "A--B-" gives A and
// B, and an empty field gives no tags.
std::vector<std::string> split_tags(const std::string& field) {
    std::vector<std::string> tags;
    std::size_t start = 0;
    // `<=` lets a trailing dash put `start` at the very end; find then reports no dash and the
    // loop leaves through the break.
    while (start <= field.size()) {
        std::size_t dash = field.find('-', start);
        std::size_t end = dash == std::string::npos ? field.size() : dash;
        if (end > start) {
            tags.push_back(field.substr(start, end - start));
        }
        if (dash == std::string::npos) {
            break;
        }
        start = dash + 1;
    }
    return tags;
}

// Quotes the text for the log, with a backslash before quotes and backslashes so that the end of
// each value can be told.
std::string debug_text(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string worker_debug(const Worker& w) {
    std::string tags;
    for (const auto& t : w.joined_tag_tokens) {
        tags += (tags.empty() ? "" : ", ") + debug_text(t);
    }
    return "Worker { id: " + std::to_string(w.id) + ", firstName: " + debug_text(w.firstName) +
           ", lastName: " + debug_text(w.lastName) + ", position: " + debug_text(w.position) +
           ", department: " + debug_text(w.department) + ", joined_tag_tokens: [" + tags + "] }";
}

// The bytes of `path`, or nothing with what the user is told of the failure in `error`.
std::optional<std::string> read_chosen_file(const fs::path& path, std::string& error) {
    // The error number separates the two messages: EIO is told as a failed read, everything else
    // as a file that could not be opened, with the system's reason.
    int err = 0;
    auto bytes = zud::read_whole_file(path, &err);
    if (!bytes) {
        error = err == EIO ? "Błąd odczytu pliku " + path.string()
                           : "Nie można otworzyć pliku " + path.string() + ": " + errno_text(err);
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// Storing imported employees.

struct Stored {
    // `id` means something only when `inserted` is true; otherwise it is 0 and the caller looks
    // the employee up by his texts.
    bool inserted = false;
    std::int64_t id = 0;
};

// The statements of one import, prepared once.
struct ImportStatements {
    // Lives inside one import function, so its statements are finalized before import_workers
    // commits the transaction. It keeps a reference, and the database must outlive it.
    explicit ImportStatements(SQLite::Database& db) : db(db), insert_worker(prepare_insert(db)) {}

    static SQLite::Statement prepare_insert(SQLite::Database& db) {
        try {
            return SQLite::Statement(
                db,
                "INSERT OR IGNORE INTO workers (first_name, last_name, position, department) "
                "VALUES (?1, ?2, ?3, ?4)");
        } catch (const std::exception& e) {
            throw std::runtime_error(
                std::string("Failed to prepare statement for inserting employee: ") + e.what());
        }
    }

    Stored insert(const std::string& first, const std::string& last, const std::string& position,
                  const std::string& department) {
        // A statement that has been run must be reset before new values can be bound to it.
        insert_worker.reset();
        insert_worker.bind(1, first);
        insert_worker.bind(2, last);
        insert_worker.bind(3, position);
        insert_worker.bind(4, department);
        Stored out;
        // An insert that OR IGNORE passes over changes no row, so exec gives 0. The last rowid
        // would then still be that of an earlier insert, which is why it is read only after a real
        // one.
        out.inserted = insert_worker.exec() == 1;
        out.id = out.inserted ? db.getLastInsertRowid() : 0;
        return out;
    }

    // Declared before the statements because members are initialized in this order and the
    // initializers below use it.
    SQLite::Database& db;
    SQLite::Statement insert_worker;
    SQLite::Statement find_card{db, "SELECT id, worker_id FROM cards WHERE token = ?1 LIMIT 1"};
    // The NULL condition keeps this update from taking a card that already has an employee,
    // whatever the caller believed.
    SQLite::Statement assign_card{
        db, "UPDATE cards SET worker_id = ?1 WHERE id = ?2 AND worker_id IS NULL"};
    SQLite::Statement add_card{db, "insert into cards (token, worker_id) values (?1,?2)"};
    SQLite::Statement worker_name{
        db, "SELECT first_name || ' ' || last_name FROM workers WHERE id = ?1"};
};

// Where a summary line names the file line's employee: the line, and the place and
// length of his name in it.
struct OwnerMention {
    std::size_t line = 0;
    // `at` and `length` count bytes of the UTF-8 line, not characters, as std::string::replace
    // expects.
    std::size_t at = 0;
    std::size_t length = 0;
    std::int64_t id = 0;
};

// The skipped tags' summary lines, the file line's employee each of them names and
// those of them that end in the name of the tag's employee: both are named by their
// labels (namesakes.h) once the whole file is stored, as the lists will show them.
struct SkippedTags {
    std::int32_t name_order = 0;  // of the names in the lines
    // A reference to the outcome's own list, so the lines edited by name_holders are the ones the
    // user gets. The other two members refer to lines by index, which stays right while the vector
    // grows.
    std::vector<std::string>& lines;
    std::vector<std::pair<std::size_t, std::int64_t>> holders;  // line, employee id
    std::vector<OwnerMention> owners;
};

// Names the file line's employee of each line by his label among the employees stored
// now where he has a namesake (his display name stays otherwise), and ends each line of
// `skipped.holders` with its employee's label, his display name when he has no namesake.
void name_holders(SQLite::Database& db, SkippedTags& skipped) {
    if (skipped.holders.empty() && skipped.owners.empty()) {
        return;
    }
    // Outside the try block: an exception here leaves the function before the commit and the
    // import is rolled back. Only a failure to work out the labels is tolerated, with `labels`
    // left empty. Both reads see the rows just inserted, being on the same connection.
    const WorkerNames names = list_names(db, skipped.name_order);
    std::map<std::int64_t, std::string> labels;
    try {
        // The labels go by the employees' texts alone: no event is counted for them.
        labels = namesake_labels_by_id(names.names, names.ids, read_workers(db, {}));
    } catch (const std::exception& e) {
        // The employees are stored all the same; the summary names them by name alone.
        lg()->error("Błąd odczytu pracowników do podsumowania importu: {}", e.what());
    }
    // Each line names one employee of the file at most, before the end of the line.
    for (const OwnerMention& owner : skipped.owners) {
        if (auto label = labels.find(owner.id); label != labels.end()) {
            // The offset was measured when the line was built. It still holds because each line
            // has one owner entry at most and later additions go to its end.
            skipped.lines[owner.line].replace(owner.at, owner.length, label->second);
        }
    }
    std::map<std::int64_t, std::string> plain;
    // Names and ids are parallel lists; the loop stops at the shorter one.
    for (std::size_t i = 0; i < names.names.size() && i < names.ids.size(); ++i) {
        plain.emplace(names.ids[i], names.names[i]);
    }
    for (const auto& [line, id] : skipped.holders) {
        if (auto label = labels.find(id); label != labels.end()) {
            // The line ends in "należy do pracownika ", so the label, the plain name or, when
            // neither is known, the id completes the sentence.
            skipped.lines[line] += label->second;
        } else if (auto name = plain.find(id); name != plain.end()) {
            skipped.lines[line] += name->second;
        } else {
            skipped.lines[line] += "id " + std::to_string(id);
        }
    }
}

// A tag's number as the summary shows it: in quotes, at most kShownTokenChars
// characters, a control character shown as "?".
constexpr std::size_t kShownTokenChars = 24;

// Works on code points, so a cut never splits a character. The text has to be valid UTF-8, which
// both imports ensure before a tag gets here, because the loop advances by the decoded length.
std::string shown_token(std::string_view token) {
    std::string out = "„";
    std::size_t chars = 0;
    for (std::size_t i = 0; i < token.size(); ++chars) {
        // Reached only if something is left after 24 characters: a text of exactly 24 is shown
        // whole, one of 25 as 24 and "…".
        if (chars == kShownTokenChars) {
            out += "…";
            break;
        }
        const auto cp = utf8::decode(token, i);
        // The line and paragraph separators count as control characters here, since each tag must
        // stay on one line of the summary.
        const bool control = cp.value < 0x20 || (cp.value >= 0x7F && cp.value <= 0x9F) ||
                             cp.value == 0x2028 || cp.value == 0x2029;
        out += control ? std::string_view("?") : token.substr(i, cp.length);
        i += cp.length;
    }
    return out + "”";
}

// A tag of a record is taken only when it is free (no card yet, or a card without an
// employee) or already this employee's; a tag of another employee stays his, with
// every event recorded with it, and a token that is not a tag's number (once in upper
// case) is not stored. Each tag not added is logged and gets a line of the summary with
// its reason.
enum class TagTaken { Added, AlreadyHis, Skipped };

// Checks go from cheap to costly: the form of the number, then the card, then its holder. `owner`
// may be empty when the employee could not be found; a new card is then stored without an
// employee. Callers count only Added as added, but every call counts as a tag read.
TagTaken take_tag(ImportStatements& st, const std::string& text, std::optional<std::int64_t> owner,
                  const std::string& owner_name, SkippedTags& skipped_tags) {
    std::vector<std::string>& skipped = skipped_tags.lines;
    // The normalized token is what is looked up and stored, while messages show `text` as the file
    // has it, so the user can find it there.
    const std::string token = tag_token_as_entered(text);
    const std::string shown = shown_token(text);
    // A summary line: the tag, its employee in the file (named again by name_holders) and
    // the reason.
    auto skip = [&](const std::string& reason) {
        // skipped.size() is the index of the line about to be added, so this must come before
        // push_back. The name starts after the shown tag and the two characters " (".
        if (owner) {
            skipped_tags.owners.push_back(
                {skipped.size(), shown.size() + 2, owner_name.size(), *owner});
        }
        skipped.push_back(shown + " (" + owner_name + "): " + reason);
    };
    if (!valid_tag_token(token)) {
        lg()->warn(
            "Pominięto tag {} pracownika {}: nieprawidłowy numer tagu (oczekiwano 10 "
            "znaków 0-9 lub A-F, nie samych zer)",
            shown_token(text), owner_name);
        skip("to nie jest numer znacznika (10 znaków 0-9 lub A-F, nie same zera)");
        return TagTaken::Skipped;
    }
    st.find_card.reset();
    st.find_card.bind(1, token);
    if (!st.find_card.executeStep()) {
        st.find_card.reset();
        lg()->info("Adding tag: {} for employee ID: {}", token,
                   owner ? std::to_string(*owner) : std::string("-"));
        st.add_card.reset();
        st.add_card.bind(1, token);
        if (owner) {
            st.add_card.bind(2, *owner);
        } else {
            // The overload without a value binds NULL.
            st.add_card.bind(2);
        }
        st.add_card.exec();
        return TagTaken::Added;
    }
    // Column values are there only while the statement stands on its row, so both are read before
    // the reset.
    const std::int64_t card = st.find_card.getColumn(0).getInt64();
    const std::optional<std::int64_t> holder =
        st.find_card.getColumn(1).isNull()
            ? std::nullopt
            : std::optional<std::int64_t>(st.find_card.getColumn(1).getInt64());
    st.find_card.reset();
    // Two empty values compare equal as well and end here. Past this point an empty holder
    // therefore means that `owner` has a value, which the assignment below dereferences.
    if (holder == owner) {
        lg()->warn("Pominięto tag {} pracownika {}: tag jest już przypisany temu pracownikowi",
                   shown_token(text), owner_name);
        skip("już przypisany temu pracownikowi");
        return TagTaken::AlreadyHis;
    }
    if (!holder) {
        lg()->info("Assigning free tag: {} to employee ID: {}", token, *owner);
        st.assign_card.reset();
        st.assign_card.bind(1, *owner);
        st.assign_card.bind(2, card);
        st.assign_card.exec();
        return TagTaken::Added;
    }
    // This name is for the log alone; it stays empty if the employee's row is gone. The summary
    // gets its name from name_holders.
    std::string holder_name;
    st.worker_name.reset();
    st.worker_name.bind(1, *holder);
    if (st.worker_name.executeStep()) {
        holder_name = st.worker_name.getColumn(0).getString();
    }
    st.worker_name.reset();
    lg()->warn("Pominięto tag {} pracownika {}: tag należy do innego pracownika ({}, id {})",
               shown_token(text), owner_name, holder_name, *holder);
    // Named by name_holders after the whole file.
    skipped_tags.holders.emplace_back(skipped.size(), *holder);
    skip("należy do pracownika ");
    return TagTaken::Skipped;
}

// Stores what parse_workers_csv accepted. The id in the file is not used: a new employee gets the
// database's id, and one with the same four texts is found and only receives the tags.
void import_csv_workers(SQLite::Database& db, const std::string& bytes,
                        WorkersImportOutcome& result, SkippedTags& skipped) {
    CsvWorkers parsed = parse_workers_csv(bytes);
    for (const auto& error : parsed.errors) {
        lg()->error("Błąd parsowania rekordu CSV: {}", error);
    }
    result.malformed = !parsed.errors.empty();
    // Each error has one span in error_lines, so this equals the number of malformed lines listed
    // below.
    result.records_malformed = static_cast<std::uint32_t>(parsed.errors.size());
    result.malformed_lines = parsed.error_lines;
    // Quoting errors are collected before the errors of record contents, so the two groups have to
    // be merged into file order.
    std::sort(result.malformed_lines.begin(), result.malformed_lines.end());
    lg()->info("Parsed {} employees from CSV file", parsed.workers.size());

    ImportStatements st(db);
    for (auto& worker : parsed.workers) {
        Stored stored =
            st.insert(worker.firstName, worker.lastName, worker.position, worker.department);
        // Counted before the lookup, so a record whose employee is then not found is still a
        // record read, though its tags are not.
        ++result.workers_read;
        std::int64_t id = 0;
        if (stored.inserted) {
            lg()->info("Added employee: {} {}", worker.firstName, worker.lastName);
            id = stored.id;
            ++result.workers_added;
        } else {
            auto found = find_worker_by_texts(db, worker.firstName, worker.lastName,
                                              worker.position, worker.department);
            if (!found) {
                lg()->error("Pracownik nie znaleziony po próbie wstawienia: {} {}",
                            worker.firstName, worker.lastName);
                continue;
            }
            id = *found;
        }
        const std::string name =
            display_name(worker.firstName, worker.lastName, skipped.name_order);
        for (const auto& token : worker.joined_tag_tokens) {
            if (take_tag(st, token, id, name, skipped) == TagTaken::Added) {
                ++result.tags_added;
            }
            ++result.tags_read;
        }
    }
}

// The text format is read with the same CSV reader, but by position: first name, last name, tag.
// Further columns are ignored as long as the header has them too. Position and department are
// stored empty.
void import_txt_workers(SQLite::Database& db, const fs::path& source, WorkersImportOutcome& result,
                        SkippedTags& skipped) {
    std::string error;
    auto bytes = read_chosen_file(source, error);
    if (!bytes) {
        lg()->error("Błąd odczytu pliku txt: {}", error);
        bytes.emplace();
    }
    DecodedText text = decode_legacy_text(*bytes);
    if (text.malformed) {
        lg()->error("Plik txt zawiera znaki nieprawidłowe dla kodowania Windows-1250");
    }
    CsvRecords parsed = parse_records_after_header(text.utf8);
    for (const auto& e : parsed.errors) {
        lg()->error("Błąd parsowania rekordu txt: {}", e);
    }
    // Starts with the spans of the quoting errors; left_out adds those of refused records, and the
    // sort at the end puts them in file order.
    result.malformed_lines = parsed.error_lines;
    ImportStatements st(db);
    for (std::size_t r = 0; r < parsed.records.size(); ++r) {
        const auto& fields = parsed.records[r];
        const LineSpan lines = parsed.record_lines[r];
        const std::size_t line = lines.first;
        auto left_out = [&] { result.malformed_lines.push_back(lines); };
        if (fields.size() != parsed.header_fields) {
            lg()->error("Błąd parsowania rekordu txt: wiersz {}: rekord ma {} pól, nagłówek ma {}",
                        line, fields.size(), parsed.header_fields);
            left_out();
            continue;
        }
        if (fields.size() < 3) {
            lg()->error("Błędny format rekordu: {} kolumn (oczekiwano 3)", fields.size());
            left_out();
            continue;
        }
        // Cleaning comes before the check, so worker_texts_problem judges the names as they would
        // be stored, including a name that cleaning has emptied.
        const std::string first = clean_first_name(fields[0]);
        const std::string last = clean_last_name(fields[1]);
        const std::string& token = fields[2];
        if (auto problem = worker_texts_problem(first, last, "", "")) {
            lg()->error("Błąd parsowania rekordu txt: wiersz {}: {}", line, *problem);
            left_out();
            continue;
        }
        Stored stored = st.insert(first, last, "", "");
        // The tag goes to the worker with these four texts (whatever the name order).
        auto owner = stored.inserted ? std::optional<std::int64_t>(stored.id)
                                     : find_worker_by_texts(db, first, last, "", "");
        // An empty tag field holds no tag.
        if (!token.empty()) {
            if (take_tag(st, token, owner, display_name(first, last, skipped.name_order),
                         skipped) == TagTaken::Added) {
                ++result.tags_added;
            }
            ++result.tags_read;
        }
        ++result.workers_read;
        if (stored.inserted) {
            ++result.workers_added;
        }
    }
    // Counts and flag are taken from the list only now, when quoting errors and refused records
    // are both in it.
    std::sort(result.malformed_lines.begin(), result.malformed_lines.end());
    result.records_malformed = static_cast<std::uint32_t>(result.malformed_lines.size());
    result.malformed = !result.malformed_lines.empty();
}

}  // namespace

namespace {

// What a spreadsheet would take for a formula once the apostrophes before it are
// read as text marks. A sign standing alone is no formula: "-" and "+" are common
// placeholders for an empty position or department and are written as they stand.
bool starts_formula_after_apostrophes(std::string_view text) {
    // Apostrophes are skipped so that a text which already begins with "'=" counts as well;
    // otherwise reading it back would remove an apostrophe that belongs to it. For "''" nothing
    // remains and the answer is false.
    const std::size_t first = text.find_first_not_of('\'');
    if (first == std::string_view::npos) {
        return false;
    }
    const std::string_view rest = text.substr(first);
    if (rest == "-" || rest == "+") {
        return false;
    }
    return std::string_view("=+-@\t\r").find(rest.front()) != std::string_view::npos;
}

}  // namespace

// Puts one apostrophe before a formula-like text: "=A1" becomes "'=A1", "'=A1" becomes "''=A1",
// while "-" and "O'Neil" stay. The mark is added before quoting, so it ends up inside the quotes.
std::string csv_text_field(std::string_view text) {
    if (starts_formula_after_apostrophes(text)) {
        return csv_field("'" + std::string(text));
    }
    return csv_field(text);
}

// Undoes csv_text_field by removing exactly one apostrophe: "''=A1" becomes "'=A1". Both functions
// must go on using the same test, or texts would change with each export and import. "=A1" without
// a mark is taken as it is.
std::string text_of_csv_field(std::string_view field) {
    if (!field.empty() && field.front() == '\'' && starts_formula_after_apostrophes(field)) {
        field.remove_prefix(1);
    }
    return std::string(field);
}

std::string csv_field(std::string_view text) {
    // The semicolon does not separate fields in this reader, but spreadsheets in many locales
    // split at it, so such a text is quoted too.
    if (text.find_first_of(",;\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out = "\"";
    for (char c : text) {
        // A quote inside a quoted field is written twice: a"b becomes "a""b".
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    return out + "\"";
}

// The column order must match the header written before it. Tags are joined with "-" and get no
// apostrophe mark, since the import splits that field without removing one.
std::string worker_csv_line(const Worker& w) {
    std::string tags;
    for (const auto& t : w.joined_tag_tokens) {
        tags += (tags.empty() ? "" : "-") + t;
    }
    return std::to_string(w.id) + "," + csv_text_field(w.firstName) + "," +
           csv_text_field(w.lastName) + "," + csv_text_field(w.position) + "," +
           csv_text_field(w.department) + "," + csv_field(tags) + "\n";
}

// Gives the header even for an empty list, whereas export_workers then writes an empty file.
std::string workers_csv_with_header(const std::vector<Worker>& workers) {
    std::string out = kWorkersCsvHeader;
    for (const auto& w : workers) {
        out += worker_csv_line(w);
    }
    return out;
}

// Splits first and decodes after, record by record, so one file may mix encodings. That works
// because separators, quotes and line breaks are ASCII bytes in both. A record that fails a check
// is reported with its lines and left out; the others are returned in file order.
CsvWorkers parse_workers_csv(std::string_view bytes) {
    CsvWorkers result;
    // A file with the mark is UTF-8 throughout; without it each record is read as UTF-8
    // or as Windows-1250 as read_as_utf8 tells (a spreadsheet may save either, and a
    // list of capitals in Windows-1250 may be well-formed UTF-8 of Cyrillic letters).
    const bool marked = utf8::starts_with_bom(bytes);
    // Left in place, the mark would become part of the first column's name and the header would be
    // refused.
    if (marked) {
        bytes.remove_prefix(3);
    }
    RawRead raw = read_csv_records(bytes);
    result.errors = raw.errors;
    result.error_lines = raw.error_lines;
    if (raw.records.empty()) {
        return result;
    }
    const auto& header = raw.records.front().fields;
    static const std::vector<std::string> kColumns = {"id",       "firstName",  "lastName",
                                                      "position", "department", "rfidTags"};
    // Column name to position, so the columns may come in any order. Unknown and repeated names
    // are refused.
    std::map<std::string, std::size_t> index;
    std::string header_error;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const auto& name = header[i];
        if (std::find(kColumns.begin(), kColumns.end(), name) == kColumns.end()) {
            header_error = "nieznana kolumna \"" + name +
                           "\", oczekiwane kolumny: id, firstName, lastName, position, "
                           "department, rfidTags";
            break;
        }
        if (!index.emplace(name, i).second) {
            header_error = "powtórzona kolumna \"" + name + "\"";
            break;
        }
    }
    if (header_error.empty()) {
        // Stops one short of the end: rfidTags, the last column, is the one that may be missing.
        for (std::size_t c = 0; c + 1 < kColumns.size(); ++c) {
            if (!index.count(kColumns[c])) {
                header_error = "brak kolumny \"" + kColumns[c] + "\"";
                break;
            }
        }
    }
    for (std::size_t r = 1; r < raw.records.size(); ++r) {
        auto& rec = raw.records[r];
        const std::string where = "wiersz " + std::to_string(rec.lines.first) + ": ";
        auto reject = [&](const std::string& why) {
            result.errors.push_back(where + why);
            result.error_lines.push_back(rec.lines);
        };
        // A bad header is reported against each record after it, so every data row appears among
        // the rejected lines.
        if (!header_error.empty()) {
            reject(header_error);
            continue;
        }
        // Every position in `index` is below header.size(), so equal sizes are what keeps the
        // field accesses further down in range.
        if (rec.fields.size() != header.size()) {
            reject("rekord ma " + std::to_string(rec.fields.size()) + " pól, nagłówek ma " +
                   std::to_string(header.size()));
            continue;
        }
        std::vector<std::string>& fields = rec.fields;
        // One field that does not read as UTF-8 sends the whole record to Windows-1250, as a row
        // is expected to have one encoding. With the mark only well-formedness is asked, so
        // letters of other scripts are allowed there.
        const bool utf8_record = std::all_of(fields.begin(), fields.end(), [&](const auto& f) {
            return marked ? utf8::is_valid_utf8(f) : read_as_utf8(f);
        });
        if (!utf8_record && marked) {
            reject("nieprawidłowe znaki (oczekiwano UTF-8)");
            continue;
        }
        if (!utf8_record) {
            for (auto& field : fields) {
                field = windows1250_to_utf8(field);
            }
        }
        const std::string& id_text = fields[index["id"]];
        auto id = parse_int64(id_text);
        if (!id) {
            reject("pole id nie jest liczbą całkowitą: \"" + id_text + "\"");
            continue;
        }
        Worker w;
        w.id = *id;
        // Marks are removed before the texts are checked, so the limits apply to what will be
        // stored.
        w.firstName = text_of_csv_field(fields[index["firstName"]]);
        w.lastName = text_of_csv_field(fields[index["lastName"]]);
        w.position = text_of_csv_field(fields[index["position"]]);
        w.department = text_of_csv_field(fields[index["department"]]);
        if (auto problem =
                worker_texts_problem(w.firstName, w.lastName, w.position, w.department)) {
            reject(*problem);
            continue;
        }
        // find, not [], because this column is optional and [] would add it at position 0, the
        // place of another column.
        if (auto it = index.find("rfidTags"); it != index.end()) {
            w.joined_tag_tokens = split_tags(fields[it->second]);
        }
        result.workers.push_back(std::move(w));
    }
    return result;
}

// Leaves the meaning of the columns to the caller and reports only how many the header has.
// records and record_lines are filled together, so one index serves both.
CsvRecords parse_records_after_header(std::string_view text) {
    CsvRecords result;
    RawRead raw = read_csv_records(text);
    result.errors = raw.errors;
    result.error_lines = raw.error_lines;
    if (raw.records.empty()) {
        return result;
    }
    result.header_fields = raw.records.front().fields.size();
    for (std::size_t r = 1; r < raw.records.size(); ++r) {
        result.records.push_back(std::move(raw.records[r].fields));
        result.record_lines.push_back(raw.records[r].lines);
    }
    return result;
}

Result<std::uint32_t> export_workers(const std::vector<Worker>& workers, const fs::path& target,
                                     const fs::path& live_path) {
    // Asked before anything is written, since saving over the database in use would destroy it.
    if (auto refused = refuse_live_database(target, live_path, "eksport pracowników",
                                            "Nie można zapisać pracowników do pliku bieżącej bazy "
                                            "danych " +
                                                target.string() + " — wybierz inny plik.");
        !refused) {
        return refused.failure();
    }
    lg()->info("Exporting {} employees to {}", workers.size(), target.string());
    std::string bytes;
    std::uint32_t written = 0;
    for (const auto& w : workers) {
        lg()->info("Exporting employee: {}", worker_debug(w));
        // The header goes in with the first employee, so an empty list leaves `bytes` empty.
        if (bytes.empty()) {
            bytes = kWorkersCsvHeader;
        }
        bytes += worker_csv_line(w);
        ++written;
    }
    // The text is complete in memory before the target is touched, and the count is returned only
    // once the write has succeeded.
    if (auto saved = write_file_durably(target, bytes); !saved) {
        lg()->error("Błąd zapisu pliku CSV pracowników: {}", saved.error());
        return fail("Nie udało się zapisać pliku pracowników: " + saved.error());
    }
    return written;
}

std::string skipped_tags_text(const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return {};
    }
    std::string text = "Pominięte znaczniki:";
    const std::size_t shown = std::min(lines.size(), kSkippedTagLinesShown);
    for (std::size_t i = 0; i < shown; ++i) {
        text += "\n" + lines[i];
    }
    if (lines.size() > shown) {
        // Only the lines over the limit are counted: with n lines and a limit of k, the number is
        // n - k.
        text += "\nPozostałe pominięte znaczniki: " + std::to_string(lines.size() - shown) +
                " (wszystkie w dzienniku zud.log)";
    }
    return text;
}

// Expects the spans sorted, as both imports leave them. {3, 3} and {5, 7} are shown as "3, 5–7",
// and the number in front counts spans, here 2.
std::string malformed_lines_text(const std::vector<LineSpan>& lines) {
    if (lines.empty()) {
        return {};
    }
    std::string text = "Pominięte wiersze pliku: " + std::to_string(lines.size()) + " (nr ";
    const std::size_t shown = std::min(lines.size(), kMalformedLinesShown);
    for (std::size_t i = 0; i < shown; ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(lines[i].first);
        if (lines[i].last > lines[i].first) {
            text += "–" + std::to_string(lines[i].last);
        }
    }
    if (lines.size() > shown) {
        text += "; pozostałe: " + std::to_string(lines.size() - shown) +
                ", wszystkie w dzienniku zud.log";
    }
    return text + ")";
}

Result<WorkersImportOutcome> import_workers(SQLite::Database& db, const fs::path& source,
                                            std::int32_t name_order) {
    WorkersImportOutcome result;
    // Refers to result.skipped_tags, so `result` has to stay in place while the import runs.
    SkippedTags skipped{name_order, result.skipped_tags, {}, {}};
    {
        std::ifstream probe(source, std::ios::binary);
        // Opening the file once up front reports a missing or unreadable one with the system's
        // reason, before any transaction begins.
        if (!probe) {
            return fail("Nie można otworzyć pliku " + source.string() + ": " + errno_text(errno));
        }
    }
    const std::string ext_bytes = source.extension().string();
    try {
        if (!utf8::is_valid_utf8(ext_bytes)) {
            lg()->error("Nieprawidłowe rozszerzenie pliku (błąd UTF-8)");
            result.note = "Nieprawidłowe rozszerzenie pliku (błąd UTF-8)";
        } else if (ext_bytes == ".csv") {
            std::string error;
            auto bytes = read_chosen_file(source, error);
            if (!bytes) {
                return fail(error);
            }
            SQLite::Transaction tx(db);
            import_csv_workers(db, *bytes, result, skipped);
            // Inside the transaction, so the names come from the state about to be committed.
            // Without the commit after it, the destructor of `tx` rolls everything back.
            name_holders(db, skipped);
            tx.commit();
        } else if (ext_bytes == ".txt") {
            SQLite::Transaction tx(db);
            import_txt_workers(db, source, result, skipped);
            name_holders(db, skipped);
            tx.commit();
        } else {
            result.note = "Nieobsługiwany rodzaj pliku " + source.filename().string() +
                          " — oczekiwano rozszerzenia .csv lub .txt";
            lg()->error("{}", result.note);
        }
    } catch (const std::exception& e) {
        // One transaction: nothing of the file was stored.
        return fail(std::string(kWorkersImportFailed) + " " + write_failure_text(e));
    }
    // With nothing read, malformed lines are the whole result and make it a format error. As soon
    // as one record was read it is a summary, with the malformed lines as a warning.
    if (result.workers_read == 0 && result.tags_read == 0) {
        if (result.malformed) {
            result.report = WorkersImportOutcome::Report::FormatError;
        }
    } else {
        result.report = WorkersImportOutcome::Report::Summary;
        result.warning = result.malformed ? kMalformedWarning : "";
        if (!result.malformed_lines.empty()) {
            result.warning += "\n" + malformed_lines_text(result.malformed_lines);
        }
    }
    return result;
}

}  // namespace zud::db::transfer
