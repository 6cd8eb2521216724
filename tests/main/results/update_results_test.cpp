// The update thread's results applied to the real AppUpdateState, the four update
// handlers, and the start of the update thread with its first check.
#include "main/results/update_results.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "db/worker.h"
#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/device_rows.h"
#include "ui/qt_app.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {
namespace {

using fake::RecordingPoster;

// What a test looks at of AppUpdateState.
struct Seen {
    bool checking = false;
    QString check_error;
    bool update_available = false;
    QString latest_version;
    QString notes;
    int size = 0;
    bool release = false;
    bool debug = false;
    bool downloading = false;
    int percent = 0;
    bool complete = false;
    QString error;
    bool install_after = false;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{checking " << s.checking << ", check_error '" << s.check_error.toStdString()
        << "', available " << s.update_available << ", latest '" << s.latest_version.toStdString()
        << "', notes '" << s.notes.toStdString() << "', size " << s.size << ", release "
        << s.release << ", debug " << s.debug << ", downloading " << s.downloading << ", percent "
        << s.percent << ", complete " << s.complete << ", error '" << s.error.toStdString()
        << "', install_after " << s.install_after << "}";
}

Seen seen(const ui::AppUpdateState& s) {
    return {s.checking(),
            s.check_error(),
            s.update_available(),
            s.latest_version(),
            s.latest_release_notes(),
            s.update_size_bytes(),
            s.release_version_available(),
            s.debug_version_available(),
            s.downloading(),
            s.download_percent(),
            s.download_complete(),
            s.download_error(),
            s.install_after_download()};
}

const update::UpdateCheckResult kNewer{"4.1.21", "Poprawki", 5'000'000, true, true};

class UpdateResultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::open_window(window_));
        poster_ = std::make_shared<RecordingPoster>();
        sink_ = std::make_unique<MainUpdateSink>(poster_, globals(), root());
        state().on_install_update([this] { ++installs_; });
    }
    ui::SharedGlobals& globals() { return window_->globals(); }
    ui::RootState& root() { return window_->root(); }
    ui::AppUpdateState& state() { return globals().app_update(); }
    // Applies what the sink posted, as the UI thread does.
    void apply() { poster_->run_all(); }

    std::unique_ptr<ui::AppWindow> window_;
    std::shared_ptr<RecordingPoster> poster_;
    std::unique_ptr<MainUpdateSink> sink_;
    int installs_ = 0;
};

