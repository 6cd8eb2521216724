// The update thread's results applied on the UI thread and its start on a thread of
// its own (its buttons' handlers are in main/handlers/handlers_update.h).
#pragma once

#include <QQuickWindow>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>

#include "db/records.h"
#include "main/handlers/handlers_update.h"
#include "main/results/device_firmware_sink.h"
#include "platform/channel.h"
#include "platform/ui_poster.h"
#include "ui/shared_globals.h"
#include "update/update_worker.h"
#include "usb/worker.h"
#include "wifi/worker.h"

namespace zud::ui {
class RootState;
}  // namespace zud::ui

namespace zud::app {

// What the program-update results do to AppUpdateState, on the UI thread. Kept
// apart from the posting so that tests drive them directly.
namespace update_ui {
void check_started(ui::AppUpdateState& state);
void check_failed(ui::AppUpdateState& state, const QString& message);
void check_result(ui::AppUpdateState& state, const update::UpdateCheckResult& result);
void download_started(ui::AppUpdateState& state);
void download_progress(ui::AppUpdateState& state, std::uint32_t percent);
// A verified download: when the install was asked for with it, the install starts.
void download_finished(ui::AppUpdateState& state);
// A failed or cancelled download also drops a pending request to install.
void download_cancelled(ui::AppUpdateState& state);
void download_failed(ui::AppUpdateState& state, const QString& message);
// The thread forgot its download: nothing is offered for installing any more.
void update_cancelled(ui::AppUpdateState& state);
// The installation failed: the failure dialog shows the message.
void install_failed(ui::AppUpdateState& state, ui::RootState& root, const QString& message);
}  // namespace update_ui

// Posts each result of the update thread to the UI thread, where it is applied to
// AppUpdateState. The firmware news of the terminals go to `device_rows`, the
// devices screen's sink, when there is one; without it a failed firmware check marks
// the row as having no manifest, a model without firmware opens the firmware failure
// dialog, and the other firmware news is logged and dropped.
class MainUpdateSink : public update::UpdateUiSink {
public:
    MainUpdateSink(std::shared_ptr<UiPoster> poster, ui::SharedGlobals& globals,
                   ui::RootState& root,
                   std::shared_ptr<update::FirmwareUiSink> device_rows = nullptr);

    void on_update_check_started() override;
    void on_update_check_failed(const std::string& message) override;
    void on_update_check_result(const update::UpdateCheckResult& result) override;
    void on_download_started() override;
    void on_download_progress(std::uint32_t percent) override;
    void on_download_finished() override;
    void on_download_cancelled() override;
    void on_download_failed(const std::string& message) override;
    void on_update_cancelled() override;
    void on_install_failed(const std::string& message) override;

    update::FirmwareUiSink& firmware() override { return *firmware_; }

private:
    WindowPost post_;
    std::shared_ptr<update::FirmwareUiSink> firmware_;
};

// Hands verified firmware images to the USB worker or the Wi-Fi worker; an empty
// sender (a worker not started) refuses its uploads.
class WorkerFirmwareHandover : public update::FirmwareHandover {
public:
    WorkerFirmwareHandover(Sender<usb::UsbCommand> usb, Sender<wifi::WifiCommand> wifi);
    bool upload_over_usb(const std::string& key, std::vector<std::uint8_t> image,
                         std::uint8_t version) override;
    bool upload_over_wifi(const std::string& address, const std::string& key,
                          std::vector<std::uint8_t> image, std::uint8_t version) override;
    void resume_discovery() override;

private:
    Sender<usb::UsbCommand> usb_;
    Sender<wifi::WifiCommand> wifi_;
};

// Before the restart: asks the database thread to stop and waits for it, at most
// `limit`, so that the command it serves ends first. True when the thread has ended
// (its inbox closed and its sink let go).
bool stop_database_thread(const Sender<db::DbCommand>& db, std::chrono::milliseconds limit);

// When the update thread's first check is queued: at once, or by the caller (the
// program queues it once the window has drawn its first frame).
enum class FirstCheck { AtOnce, ByCaller };

// Starts the update thread on a QThread of its own (never joined) and, with an update
// server, queues a check at once (`FirstCheck::AtOnce`); without an update server it
// logs kNoServiceNote instead (once, at start). `deps.cancel_flag` becomes the link's
// flag.
UpdateLink spawn_update_worker(update::UpdateWorkerDeps deps,
                               std::shared_ptr<update::UpdateUiSink> sink,
                               FirstCheck first_check = FirstCheck::AtOnce);

// Queues the update thread's first check once, when `window` has drawn its first frame
// or after `latest` should no frame come, whichever is first: the check's first request
// loads libcurl and the TLS libraries, which would otherwise compete with the window's
// start-up for the processor and the dynamic loader.
void queue_check_after_first_frame(QQuickWindow& window, Sender<update::UpdateCommand> inbox,
                                   std::chrono::milliseconds latest);

}  // namespace zud::app
