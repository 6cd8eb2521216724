/*
 * Carries the update thread's firmware reports over to the UI thread and applies them there to the
 * terminals' rows. Each method copies its arguments into a closure and hands it to WindowPost,
 * which passes it to the poster; the closure then calls the matching function in ui::firmware with
 * the window's globals. The update thread therefore touches neither the globals nor the root state
 * itself, and a report's effect comes later than the call that made it.
 */
#include "main/results/device_firmware_sink.h"

#include <QString>
#include <algorithm>
#include <limits>

#include "ui/firmware_results.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Caps at the largest int and not at 100: 4294967295 becomes 2147483647, while 150 stays 150.
// Without the cap a large value could turn negative in the conversion.
int percent_of(std::uint32_t value) {
    return static_cast<int>(std::min<std::uint32_t>(value, std::numeric_limits<int>::max()));
}

}  // namespace

// Only the poster is shared. The globals and the root state are kept as references and have to be
// alive whenever a posted closure runs.
WindowPost::WindowPost(std::shared_ptr<UiPoster> poster, ui::SharedGlobals& globals,
                       ui::RootState& root)
    : poster_(std::move(poster)), globals_(globals), root_(root) {}

void WindowPost::operator()(std::function<void(ui::SharedGlobals&, ui::RootState&)> apply) const {
    // The poster runs the closure only while the window, which owns the globals and
    // the root state, still exists.
    (void)poster_->post(
        [apply = std::move(apply), globals = &globals_, root = &root_] { apply(*globals, *root); });
}

DeviceFirmwareSink::DeviceFirmwareSink(std::shared_ptr<UiPoster> poster, ui::SharedGlobals& globals,
                                       ui::RootState& root)
    : post_(std::move(poster), globals, root) {}

void DeviceFirmwareSink::on_manifest_firmware_refresh(const update::UpdateManifest& manifest) {
    // The manifest is copied into the closure, as the caller's reference need not last until the
    // UI thread gets to it.
    post_([manifest](ui::SharedGlobals& g, ui::RootState&) {
        ui::firmware::on_manifest_firmware_refresh(g, manifest);
    });
}

void DeviceFirmwareSink::on_firmware_check_started(const std::string& key, std::int32_t firmware) {
    // The key is converted on the calling thread, so the closure owns its own QString.
    post_([key = q(key), firmware](ui::SharedGlobals& g, ui::RootState&) {
        ui::firmware::on_firmware_check_started(g, key, firmware);
    });
}

void DeviceFirmwareSink::on_firmware_check_failed(const std::string& key) {
    post_([key = q(key)](ui::SharedGlobals& g, ui::RootState&) {
        ui::firmware::on_firmware_check_failed(g, key);
    });
}

// Both the manifest and the terminal's model and firmware number travel together, so the row is
// judged against the manifest this check used.
void DeviceFirmwareSink::on_firmware_check_result(const std::string& key,
                                                  const update::UpdateManifest& manifest,
                                                  std::uint32_t model_code, std::uint8_t firmware) {
    post_([key = q(key), manifest, model_code, firmware](ui::SharedGlobals& g, ui::RootState&) {
        ui::firmware::on_firmware_check_result(g, key, manifest, static_cast<int>(model_code),
                                               firmware);
    });
}

// A download asked for a model the manifest has no image for.
void DeviceFirmwareSink::on_firmware_missing(const std::string& key) {
    // Ends in the same function as a failed download, with a fixed text in place of an error
    // message, so the row needs no separate state for this case.
    post_([key = q(key)](ui::SharedGlobals& g, ui::RootState& root) {
        ui::firmware::on_firmware_download_failed(g, root, key,
                                                  QStringLiteral("-brak firmware dla tego modelu"));
    });
}

void DeviceFirmwareSink::on_firmware_download_started(const std::string& key,
                                                      const std::string& version_text,
                                                      std::uint8_t version) {
    // The version goes along twice, as text and as a number.
    post_([key = q(key), text = q(version_text), version](ui::SharedGlobals& g, ui::RootState&) {
        ui::firmware::on_firmware_download_started(g, key, text, version);
    });
}

void DeviceFirmwareSink::on_firmware_download_progress(const std::string& key,
                                                       std::uint32_t percent) {
    post_([key = q(key), percent](ui::SharedGlobals& g, ui::RootState&) {
        ui::firmware::on_firmware_download_progress(g, key, percent_of(percent));
    });
}

void DeviceFirmwareSink::on_firmware_downloaded(const std::string& key) {
    post_([key = q(key)](ui::SharedGlobals& g, ui::RootState&) {
        ui::firmware::on_firmware_downloaded(g, key);
    });
}

void DeviceFirmwareSink::on_firmware_download_failed(const std::string& key,
                                                     const std::string& message) {
    // Unlike the progress reports this one also passes the root state on, which the failure
    // function takes besides the globals.
    post_([key = q(key), message = q(message)](ui::SharedGlobals& g, ui::RootState& root) {
        ui::firmware::on_firmware_download_failed(g, root, key, message);
    });
}

}  // namespace zud::app
