/*
 * Answers the report messages: each handler turns its message into a list of employees and a
 * callback, and generate_reports hands that callback the rows or the failure of each employee, in
 * message order. Employees are resolved to ids first. Their events then come either from the
 * events list the source holds, picked out through raw record pointers and cached codes, or from
 * one database read split by employee. Both ways apply the same PairingSelection and end in
 * pair_report_rows, so a change to one has to keep step with the other. The handlers differ in
 * where the rows go: a vector, a compact table, one file or a combined workbook.
 */
#include "report/report_requests.h"

#include <SQLiteCpp/Statement.h>

#include <unordered_map>

#include "db/lists.h"
#include "platform/log.h"

namespace zud::report {
namespace {

// The logger is looked up on the first call and kept in the static for the calls after it.
std::shared_ptr<spdlog::logger>& db_log() {
    static auto log = log::module("db");
    return log;
}

// Joins the period and limits of the message with one employee. The id must already be resolved,
// because PairingSelection compares the worker id of every event with it and drops the rest.
PairingRequest pairing(const db::ReportSelection& selection, std::int64_t id,
                       const std::string& name) {
    PairingRequest request;
    request.worker_id = id;
    request.workerName = name;
    request.scheme = selection.report_device_type;
    request.dateFrom = selection.first_day;
    request.dateTo = selection.last_day;
    // Fractions of a second are dropped: row lengths are counted in whole seconds and are compared
    // with this limit directly.
    request.workLimit = std::chrono::floor<Seconds>(selection.work_time_limit);
    request.breakWarnMinutes = selection.max_break_warning;
    return request;
}

// Name and rows are taken by value and moved on, so a caller that is done with them passes them
// with std::move and spares a copy of every row.
ReportFileRequest file_request(const db::ReportFileOptions& file,
                               const db::ReportSelection& selection, std::string name,
                               std::vector<ReportRow> rows, const fs::path& root) {
    ReportFileRequest request;
    request.workerName = std::move(name);
    request.rows = std::move(rows);
    request.outputPath = file.output_file;
    // Filled by position, so the order here has to follow the declaration order of the company
    // fields.
    request.company = {file.company_name, file.company_addr, file.company_addr2, file.company_tin,
                       file.company_logo};
    request.count_break = file.count_break != 0;
    request.count_remote = file.count_remote != 0;
    request.dateFrom = selection.first_day;
    request.dateTo = selection.last_day;
    request.break_time = file.break_time;
    request.pdf_margin_left = file.margin_left;
    request.pdf_margin_right = file.margin_right;
    request.pdf_margin_top = file.margin_top;
    request.pdf_margin_bottom = file.margin_bottom;
    request.files_root = root;
    return request;
}

// How the report names an employee: by his label when he shares his name.
const std::string& report_name(const ReportEnvironment& environment,
                               const std::optional<std::int64_t>& id, const std::string& name) {
    // Without an id there is nothing to look a label up by, so the name passed in is used. The
    // function returns a reference, either to the label inside environment or to that name, so the
    // caller must not pass a temporary and keep the result.
    if (!id) {
        return name;
    }
    auto label = environment.labels.find(*id);
    return label != environment.labels.end() ? label->second : name;
}

// The workers of a multi-worker message: by id when the sender filled the ids.
std::vector<WorkerRef> workers_of(const std::vector<std::string>& names,
                                  const std::vector<std::int64_t>& ids) {
    std::vector<WorkerRef> workers;
    for (size_t i = 0; i < names.size(); ++i) {
        WorkerRef ref{std::nullopt, names[i]};
        // The ids count only when there is exactly one for each name; with 3 names and 2 ids none
        // is used, since nothing tells which name lacks one, and all three are looked up by name.
        if (ids.size() == names.size()) {
            ref.id = ids[i];
        }
        workers.push_back(std::move(ref));
    }
    return workers;
}

}  // namespace

std::vector<db::Event> SqliteReportSource::load_events(const std::vector<std::int64_t>& worker_ids,
                                                       CivilDate first_day, CivilDate last_day) {
    return db::read_worker_events(db_, worker_ids, first_day, last_day);
}

std::optional<std::int64_t> SqliteReportSource::find_worker_id(const std::string& name) {
    return db::find_worker_id_by_name(db_, name, name_order_);
}

bool SqliteReportSource::worker_exists(std::int64_t id) {
    // Only the existence of a row matters, so a constant is selected and a single step is enough:
    // executeStep returns true when a row came back and false when there was none. Parameter
    // positions count from 1.
    SQLite::Statement query(db_, "SELECT 1 FROM workers WHERE id = ?");
    query.bind(1, id);
    return query.executeStep();
}

// Keeps the order of the input, which decides between events of equal time once pair_report_rows
// sorts them stably. The fields are filled by position; tag and device model come from the joined
// columns.
std::vector<ReportEvent> to_report_events(const std::vector<db::Event>& events) {
    std::vector<ReportEvent> out;
    out.reserve(events.size());
    for (const db::Event& e : events) {
        out.push_back({e.id, e.worker_id, e.joined_tag_token, e.eventType, e.eventMarker,
                       e.dateTime, e.eventSource, e.joined_device_model});
    }
    return out;
}

namespace {

// The stored time of a record as an instant; nothing when it is no real date and time.
std::optional<DateTime> record_time(const db::EventRef& event) {
    // A time kept as text is tested for first and goes through the same parser as events read from
    // the database. Otherwise the packed number may be taken apart only when the record is marked
    // as having a valid time, since no range is checked below.
    const db::EventRecord& r = event.record();
    if (r.has(db::EventRecord::kTextTime)) {
        return parse_event_time(event.date_time());
    }
    if (!r.has(db::EventRecord::kValidTime)) {
        return std::nullopt;
    }
    using namespace std::chrono;
    // For 20240315083005 the divisions give year 2024, month 202403 % 100 = 3, day 20240315 % 100
    // = 15, then 08 hours, 30 minutes and 05 seconds.
    const std::int64_t code = r.time;  // YYYYMMDDhhmmss
    const year_month_day day{year{static_cast<int>(code / 10000000000)},
                             month{static_cast<unsigned>(code / 100000000 % 100)},
                             std::chrono::day{static_cast<unsigned>(code / 1000000 % 100)}};
    return sys_days{day} + hours{code / 10000 % 100} + minutes{code / 100 % 100} +
           seconds{code % 100};
}

// Packs a date so that numbers compare in date order: 15 March 2024 becomes 20240000 + 300 + 15 =
// 20240315, the leading eight digits of a record's packed time.
std::int64_t day_number(CivilDate day) {
    return static_cast<std::int64_t>(day.year) * 10000 + day.month * 100 + day.day;
}

// The records of the held list that may belong to the employees of `ids` in the period:
// each employee's, in list order (the selection proper is select_from_records).
std::unordered_map<std::int64_t, std::vector<const db::EventRecord*>> records_of(
    const db::EventList& list, const std::vector<std::int64_t>& ids,
    const db::ReportSelection& selection) {
    // Counted first, so that each employee's records take no more room than they need.
    std::unordered_map<std::int64_t, std::size_t> counts;
    // Every id gets an entry even if no record follows, which lets generate_reports use
    // records.at() for an employee without events. An id given twice still makes one entry.
    for (std::int64_t id : ids) {
        counts[id] = 0;
    }
    const std::int64_t first = day_number(selection.first_day);
    const std::int64_t last = day_number(selection.last_day);
    list.for_each_on_days(first, last, [&counts](std::size_t, const db::EventRef& event) {
        const db::EventRecord& r = event.record();
        // The worker id of a record is meaningful only under this flag, so it is tested before the
        // lookup. Records of employees nobody asked for are passed over without adding an entry.
        if (r.has(db::EventRecord::kHasWorker)) {
            if (auto found = counts.find(r.worker_id); found != counts.end()) {
                ++found->second;
            }
        }
    });
    std::unordered_map<std::int64_t, std::vector<const db::EventRecord*>> out;
    for (const auto& [id, count] : counts) {
        out[id].reserve(count);
    }
    // Walks the same days with the same test as the counting pass; if the two differed, the
    // reserved room would no longer match. The pointers lead into the list itself, so the caller
    // has to keep the list alive as long as it uses them.
    list.for_each_on_days(first, last, [&out](std::size_t, const db::EventRef& event) {
        const db::EventRecord& r = event.record();
        if (r.has(db::EventRecord::kHasWorker)) {
            if (auto found = out.find(r.worker_id); found != out.end()) {
                found->second.push_back(&r);
            }
        }
    });
    return out;
}

// The stored type, kind and source texts of a pool, each read through the event codec
// the first time a record names it (a number may name a type in one record and a
// marker in another: each use keeps its own codes).
class PooledCodes {
public:
    // One slot per pooled text in each table, all unread at first. The tables are sized once, so
    // the pool must not grow while this object is in use, and it must outlive the object because
    // only a reference is kept.
    explicit PooledCodes(const db::TextPool& pool)
        : pool_(pool),
          types_(pool.size(), kUnread),
          kinds_(pool.size(), kUnread),
          sources_(pool.size(), kUnread) {}
    terminals::EventType type(std::uint32_t number) {
        return static_cast<terminals::EventType>(code(types_, number, [](std::string_view text) {
            return static_cast<std::uint8_t>(terminals::parse_event_type(text));
        }));
    }
    std::optional<terminals::EventKind> kind(std::uint32_t number) {
        return optional_of<terminals::EventKind>(code(kinds_, number, [](std::string_view text) {
            return code_of(terminals::parse_event_kind(text));
        }));
    }
    std::optional<terminals::EventSource> source(std::uint32_t number) {
        return optional_of<terminals::EventSource>(code(
            sources_, number,
            [](std::string_view text) { return code_of(terminals::parse_event_source(text)); }));
    }

private:
    // Both marks share the byte with the enum values, so no value of the three enums may reach
    // 0xFE. A value of 0xFF would be parsed anew on each use, and 0xFE would read back as no
    // value.
    static constexpr std::uint8_t kUnread = 0xFF;
    static constexpr std::uint8_t kNone = 0xFE;
    template <class Enum>
    static std::uint8_t code_of(std::optional<Enum> value) {
        return value ? static_cast<std::uint8_t>(*value) : kNone;
    }
    template <class Enum>
    static std::optional<Enum> optional_of(std::uint8_t code) {
        return code == kNone ? std::nullopt : std::optional<Enum>(static_cast<Enum>(code));
    }
    // Returns the cached byte, or parses the text and stores the result first. A text without a
    // valid meaning is cached too, as kNone, so a bad marker repeated in a thousand records is
    // parsed once. The number is not range checked: it must come from a record of the same pool.
    template <class Parse>
    std::uint8_t code(std::vector<std::uint8_t>& codes, std::uint32_t number, Parse parse) {
        std::uint8_t& at = codes[number];
        if (at == kUnread) {
            at = parse(pool_[number]);
        }
        return at;
    }

