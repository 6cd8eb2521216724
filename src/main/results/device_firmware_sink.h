// The update thread's firmware news for the terminals' rows: each report is
// posted to the UI thread and applied there to the terminal's row by the
// firmware results of the devices page.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui_poster.h"
#include "update/update_worker.h"

namespace zud::ui {
class SharedGlobals;
class RootState;
}  // namespace zud::ui

namespace zud::app {

// Posts a report of the update thread to the UI thread, where `apply` runs with the
// window's globals and root state; the poster drops it once the window is gone.
class WindowPost {
public:
    WindowPost(std::shared_ptr<UiPoster> poster, ui::SharedGlobals& globals, ui::RootState& root);
    void operator()(std::function<void(ui::SharedGlobals&, ui::RootState&)> apply) const;

private:
    std::shared_ptr<UiPoster> poster_;
    ui::SharedGlobals& globals_;
    ui::RootState& root_;
};

// The program's own update is applied by MainUpdateSink, whose firmware() is this
// sink in the program.
class DeviceFirmwareSink : public update::FirmwareUiSink {
public:
    DeviceFirmwareSink(std::shared_ptr<UiPoster> poster, ui::SharedGlobals& globals,
                       ui::RootState& root);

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
    WindowPost post_;
};

}  // namespace zud::app
