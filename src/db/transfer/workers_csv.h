// Employees and their tags as a CSV file (written and read) and the older text
// format (read only).
#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "platform/result.h"

namespace zud::db::transfer {

namespace fs = std::filesystem;

inline constexpr const char* kWorkersCsvHeader =
    "id,firstName,lastName,position,department,rfidTags\n";

// One field, quoted only when it holds ",", ";" (the separator spreadsheets use
// in Polish settings), a double quote, CR or LF.
std::string csv_field(std::string_view text);
// A text field (name, position, department) a spreadsheet never runs as a
// formula: a text that starts, after any apostrophes, with "=", "+", "-", "@", a
// tab or a CR gets one more leading apostrophe, unless that rest is a lone "-" or
// "+" (a placeholder, no formula); quoted as csv_field.
std::string csv_text_field(std::string_view text);
// The text of a field written by csv_text_field (one such apostrophe removed);
// any other field as it is.
std::string text_of_csv_field(std::string_view field);
// One record line (with its line feed).
std::string worker_csv_line(const Worker& worker);
// The header (always) and one line per worker.
std::string workers_csv_with_header(const std::vector<Worker>& workers);

// The lines of the file one record spans (1-based, both included): more than one where a
// quoted field holds a line break, or where a quote left open took the lines after it.
struct LineSpan {
    std::size_t first = 0;
    std::size_t last = 0;
    auto operator<=>(const LineSpan&) const = default;
};

// Records read from a CSV text, in file order, and one error text per record
// that could not be read (the rest of the file is still read).
struct CsvWorkers {
    std::vector<Worker> workers;
    std::vector<std::string> errors;
    std::vector<LineSpan> error_lines;  // the lines of each error's record
};
CsvWorkers parse_workers_csv(std::string_view bytes);

// Fields of every record of a CSV text after its header (the older format).
struct CsvRecords {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> errors;
    std::vector<LineSpan> error_lines;   // the lines of each error's record
    std::vector<LineSpan> record_lines;  // the lines of each record
    std::size_t header_fields = 0;
};
CsvRecords parse_records_after_header(std::string_view text);

// Writes the workers list (empty list: an empty file) to `target`, which is
// replaced only when the whole file is written, and gives the number of workers
// written. A target that is the live database is refused.
Result<std::uint32_t> export_workers(const std::vector<Worker>& workers, const fs::path& target,
                                     const fs::path& live_path);

// What a workers import read and stored.
struct WorkersImportOutcome {
    // What the UI shows: the summary, the file-format error, or nothing.
    enum class Report { None, Summary, FormatError };
    Report report = Report::None;
    // Why nothing is reported for a file of another kind; empty otherwise.
    std::string note;
    std::string warning;  // the summary's warning text
    bool malformed = false;
    std::uint32_t records_malformed = 0;    // records left out as unreadable
    std::vector<LineSpan> malformed_lines;  // the lines they span, in file order
    std::uint32_t workers_read = 0;
    std::uint32_t workers_added = 0;
    std::uint32_t tags_read = 0;
    std::uint32_t tags_added = 0;
    // One line for each tag read and not added, in file order: the tag, the record's
    // employee and why (another employee's, named; already his; no tag's number).
    std::vector<std::string> skipped_tags;
    std::uint32_t workers_skipped() const { return workers_read - workers_added; }
    std::uint32_t tags_skipped() const { return tags_read - tags_added; }
};

inline constexpr const char* kMalformedWarning =
    "Ostrzeżenie: część rekordów miała nieprawidłowy format i została pominięta.";

// What the summary adds under kMalformedWarning: how many records were left out and the
// lines of the first kMalformedLinesShown of them ("7–8" for one that spans two), then
// how many more the log names.
inline constexpr std::size_t kMalformedLinesShown = 10;
std::string malformed_lines_text(const std::vector<LineSpan>& lines);

// What the summary shows of the skipped tags: a heading and the first
// kSkippedTagLinesShown lines, then how many more the log names; empty for none.
inline constexpr std::size_t kSkippedTagLinesShown = 10;
std::string skipped_tags_text(const std::vector<std::string>& lines);

// The first sentence of a failed workers import's text; why follows it (a full disk, a
// folder where the database cannot write, in Polish with SQLite's words after it).
inline constexpr const char* kWorkersImportFailed =
    "Import pracowników nie powiódł się — z pliku nie zapisano niczego.";

// Reads employees from a ".csv" or ".txt" file into workers and cards, in one
// transaction. Fails when the file cannot be read or a statement fails; then
// nothing of the file is stored. The summary names the employees as the lists do: by
// their display names in `name_order`, and the one whose tag a record asked for by his
// label when he has a namesake (namesakes.h).
Result<WorkersImportOutcome> import_workers(SQLite::Database& db, const fs::path& source,
                                            std::int32_t name_order = 0);

}  // namespace zud::db::transfer