// Each row: the results of one exchange in their order, and the state they leave,
// starting from a check that found 4.1.21.
TEST_F(UpdateResultsTest, ResultsLeaveTheStateTheDialogsRead) {
    using Step = std::function<void(MainUpdateSink&)>;
    const Seen found{false, "",    true, "4.1.21", "Poprawki", 5'000'000, true,
                     true,  false, 0,    false,    "",         false};
    struct Case {
        const char* what;
        bool install_after;  // the install was asked for with the download
        std::vector<Step> steps;
        Seen expected;
        int installs;
    };
    auto with = [found](auto change) {
        Seen s = found;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"a check starts",
         false,
         {[](auto& s) { s.on_update_check_started(); }},
         with([](Seen& s) { s.checking = true; }),
         0},
        {"a later check fails: the earlier answer stays",
         false,
         {[](auto& s) { s.on_update_check_started(); },
          [](auto& s) { s.on_update_check_failed("Nie udalo sie sprawdzic aktualizacji: x"); }},
         with([](Seen& s) { s.check_error = "Nie udalo sie sprawdzic aktualizacji: x"; }),
         0},
        {"a check that finds the program current and no debug build",
         false,
         {[](auto& s) {
             s.on_update_check_result({"4.1.20", "", 0, false, false});
         }},
         with([](Seen& s) {
             s.update_available = false;
             s.latest_version = "4.1.20";
             s.notes = "";
             s.size = 0;
             s.debug = false;
         }),
         0},
        {"a size beyond the int range is shown as the largest int",
         false,
         {[](auto& s) {
             s.on_update_check_result({"4.1.21", "Poprawki", 0xFFFFFFFFu, true, true});
         }},
         with([](Seen& s) { s.size = INT_MAX; }),
         0},
        {"a download runs",
         false,
         {[](auto& s) { s.on_download_started(); }, [](auto& s) { s.on_download_progress(37); }},
         with([](Seen& s) {
             s.downloading = true;
             s.percent = 37;
         }),
         0},
        {"a download finishes at 100 even from a lower last step",
         false,
         {[](auto& s) { s.on_download_started(); }, [](auto& s) { s.on_download_progress(99); },
          [](auto& s) { s.on_download_finished(); }},
         with([](Seen& s) {
             s.percent = 100;
             s.complete = true;
         }),
         0},
        {"a finished download asked to install installs once",
         true,
         {[](auto& s) { s.on_download_started(); }, [](auto& s) { s.on_download_finished(); },
          [](auto& s) { s.on_download_started(); }, [](auto& s) { s.on_download_finished(); }},
         with([](Seen& s) {
             s.percent = 100;
             s.complete = true;
         }),
         1},
        {"a failed download keeps its last percentage and drops the install request",
         true,
         {[](auto& s) { s.on_download_started(); }, [](auto& s) { s.on_download_progress(120); },
          [](auto& s) { s.on_download_failed("Pobieranie nie powiodlo sie: 404"); }},
         with([](Seen& s) {
             s.percent = 120;
             s.error = "Pobieranie nie powiodlo sie: 404";
         }),
         0},
        {"a cancelled download drops the install request",
         true,
         {[](auto& s) { s.on_download_started(); }, [](auto& s) { s.on_download_progress(50); },
          [](auto& s) { s.on_download_cancelled(); }, [](auto& s) { s.on_update_cancelled(); }},
         found,
         0},
        {"a cancel after a finished download offers nothing to install",
         false,
         {[](auto& s) { s.on_download_started(); }, [](auto& s) { s.on_download_finished(); },
          [](auto& s) { s.on_update_cancelled(); }},
         found,
         0},
        {"a new download clears the last failure",
         false,
         {[](auto& s) { s.on_download_started(); },
          [](auto& s) { s.on_download_failed("Pobieranie nie powiodlo sie: 404"); },
          [](auto& s) { s.on_download_started(); }},
         with([](Seen& s) { s.downloading = true; }),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink_->on_update_check_result(kNewer);
        sink_->on_update_cancelled();
        apply();
        state().set_check_error("");
        state().set_download_error("");
        state().set_install_after_download(c.install_after);
        installs_ = 0;
        const Seen before = seen(state());
        for (const Step& step : c.steps)
            step(*sink_);
        // Nothing changes before the UI thread runs the closures.
        EXPECT_EQ(seen(state()), before);
        apply();
        EXPECT_EQ(seen(state()), c.expected);
        EXPECT_EQ(installs_, c.installs);
    }
}

TEST_F(UpdateResultsTest, AFailedInstallationShowsItsMessageEachTime) {
    QSignalSpy opened(&root(), &ui::RootState::open_dialog);
    const std::string message =
        "Instalacja aktualizacji nie powiodła się: katalog tylko do odczytu";
    for (int i = 0; i < 2; ++i) {
        sink_->on_install_failed(message);
        apply();
        EXPECT_EQ(state().download_error(), QString::fromStdString(message));
        ASSERT_EQ(opened.size(), i + 1);
        EXPECT_EQ(opened.at(i).at(0).toString(), "AppUpdateFailedDialog");
    }
}

TEST_F(UpdateResultsTest, ResultsAfterTheWindowIsGoneAreDropped) {
    poster_->refuse = true;
    sink_->on_update_check_result(kNewer);
    sink_->on_download_started();
    sink_->on_install_failed("x");
    EXPECT_EQ(poster_->pending(), 0u);
    EXPECT_EQ(seen(state()), Seen{});
}

