// The update thread's results applied on the UI thread, the handlers that send it
// commands, and its start on a thread of its own.
#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <memory>

#include "db/records.h"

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
// AppUpdateState. The firmware news of the terminals goes to `device_rows`, the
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

    void on_manifest_firmware_refresh(const update::UpdateManifest& manifest) override;
    void on_firmware_check_started(const std::string& key, std::int32_t firmware) override;
    void on_firmware_check_failed(const std::string& key) override;
    void on_firmware_check_result(const std::string& key, const update::UpdateManifest& manifest,
                                  std::uint32_t model_code, std::uint8_t firmware) override;
    void on_firmware_missing(const std::string& key) override;
    void on_firmware_download_started(const std::string& key, const std::string& version_text,
                                      std::uint8_t version) override;
    void on_firmware_download_progress(const std::string& key, std::uint32_t percent) override;
    void on_firmware_downloaded(const std::string& key) override;
    void on_firmware_download_failed(const std::string& key, const std::string& message) override;

private:
    // Runs `apply` on the UI thread with the globals; dropped when the window is gone.
    void post(std::function<void(ui::SharedGlobals&, ui::RootState&)> apply);
    void drop(const char* what, const std::string& key);

    std::shared_ptr<UiPoster> poster_;
    ui::SharedGlobals& globals_;
    ui::RootState& root_;
    std::shared_ptr<update::FirmwareUiSink> device_rows_;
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

// The update thread's inbox and the cancel flag it shares with the cancel handler.
struct UpdateLink {
    Sender<update::UpdateCommand> inbox;
    std::shared_ptr<std::atomic<bool>> cancel_flag;
};

// The four AppUpdateState callbacks: a check, the download of the build that
// download_debug_build names, the cancel (the flag first, so that a running
// download stops at once, then the command), and the install. A command the
// ended thread cannot take is dropped without a word.
void register_update_handlers(ui::AppUpdateState& state, const UpdateLink& link);

// Starts the update thread on a QThread of its own (never joined) and queues a
// check at once; without an update server it logs kNoServiceNote instead (once, at
// start). `deps.cancel_flag` becomes the link's flag.
UpdateLink spawn_update_worker(update::UpdateWorkerDeps deps,
                               std::shared_ptr<update::UpdateUiSink> sink);

}  // namespace zud::app
