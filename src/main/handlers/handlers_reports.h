// The rules of the reports screen's handlers that need no window: the work-time
// limit read from the settings, the period stamps of the default file names, the
// file names of one report per employee, and the employees a selection names.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "globals_generated.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace zud::app::reports {

namespace fs = std::filesystem;

// The daily work-time limit of the setting work_time: a plain number of hours
// ("8", "12.9", "7,5" with a decimal comma) or a whole number followed by "h" ("8h", " 10h "),
// blanks around it ignored. Anything else (empty, "h", "abc", negative, over 24 h) is 24 hours;
// `valid` tells which.
struct WorkLimit {
    std::chrono::seconds limit{24 * 3600};
    bool valid = false;
};
WorkLimit work_limit_of(std::string_view text);

// Six digits: year modulo 100, month and day, two digits each (2025-01-01 -> "250101").
std::string period_stamp(CivilDate date);

// A whole calendar date (year 1-9999, month 1-12, a day of that month).
bool valid_date(CivilDate date);

// The employee part of a report file name: the letters, digits, "-" and "." of the
// name (blanks and everything else dropped), no leading dot; "pracownik_<id>"
// when nothing is left. An employee told apart from a namesake by his position
// and department (`parts`, namesakes.h) gets each of them the same way after a "_".
std::string file_name_part(std::string_view name, std::int64_t id,
                           const std::vector<std::string>& parts = {});

// The longest file name the file systems take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;
// The bytes the file dialog may add to a default name: the longest extension offered.
inline constexpr std::size_t kDialogExtensionBytes = 5;  // ".xlsx"

// The file name <part>_<stamps><tail>, the part cut at the end (on a UTF-8 boundary)
// so that it fits kMaxFileNameBytes with `reserved` bytes to spare; the stamps and
// the tail stay whole. Empty when even they do not fit.
std::string fitted_file_name(std::string_view part, std::string_view stamps, std::string_view tail,
                             std::size_t reserved = 0);

// The files of "one report per employee": each in `folder`, named
// <part>_<from>_<to>.<extension> (the part cut so that the name fits
// kMaxFileNameBytes); a name already given in this batch or already present in the
// folder gets "_2", "_3", ... before the extension. Fails when a built path would
// leave the folder or no name fits.
class SeparateFileNames {
public:
    SeparateFileNames(fs::path folder, std::string extension, std::string stamps);
    Result<fs::path> next(std::string_view name, std::int64_t id,
                          const std::vector<std::string>& parts = {});

private:
    bool taken(const std::string& file_name) const;
    fs::path folder_;
    std::string extension_;
    std::string stamps_;
    std::set<std::string> given_;  // lower-cased
};

// The extension of a chosen file for separate reports: as typed; "xlsx" when none.
std::string chosen_extension(const fs::path& chosen);

// The employees a flag list selects (flag exactly 1), in row order, with their ids
// and what tells each apart from a namesake (`parts`, one entry per row; none when
// it is shorter).
struct ChosenWorkers {
    std::vector<std::string> names;
    std::vector<std::int64_t> ids;
    std::vector<std::vector<std::string>> parts;
};
ChosenWorkers chosen_workers(const std::vector<int>& flags, const std::vector<std::string>& names,
                             const std::vector<std::int64_t>& ids,
                             const std::vector<std::vector<std::string>>& parts = {});

// Whether `a` comes before `b` in the byte order of their UTF-8 forms (a prefix first).
bool utf8_less(const QString& a, const QString& b);

// Re-orders the report table stably by one column's text compared as UTF-8 bytes
// (a prefix first): 0 name, 1 start, 2 end, 3 duration, 4 kind, any other the notes.
void sort_report_rows(ui::globals::ReportsState& reports, int column, bool ascending);

}  // namespace zud::app::reports
