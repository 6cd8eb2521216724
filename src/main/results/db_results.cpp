/*
 * Brings the database thread's results into the window, on top of what the base sink does with
 * them. Results that open a message box or a result dialog pass through one_at_a_time, a queue
 * that keeps a second box from opening while one is shown; the others go straight to the root
 * state. The queue and the one-time flags are plain members without a lock, so the methods have to
 * run on the window's thread. answer_unsent_commands brings refused commands to that thread as
 * well.
 */
#include "main/results/db_results.h"

#include <QPointer>
#include <filesystem>

#include "main/handlers/handler_frame.h"
#include "main/startup/startup.h"
#include "platform/log.h"
#include "ui/device_rows.h"

namespace zud::app {

// The base class fills the window first, so the task given to after_first_lists finds the lists in
// place. A task registered after the first lists stays unrun, because the flag closes this block
// for good.
void MainDbSink::apply_lists(const db::DbLists& lists) {
    GlobalsDbSink::apply_lists(lists);
    if (!first_lists_logged_) {
        first_lists_logged_ = true;
        log::module("")->info("Pierwsze listy zastosowane w interfejsie po {} ms od startu procesu",
                              ms_since_process_start());
        if (after_first_lists_) {
            // Moved out and cleared before the call, so the task may register another one without
            // overwriting the function that is running.
            auto task = std::move(after_first_lists_);
            after_first_lists_ = nullptr;
            task();
        }
    }
}

// There is no flag here as there is for the lists: a task registered after one backup waits for
// the next call.
void MainDbSink::automatic_backup_written() {
    if (after_automatic_backup_) {
        auto task = std::move(after_automatic_backup_);
        after_automatic_backup_ = nullptr;
        task();
    }
}

// The saved count replaces the previous one, while skipped events add up: 2 skipped before and 3
// inconsistent now give 5. The download is declared finished last, when both counts are set.
void MainDbSink::apply_events_registered(std::uint32_t saved, std::uint32_t inconsistent,
                                         std::uint32_t inserted) {
    root_.events_stored.invoke(saved, inconsistent, inserted);
    root_.set_downloaded_events(static_cast<int>(saved));
    root_.set_skipped_events(root_.skipped_events() + static_cast<int>(inconsistent));
    root_.event_download_finished();
}

// The skipped count keeps its value, since nothing of this download was stored.
void MainDbSink::apply_events_register_failed(const std::string& reason) {
    root_.events_not_stored.invoke();
    root_.set_downloaded_events(0);
    root_.event_download_not_stored(QString::fromStdString(reason));
}

void MainDbSink::apply_identity_merge_failure(const std::string& old_identity,
                                              const std::string& error) {
    // The new firmware runs; only the terminal's history could not be joined.
    QString key = QString::fromStdString(old_identity);
    QString message =
        QString::fromUtf8("Firmware uruchomione, ale nie połączono historii urządzenia: ") +
        QString::fromStdString(error);
    ui::devices::update_firmware_info(globals_, key, [message](ui::DeviceInfos& row) {
        row.update_available = false;
        row.firmware_message = message;
    });
    // The dialog is given only the terminal's key, so the row gets its message before this call.
    root_.invoke_show_firmware_update_failed_dialog(key);
}

void MainDbSink::database_gone() {
    if (gone_) {
        return;
    }
    // Set before the box opens: the box runs the event loop, and a refusal arriving meanwhile
    // already has to see that the end was told.
    gone_ = true;
    log::module("")->critical("Wątek bazy danych zakończył pracę; polecenia nie są już wykonywane");
    show_error(db::kDatabaseGoneText);
}

void MainDbSink::refuse_unsent(db::Unserved kind) {
    switch (kind) {
        case db::Unserved::Download:
            // Its dialog waits for the answer the thread will not give.
            if (root_.download_running()) {
                // Only a download still running is ended here, so one that already has its answer
                // is not failed a second time.
                apply_events_register_failed(db::download_gone_text());
            }
            return;
        case db::Unserved::AddedEvent:
        case db::Unserved::Told:
            if (gone_) {
                show_error(db::kDatabaseGoneText);
            }
            return;
        case db::Unserved::Quiet:
            return;
    }
}

void answer_unsent_commands(QObject& window, const std::shared_ptr<MainDbSink>& sink) {
    // Both the window and the sink are held weakly, so the handler keeps neither alive. The queued
    // call makes the answer wait its turn in the event loop even when the refused send came from
    // the window's own thread.
    set_unsent_db_command_handler([target = QPointer<QObject>(&window),
                                   held = std::weak_ptr<MainDbSink>(sink)](db::Unserved kind) {
        if (!target) {
            return;
        }
        QMetaObject::invokeMethod(
            target.data(),
            [held, kind] {
                if (auto answering = held.lock()) {
                    answering->refuse_unsent(kind);
                }
            },
            Qt::QueuedConnection);
    });
}

// Example: box A is open and its event loop delivers B and C. Both calls only append and return;
// when A closes, the outer loop shows B, then C.
void MainDbSink::one_at_a_time(std::function<void()> show) {
    waiting_.push_back(std::move(show));
    if (showing_) {
        return;  // shown by the loop below once the open box is closed
    }
    showing_ = true;
    while (!waiting_.empty()) {
        // Taken off the queue before it runs, because the call may append to the queue while its
        // box is open.
        auto next = std::move(waiting_.front());
        waiting_.pop_front();
        next();
    }
    showing_ = false;
}

void MainDbSink::file_format_error() {
    one_at_a_time([this] { root_.show_file_format_error(); });
}

// For "/home/a/list.csv" the text names "list.csv" and the folder "/home/a". No box opens, so this
// does not wait in the queue.
void MainDbSink::file_written(const std::string& path) {
    const std::filesystem::path written(path);
    root_.say(globals_.texts()
                  .text("said_file_written")
                  .replace("{file}", QString::fromStdString(written.filename().string()))
                  .replace("{folder}", QString::fromStdString(written.parent_path().string())));
}

void MainDbSink::show_error(const std::string& text) {
    // The text is captured by copy, since the box may open long after the caller's string is gone.
    one_at_a_time([this, text] { boxes_.show_error("Błąd", text); });
}

void MainDbSink::show_notice(const std::string& text) {
    one_at_a_time([this, text] { boxes_.show_info("Informacja", text); });
}

void MainDbSink::db_import_failed(const std::string& text) {
    // The qualified name calls the base version. A plain call would dispatch back to this override
    // and queue itself again without end.
    one_at_a_time([this, text] { GlobalsDbSink::db_import_failed(text); });
}

void MainDbSink::db_import_done(std::uint32_t workers, std::uint32_t tags, std::uint32_t events) {
    one_at_a_time(
        [this, workers, tags, events] { GlobalsDbSink::db_import_done(workers, tags, events); });
}

void MainDbSink::workers_import_summary(const std::string& warning, std::uint32_t workers_added,
                                        std::uint32_t tags_added, std::uint32_t workers_read,
                                        std::uint32_t workers_skipped, std::uint32_t tags_read,
                                        std::uint32_t tags_skipped,
                                        const std::string& skipped_tags) {
    // Copies every argument, the strings behind the references too, because the dialog may have to
    // wait for an open box.
    one_at_a_time([=, this] {
        GlobalsDbSink::workers_import_summary(warning, workers_added, tags_added, workers_read,
                                              workers_skipped, tags_read, tags_skipped,
                                              skipped_tags);
    });
}

}  // namespace zud::app
