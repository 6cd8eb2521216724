// The database thread's side of the report messages: it computes each
// employee's rows from the stored events and hands them to the table or to the
// file writers. The employee is named by id; the display name only labels the report.
#pragma once

#include <SQLiteCpp/Database.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/records.h"
#include "platform/result.h"
#include "platform/system.h"
#include "report/report_files.h"
#include "report/report_rows.h"
#include "report/report_table.h"

namespace zud::report {

// Where the rows come from. The database thread's implementation reads zud.db.
class ReportSource {
public:
    virtual ~ReportSource() = default;
    // The stored events of the tags now assigned to one of `worker_ids` on the days
    // first_day..last_day, newest first (db::read_worker_events). Throws the database error.
    virtual std::vector<db::Event> load_events(const std::vector<std::int64_t>& worker_ids,
                                               CivilDate first_day, CivilDate last_day) = 0;
    // The first worker whose display name (current name order) equals `name`. Throws.
    virtual std::optional<std::int64_t> find_worker_id(const std::string& name) = 0;
    // Whether a worker with this id exists. Throws.
    virtual bool worker_exists(std::int64_t id) = 0;
    // The events list the source holds, when it holds every stored event: the reports
    // are then selected from it instead of load_events.
    virtual std::shared_ptr<const db::EventList> held_events() const { return nullptr; }
};

// ReportSource over the database thread's connection, and the events list the thread
// holds when it is given one (it must show every stored event).
class SqliteReportSource : public ReportSource {
public:
    SqliteReportSource(SQLite::Database& db, std::int32_t name_order,
                       std::shared_ptr<const db::EventList> held = nullptr)
        : db_(db), name_order_(name_order), held_(std::move(held)) {}
    std::vector<db::Event> load_events(const std::vector<std::int64_t>& worker_ids,
                                       CivilDate first_day, CivilDate last_day) override;
    std::optional<std::int64_t> find_worker_id(const std::string& name) override;
    bool worker_exists(std::int64_t id) override;
    std::shared_ptr<const db::EventList> held_events() const override { return held_; }

private:
    SQLite::Database& db_;
    std::int32_t name_order_;
    std::shared_ptr<const db::EventList> held_;
};

// One employee of a request: the id when the sender knew it, and the display name.
struct WorkerRef {
    std::optional<std::int64_t> id;
    std::string name;
};

std::vector<ReportEvent> to_report_events(const std::vector<db::Event>& events);

// The rows of each employee of a request over its period, in the request's order.
// The employees are looked up first (error "Employee not found: {name}" when no
// worker matches); then the events of those found are read once, for the period
// only, and split by employee. `each` gets every employee with his rows or failure.
using ReportsOfWorkers =
    std::function<void(const WorkerRef& worker, Result<std::vector<ReportRow>> rows)>;
void generate_reports(ReportSource& source, const std::vector<WorkerRef>& workers,
                      const db::ReportSelection& selection, const ReportsOfWorkers& each);

// What the file writers need besides the message.
struct ReportEnvironment {
    ShellOpener& opener;
    fs::path files_root;  // the application folder: the logo is read from it
    // The labels of the employees who share their displayed name, by id
    // (db::namesake_labels_by_id of the lists the program shows): a report names
    // such an employee by his label, any other by the name the message gives.
    std::map<std::int64_t, std::string> labels;
};

// GenerateReportTable: the rows to post to the reports table, or nothing (logged).
std::optional<std::vector<ReportRow>> handle_report_table(ReportSource& source,
                                                          const db::GenerateReportTable& message);
// GenerateReportTableMulti: the rows of every worker found, in list order (failures logged).
std::vector<ReportRow> handle_report_table_multi(ReportSource& source,
                                                 const db::GenerateReportTableMulti& message);

// The reports page's table of either message as compact lines: the rows of every
// employee found, in the message's order, each line naming the employee's position in
// it. Failures are logged as the two handlers above log them; nothing when the one
// employee of a GenerateReportTable has no table.
std::shared_ptr<const ReportTable> report_table(ReportSource& source,
                                                const db::GenerateReportTable& message);
std::shared_ptr<const ReportTable> report_table(ReportSource& source,
                                                const db::GenerateReportTableMulti& message);
// GenerateReportFile: computes the rows and writes the file, the employee named by
// his label when he has one (environment.labels). Returns the error of the
// row computation or of the writing (a writing error is also logged here); the
// database thread tells the user.
Status handle_report_file(ReportSource& source, const db::GenerateReportFile& message,
                          ReportEnvironment& environment);
// GenerateReportCombined: one workbook with a sheet per worker (each sheet and its
// card named by the worker's label when he has one), or one common report.
// Returns the writing error (logged here); an employee without rows is only logged.
Status handle_report_combined(ReportSource& source, const db::GenerateReportCombined& message,
                              ReportEnvironment& environment);

}  // namespace zud::report
