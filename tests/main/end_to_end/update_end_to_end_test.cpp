// The program side of an update against a local https server: the real update thread
// started as start-up starts it, its results applied to the window's globals, the
// handlers the dialogs invoke, and the close request that offers the update.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "main/results/update_results.h"
#include "main/startup/startup_ui.h"
#include "platform/fake/fakes.h"
#include "support/files.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "update/recording_sink.h"
#include "update/temp_dir.h"
#include "update/update_server.h"

namespace zud::app {
namespace {

namespace fs = std::filesystem;
using update::testing::RecordingHandover;
using update::testing::RecordingRestarter;
using update::testing::TempDir;
using update::testing::UpdateServer;

// Queues the closures of the update thread; the test runs them on its own thread,
// which is the window's.
class QueuePoster : public UiPoster {
public:
    bool post(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_all();
        return true;
    }
    // Runs posted closures until `done` holds; false when it still does not after 20 s.
    bool run_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                if (!ready_.wait_until(lock, until, [this] { return !tasks_.empty(); }))
                    return false;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            QCoreApplication::processEvents();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
};

class UpdateEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::open_window(window));
        register_window_handlers(*window, paths);
        state().set_app_version("4.1.20");
        window->globals().settings().set_auto_update(true);
        root = tmp.path() / "root";
        program = root / "bin" / "velmorandi_quintarok";
        staging = tmp.path() / "cache" / "Velmorandi" / "update";
        test::write_file(program, "old program");
        test::write_file(root / "lang" / "pl.json", "{\"stare\": 1}");
    }
    ui::AppUpdateState& state() { return window->globals().app_update(); }

    // Starts the update thread the way start-up does.
    void start() { start(server.source()); }
    void start(zud::Result<update::UpdateSource> source) {
        update::UpdateWorkerDeps deps;
        deps.source = std::move(source);
        deps.staging_dir = staging;
        deps.own_version = "4.1.20";
        deps.sleeper = [](std::chrono::milliseconds) {};
        deps.firmware = std::make_shared<RecordingHandover>();
        deps.restarter = restarter;
        deps.running = update::RunningProgram{program, {"velmorandi_quintarok", "--x"}};
        auto sink = std::make_shared<MainUpdateSink>(poster, window->globals(), window->root());
        link = spawn_update_worker(std::move(deps), sink);
        register_update_handlers(state(), link);
    }

    void publish(const std::string& manifest, const std::string& signed_text) {
        server.publish("/manifest.json", manifest);
        server.publish("/manifest.json.sig", server.key().sign(signed_text));
    }

    UpdateServer server;
    TempDir tmp;
    fake::TempAppPaths paths;
    fs::path root;
    fs::path program;
    fs::path staging;
    std::shared_ptr<QueuePoster> poster = std::make_shared<QueuePoster>();
    std::shared_ptr<RecordingRestarter> restarter = std::make_shared<RecordingRestarter>();
    std::unique_ptr<ui::AppWindow> window;
    UpdateLink link;
};

