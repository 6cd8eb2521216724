// The threads of an end-to-end run with a simulated terminal: the database thread
// on a zud.db with its results applied to the window, the real USB worker serving
// a simulated port on a clock that never sleeps, and a wait that runs the window's
// event loop. Each thread is ended by the test (or
// at the latest by the destructor) before the window and the sinks it uses go.
// `UsbTerminalTest` puts them together as start-up wires them.
#pragma once

#include <gtest/gtest.h>

#include <QThread>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/worker.h"
#include "main/event_loop_wait.h"
#include "main/handlers/handler_frame.h"
#include "main/results/db_results.h"
#include "main/results/update_results.h"
#include "main/results/usb_results.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "report/report_commands.h"
#include "sim/fake_pacer.h"
#include "sim/pty_terminal.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"
#include "ui/shared_globals.h"
#include "usb/worker.h"

namespace zud::test {

// The database thread on `db_path`, its results applied to the window's globals;
// an error it shows lands in `boxes`.
class DatabaseThread {
public:
    // With `reports_opened`, it serves the report commands as the program's does, the
    // files written handed to that opener.
    DatabaseThread(ui::AppWindow& window, const std::filesystem::path& db_path,
                   db::BackupTaker take_backup = nullptr, db::OtherCommands other = nullptr,
                   std::shared_ptr<ShellOpener> reports_opened = nullptr)
        : sink_(std::make_shared<app::MainDbSink>(window.globals(), window.root(), boxes)) {
        db::OtherCommands reports = std::move(other);
        if (reports_opened) {
            reports = [services =
                           report::ReportServices{reports_opened, db_path.parent_path(), sink_},
                       first = std::move(reports)](db::DbCommand& command, db::DbWorker& worker) {
                return (first && first(command, worker)) ||
                       report::serve_report_command(command, worker, services);
            };
        }
        sender_ = db::spawn_db_worker(db_path, std::make_shared<QtUiPoster>(&window), sink_,
                                      std::move(reports), std::move(take_backup));
        // As start-up does: a command the thread no longer takes is answered by the window.
        app::answer_unsent_commands(window, sink_);
    }
    ~DatabaseThread() { stop(); }
    DatabaseThread(const DatabaseThread&) = delete;
    DatabaseThread& operator=(const DatabaseThread&) = delete;

    const Sender<db::DbCommand>& sender() const { return sender_; }
    app::MainDbSink& sink() { return *sink_; }

    // Serves what is queued, ends, and lets its sink go (the results it posted
    // meanwhile are applied).
    void stop() {
        if (!sink_) {
            return;
        }
        EXPECT_TRUE(app::stop_database_thread(sender_, std::chrono::seconds(10)));
        app::set_unsent_db_command_handler(nullptr);
        sender_ = Sender<db::DbCommand>();
        std::weak_ptr<app::MainDbSink> held = sink_;
        sink_.reset();
        EXPECT_TRUE(wait_until([&] { return held.expired(); }));
    }

    fake::RecordingMessageBox boxes;

private:
    std::shared_ptr<app::MainDbSink> sink_;
    Sender<db::DbCommand> sender_;
};

// The USB worker on a thread of its own, as start-up wires it, also serving
// `extra_ports`; its delayed Wi-Fi status reads come at once. With `real_time` its
// link runs on the real monotonic clock (what it writes into a terminal's clock is
// then the reference of now), else on one that never sleeps.
class UsbWorkerThread {
public:
    UsbWorkerThread(usb::UsbUiSink& sink, Sender<db::DbCommand> db,
                    std::vector<std::string> extra_ports, bool real_time = false) {
        if (real_time) {
            env_.pacer = &real_pacer_;
            env_.timing.port_open_wait = std::chrono::milliseconds(10);
        }
        auto [sender, inbox] = make_channel<usb::UsbCommand>();
        sender_ = sender;
        deps_.ports = &ports_;
        deps_.env = &env_;
        deps_.sink = &sink;
        deps_.db = std::move(db);
        deps_.extra_ports = std::move(extra_ports);
        deps_.self = sender;
        deps_.sleeper = [](std::chrono::seconds) {};
        thread_.reset(QThread::create(
            [deps = deps_,
             inbox = std::make_shared<Receiver<usb::UsbCommand>>(std::move(inbox))]() mutable {
                usb::UsbWorker(std::move(*inbox), std::move(deps)).run();
            }));
        // The thread holds its own copy; the test's copy keeps no channel open.
        deps_ = usb::WorkerDeps{};
        thread_->start();
    }
    ~UsbWorkerThread() { stop(); }
    UsbWorkerThread(const UsbWorkerThread&) = delete;
    UsbWorkerThread& operator=(const UsbWorkerThread&) = delete;

    const Sender<usb::UsbCommand>& sender() const { return sender_; }

    void stop() {
        if (!thread_) {
            return;
        }
        EXPECT_TRUE(sender_.send(usb::Stop{}));
        thread_->wait();
        thread_.reset();
        sender_ = Sender<usb::UsbCommand>();
    }

private:
    sim::FakePacer pacer_{true};
    usb::SystemPacer real_pacer_;
    usb::LinkEnv env_{&pacer_, usb::Timing{}};
    SystemSerialPorts ports_;
    usb::WorkerDeps deps_;
    Sender<usb::UsbCommand> sender_;
    std::unique_ptr<QThread> thread_;
};

// A window over an empty application folder, its database thread on zud.db and
// simulated terminals on pseudo-terminals in that folder, served by the real USB
// worker with the USB handlers registered. A test plugs its terminals, then starts
// the worker; the members go in the reverse order: worker, sink, terminals,
// database thread, window.
class UsbTerminalTest : public ::testing::Test {
protected:
    fake::TempAppPaths paths;
    fake::FakeClock clock;