    const db::TextPool& pool_;
    std::vector<std::uint8_t> types_;
    std::vector<std::uint8_t> kinds_;
    std::vector<std::uint8_t> sources_;
};

// What the selection of `request` keeps of one employee's records (texts of `pool`).
std::vector<PairingEvent> select_from_records(const PairingRequest& request,
                                              const std::vector<const db::EventRecord*>& records,
                                              const db::TextPool& pool, PooledCodes& codes) {
    std::vector<PairingEvent> selected;
    const PairingSelection selection(request);
    // An employee's records lie far apart in the list: the next ones are fetched ahead.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The bound keeps the look-ahead inside the vector; the last 16 records are simply read
        // without a hint. The prefetch changes speed only, never the result.
        if (i + kAhead < records.size()) {
            __builtin_prefetch(records[i + kAhead]);
        }
        const db::EventRecord& r = *records[i];
        const db::EventRef event(r, pool);
        const auto at = record_time(event);
        // Built from cached codes instead of decode_event_fields, but with the same terminals
        // parsers behind them, so a held record and the same event read from the database pass or
        // fail alike.
        const EventFields fields{r.id,
                                 r.worker_id,
                                 codes.type(r.event_type),
                                 codes.kind(r.event_marker),
                                 codes.source(r.event_source),
                                 r.device_model};
        // The time text is made only when the time could not be read, because keeps uses it for
        // nothing but its warning about an invalid date.
        if (selection.keeps(fields, at, at ? std::string() : event.date_time())) {
            // Reading *at needs no test here: keeps refuses every event without a time, deleted
            // ones included.
            selected.push_back({*at, r.id, fields.kind, pool[r.tag_token],
                                fields.source == terminals::EventSource::Deleted});
        }
    }
    return selected;
}

}  // namespace

