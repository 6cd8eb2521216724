/*
 * Applies the progress of the program's own update to the window's state, and starts and links the
 * update thread behind it. MainUpdateSink receives the thread's reports and posts each to the UI
 * thread, where a function in update_ui changes the state. Firmware goes the other way:
 * WorkerFirmwareHandover puts downloaded images into the inbox of the USB or Wi-Fi worker.
 * stop_database_thread ends the database thread within a time limit, and spawn_update_worker and
 * queue_check_after_first_frame decide when the first check for an update is sent.
 */
#include "main/results/update_results.h"

#include <QThread>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <thread>

#include "db/worker.h"
#include "platform/log.h"
#include "ui/device_rows.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// State properties are ints: a size of 3000000000 bytes is stored as 2147483647 instead of turning
// negative.
int clamped(std::uint32_t value) {
    return static_cast<int>(std::min<std::uint32_t>(value, std::numeric_limits<int>::max()));
}

}  // namespace

// Applying the results -----------------------------------------------------------

namespace update_ui {

// Only the error of the last check is cleared. The version and notes found earlier stay until a
// new result replaces them.
void check_started(ui::AppUpdateState& state) {
    state.set_checking(true);
    state.set_check_error(QString());
}

void check_failed(ui::AppUpdateState& state, const QString& message) {
    state.set_checking(false);
    state.set_check_error(message);
}

// The error text needs no reset, because check_started emptied it. The release version is marked
// available whether or not the result is an update.
void check_result(ui::AppUpdateState& state, const update::UpdateCheckResult& result) {
    state.set_checking(false);
    state.set_update_available(result.update_available);
    state.set_latest_version(q(result.latest_version));
    state.set_latest_release_notes(q(result.release_notes));
    state.set_update_size_bytes(clamped(result.size_bytes));
    state.set_release_version_available(true);
    state.set_debug_version_available(result.debug_build_available);
}

// install_after_download is left alone, so a wish to install set before the download lasts until
// it ends.
void download_started(ui::AppUpdateState& state) {
    state.set_downloading(true);
    state.set_download_percent(0);
    state.set_download_complete(false);
    state.set_download_error(QString());
}

void download_progress(ui::AppUpdateState& state, std::uint32_t percent) {
    state.set_download_percent(clamped(percent));
}

void download_finished(ui::AppUpdateState& state) {
    state.set_downloading(false);
    state.set_download_complete(true);
    state.set_download_percent(100);
    // The state is complete before the install is invoked, and the wish is cleared first, so one
    // download asks for one install.
    if (state.install_after_download()) {
        state.set_install_after_download(false);
        state.invoke_install_update();
    }
}

// Drops the wish to install as well; otherwise a later download would install itself unasked.
void download_cancelled(ui::AppUpdateState& state) {
    state.set_downloading(false);
    state.set_download_percent(0);
    state.set_install_after_download(false);
}

// The percentage stays where the download stopped, for example at 40, until download_started sets
// it to 0.
void download_failed(ui::AppUpdateState& state, const QString& message) {
    state.set_downloading(false);
    state.set_download_error(message);
    state.set_install_after_download(false);
}

// Differs from download_cancelled in clearing download_complete too, so a download that had
// already finished no longer counts as ready.
void update_cancelled(ui::AppUpdateState& state) {
    state.set_downloading(false);
    state.set_download_percent(0);
    state.set_download_complete(false);
    state.set_install_after_download(false);
}

void install_failed(ui::AppUpdateState& state, ui::RootState& root, const QString& message) {
    // Shares the field of a failed download and is set before the dialog opens, so that the dialog
    // finds the text.
    state.set_download_error(message);
    // The progress dialog is gone by now, so the window's watch of the failure text
    // would not show it: the dialog is opened here, also for the same text again.
    root.open(ui::RootState::AppUpdateFailedDialog);
}

}  // namespace update_ui

// The sink -------------------------------------------------------------------------

namespace {

// The firmware news without the devices screen's sink: only what needs no row logic.
class RowlessFirmwareSink : public update::FirmwareUiSink {
public:
    explicit RowlessFirmwareSink(WindowPost post) : post_(std::move(post)) {}

