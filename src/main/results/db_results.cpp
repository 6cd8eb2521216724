#include "main/results/db_results.h"

#include "main/startup/startup.h"
#include "platform/log.h"
#include "ui/device_rows.h"

namespace zud::app {

void MainDbSink::apply_lists(const db::DbLists& lists) {
    GlobalsDbSink::apply_lists(lists);
    if (!first_lists_logged_) {
        first_lists_logged_ = true;
        log::module("")->info("Pierwsze listy zastosowane w interfejsie po {} ms od startu procesu",
                              ms_since_process_start());
        if (after_first_lists_) {
            auto task = std::move(after_first_lists_);
            after_first_lists_ = nullptr;
            task();
        }
    }
}

void MainDbSink::automatic_backup_written() {
    if (after_automatic_backup_) {
        auto task = std::move(after_automatic_backup_);
        after_automatic_backup_ = nullptr;
        task();
    }
}

void MainDbSink::apply_events_registered(std::uint32_t saved, std::uint32_t inconsistent,
                                         std::uint32_t inserted) {
    root_.events_stored.invoke(saved, inconsistent, inserted);
    root_.set_downloaded_events(static_cast<int>(saved));
    root_.set_skipped_events(root_.skipped_events() + static_cast<int>(inconsistent));
    root_.event_download_finished();
}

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
    root_.invoke_show_firmware_update_failed_dialog(key);
}

void MainDbSink::file_format_error() {
    root_.show_file_format_error();
}

void MainDbSink::show_error(const std::string& text) {
    boxes_.show_error("Błąd", text);
}

void MainDbSink::show_notice(const std::string& text) {
    boxes_.show_info("Informacja", text);
}

}  // namespace zud::app