void generate_reports(ReportSource& source, const std::vector<WorkerRef>& workers,
                      const db::ReportSelection& selection, const ReportsOfWorkers& each) {
    // Looked up first: the ids, or the failure of each employee.
    std::vector<Result<std::int64_t>> ids;
    // Runs parallel to workers, one result for each position, while found collects just the
    // successful ids. The later loops rely on ids[i] belonging to workers[i].
    ids.reserve(workers.size());
    std::vector<std::int64_t> found;
    for (const WorkerRef& worker : workers) {
        log::module("report")->info("Generating report for employee: {}", worker.name);
        ids.push_back([&]() -> Result<std::int64_t> {
            std::optional<std::int64_t> id;
            try {
                // An id from the message is checked and never replaced by a search for the name:
                // if that worker no longer exists, the employee counts as not found, even when
                // someone else now bears the same name.
                if (worker.id) {
                    if (source.worker_exists(*worker.id)) {
                        id = worker.id;
                    }
                } else {
                    id = source.find_worker_id(worker.name);
                }
            } catch (const std::exception& e) {
                // A database error while looking up one employee becomes that employee's failure,
                // and the loop goes on with the next.
                return fail(e.what());
            }
            if (!id) {
                return fail("Employee not found: " + worker.name);
            }
            log::module("report")->info("Found employee ID: {}", *id);
            return *id;
        }());
        if (ids.back()) {
            found.push_back(*ids.back());
        }
    }
    // The period's events of every employee found, selected from the held list, one
    // employee after the other.
    if (auto held = source.held_events()) {
        auto records = records_of(*held, found, selection);
        // One cache serves all employees, so a text shared by their records is parsed once for the
        // whole request.
        PooledCodes codes(held->pool());
        // Each employee's records go once his last rows are selected: the rows the
        // caller keeps take their room.
        std::unordered_map<std::int64_t, std::size_t> last_of;
        for (std::size_t i = 0; i < workers.size(); ++i) {
            if (ids[i]) {
                // Later positions overwrite earlier ones. With ids 7, 9, 7 the map ends as 7 at
                // position 2 and 9 at position 1, so the records of 7 survive the first turn and
                // are released on the third.
                last_of[*ids[i]] = i;
            }
        }
        for (std::size_t i = 0; i < workers.size(); ++i) {
            if (!ids[i]) {
                each(workers[i], ids[i].failure());
                continue;
            }
            const PairingRequest request = pairing(selection, *ids[i], workers[i].name);
            // compute_report_rows logs this line itself; this branch goes round that function and
            // has to log it here.
            log::module("report")->info("Device type: {}", request.scheme);
            auto& own = records.at(*ids[i]);
            auto selected = select_from_records(request, own, held->pool(), codes);
            if (last_of.at(*ids[i]) == i) {
                // Swapping with an empty vector gives the memory back at once, whereas clear()
                // would keep the capacity.
                std::vector<const db::EventRecord*>().swap(own);
            }
            each(workers[i], pair_report_rows(request, std::move(selected)));
        }
        return;
    }
    // Or read once and split by employee.
    std::unordered_map<std::int64_t, std::vector<ReportEvent>> by_worker;
    std::optional<std::string> read_error;
    // With nobody found there is nothing to read, and each employee still gets his own lookup
    // failure below.
    if (!found.empty()) {
        try {
            for (ReportEvent& event : to_report_events(
                     source.load_events(found, selection.first_day, selection.last_day))) {
                // Events that belong to no worker cannot be assigned to a report and are dropped
                // here.
                if (event.worker_id) {
                    by_worker[*event.worker_id].push_back(std::move(event));
                }
            }
        } catch (const std::exception& e) {
            // The read serves all employees together, so its error is kept and handed to each one
            // who was found; those not found keep their more precise message.
            read_error = e.what();
        }
    }
    static const std::vector<ReportEvent> kNone;
    for (std::size_t i = 0; i < workers.size(); ++i) {
        if (!ids[i]) {
            each(workers[i], ids[i].failure());
        } else if (read_error) {
            each(workers[i], fail(*read_error));
        } else {
            // An employee without events gets an empty list of rows, which is a success and not a
            // failure. The events are copied into the call, so an employee listed twice finds them
            // still in place the second time.
            auto own = by_worker.find(*ids[i]);
            each(workers[i], compute_report_rows(pairing(selection, *ids[i], workers[i].name),
                                                 own != by_worker.end() ? own->second : kNone));
        }
    }
}

