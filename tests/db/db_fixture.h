// Helpers of the database tests: a recording UI sink and a fixture with
// a zud.db in a temporary Documents folder.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/ui_sink.h"
#include "db/worker.h"
#include "platform/fake/fakes.h"

namespace zud::db::testing {

// Records every task the database thread posted, as "name:arg1|arg2".
class RecordingSink : public DbUiSink {
public:
    void apply_lists(const DbLists& l) override {
        calls.push_back("apply_lists");
        lists = l;
    }
    void apply_device_list(const std::vector<DeviceRow>& rows) override {
        calls.push_back("apply_device_list");
        devices = rows;
    }
    void show_added_worker(std::int64_t id, const std::string& n) override {
        calls.push_back("show_added_worker:" + n);
        added_worker_id = id;
    }
    void clear_worker_selection() override { calls.push_back("clear_worker_selection"); }
    void refresh_tag_rows(const std::string& t) override {
        calls.push_back("refresh_tag_rows:" + t);
    }
    void ask_tag_reassignment(const std::string& t, std::int64_t id,
                              const std::string& n) override {
        calls.push_back("ask_tag_reassignment:" + t + "|" + n);
        reassign_worker_id = id;
    }
    // The ids the last results carried.
    std::int64_t added_worker_id = -1;
    std::int64_t reassign_worker_id = -1;
    void clear_tag_selection() override { calls.push_back("clear_tag_selection"); }
    void show_tag_has_events() override { calls.push_back("show_tag_has_events"); }
    void confirm_assigned_tag_delete(const std::string& t) override {
        calls.push_back("confirm_assigned_tag_delete:" + t);
    }
    void apply_worker_tags(std::int64_t, const std::vector<std::string>& tokens) override {
        std::string s = "apply_worker_tags:";
        for (size_t i = 0; i < tokens.size(); ++i) {
            s += (i ? "|" : "") + tokens[i];
        }
        calls.push_back(s);
    }
    void apply_first_worker_name(const std::string& n) override {
        calls.push_back("apply_first_worker_name:" + n);
    }
    void select_event_from_report(const std::string& id) override {
        calls.push_back("select_event_from_report:" + id);
    }
    void select_correction(const std::string& id) override {
        calls.push_back("select_correction:" + id);
    }
    void apply_database_counts(std::int64_t w, std::int64_t e, std::int64_t t) override {
        calls.push_back("apply_database_counts:" + std::to_string(w) + "|" + std::to_string(e) +
                        "|" + std::to_string(t));
    }
    void apply_events_registered(std::uint32_t saved, std::uint32_t inconsistent,
                                 std::uint32_t inserted) override {
        calls.push_back("apply_events_registered:" + std::to_string(saved) + "|" +
                        std::to_string(inconsistent) + "|" + std::to_string(inserted));
    }
    void apply_events_register_failed(const std::string& reason) override {
        calls.push_back("apply_events_register_failed:" + reason);
    }
    void apply_report_device_type(std::int32_t m) override {
        calls.push_back("apply_report_device_type:" + std::to_string(m));
    }
    void apply_identity_merge(const std::string& o, const std::string& n) override {
        calls.push_back("apply_identity_merge:" + o + "|" + n);
    }
    void apply_identity_merge_failure(const std::string& o, const std::string& e) override {
        calls.push_back("apply_identity_merge_failure:" + o + "|" + e);
    }
    void apply_device_event_count(const std::string& mac, std::int64_t events) override {
        calls.push_back("apply_device_event_count:" + mac + "|" + std::to_string(events));
    }
    void device_deleted(const std::string& mac, std::int64_t events) override {
        calls.push_back("device_deleted:" + mac + "|" + std::to_string(events));
    }
    void firmware_update_finished(const std::string& id, std::int32_t v,
                                  const std::string& text) override {
        calls.push_back("firmware_update_finished:" + id + "|" + std::to_string(v) + "|" + text);
    }
    void db_import_failed(const std::string& t) override {
        calls.push_back("db_import_failed:" + t);
    }
    void db_import_done(std::uint32_t, std::uint32_t, std::uint32_t) override {
        calls.push_back("db_import_done");
    }
    void workers_import_summary(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t,
                                std::uint32_t, std::uint32_t, std::uint32_t,
                                const std::string&) override {
        calls.push_back("workers_import_summary");
    }
    void file_format_error() override { calls.push_back("file_format_error"); }
    void database_gone() override { calls.push_back("database_gone"); }
    void show_error(const std::string& t) override { calls.push_back("show_error:" + t); }
    void show_notice(const std::string& t) override { calls.push_back("show_notice:" + t); }
    // The answers to events added by hand, apart from `calls`: whether each was stored.
    void event_add_answered(bool stored, std::uint64_t request) override {
        add_answers.push_back(stored);
        add_requests.push_back(request);
    }
    std::vector<bool> add_answers;
    std::vector<std::uint64_t> add_requests;  // the request each answer names
    // The answers to the other changes a dialog waits for: "<request>:stored" or
    // "<request>:refused".
    void change_answered(bool stored, std::uint64_t request) override {
        change_answers.push_back(std::to_string(request) + (stored ? ":stored" : ":refused"));
    }
    std::vector<std::string> change_answers;

    // The calls other than the list posts.
    std::vector<std::string> results() const {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            if (c != "apply_lists") {
                out.push_back(c);
            }
        }
        return out;
    }

    std::vector<std::string> calls;
    DbLists lists;
    std::vector<DeviceRow> devices;
};

class DbFixture : public ::testing::Test {
protected:
    DbFixture();

    // Runs SQL on the file directly (foreign keys off, as an older program left it).
    void sql(const std::string& text);
    std::int64_t count(const std::string& query);
    std::string text(const std::string& query);
    // Rows of a one-column query as texts ("NULL" for NULL).
    std::vector<std::string> column(const std::string& query);

    // A worker on the fixture's file, started (database opened, first lists posted).
    std::unique_ptr<DbWorker> start_worker();
    // Serves one command the way the loop does, then the loop's refresh, and runs the posted tasks.
    void serve(DbWorker& w, DbCommand command);

    // Files beside zud.db whose name starts with "zud_pre_dedup_".
    std::vector<std::filesystem::path> safety_copies() const;
    // Removes zud.db and its safety copies: the next case of a table starts on nothing.
    void remove_database_and_copies() const;

    fake::TempAppPaths paths;
    std::shared_ptr<fake::FakeClock> clock = std::make_shared<fake::FakeClock>();
    std::shared_ptr<fake::RecordingPoster> poster = std::make_shared<fake::RecordingPoster>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    // The backup a worker started by start_worker takes before a change that drops
    // stored events; none: such changes are refused.
    BackupTaker take_backup = nullptr;
    std::filesystem::path db_path;
};

// A started worker on the fixture's file that serves the commands a test runs.
class ServedFixture : public DbFixture {
protected:
    // Forgets the sink's calls so far, then serves the command.
    void run(DbCommand c) {
        sink->calls.clear();
        serve(*worker, std::move(c));
    }
    std::unique_ptr<DbWorker> worker;
};

// The current schema, as a fresh program creates it.
void create_current_schema(const std::filesystem::path& path);

}  // namespace zud::db::testing