TEST_F(UpdateEndToEnd, ANewerSignedReleaseIsOfferedInstalledWithItsFileAndRestarted) {
    const std::string body = "new program 4.1.21";
    const std::string language = "{\"nowe\": 2}";
    server.publish("/app", body);
    server.publish("/pl.json", language);
    const std::string manifest = update::testing::manifest_json(
        "4.1.21", server.url("/app"), body,
        R"(,"files":[{"rel_path":"lang/pl.json","download_url":")" + server.url("/pl.json") +
            R"(","checksum_sha256":")" + update::sha256_hex(language) + R"(","file_size_bytes":)" +
            std::to_string(language.size()) + "}]");
    publish(manifest, manifest);
    start();

    // The check queued at start offers 4.1.21.
    ASSERT_TRUE(poster->run_until([this] { return state().release_version_available(); }));
    EXPECT_TRUE(state().update_available());
    EXPECT_EQ(state().latest_version(), "4.1.21");
    EXPECT_EQ(state().latest_release_notes(), "Poprawki");
    EXPECT_EQ(state().update_size_bytes(), static_cast<int>(body.size()));
    EXPECT_FALSE(state().checking());

    // Closing the window shows the new-version prompt instead; its install button
    // downloads the release build and installs it when the download is verified.
    EXPECT_TRUE(window->root().window_close_requested());
    window->root().new_version_install();
    ASSERT_TRUE(poster->run_until([this] { return !state().download_error().isEmpty(); }));
    EXPECT_TRUE(state().download_complete());
    EXPECT_FALSE(state().install_after_download());
    EXPECT_EQ(state().download_percent(), 100);

    // Installed, then restarted with the program's path and arguments (the fake
    // restart fails, and that failure is what the user is told).
    EXPECT_EQ(test::read_file(program), body);
    EXPECT_EQ(test::read_file(root / "lang" / "pl.json"), language);
    ASSERT_EQ(restarter->calls.size(), 1u);
    EXPECT_EQ(restarter->calls[0].program, program);
    EXPECT_EQ(restarter->calls[0].arguments,
              (std::vector<std::string>{"velmorandi_quintarok", "--x"}));
    EXPECT_EQ(state().download_error(),
              "Instalacja aktualizacji nie powiodła się: exec nie powiódł się");
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".new") || name.ends_with(".old")) << entry.path();
    }
    struct stat info {};
    ASSERT_EQ(::stat(staging.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(UpdateEndToEnd, AManifestWhoseSignatureDoesNotMatchOffersNothing) {
    const std::string body = "new program 4.1.21";
    server.publish("/app", body);
    const std::string manifest = update::testing::manifest_json("4.1.21", server.url("/app"), body);
    publish(manifest, manifest + " ");
    start();

    ASSERT_TRUE(poster->run_until([this] { return !state().check_error().isEmpty(); }));
    EXPECT_TRUE(state().check_error().startsWith("Nie udalo sie sprawdzic aktualizacji: "))
        << state().check_error().toStdString();
    EXPECT_FALSE(state().update_available());
    EXPECT_FALSE(state().release_version_available());
    EXPECT_TRUE(state().latest_version().isEmpty());
    // Closing closes at once; a download asked for now tells why it cannot run.
    EXPECT_FALSE(window->root().window_close_requested());
    state().invoke_download_update();
    ASSERT_TRUE(poster->run_until([this] { return !state().download_error().isEmpty(); }));
    EXPECT_EQ(state().download_error(),
              "Pobieranie nie powiodlo sie: brak informacji o aktualizacji");
    EXPECT_TRUE(server.requests("/app").empty());
    EXPECT_EQ(test::read_file(program), "old program");
}

// A build without an update server (every build of the README's commands): no check
// at start or for a terminal's firmware, no failure, one line in the log.
TEST_F(UpdateEndToEnd, WithoutAnUpdateServerNothingIsCheckedAndNothingFails) {
    fake::LogCapture log;
    start(update::no_update_server());
    (void)link.inbox.send(update::CheckFirmware{"A4:CF:12:00:00:01", 716, 4});
    (void)link.inbox.send(update::CheckAppUpdate{});
    // A download asked for all the same is the sentinel: it is served after the rest.
    state().invoke_download_update();
    ASSERT_TRUE(poster->run_until([this] { return !state().download_error().isEmpty(); }));
    EXPECT_EQ(state().download_error(),
              "Pobieranie nie powiodlo sie: brak informacji o aktualizacji");
    EXPECT_FALSE(state().checking());
    EXPECT_TRUE(state().check_error().isEmpty());
    EXPECT_FALSE(state().release_version_available());
    // No row, and none waiting, took a firmware note ("Nie udało się pobrać manifestu").
    EXPECT_TRUE(window->globals().devices().pending_device_infos()->empty());
    EXPECT_EQ(server.request_count(), 0u);
    std::vector<std::string> update_lines;
    for (const auto& line : log.lines()) {
        if (line.find("aktualiz") != std::string::npos)
            update_lines.push_back(line);
    }
    EXPECT_EQ(update_lines, std::vector<std::string>{
                                "[INFO] Usługa aktualizacji nie jest skonfigurowana w tej wersji "
                                "programu"});
}

}  // namespace
}  // namespace zud::app