// Without the devices screen's sink: a check without a manifest marks the row, a
// model without firmware opens the firmware failure dialog for that terminal.
TEST_F(UpdateResultsTest, FirmwareNewsWithoutTheDeviceRowsSink) {
    ui::DeviceInfos row;
    row.key = "AA:BB:CC:DD:EE:FF";
    row.connection_kind = 2;
    row.manifest_fetched = true;
    globals().devices().device_infos()->reset_rows({row});
    QStringList failed;
    root().show_firmware_update_failed_dialog.set(
        [&failed](const QString& key) { failed.push_back(key); });
    sink_->firmware().on_firmware_check_failed("AA:BB:CC:DD:EE:FF");
    sink_->firmware().on_firmware_missing("AA:BB:CC:DD:EE:FF");
    sink_->firmware().on_firmware_download_failed("11:22:33:44:55:66",
                                                  "Pobieranie firmware nie powiodlo sie: x");
    apply();
    const ui::DeviceInfos* after = ui::devices::find_row(globals().devices(), "AA:BB:CC:DD:EE:FF");
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->manifest_fetched);
    EXPECT_EQ(failed, (QStringList{"AA:BB:CC:DD:EE:FF", "11:22:33:44:55:66"}));
}

// Records the firmware news it receives.
class RecordingRows : public update::FirmwareUiSink {
public:
    void on_manifest_firmware_refresh(const update::UpdateManifest& m) override {
        calls.push_back("refresh " + m.app.version);
    }
    void on_firmware_check_started(const std::string& key, std::int32_t firmware) override {
        calls.push_back("check " + key + " " + std::to_string(firmware));
    }
    void on_firmware_check_failed(const std::string& key) override {
        calls.push_back("no manifest " + key);
    }
    void on_firmware_check_result(const std::string& key, const update::UpdateManifest&,
                                  std::uint32_t model, std::uint8_t firmware) override {
        calls.push_back("result " + key + " " + std::to_string(model) + " " +
                        std::to_string(firmware));
    }
    void on_firmware_missing(const std::string& key) override { calls.push_back("missing " + key); }
    void on_firmware_download_started(const std::string& key, const std::string& text,
                                      std::uint8_t) override {
        calls.push_back("download " + key + " " + text);
    }
    void on_firmware_download_progress(const std::string& key, std::uint32_t percent) override {
        calls.push_back("progress " + key + " " + std::to_string(percent));
    }
    void on_firmware_downloaded(const std::string& key) override {
        calls.push_back("downloaded " + key);
    }
    void on_firmware_download_failed(const std::string& key, const std::string& message) override {
        calls.push_back("failed " + key + " " + message);
    }
    std::vector<std::string> calls;
};

TEST_F(UpdateResultsTest, FirmwareNewsGoesToTheDeviceRowsSinkAndOnlyThere) {
    auto rows = std::make_shared<RecordingRows>();
    MainUpdateSink sink(poster_, globals(), root(), rows);
    update::UpdateManifest manifest;
    manifest.app.version = "4.1.21";
    sink.firmware().on_manifest_firmware_refresh(manifest);
    sink.firmware().on_firmware_check_started("K1", 7);
    sink.firmware().on_firmware_check_failed("K1");
    sink.firmware().on_firmware_check_result("K1", manifest, 716, 7);
    sink.firmware().on_firmware_missing("K2");
    sink.firmware().on_firmware_download_started("K1", "1.0.8", 8);
    sink.firmware().on_firmware_download_progress("K1", 40);
    sink.firmware().on_firmware_downloaded("K1");
    sink.firmware().on_firmware_download_failed("K2", "Pobieranie firmware nie powiodlo sie: x");
    sink.on_download_started();
    EXPECT_EQ(rows->calls, (std::vector<std::string>{
                               "refresh 4.1.21", "check K1 7", "no manifest K1", "result K1 716 7",
                               "missing K2", "download K1 1.0.8", "progress K1 40", "downloaded K1",
                               "failed K2 Pobieranie firmware nie powiodlo sie: x"}));
    // Only the program's own result was posted for the UI.
    EXPECT_EQ(poster_->pending(), 1u);
}

