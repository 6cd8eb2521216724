// An UpdateUiSink that writes down every report as one line, in call order.
#pragma once

#include <string>
#include <vector>

#include "update/update_worker.h"

namespace zud::update::testing {

class RecordingSink : public UpdateUiSink, public FirmwareUiSink {
public:
    FirmwareUiSink& firmware() override { return *this; }
    std::vector<std::string> events;
    std::vector<UpdateManifest> manifests;  // of the firmware refreshes and check results
    std::vector<UpdateCheckResult> results;

    void on_update_check_started() override { events.push_back("check_started"); }
    void on_update_check_failed(const std::string& message) override {
        events.push_back("check_failed: " + message);
    }
    void on_update_check_result(const UpdateCheckResult& result) override {
        results.push_back(result);
        events.push_back("check_result");
    }
    void on_download_started() override { events.push_back("download_started"); }
    void on_download_progress(std::uint32_t percent) override { progress.push_back(percent); }
    void on_download_finished() override { events.push_back("download_finished"); }
    void on_download_cancelled() override { events.push_back("download_cancelled"); }
    void on_download_failed(const std::string& message) override {
        events.push_back("download_failed: " + message);
    }
    void on_update_cancelled() override { events.push_back("update_cancelled"); }
    void on_install_failed(const std::string& message) override {
        events.push_back("install_failed: " + message);
    }
    void on_manifest_firmware_refresh(const UpdateManifest& manifest) override {
        manifests.push_back(manifest);
        events.push_back("firmware_refresh");
    }
    void on_firmware_check_started(const std::string& key, std::int32_t firmware) override {
        events.push_back("fw_check_started " + key + " " + std::to_string(firmware));
    }
    void on_firmware_check_failed(const std::string& key) override {
        events.push_back("fw_check_failed " + key);
    }
    void on_firmware_check_result(const std::string& key, const UpdateManifest& manifest,
                                  std::uint32_t model_code, std::uint8_t firmware) override {
        manifests.push_back(manifest);
        events.push_back("fw_check_result " + key + " " + std::to_string(model_code) + " " +
                         std::to_string(firmware));
    }
    void on_firmware_missing(const std::string& key) override {
        events.push_back("fw_missing " + key);
    }
    void on_firmware_download_started(const std::string& key, const std::string& version_text,
                                      std::uint8_t version) override {
        events.push_back("fw_download_started " + key + " " + version_text + " " +
                         std::to_string(version));
    }
    void on_firmware_download_progress(const std::string& key, std::uint32_t percent) override {
        (void)key;
        firmware_progress.push_back(percent);
    }
    void on_firmware_downloaded(const std::string& key) override {
        events.push_back("fw_downloaded " + key);
    }
    void on_firmware_download_failed(const std::string& key, const std::string& message) override {
        events.push_back("fw_download_failed " + key + ": " + message);
    }

    std::vector<std::uint32_t> progress;
    std::vector<std::uint32_t> firmware_progress;
};

// Records what the worker hands to the terminal workers; can be told to refuse or throw.
class RecordingHandover : public FirmwareHandover {
public:
    struct Upload {
        std::string via;  // "usb" or the Wi-Fi address
        std::string key;
        std::vector<std::uint8_t> image;
        std::uint8_t version = 0;
    };
    std::vector<Upload> uploads;
    int resumed = 0;
    bool accept = true;
    bool throw_on_upload = false;

    bool upload_over_usb(const std::string& key, std::vector<std::uint8_t> image,
                         std::uint8_t version) override {
        return record("usb", key, std::move(image), version);
    }
    bool upload_over_wifi(const std::string& address, const std::string& key,
                          std::vector<std::uint8_t> image, std::uint8_t version) override {
        return record(address, key, std::move(image), version);
    }
    void resume_discovery() override { ++resumed; }

private:
    bool record(const std::string& via, const std::string& key, std::vector<std::uint8_t> image,
                std::uint8_t version) {
        if (throw_on_upload) {
            throw std::runtime_error("kanał rejestratora uszkodzony");
        }
        uploads.push_back({via, key, std::move(image), version});
        return accept;
    }
};

class RecordingRestarter : public Restarter {
public:
    struct Call {
        std::filesystem::path program;
        std::vector<std::string> arguments;
    };
    std::vector<Call> calls;
    zud::Status restart(const std::filesystem::path& program,
                        const std::vector<std::string>& arguments) override {
        calls.push_back({program, arguments});
        return zud::fail("exec nie powiódł się");
    }
};

}  // namespace zud::update::testing
