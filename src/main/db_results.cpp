#include "main/db_results.h"

#include "platform/log.h"
#include "ui/ui_texts.h"
#include "ui/device_rows.h"

namespace zud::app {

void MainDbSink::apply_events_registered(std::uint32_t saved, std::uint32_t inconsistent) {
    log::module("")->info("Zapisano pobrane zdarzenia: {}, pominięte niezgodne: {}", saved,
                          inconsistent);
}

void MainDbSink::apply_events_register_failed() {
    log::module("")->error("Nie zapisano pobranych zdarzeń");
}

void MainDbSink::apply_identity_merge_failure(const std::string& old_identity,
                                              const std::string& error) {
    QString key = QString::fromStdString(old_identity);
    QString message = QString::fromStdString(error);
    ui::devices::update_firmware_info(globals_, key, [message](ui::DeviceInfos& row) {
        row.update_available = false;
        row.firmware_message = message;
    });
    root_.invoke_show_firmware_update_failed_dialog(key);
}

void MainDbSink::file_format_error() {
    auto& texts = globals_.texts();
    boxes_.show_error(texts.text("popup_import_format_error_title").toStdString(),
                      texts.text("lbl_import_format_error_msg").toStdString());
}

void MainDbSink::show_error(const std::string& text) { boxes_.show_error("Błąd", text); }

}  // namespace zud::app