std::optional<std::vector<ReportRow>> handle_report_table(ReportSource& source,
                                                          const db::GenerateReportTable& message) {
    // Stays without a value only on failure; an employee who merely has no events gives an empty
    // vector, and the caller can tell the two apart.
    std::optional<std::vector<ReportRow>> rows;
    generate_reports(source, {{message.worker_id, message.worker_name}}, message.selection,
                     [&rows](const WorkerRef&, Result<std::vector<ReportRow>> result) {
                         if (!result) {
                             db_log()->error("Błąd GenerateReportTable: {}", result.error());
                             return;
                         }
                         rows = std::move(*result);
                     });
    return rows;
}

// The rows of all employees end up in one vector, one employee after the other. A failed employee
// leaves nothing behind but the log entry.
std::vector<ReportRow> handle_report_table_multi(ReportSource& source,
                                                 const db::GenerateReportTableMulti& message) {
    std::vector<ReportRow> rows;
    generate_reports(source, workers_of(message.worker_names, message.worker_ids),
                     message.selection,
                     [&rows](const WorkerRef& worker, Result<std::vector<ReportRow>> result) {
                         if (!result) {
                             db_log()->error("Błąd GenerateReportTableMulti dla {}: {}",
                                             worker.name, result.error());
                             return;
                         }
                         rows.insert(rows.end(), std::make_move_iterator(result->begin()),
                                     std::make_move_iterator(result->end()));
                     });
    return rows;
}