    void on_manifest_firmware_refresh(const update::UpdateManifest&) override {}
    void on_firmware_check_started(const std::string& key, std::int32_t) override {
        drop("Sprawdzanie firmware", key);
    }
    // Needs no knowledge of the row's present state: the ready-made change from manifest_failed is
    // applied to the row with this key.
    void on_firmware_check_failed(const std::string& key) override {
        post_([key = q(key)](ui::SharedGlobals& g, ui::RootState&) {
            ui::devices::update_firmware_info(g, key, ui::devices::manifest_failed());
        });
    }
    void on_firmware_check_result(const std::string& key, const update::UpdateManifest&,
                                  std::uint32_t, std::uint8_t) override {
        drop("Wynik sprawdzania firmware", key);
    }
    void on_firmware_missing(const std::string& key) override { show_failure(key); }
    void on_firmware_download_started(const std::string& key, const std::string&,
                                      std::uint8_t) override {
        drop("Pobieranie firmware", key);
    }
    void on_firmware_download_progress(const std::string&, std::uint32_t) override {}
    void on_firmware_downloaded(const std::string& key) override { drop("Firmware pobrane", key); }
    // The message goes only to the log, since the dialog is given nothing but the key.
    void on_firmware_download_failed(const std::string& key, const std::string& message) override {
        log::module("update")->warn("{}: {}", key, message);
        show_failure(key);
    }

private:
    // Logs on the calling thread and posts nothing, so without a devices sink these reports leave
    // no trace in the window.
    static void drop(const char* what, const std::string& key) {
        log::module("update")->debug("{} dla {}: brak odbiorcy wierszy urządzeń", what, key);
    }
    void show_failure(const std::string& key) {
        post_([key = q(key)](ui::SharedGlobals&, ui::RootState& root) {
            root.invoke_show_firmware_update_failed_dialog(key);
        });
    }

    WindowPost post_;
};

}  // namespace

// post_ has to stay declared before firmware_: members are initialised in the order of their
// declaration, and the fallback sink copies post_. Without device_rows the firmware reports go to
// that fallback, so firmware_ is set in both cases.
MainUpdateSink::MainUpdateSink(std::shared_ptr<UiPoster> poster, ui::SharedGlobals& globals,
                               ui::RootState& root,
                               std::shared_ptr<update::FirmwareUiSink> device_rows)
    : post_(std::move(poster), globals, root),
      firmware_(device_rows ? std::move(device_rows)
                            : std::make_shared<RowlessFirmwareSink>(post_)) {}

void MainUpdateSink::on_update_check_started() {
    // The update state is fetched inside the closure, so it is first touched on the UI thread. The
    // methods below do the same.
    post_([](ui::SharedGlobals& g, ui::RootState&) { update_ui::check_started(g.app_update()); });
}

void MainUpdateSink::on_update_check_failed(const std::string& message) {
    post_([text = q(message)](ui::SharedGlobals& g, ui::RootState&) {
        update_ui::check_failed(g.app_update(), text);
    });
}

void MainUpdateSink::on_update_check_result(const update::UpdateCheckResult& result) {
    // The result is copied whole, because the reference may be gone when the closure runs.
    post_([result](ui::SharedGlobals& g, ui::RootState&) {
        update_ui::check_result(g.app_update(), result);
    });
}

void MainUpdateSink::on_download_started() {
    post_(
        [](ui::SharedGlobals& g, ui::RootState&) { update_ui::download_started(g.app_update()); });
}

void MainUpdateSink::on_download_progress(std::uint32_t percent) {
    post_([percent](ui::SharedGlobals& g, ui::RootState&) {
        update_ui::download_progress(g.app_update(), percent);
    });
}

void MainUpdateSink::on_download_finished() {
    post_(
        [](ui::SharedGlobals& g, ui::RootState&) { update_ui::download_finished(g.app_update()); });
}

void MainUpdateSink::on_download_cancelled() {
    post_([](ui::SharedGlobals& g, ui::RootState&) {
        update_ui::download_cancelled(g.app_update());
    });
}

void MainUpdateSink::on_download_failed(const std::string& message) {
    post_([text = q(message)](ui::SharedGlobals& g, ui::RootState&) {
        update_ui::download_failed(g.app_update(), text);
    });
}

void MainUpdateSink::on_update_cancelled() {
    post_(
        [](ui::SharedGlobals& g, ui::RootState&) { update_ui::update_cancelled(g.app_update()); });
}

void MainUpdateSink::on_install_failed(const std::string& message) {
    // The only report here that uses the root state, as it has to open a dialog.
    post_([text = q(message)](ui::SharedGlobals& g, ui::RootState& root) {
        update_ui::install_failed(g.app_update(), root, text);
    });
}

// Firmware hand-over ---------------------------------------------------------------

WorkerFirmwareHandover::WorkerFirmwareHandover(Sender<usb::UsbCommand> usb,
                                               Sender<wifi::WifiCommand> wifi)
    : usb_(std::move(usb)), wifi_(std::move(wifi)) {}

bool WorkerFirmwareHandover::upload_over_usb(const std::string& key,
                                             std::vector<std::uint8_t> image,
                                             std::uint8_t version) {
    // The answer says whether the worker's inbox took the command, not whether the upload
    // succeeded. The image is moved into the command, so a caller that wants to try again needs
    // its own copy.
    return usb_.send(usb::StartFirmwareUpdate{key, std::move(image), version});
}

