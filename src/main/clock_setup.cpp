#include "main/clock_setup.h"

#include <QThread>

#include "time_sync/dispatch.h"
#include "ui/device_rows.h"
#include "ui/shared_globals.h"

namespace zud::app {

time_sync::ReferenceService start_reference_thread() {
    return time_sync::start_reference_service(
        time_sync::ntp_server_from_environment(), [](std::function<void()> body) {
            QThread* thread = QThread::create(std::move(body));
            QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
            thread->start();
        });
}

void register_time_sync_handlers(ui::SharedGlobals& globals,
                                 const time_sync::ReferenceService& reference,
                                 std::shared_ptr<time_sync::TerminalTransports> transports,
                                 std::shared_ptr<usb::UsbUiSink> sink) {
    globals.devices().on_sync_device_time(
        [&globals, jobs = reference.jobs, transports, sink](const QString& key) {
            time_sync::ManualTimeSyncJob job;
            job.terminal_key = key.toStdString();
            job.wifi_address = transports->wifi_address(job.terminal_key);
            const ui::DeviceInfos* row = ui::devices::find_row(globals.devices(), key);
            job.connected_usb = row != nullptr && row->usb_linked;
            job.old_terminal = job.connected_usb && row->connection_kind == 1;
            job.post_result = [sink](const std::string& terminal, const std::string& code) {
                sink->on_time_sync_result(terminal, code);
            };
            time_sync::submit_device_time_sync(jobs, transports, std::move(job));
        });
}

}  // namespace zud::app
