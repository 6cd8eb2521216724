// The update thread's firmware news reaching the terminals' rows through the
// update sink: posted, then applied on the UI thread; nothing before the post runs.
#include "main/results/device_firmware_sink.h"

#include <gtest/gtest.h>

#include <memory>

#include "main/results/update_results.h"
#include "platform/fake/fakes.h"
#include "ui/qt_app.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "update/update_worker.h"

namespace zud::app {
namespace {

update::UpdateManifest manifest_716(std::uint8_t version) {
    update::UpdateManifest m;
    m.firmware = update::FirmwareManifest{};
    m.firmware->k716w = update::FirmwareInfo{version, "u", "c", 1, ""};
    return m;
}

class DeviceFirmwareSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qt_app();
        globals = std::make_unique<ui::SharedGlobals>();
        ui::DeviceInfos row;
        row.key = "AA";
        row.connection_kind = 2;
        row.model_code = 716;
        row.usb_linked = true;
        row.current_version_str = "1.0.7";
        row.firmware_number = 7;
        globals->devices().device_infos()->reset_rows({row});
        root.show_firmware_update_failed_dialog.set(
            [this](const QString& key) { failed.push_back(key); });
        rows = std::make_shared<DeviceFirmwareSink>(poster, *globals, root);
        sink = std::make_unique<MainUpdateSink>(poster, *globals, root, rows);
    }
    const ui::DeviceInfos& row() { return *globals->devices().device_infos()->row(0); }
    std::shared_ptr<fake::RecordingPoster> poster = std::make_shared<fake::RecordingPoster>();
    std::unique_ptr<ui::SharedGlobals> globals;
    ui::RootState root;
    std::shared_ptr<DeviceFirmwareSink> rows;
    std::unique_ptr<MainUpdateSink> sink;
    std::vector<QString> failed;
};

TEST_F(DeviceFirmwareSinkTest, EachReportReachesTheRowOnTheUiThread) {
    sink->firmware().on_firmware_check_started("AA", 7);
    EXPECT_FALSE(row().firmware_checking);  // not before the post runs
    poster->run_all();
    EXPECT_TRUE(row().firmware_checking);
    sink->firmware().on_firmware_check_result("AA", manifest_716(9), 716, 7);
    poster->run_all();
    EXPECT_FALSE(row().firmware_checking);
    EXPECT_TRUE(row().update_available);
    EXPECT_EQ(row().available_version_str, "1.0.9");
    sink->firmware().on_firmware_download_started("AA", "1.0.9", 9);
    sink->firmware().on_firmware_download_progress("AA", 4'000'000'000u);
    poster->run_all();
    EXPECT_TRUE(row().downloading);
    EXPECT_EQ(row().download_percent, 2147483647);  // clamped, not wrapped
    sink->firmware().on_firmware_downloaded("AA");
    poster->run_all();
    EXPECT_FALSE(row().downloading);
    EXPECT_EQ(row().download_percent, 100);
    sink->firmware().on_firmware_download_failed("AA", "Pobieranie firmware nie powiodlo sie: x");
    sink->firmware().on_firmware_missing("AA");
    poster->run_all();
    EXPECT_EQ(row().firmware_message, "-brak firmware dla tego modelu");
    EXPECT_EQ(failed, (std::vector<QString>{"AA", "AA"}));
    sink->firmware().on_firmware_check_failed("AA");
    poster->run_all();
    EXPECT_EQ(row().firmware_message, "Nie udało się pobrać manifestu");
    // A refreshed manifest re-checks the connected terminal.
    sink->firmware().on_manifest_firmware_refresh(manifest_716(12));
    poster->run_all();
    EXPECT_EQ(row().firmware_offer, 12);
    EXPECT_EQ(row().firmware_message, "");
}

// A forced update of a terminal whose firmware comes from the update server, in a
// program built without one: the failed dialog and the log say why.
TEST_F(DeviceFirmwareSinkTest, AnUpdateWithoutAnUpdateServerSaysWhy) {
    fake::LogCapture log;
    auto [sender, inbox] = make_channel<update::UpdateCommand>();
    update::UpdateWorkerDeps deps;
    deps.sink = sink.get();  // source: none configured
    update::UpdateWorker worker(std::move(inbox), std::move(deps));
    globals->firmware().set_device_key("AA");  // the dialog's terminal
    worker.handle(update::DownloadFirmware{"AA", std::nullopt, 716});
    poster->run_all();
    const QString why =
        "Pobieranie firmware nie powiodlo sie: nie skonfigurowano serwera aktualizacji";
    EXPECT_EQ(globals->firmware().failure_reason(), why);
    EXPECT_EQ(failed, (std::vector<QString>{"AA"}));
    EXPECT_TRUE(log.contains("[ERROR] Aktualizacja firmware rejestratora AA nie powiodła się: " +
                             why.toStdString()))
        << ::testing::PrintToString(log.lines());

    // Another terminal's failure leaves the dialog's reason alone; no firmware for
    // the model is a reason too.
    sink->firmware().on_firmware_missing("BB");
    poster->run_all();
    EXPECT_EQ(globals->firmware().failure_reason(), why);
    sink->firmware().on_firmware_missing("AA");
    poster->run_all();
    EXPECT_EQ(globals->firmware().failure_reason(), "brak firmware dla tego modelu");
}

}  // namespace
}  // namespace zud::app