    void SetUp() override {
        test::qt_app();
        std::filesystem::create_directories(app_dir());
        std::string error;
        window_ = ui::AppWindow::create(error);
        ASSERT_TRUE(window_) << error;
    }

    std::filesystem::path app_dir() const { return *paths.app_dir(); }
    std::filesystem::path db_path() const { return app_dir() / "zud.db"; }
    ui::AppWindow& window() { return *window_; }
    ui::SharedGlobals& globals() { return window_->globals(); }
    ui::RootState& root() { return window_->root(); }

    // The database thread on zud.db, with the backup taker start-up gives it (or none).
    // `other`: the commands of other modules it serves too (the file transfers); where
    // `reports_opened` takes the files written, the report commands as well.
    DatabaseThread& start_database(db::BackupTaker take_backup = nullptr,
                                   db::OtherCommands other = nullptr,
                                   std::shared_ptr<ShellOpener> reports_opened = nullptr) {
        database_.reset();
        database_ = std::make_unique<DatabaseThread>(*window_, db_path(), std::move(take_backup),
                                                     std::move(other), std::move(reports_opened));
        return *database_;
    }
    DatabaseThread& database() { return *database_; }
    const Sender<db::DbCommand>& db() const { return database_->sender(); }

    // A simulated terminal on the pseudo-terminal <application folder>/`name`, to be
    // set up by the test; before start_usb(), which serves the plugged ones.
    sim::TerminalModel& plug(const std::string& name = "ttyACM0") {
        models_.push_back(std::make_unique<sim::TerminalModel>());
        terminals_.push_back(std::make_unique<sim::PtyTerminal>(*models_.back(), app_dir() / name));
        return *models_.back();
    }
    std::filesystem::path tty(std::size_t i = 0) const { return terminals_.at(i)->link(); }
    sim::PtyTerminal& terminal(std::size_t i = 0) { return *terminals_.at(i); }

    // The USB worker serving the plugged terminals, its sink on the window, an
    // old-terminal inbox nothing serves, and the USB handlers (a batch download also
    // reads the terminals of `wifi`, when given).
    void start_usb(app::WifiDownloadLink wifi = {}, bool real_time = false) {
        std::vector<std::string> ports;
        for (const auto& terminal : terminals_) {
            ports.push_back(terminal->link().string());
        }
        worker_ = std::make_unique<UsbWorkerThread>(*usb_sink(), db(), std::move(ports), real_time);
        app::register_usb_handlers(globals(), root(), db(), worker_->sender(), old_channel_.first,
                                   download_, std::move(wifi));
    }
    // The USB results' sink on the window (the Wi-Fi results share it), made at the
    // first call; after start_database().
    const std::shared_ptr<app::MainUsbSink>& usb_sink() {
        if (!usb_sink_) {
            usb_sink_ = std::make_shared<app::MainUsbSink>(
                std::make_shared<QtUiPoster>(window_.get()), globals(), root(), db(), download_);
        }
        return usb_sink_;
    }
    const std::shared_ptr<app::UsbDownloadState>& download_state() const { return download_; }
    // "Konfiguruj" on a terminal's card (`label`: the dialog's title, when the test reads
    // it): the configuration dialog once it is open and the terminal's settings are read,
    // or null.
    QObject* open_config_dialog(const QString& key, const QString& label = {}) {
        auto& devices = globals().devices();
        devices.set_config_device_key(key);
        if (!label.isEmpty()) {
            devices.set_config_device_label(label);
        }
        devices.set_config_tab(0);
        devices.set_config_dialog_request(devices.config_dialog_request() + 1);
        devices.invoke_load_device_config(key);
        QObject* dialog = nullptr;
        const bool open = wait_until([&] {
            dialog = test::dialog(window_->window(), "DeviceConfigDialog");
            return dialog != nullptr && devices.config_loaded() && !devices.config_waiting();
        });
        return open ? dialog : nullptr;
    }
    UsbWorkerThread& worker() { return *worker_; }
    const Sender<usb::UsbCommand>& usb() const { return worker_->sender(); }
    const Sender<usb::LegacyHidCommand>& old_terminals() const { return old_channel_.first; }

private:
    std::unique_ptr<ui::AppWindow> window_;
    std::unique_ptr<DatabaseThread> database_;
    std::vector<std::unique_ptr<sim::TerminalModel>> models_;
    std::vector<std::unique_ptr<sim::PtyTerminal>> terminals_;
    std::shared_ptr<app::UsbDownloadState> download_ = std::make_shared<app::UsbDownloadState>();
    std::shared_ptr<app::MainUsbSink> usb_sink_;
    std::unique_ptr<UsbWorkerThread> worker_;
    std::pair<Sender<usb::LegacyHidCommand>, Receiver<usb::LegacyHidCommand>> old_channel_ =
        make_channel<usb::LegacyHidCommand>();
};

}  // namespace zud::test