// The four buttons' handlers, against the update thread's inbox.
TEST_F(UpdateResultsTest, HandlersSendTheirCommands) {
    auto [inbox, commands] = make_channel<update::UpdateCommand>();
    UpdateLink link{inbox, std::make_shared<std::atomic<bool>>(false)};
    register_update_handlers(state(), link);
    struct Case {
        const char* what;
        std::function<void()> click;
        std::function<bool(const update::UpdateCommand&)> expected;
        bool flag_after;
    };
    const Case cases[] = {
        {"check", [this] { state().invoke_check_for_update(); },
         [](const auto& c) { return std::holds_alternative<update::CheckAppUpdate>(c); }, false},
        {"download the release build",
         [this] {
             state().set_download_debug_build(false);
             state().invoke_download_update();
         },
         [](const auto& c) {
             auto* d = std::get_if<update::DownloadAppUpdate>(&c);
             return d != nullptr && !d->use_debug_build;
         },
         false},
        {"download the development build",
         [this] {
             state().set_download_debug_build(true);
             state().invoke_download_update();
         },
         [](const auto& c) {
             auto* d = std::get_if<update::DownloadAppUpdate>(&c);
             return d != nullptr && d->use_debug_build;
         },
         false},
        {"cancel", [this] { state().invoke_cancel_download(); },
         [](const auto& c) { return std::holds_alternative<update::CancelAppUpdate>(c); }, true},
        {"install", [this] { state().invoke_install_update(); },
         [](const auto& c) { return std::holds_alternative<update::ApplyAppUpdate>(c); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link.cancel_flag->store(false);
        c.click();
        // The cancel flag is set before the command is queued, without waiting for the thread.
        EXPECT_EQ(link.cancel_flag->load(), c.flag_after);
        auto received = commands.try_recv();
        ASSERT_TRUE(received.has_value());
        EXPECT_TRUE(c.expected(*received));
        EXPECT_FALSE(commands.try_recv().has_value());
    }
    // With the thread gone every button still does nothing visible; cancel still raises the flag.
    commands = Receiver<update::UpdateCommand>();
    link.cancel_flag->store(false);
    state().invoke_check_for_update();
    state().invoke_download_update();
    state().invoke_install_update();
    state().invoke_cancel_download();
    EXPECT_TRUE(link.cancel_flag->load());
}

// Verified images go to the worker of the terminal's link; a worker not started refuses.
// The stop returns once the database thread has ended, not when its inbox closes: by
// then the thread has let go of what it held (here a poster slow to go).
TEST(DatabaseThreadStop, ReturnsOnceTheThreadHasEnded) {
    test::qt_app();
    class SlowPoster : public UiPoster {
    public:
        explicit SlowPoster(std::shared_ptr<std::atomic<bool>> gone) : gone_(std::move(gone)) {}
        ~SlowPoster() override {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            *gone_ = true;
        }
        bool post(std::function<void()>) override { return true; }

    private:
        std::shared_ptr<std::atomic<bool>> gone_;
    };
    fake::TempAppPaths paths;
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto db =
        db::spawn_db_worker(paths.root / "zud.db", std::make_shared<SlowPoster>(gone), nullptr);
    ASSERT_TRUE(stop_database_thread(db, std::chrono::seconds(10)));
    EXPECT_TRUE(*gone);
    EXPECT_TRUE(stop_database_thread(db, std::chrono::seconds(1)));  // already stopped
}

TEST(WorkerFirmwareHandoverTest, ImagesReachTheWorkerOfTheLink) {
    auto [usb, usb_inbox] = make_channel<usb::UsbCommand>();
    auto [wifi, wifi_inbox] = make_channel<wifi::WifiCommand>();
    WorkerFirmwareHandover handover(usb, wifi);
    const std::vector<std::uint8_t> image{1, 2, 3};

    EXPECT_TRUE(handover.upload_over_usb("AA:BB", image, 8));
    auto over_usb = usb_inbox.try_recv();
    ASSERT_TRUE(over_usb.has_value());
    auto* usb_upload = std::get_if<usb::StartFirmwareUpdate>(&*over_usb);
    ASSERT_NE(usb_upload, nullptr);
    EXPECT_EQ(usb_upload->identity, "AA:BB");
    EXPECT_EQ(usb_upload->image, image);
    EXPECT_EQ(usb_upload->expected_firmware, std::optional<std::uint32_t>(8));

    EXPECT_TRUE(handover.upload_over_wifi("192.168.1.20", "CC:DD", image, 9));
    handover.resume_discovery();
    auto over_wifi = wifi_inbox.try_recv();
    ASSERT_TRUE(over_wifi.has_value());
    auto* wifi_upload = std::get_if<wifi::StartFirmwareUpdate>(&*over_wifi);
    ASSERT_NE(wifi_upload, nullptr);
    EXPECT_EQ(wifi_upload->address, "192.168.1.20");
    EXPECT_EQ(wifi_upload->terminal_id, "CC:DD");
    EXPECT_EQ(wifi_upload->image, image);
    EXPECT_TRUE(wifi_upload->check_version);
    EXPECT_EQ(wifi_upload->expected_version, 9u);
    auto resume = wifi_inbox.try_recv();
    ASSERT_TRUE(resume.has_value());
    EXPECT_TRUE(std::holds_alternative<wifi::ResumeDiscovery>(*resume));
    EXPECT_FALSE(usb_inbox.try_recv().has_value());

    WorkerFirmwareHandover without_wifi(usb, Sender<wifi::WifiCommand>());
    EXPECT_FALSE(without_wifi.upload_over_wifi("192.168.1.20", "CC:DD", image, 9));
    without_wifi.resume_discovery();
}

// The update thread's first check waits for the window's first frame and is queued
// once, whatever frames follow; a window that draws none gets it after the latest wait.
TEST_F(UpdateResultsTest, TheFirstCheckIsQueuedOnceAfterTheFirstFrameOrTheLatestWait) {
    const auto checks_queued = [](Receiver<update::UpdateCommand>& commands) {
        int checks = 0;
        while (auto command = commands.try_recv()) {
            EXPECT_TRUE(std::holds_alternative<update::CheckAppUpdate>(*command));
            ++checks;
        }
        return checks;
    };
    QQuickWindow& window = window_->window();
    {
        SCOPED_TRACE("a window that draws frames");
        auto [inbox, commands] = make_channel<update::UpdateCommand>();
        queue_check_after_first_frame(window, inbox, std::chrono::hours(1));
        QCoreApplication::processEvents();
        EXPECT_EQ(checks_queued(commands), 0) << "queued before any frame";
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        window.show();
        ASSERT_TRUE(frames.wait(10000)) << "the window drew no frame";
        int checks = 0;
        for (int i = 0; i < 100 && checks == 0; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            checks += checks_queued(commands);
        }
        EXPECT_EQ(checks, 1);
        // Later frames queue nothing more.
        for (int frame = 0; frame < 3; ++frame) {
            window.update();
            ASSERT_TRUE(frames.wait(10000));
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(checks_queued(commands), 0);
        window.hide();
    }
    {
        SCOPED_TRACE("a window that draws none");
        auto [inbox, commands] = make_channel<update::UpdateCommand>();
        QQuickWindow hidden;
        queue_check_after_first_frame(hidden, inbox, std::chrono::milliseconds(0));
        int checks = 0;
        for (int i = 0; i < 100 && checks == 0; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            checks += checks_queued(commands);
        }
        EXPECT_EQ(checks, 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(checks_queued(commands), 0);
    }
}

}  // namespace
}  // namespace zud::app
