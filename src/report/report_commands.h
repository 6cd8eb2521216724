// Serves the report messages on the database thread: the reports table and the
// report files. Plugged into the database thread as its handler of other messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/worker.h"
#include "platform/system.h"
#include "report/report_rows.h"
#include "report/report_table.h"

namespace zud::report {

// Where the reports table goes; runs on the UI thread.
class ReportUiSink {
public:
    virtual ~ReportUiSink() = default;
    // The table of the request the sender numbered `request` (GenerateReportTable's or
    // GenerateReportTableMulti's table_request); nullptr when it could not be made.
    virtual void apply_report_table(std::shared_ptr<const ReportTable> table,
                                    std::uint64_t request) = 0;
};

// The last table the database thread made, with what it was made from; a request for
// the same table is answered with it.
class ReportTableCache;
std::shared_ptr<ReportTableCache> make_report_table_cache();

struct ReportServices {
    std::shared_ptr<ShellOpener> opener;
    std::filesystem::path files_root;  // the application folder: the logo lives there
    std::shared_ptr<ReportUiSink> sink;
    // Shared by the copies of the services; none: every table is made anew.
    std::shared_ptr<ReportTableCache> tables = make_report_table_cache();
};

// True when `command` is a report message and was served. Throws the error the
// database thread's loop logs for the message.
bool serve_report_command(db::DbCommand& command, db::DbWorker& worker,
                          const ReportServices& services);

}  // namespace zud::report
