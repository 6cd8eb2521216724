// The database thread's results that the main module applies itself, on top of
// what the UI globals take directly.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>

#include "db/thread_end.h"
#include "platform/message_box.h"
#include "ui/db_sink.h"

namespace zud::app {

class MainDbSink : public ui::GlobalsDbSink {
public:
    MainDbSink(ui::SharedGlobals& globals, ui::RootState& root, MessageBox& boxes)
        : GlobalsDbSink(globals, root), boxes_(boxes) {}

    // The lists as the base class applies them; the first ones are also logged with the
    // time since the process started, then the task given to after_first_lists runs.
    void apply_lists(const db::DbLists& lists) override;
    // What runs once, right after the first lists are in the window (start-up queues its
    // automatic backup there, so that the copy never holds the first lists back).
    void after_first_lists(std::function<void()> task) { after_first_lists_ = std::move(task); }
    // What runs once, when the automatic backup has been written.
    void after_automatic_backup(std::function<void()> task) {
        after_automatic_backup_ = std::move(task);
    }
    void automatic_backup_written() override;
    void apply_events_registered(std::uint32_t saved, std::uint32_t inconsistent,
                                 std::uint32_t inserted) override;
    void apply_events_register_failed(const std::string& reason) override;
    void apply_identity_merge_failure(const std::string& old_identity,
                                      const std::string& error) override;
    void file_format_error() override;
    // The database thread has ended while the program runs: the window says once that the
    // database no longer answers and the program must be started again
    // (db::kDatabaseGoneText).
    void database_gone() override;
    // A command the database thread no longer took (its inbox is gone), of that kind: a
    // running download ends with its failure (its events stay in the terminal); once the
    // thread's end was told, a command of the user's is refused with the same text. Before
    // that (the program's own end) the log alone has it.
    void refuse_unsent(db::Unserved kind);
    // An export written: the window's notification says the file and its folder.
    void file_written(const std::string& path) override;
    void show_error(const std::string& text) override;
    void show_notice(const std::string& text) override;
    // The result dialogs of the transfers, each shown once no message box is open.
    void db_import_failed(const std::string& text) override;
    void db_import_done(std::uint32_t workers, std::uint32_t tags, std::uint32_t events) override;
    void workers_import_summary(const std::string& warning, std::uint32_t workers_added,
                                std::uint32_t tags_added, std::uint32_t workers_read,
                                std::uint32_t workers_skipped, std::uint32_t tags_read,
                                std::uint32_t tags_skipped,
                                const std::string& skipped_tags) override;

private:
    // A message box runs the event loop while it is open, so what the database thread
    // posted after it would open over it. The message boxes and result dialogs wait here
    // instead and are shown one after the other, in the order they came, each message box
    // once the one before it is closed.
    void one_at_a_time(std::function<void()> show);

    MessageBox& boxes_;
    std::deque<std::function<void()>> waiting_;
    bool showing_ = false;
    bool first_lists_logged_ = false;
    bool gone_ = false;  // the database thread's end was told
    std::function<void()> after_first_lists_;
    std::function<void()> after_automatic_backup_;
};

// From now on a command the database thread did not take any more is answered by `sink`
// (MainDbSink::refuse_unsent), on `window`'s thread after what the thread posted before it
// ended; nothing once either is gone.
void answer_unsent_commands(QObject& window, const std::shared_ptr<MainDbSink>& sink);

}  // namespace zud::app
