// Stand-ins for the UI of the database thread, for the tests and the benchmarks:
// a sink that takes every result and shows nothing, and a poster that runs each
// posted task at once on the posting thread. Header only; no shipped library
// includes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/ui_sink.h"
#include "platform/ui_poster.h"

namespace zud::fake {

// Takes everything the database thread posts and shows nothing; a test derives
// from it to record only the results it looks at.
class QuietDbSink : public db::DbUiSink {
public:
    void apply_lists(const db::DbLists&) override {}
    void apply_device_list(const std::vector<db::DeviceRow>&) override {}
    void show_added_worker(std::int64_t, const std::string&) override {}
    void clear_worker_selection() override {}
    void refresh_tag_rows(const std::string&) override {}
    void ask_tag_reassignment(const std::string&, std::int64_t, const std::string&) override {}
    void clear_tag_selection() override {}
    void show_tag_has_events() override {}
    void confirm_assigned_tag_delete(const std::string&) override {}
    void apply_worker_tags(std::int64_t, const std::vector<std::string>&) override {}
    void apply_first_worker_name(const std::string&) override {}
    void select_event_from_report(const std::string&) override {}
    void select_correction(const std::string&) override {}
    void apply_database_counts(std::int64_t, std::int64_t, std::int64_t) override {}
    void apply_events_registered(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void apply_events_register_failed(const std::string&) override {}
    void apply_report_device_type(std::int32_t) override {}
    void apply_identity_merge(const std::string&, const std::string&) override {}
    void apply_identity_merge_failure(const std::string&, const std::string&) override {}
    void firmware_update_finished(const std::string&, std::int32_t, const std::string&) override {}
    void db_import_failed(const std::string&) override {}
    void db_import_done(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void workers_import_summary(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t,
                                std::uint32_t, std::uint32_t, std::uint32_t,
                                const std::string&) override {}
    void file_format_error() override {}
    void show_error(const std::string&) override {}
    void show_notice(const std::string&) override {}
};

// Runs posted tasks at once, on the posting thread.
class ImmediatePoster : public UiPoster {
public:
    bool post(std::function<void()> task) override {
        task();
        return true;
    }
};

}  // namespace zud::fake
