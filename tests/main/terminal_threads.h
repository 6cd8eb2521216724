// The threads of an end-to-end run with a simulated terminal: the database thread
// on a zud.db with its results applied to the window, the real USB worker serving
// a simulated port on a clock that never sleeps, and a wait that runs the window's
// event loop. Each thread is ended by the test (or
// at the latest by the destructor) before the window and the sinks it uses go.
#pragma once

#include <gtest/gtest.h>

#include <QThread>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/worker.h"
#include "main/db_results.h"
#include "main/event_loop_wait.h"
#include "main/update_results.h"
#include "platform/fake/fakes.h"
#include "platform/qt/qt_ui_poster.h"
#include "sim/fake_pacer.h"
#include "ui/app_window.h"
#include "usb/worker.h"

namespace zud::test {

// The database thread on `db_path`, its results applied to the window's globals;
// an error it shows lands in `boxes`.
class DatabaseThread {
public:
    DatabaseThread(ui::AppWindow& window, const std::filesystem::path& db_path,
                   db::BackupTaker take_backup = nullptr)
        : sink_(std::make_shared<app::MainDbSink>(window.globals(), window.root(), boxes)) {
        sender_ = db::spawn_db_worker(db_path, std::make_shared<QtUiPoster>(&window), sink_,
                                      nullptr, std::move(take_backup));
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
// `extra_ports`; its delayed Wi-Fi status reads come at once.
class UsbWorkerThread {
public:
    UsbWorkerThread(usb::UsbUiSink& sink, Sender<db::DbCommand> db,
                    std::vector<std::string> extra_ports) {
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
    usb::LinkEnv env_{&pacer_, usb::Timing{}};
    SystemSerialPorts ports_;
    usb::WorkerDeps deps_;
    Sender<usb::UsbCommand> sender_;
    std::unique_ptr<QThread> thread_;
};

}  // namespace zud::test