std::shared_ptr<const ReportTable> report_table(ReportSource& source,
                                                const db::GenerateReportTable& message) {
    auto table = std::make_shared<ReportTable>();
    // Kept apart from the table's content, because an employee without events also leaves the
    // table empty but must still get a table rather than a null pointer.
    bool found = false;
    generate_reports(source, {{message.worker_id, message.worker_name}}, message.selection,
                     [&](const WorkerRef&, Result<std::vector<ReportRow>> result) {
                         if (!result) {
                             db_log()->error("Błąd GenerateReportTable: {}", result.error());
                             return;
                         }
                         table->add(0, *result);
                         found = true;
                     });
    return found ? table : nullptr;
}

std::shared_ptr<const ReportTable> report_table(ReportSource& source,
                                                const db::GenerateReportTableMulti& message) {
    auto table = std::make_shared<ReportTable>();
    std::uint32_t position = 0;
    generate_reports(source, workers_of(message.worker_names, message.worker_ids),
                     message.selection,
                     [&](const WorkerRef& worker, Result<std::vector<ReportRow>> result) {
                         // Counted before the failure test, so a failed employee uses up his
                         // position too. If the second of three is not found, the lines carry
                         // positions 0 and 2 and still match the message.
                         const std::uint32_t at = position++;
                         if (!result) {
                             db_log()->error("Błąd GenerateReportTableMulti dla {}: {}",
                                             worker.name, result.error());
                             return;
                         }
                         table->add(at, *result);
                     });
    return table;
}