bool WorkerFirmwareHandover::upload_over_wifi(const std::string& address, const std::string& key,
                                              std::vector<std::uint8_t> image,
                                              std::uint8_t version) {
    // The fields stand in another order than the parameters: image, address, key. Address and key
    // are both strings, so the compiler would not notice them swapped.
    return wifi_.send(wifi::StartFirmwareUpdate{std::move(image), address, key, true, version});
}

void WorkerFirmwareHandover::resume_discovery() {
    (void)wifi_.send(wifi::ResumeDiscovery{});
}

// The database thread before a restart ---------------------------------------------

bool stop_database_thread(const Sender<db::DbCommand>& db, std::chrono::milliseconds limit) {
    // One deadline covers both waits: with a limit of 2000 ms, an inbox that closes after 1500 ms
    // leaves 500 ms for the thread to end. The steady clock keeps changes of the system time out
    // of it.
    const auto until = std::chrono::steady_clock::now() + limit;
    auto wait_for_end = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        return db::wait_for_db_thread(db, left);
    };
    // A refused first Stop means the inbox is already closed, so only the thread's end is left to
    // wait for.
    if (!db.send(db::Stop{}))
        return wait_for_end();
    // The thread ends after the command it serves and its inbox with it: from then on a
    // send is refused. A further Stop queued meanwhile is never served. The inbox closes
    // before the thread has ended: that is waited for too.
    while (std::chrono::steady_clock::now() < until) {
        // The pause keeps the loop from spinning and from filling the inbox with Stop commands
        // while a long command is served.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!db.send(db::Stop{}))
            return wait_for_end();
    }
    // The inbox was still open at the limit. The queued Stop stays there, so the thread may still
    // end later; the caller must not take it as ended.
    return false;
}

// The thread ---------------------------------------------------------------------

UpdateLink spawn_update_worker(update::UpdateWorkerDeps deps,
                               std::shared_ptr<update::UpdateUiSink> sink, FirstCheck first_check) {
    auto [sender, receiver] = make_channel<update::UpdateCommand>();
    // Read now, because deps is moved into the worker below.
    const bool configured = update::has_update_server(deps.source);
    // The worker gets a bare pointer to the sink; the shared pointer captured by the thread's
    // function keeps the sink alive while run() works.
    deps.sink = sink.get();
    if (!deps.cancel_flag)
        deps.cancel_flag = std::make_shared<std::atomic<bool>>(false);
    // The link and the worker share one flag, so setting it through the link reaches the running
    // download. It has to be copied before deps is moved.
    UpdateLink link{sender, deps.cancel_flag};
    auto worker = std::make_shared<update::UpdateWorker>(std::move(receiver), std::move(deps));
    QThread* thread = QThread::create([worker, sink] { worker->run(); });
    // The thread object deletes itself after run() returns, through the event loop of the thread
    // that created it, so nobody else may delete it.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    // The program checks for its own update at every start, when it has a server to ask.
    if (configured) {
        // The channel holds the command until the worker reads it, so it does not matter whether
        // the thread is already running. For another value nothing is sent here and the caller
        // arranges the check.
        if (first_check == FirstCheck::AtOnce)
            (void)link.inbox.send(update::CheckAppUpdate{});
    } else {
        // Without a server only the automatic check is left out: the worker runs and the link is
        // valid all the same.
        log::module("update")->info("{}", update::kNoServiceNote);
    }
    return link;
}

void queue_check_after_first_frame(QQuickWindow& window, Sender<update::UpdateCommand> inbox,
                                   std::chrono::milliseconds latest) {
    // The shared connection doubles as the mark that the check is still due, seen by both copies
    // of check_once. With a frame at 300 ms and a latest of 5000 ms, the frame sends the check and
    // the timer later finds the connection empty. With no frame by then, the timer sends it.
    auto first_frame = std::make_shared<QMetaObject::Connection>();
    auto check_once = [first_frame, inbox = std::move(inbox)] {
        // Also stops a second frame that was queued before the first one disconnected the signal.
        if (!*first_frame)
            return;
        QObject::disconnect(*first_frame);
        *first_frame = {};
        (void)inbox.send(update::CheckAppUpdate{});
    };
    // frameSwapped comes from the render thread: the check is queued on the window's.
    *first_frame = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, check_once,
                                    Qt::QueuedConnection);
    // Tied to the window, so it does not fire once the window is destroyed. It runs on the
    // window's thread like the queued frame call, so the two can't overlap and need no lock.
    QTimer::singleShot(latest, &window, check_once);
}

}  // namespace zud::app
