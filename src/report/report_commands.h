// Serves the report messages on the database thread: the reports table and the
// report files. Plugged into the database thread as its handler of other messages.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/worker.h"
#include "platform/system.h"
#include "report/report_rows.h"

namespace zud::report {

// Where the reports table goes; runs on the UI thread.
class ReportUiSink {
public:
    virtual ~ReportUiSink() = default;
    // Rows of one employee (`worker_name` set) or of several (empty name).
    virtual void apply_report_table_result(const std::vector<ReportRow>& rows,
                                           const std::string& worker_name) = 0;
};

struct ReportServices {
    std::shared_ptr<ShellOpener> opener;
    std::filesystem::path files_root;  // the application folder: the logo lives there
    std::shared_ptr<ReportUiSink> sink;
};

// True when `command` is a report message and was served. Throws the error the
// database thread's loop logs for the message.
bool serve_report_command(db::DbCommand& command, db::DbWorker& worker,
                          const ReportServices& services);

}  // namespace zud::report