Status handle_report_file(ReportSource& source, const db::GenerateReportFile& message,
                          ReportEnvironment& environment) {
    std::vector<ReportRow> rows;
    // Starts as success and is overwritten only by a failure. That failure is returned before any
    // writing starts, so no file is made from missing rows.
    Status found;
    generate_reports(source, {{message.worker_id, message.worker_name}}, message.selection,
                     [&](const WorkerRef&, Result<std::vector<ReportRow>> result) {
                         if (!result) {
                             found = result.status();
                             return;
                         }
                         rows = std::move(*result);
                     });
    if (!found) {
        return found;
    }
    ReportFileRequest request =
        file_request(message.file, message.selection,
                     report_name(environment, message.worker_id, message.worker_name),
                     std::move(rows), environment.files_root);
    // Kind 1 selects the detailed report, any other value the ordinary one. The request is moved
    // into the writer, so nothing may read it after this.
    Status written = message.file.report_kind == 1
                         ? generate_detailed_report(std::move(request), environment.opener)
                         : generate_report_file(std::move(request), environment.opener);
    if (!written) {
        db_log()->error("Błąd generowania pliku raportu dla {}: {}", message.worker_name,
                        written.error());
    }
    return written;
}

Status handle_report_combined(ReportSource& source, const db::GenerateReportCombined& message,
                              ReportEnvironment& environment) {
    // Sheets per employee exist only for an xlsx file of a kind other than 1. Any other format,
    // and kind 1 even as xlsx, gets a single report over the joined rows. Only one of the two
    // containers below is filled.
    const bool workbook = report_format(message.file.output_file) == ReportFormat::Xlsx &&
                          message.file.report_kind != 1;
    std::vector<CombinedReportEntry> entries;
    std::vector<ReportRow> joined;
    generate_reports(
        source, workers_of(message.worker_names, message.worker_ids), message.selection,
        [&](const WorkerRef& worker, Result<std::vector<ReportRow>> result) {
            if (!result) {
                // A failed employee is left out and the others go on; the returned status does not
                // show it, as it speaks only of the writing.
                db_log()->error("Błąd generowania raportu dla {}: {}", worker.name, result.error());
                return;
            }
            if (workbook) {
                entries.push_back(
                    {report_name(environment, worker.id, worker.name), std::move(*result)});
            } else {
                joined.insert(joined.end(), std::make_move_iterator(result->begin()),
                              std::make_move_iterator(result->end()));
            }
        });
    if (workbook) {
        ReportCompanyData company{message.file.company_name, message.file.company_addr,
                                  message.file.company_addr2, message.file.company_tin,
                                  message.file.company_logo};
        if (auto written = generate_combined_xlsx_report(
                std::move(entries), message.file.output_file, message.selection.first_day,
                message.selection.last_day, company, environment.opener);
            !written) {
            db_log()->error("Błąd generowania zbiorczego xlsx: {}", written.error());
            return written;
        }
        return {};
    }
    // The joined rows need no common name to be told apart: each already carries the workerName
    // that new_row gave it.
    ReportFileRequest request = file_request(message.file, message.selection, "", std::move(joined),
                                             environment.files_root);
    Status written = message.file.report_kind == 1
                         ? generate_detailed_report(std::move(request), environment.opener)
                         : generate_report_file(std::move(request), environment.opener);
    if (!written) {
        db_log()->error("Błąd generowania wspólnego raportu: {}", written.error());
    }
    return written;
}

}  // namespace zud::report
