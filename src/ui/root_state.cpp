/*
 * Holds the main window's state and decides which dialog opens when. Once attach has been given
 * the shared globals, changes in their states reach this object through change trackers, which
 * open the matching dialog, while user actions arrive as direct calls and go on to callback
 * members run with invoke. An event download is a batch over several terminals:
 * begin_download_batch resets the shared download fields, each terminal ends in one of the
 * finished or failed functions, and next_terminal either moves on or lets the batch close. Two
 * one-second timers drive polling and the terminal scan; they stay stopped until attach and are
 * then steered by update_timers.
 */
#include "ui/root_state.h"

#include <QDesktopServices>
#include <QMetaEnum>
#include <QVariantMap>
#include <algorithm>
#include <functional>

#include "ui/device_config_state.h"
#include "ui/runtime/change_tracker.h"
#include "ui/shared_globals.h"

namespace zud::ui {

namespace {

// Stores a value and emits its change signal only when it differs, so setting the same value twice
// notifies once. The field is written before the signal, so a directly connected slot already
// reads the new value.
template <class T>
void assign(RootState* owner, T& field, const T& value, void (RootState::*signal)()) {
    if (field == value)
        return;
    field = value;
    emit(owner->*signal)();
}

constexpr int kTimerInterval = 1000;

}  // namespace

QString RootState::dialog_name(Dialog dialog) {
    // A value outside the enum has no key, and the name is then an empty string.
    return QString::fromLatin1(QMetaEnum::fromType<Dialog>().valueToKey(dialog));
}

QList<RootState::Dialog> RootState::dialogs() {
    // Read from the enum's meta-object, so a dialog added to the enum appears here and in
    // is_root_dialog without a second list to maintain.
    QMetaEnum table = QMetaEnum::fromType<Dialog>();
    QList<Dialog> all;
    for (int i = 0; i < table.keyCount(); ++i)
        all.push_back(static_cast<Dialog>(table.value(i)));
    return all;
}

namespace {

// A change tracker owned by `owner` that re-reads `read` after each `changed`
// of `source` and runs `action` when the value differs from the one recorded.
template <class Source, class T>
void watch_value(QObject* owner, Source* source, void (Source::*changed)(), std::function<T()> read,
                 std::function<void()> action) {
    // T is deduced from the std::function passed as `read`, which is why the callers wrap their
    // lambdas explicitly: a bare lambda would not match the parameter and the call would not
    // compile.
    auto* tracker = new ChangeTracker(owner, std::move(read), std::move(action));
    QObject::connect(source, changed, tracker, &ChangeTracker::notify);
}

}  // namespace

RootState::RootState(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("AppRoot"));
    scan_timer_.setTimerType(Qt::CoarseTimer);
    poll_timer_.setTimerType(Qt::CoarseTimer);
    // The timers belong to this object: a tick after it is gone cannot happen.
    connect(&scan_timer_, &QTimer::timeout, this, &RootState::scan_tick);
    connect(&poll_timer_, &QTimer::timeout, this, &RootState::poll_timer_tick);
    // The default opener hands the address to the desktop. It sits in a member that
    // open_web_address tests before use, so an empty opener makes that function return false.
    url_opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void RootState::attach(SharedGlobals& globals) {
    // The pointer is kept and the lambdas below capture pointers to the states inside the globals,
    // so the globals must outlive this object's use of them. Every call adds a further set of
    // trackers and connections, so one call per object is expected.
    globals_ = &globals;
    auto* update = &globals.app_update();
    // Connected directly, not through a tracker. Only a change to true brings the badge back; when
    // the update is no longer available the flag keeps its value.
    connect(update, &AppUpdateState::update_availableChanged, this, [this, update] {
        if (update->update_available())
            set_update_badge_seen(false);
    });
    // The dialog requests are watched through change trackers: the dialog opens
    // after the change, from the event loop; several changes before that count
    // once, and a change that is undone before it opens nothing.
    watch_value(this, update, &AppUpdateState::progress_dialog_requestChanged,
                std::function<int()>([update] { return update->progress_dialog_request(); }),
                [this] {
                    // This flag lets the two result trackers below act: a download that completes
                    // or fails while it is false opens no dialog.
                    set_update_progress_open(true);
                    open(AppUpdateProgressDialog);
                });
    watch_value(this, update, &AppUpdateState::download_completeChanged,
                std::function<bool()>([update] { return update->download_complete(); }),
                [this, update] {
                    // The tracker also runs when the flag goes back to false, so the value is read
                    // again here before it is taken as a finished download.
                    if (!update->download_complete() || !update_progress_open_)
                        return;
                    // Cleared before the result dialog opens, so a later completion or error of
                    // the same download finds the flag down and opens no second result.
                    set_update_progress_open(false);
                    close(AppUpdateProgressDialog);
                    open(AppUpdateDoneDialog);
                });
    watch_value(this, update, &AppUpdateState::download_errorChanged,
                std::function<QString()>([update] { return update->download_error(); }),
                [this, update] {
                    // An error text being emptied is a change too, and must not open the failure
                    // dialog.
                    if (update->download_error().isEmpty() || !update_progress_open_)
                        return;
                    set_update_progress_open(false);
                    close(AppUpdateProgressDialog);
                    open(AppUpdateFailedDialog);
                });
    // The request properties are counters: their value means nothing here, only that it differs
    // from the one recorded. Whoever asks for a dialog has to change the number, as
    // new_version_install does with next_request_count.
    watch_value(this, update, &AppUpdateState::version_dialog_requestChanged,
                std::function<int()>([update] { return update->version_dialog_request(); }),
                [this] { open(AppUpdateVersionDialog); });
    auto* reader = &globals.keyboard_reader();
    watch_value(this, reader, &KeyboardReaderState::format_prompt_countChanged,
                std::function<int()>([reader] { return reader->format_prompt_count(); }),
                [this] { open(RfidReaderFormatDialog); });
    auto* tags = &globals.tags();
    watch_value(this, tags, &TagsState::reassign_dialog_requestChanged,
                std::function<int()>([tags] { return tags->reassign_dialog_request(); }),
                [this] { open(ReassignTagDialog); });
    watch_value(this, tags, &TagsState::delete_dialog_requestChanged,
                std::function<int()>([tags] { return tags->delete_dialog_request(); }),
                [this] { open(DeleteTagDialog); });
    watch_value(this, tags, &TagsState::delete_blocked_requestChanged,
                std::function<int()>([tags] { return tags->delete_blocked_request(); }),
                [this] { open(DeleteTagBlockedDialog); });
    auto* firmware = &globals.firmware();
    watch_value(this, firmware, &FirmwareUpdateState::progress_dialog_requestChanged,
                std::function<int()>([firmware] { return firmware->progress_dialog_request(); }),
                [this] { open(FirmwareUpdateProgressDialog); });
    auto* devices = &globals.devices();
    // The delete dialog states how many stored events go with the terminal: the
    // count is asked for as it opens and shown when the database answers.
    watch_value(this, devices, &DevicesState::delete_dialog_requestChanged,
                std::function<int()>([devices] { return devices->delete_dialog_request(); }),
                [this, devices] {
                    // Reset before the query is started: the count of the terminal asked about
                    // earlier is not shown for this one, and an answer that arrives during the
                    // call is not overwritten.
                    devices->set_delete_dialog_event_count(-1);
                    devices->invoke_count_device_events(devices->delete_device_key());
                    open(DeleteDeviceDialog);
                });
    watch_value(this, devices, &DevicesState::firmware_dialog_requestChanged,
                std::function<int()>([devices] { return devices->firmware_dialog_request(); }),
                [this] { open(FirmwareUpdateConfirmDialog); });
    auto* workers = &globals.workers();
    watch_value(this, workers, &WorkersState::add_worker_dialog_requestChanged,
                std::function<int()>([workers] { return workers->add_worker_dialog_request(); }),
                [this] { open(AddWorkerDialog); });
    // The configuration dialog opens on its alias tab with its terminal described (the
    // alias, the tabs it offers), marked open for its poll.
    watch_value(this, devices, &DevicesState::config_dialog_requestChanged,
                std::function<int()>([devices] { return devices->config_dialog_request(); }),
                [this, devices] {
                    // The dialog is opened last, so it finds its description, its open mark and
                    // its tab already set.
                    device_config::describe_opening(*devices);
                    devices->set_config_dialog_open(true);
                    devices->set_config_tab(0);
                    open(DeviceConfigDialog);
                });
    connect(&globals.firmware(), &FirmwareUpdateState::terminal_busyChanged, this,
            &RootState::update_timers);
    // Until this is set update_timers does nothing, so a polling change made before attach is only
    // stored. The call that follows applies the stored state and starts what should run.
    timers_live_ = true;
    update_timers();
}

// Properties ---------------------------------------------------------------------

void RootState::set_version_text(const QString& text) {
    assign(this, version_text_, text, &RootState::version_textChanged);
}
void RootState::set_connected_devices(int count) {
    assign(this, connected_devices_, count, &RootState::connected_devicesChanged);
}
void RootState::set_scan_countdown(int value) {
    assign(this, scan_countdown_, value, &RootState::scan_countdownChanged);
}
void RootState::set_polling_enabled(bool on) {
    // The old value is kept because assign does not report whether it changed anything. The change
    // signal goes out before the timers are adjusted.
    bool before = polling_enabled_;
    assign(this, polling_enabled_, on, &RootState::polling_enabledChanged);
    if (before != on)
        update_timers();
}
void RootState::set_download_failed(bool on) {
    assign(this, download_failed_, on, &RootState::download_failedChanged);
}
void RootState::set_download_done(bool on) {
    assign(this, download_done_, on, &RootState::download_doneChanged);
}
void RootState::set_downloaded_events(int count) {
    assign(this, downloaded_events_, count, &RootState::downloaded_eventsChanged);
}
void RootState::set_skipped_events(int count) {
    assign(this, skipped_events_, count, &RootState::skipped_eventsChanged);
}
void RootState::set_download_stored_events(int count) {
    assign(this, download_stored_events_, count, &RootState::download_stored_eventsChanged);
}
void RootState::set_download_device_count(int count) {
    assign(this, download_device_count_, count, &RootState::download_device_countChanged);
}
void RootState::set_download_device_name(const QString& name) {
    assign(this, download_device_name_, name, &RootState::download_device_nameChanged);
}
void RootState::set_download_many_devices(bool on) {
    assign(this, download_many_devices_, on, &RootState::download_many_devicesChanged);
}
void RootState::set_update_badge_seen(bool on) {
    assign(this, update_badge_seen_, on, &RootState::update_badge_seenChanged);
}
void RootState::set_update_progress_open(bool on) {
    assign(this, update_progress_open_, on, &RootState::update_progress_openChanged);
}
void RootState::set_widest_nav_label(double width) {
    assign(this, widest_nav_label_, width, &RootState::widest_nav_labelChanged);
}

void RootState::set_current_page(int page) {
    // No range check is made here; navigate checks the page before it calls this.
    if (current_page_ == page)
        return;
    current_page_ = page;
    emit current_pageChanged();
}

void RootState::store_wifi_result_code(const QString& code) {
    assign(this, wifi_result_code_, code, &RootState::wifi_result_codeChanged);
}
void RootState::store_time_sync_result(const QString& code, const QString& device_name,
                                       const QString& note) {
    // Three separate signals follow one another: a slot connected directly to the first still
    // reads the previous device name and note. Only after the last assignment do the three belong
    // together.
    assign(this, time_sync_result_code_, code, &RootState::time_sync_result_codeChanged);
    assign(this, time_sync_device_name_, device_name, &RootState::time_sync_device_nameChanged);
    assign(this, time_sync_note_, note, &RootState::time_sync_noteChanged);
}
void RootState::store_device_clear_result_code(const QString& code) {
    assign(this, device_clear_result_code_, code, &RootState::device_clear_result_codeChanged);
}

// Result-dialog operations ------------------------------------------------------------

void RootState::invoke_show_new_tag_dialog(const QString& tag, const QString& device_name) {
    // This and the invoke functions below only pass their arguments to the callback member of the
    // same name; they store no result and open no dialog themselves.
    show_new_tag_dialog.invoke(tag, device_name);
}
void RootState::invoke_show_wifi_result_dialog(const QString& code) {
    show_wifi_result_dialog.invoke(code);
}
void RootState::invoke_show_time_sync_result_dialog(const QString& code, const QString& device_name,
                                                    const QString& note) {
    show_time_sync_result_dialog.invoke(code, device_name, note);
}
void RootState::invoke_show_firmware_update_failed_dialog(const QString& device_key) {
    show_firmware_update_failed_dialog.invoke(device_key);
}
void RootState::invoke_show_device_clear_result_dialog(const QString& code) {
    show_device_clear_result_dialog.invoke(code);
}
void RootState::invoke_show_firmware_update_done_dialog(const QString& device_key) {
    show_firmware_update_done_dialog.invoke(device_key);
}

// Navigation ---------------------------------------------------------------------

void RootState::navigate(int page) {
    // The check relies on Workers being the first and About the last page in the enum's order; a
    // page placed outside these two could not be reached.
    if (page < Workers || page > About)
        return;
    if (page != Settings) {
        // While the settings hold invalid input, every page but Settings is refused before
        // anything changes, so the current page and its popups stay as they are.
        if (globals_ != nullptr && globals_->settings().settings_input_invalid())
            return;
    } else {
        // Going to the settings counts as having seen the update badge, even when that page is
        // already shown.
        set_update_badge_seen(true);
    }
    // Must be worked out before set_current_page, after which both values are equal and the popups
    // would never be closed.
    const bool shown_now = page != current_page_;
    set_current_page(page);
    // The period popups belong to the page they were opened on.
    if (shown_now) {
        close(RangeStartDialog);
        close(RangeEndDialog);
    }
    // Runs for a repeated click on the current page as well, unlike the steps tied to shown_now.
    page_changed.invoke(page);
    // The events page, newly shown after its table was asked for: the row chosen
    // on the reports page is looked up among its events.
    if (shown_now && page == Events && globals_ != nullptr)
        globals_->events().invoke_sync_selection_from_report();
}

// Event download batch -------------------------------------------------------------

bool RootState::begin_download_batch() {
    // One batch at a time: a second start while one runs (a double click, the
    // sidebar and a card) starts nothing and leaves the running one as it is.
    if (download_running_)
        return false;
    // Set before the resets below emit their signals, so a slot that tries to start a batch in
    // response is already refused. It stays set over all terminals of the batch and is cleared
    // only when next_terminal finds no more.
    download_running_ = true;
    // One reset for every batch, whether one terminal's card or the sidebar's
    // button starts it: a failure of an earlier batch must not decide this one.
    set_downloaded_events(0);
    set_skipped_events(0);
    set_download_stored_events(0);
    set_download_failed(false);
    set_download_done(false);
    assign(this, download_link_lost_, false, &RootState::download_link_lostChanged);
    assign(this, download_store_failure_, QString(), &RootState::download_store_failureChanged);
    assign(this, download_answer_failure_keys_, QStringList(),
           &RootState::download_answer_failure_keysChanged);
    assign(this, download_failed_terminals_, QVariantList(),
           &RootState::download_failed_terminalsChanged);
    open(EventDownloadDialog);
    // Polling rests for the whole batch; both ways a batch can end switch it on again.
    set_polling_enabled(false);
    return true;
}

bool RootState::show_event_download() {
    // Opens the dialog and resets the fields but fetches nothing; the caller learns from the
    // result whether the batch is its own to carry on.
    return begin_download_batch();
}

void RootState::fetch_all_clicked() {
    if (connected_devices_ <= 0)
        return;  // the button is disabled
    if (!begin_download_batch())
        return;
    // Reached only when this click started the batch, so a click during a running download does
    // not ask for the events again.
    fetch_all_events.invoke();
}

bool RootState::next_terminal() {
    // The callback answers whether another terminal follows. On false the counts are left alone,
    // so a successful last terminal keeps its numbers, and ending the batch is up to the caller.
    if (!fetch_next_device.invoke())
        return false;
    // The next terminal reports its own counts; nothing of the previous one is
    // carried into them (the logic has already added them to its totals).
    set_downloaded_events(0);
    set_skipped_events(0);
    return true;
}

void RootState::add_failed_terminal(const QString& key, const QString& text) {
    // The name is taken from the current download state, so this has to run before next_terminal,
    // after which the name may be that of another terminal. An entry carries either a text key or
    // a ready text, with the other left empty. Entries are not merged: each failure adds one.
    QVariantMap failed;
    failed.insert(QStringLiteral("name"), download_device_name_);
    failed.insert(QStringLiteral("key"), key);
    failed.insert(QStringLiteral("text"), text);
    download_failed_terminals_.append(failed);
    // The list is changed in place, without assign, so the signal has to be emitted by hand.
    emit download_failed_terminalsChanged();
}

void RootState::event_download_failed() {
    // Handles the lost link: it sets a flag for the batch, while the other answer failures collect
    // their keys in terminal_download_failed.
    assign(this, download_link_lost_, true, &RootState::download_link_lostChanged);
    add_failed_terminal(QString::fromLatin1(root::download_failure_text_key(ErrorKind::Other)),
                        QString());
    end_failed_terminal();
}

void RootState::terminal_download_failed(ErrorKind kind) {
    const QString key = QString::fromLatin1(root::download_failure_text_key(kind));
    // Compares the text keys instead of the kinds, so every kind without a message of its own is
    // treated as a lost link, not just ErrorKind::Other.
    if (key == QLatin1String(root::download_failure_text_key(ErrorKind::Other))) {
        event_download_failed();
        return;
    }
    // Each reason is listed once per batch. If two terminals both give ErrorKind::WrongReply, this
    // list holds one key while download_failed_terminals_ gets two entries.
    if (!download_answer_failure_keys_.contains(key)) {
        download_answer_failure_keys_.append(key);
        emit download_answer_failure_keysChanged();
    }
    add_failed_terminal(key, QString());
    end_failed_terminal();
}

void RootState::event_download_not_stored(const QString& why) {
    // Holds only the latest reason: a second store failure in the batch replaces the first, while
    // the list of failed terminals keeps both texts.
    assign(this, download_store_failure_, why, &RootState::download_store_failureChanged);
    add_failed_terminal(QString(), why);
    end_failed_terminal();
}

void RootState::end_failed_terminal() {
    // Set before moving on, because one failure decides the whole batch. With three terminals of
    // which the second fails, the third still runs, and event_download_finished then finds the
    // flag and opens the failure dialog.
    set_download_failed(true);
    // The failed terminal's counts are cleared here as well, since next_terminal leaves them
    // untouched when no terminal follows.
    set_downloaded_events(0);
    set_skipped_events(0);
    if (next_terminal())
        return;
    download_running_ = false;
    close(EventDownloadDialog);
    set_polling_enabled(true);
    open(EventDownloadFailedDialog);
}

void RootState::event_download_finished() {
    if (next_terminal())
        return;
    download_running_ = false;
    // Looks at the batch, not at the last terminal: a success here still ends in the failure
    // dialog if an earlier terminal failed. Without a failure the download dialog stays open and
    // download_done turns it to its finished state.
    if (download_failed_) {
        close(EventDownloadDialog);
        open(EventDownloadFailedDialog);
    } else {
        set_download_done(true);
    }
    set_polling_enabled(true);
}

void RootState::resume_polling() {
    set_polling_enabled(true);
}

// Timers -------------------------------------------------------------------------

void RootState::update_timers() {
    // Brings both timers in line with the current state and can be called at any time. The poll
    // timer follows polling_enabled_, the scan timer follows the firmware's busy flag, so an event
    // download halts polling but not the scan countdown.
    if (!timers_live_)
        return;
    if (!polling_enabled_) {
        // A timer already running at the right interval is left alone, because start would begin
        // its second anew and frequent calls could hold the tick back. The counters therefore
        // count real starts, not calls.
        poll_timer_.stop();
    } else if (!poll_timer_.isActive() || poll_timer_.interval() != kTimerInterval) {
        poll_timer_.start(kTimerInterval);
        ++poll_timer_starts_;
    }
    bool scan_running = globals_ == nullptr || !globals_->firmware().terminal_busy();
    if (!scan_running) {
        scan_timer_.stop();
    } else if (!scan_timer_.isActive() || scan_timer_.interval() != kTimerInterval) {
        scan_timer_.start(kTimerInterval);
        ++scan_timer_starts_;
    }
}

void RootState::scan_tick() {
    // Shows 5, 4, 3, 2, 1 and then starts over: the tick that finds 1 sets 5 and looks for
    // devices, so a search runs every fifth tick. A value of 0 or below also searches at once.
    if (scan_countdown_ >= 2) {
        set_scan_countdown(scan_countdown_ - 1);
        return;
    }
    set_scan_countdown(5);
    discover_devices.invoke();
}

void RootState::poll_timer_tick() {
    poll_tick.invoke();
}

// Dialogs the window opens ------------------------------------------------------------

void RootState::show_new_version() {
    open(NewVersionDialog);
}

void RootState::show_db_export() {
    // The option is put back each time the dialog opens, so a choice made for an earlier export
    // does not carry over; db_export_confirm reads what the user leaves it at.
    if (globals_ != nullptr)
        globals_->settings().set_export_anonymized(false);
    open(DbExportDialog);
}

void RootState::show_db_import_options() {
    // As with the export, each opening starts from the same choice, here keeping the devices.
    if (globals_ != nullptr)
        globals_->settings().set_import_keep_devices(true);
    open(DbImportOptionsDialog);
}

void RootState::show_db_import_failed() {
    open(DbImportFailedDialog);
}
void RootState::show_db_import_done() {
    open(DbImportDoneDialog);
}
void RootState::show_import_summary() {
    open(ImportSummaryDialog);
}
void RootState::show_file_format_error() {
    open(FileFormatErrorDialog);
}

void RootState::new_version_install() {
    close(NewVersionDialog);
    if (globals_ == nullptr)
        return;
    auto& update = globals_->app_update();
    // Both options are set before the download is started at the end, so they are in place when it
    // begins.
    update.set_download_debug_build(false);
    update.set_install_after_download(true);
    // Opens the progress dialog indirectly: the changed counter wakes the tracker set up in
    // attach, which marks the progress as open and then opens the dialog from the event loop.
    update.set_progress_dialog_request(root::next_request_count(update.progress_dialog_request()));
    update.invoke_download_update();
}

void RootState::new_version_close_app() {
    close(NewVersionDialog);
    // Only the prompt is closed here; ending the program is left to the callback.
    close_without_install.invoke();
}

void RootState::db_export_confirm() {
    // The dialog is gone before the logic asks for the file.
    close(DbExportDialog);
    if (globals_ == nullptr)
        return;
    auto& settings = globals_->settings();
    settings.invoke_export_database(settings.export_anonymized());
}

void RootState::db_import_confirm() {
    close(DbImportOptionsDialog);
    if (globals_ == nullptr)
        return;
    auto& settings = globals_->settings();
    // The choice is read now, when the user confirms, and not when the dialog was opened.
    settings.invoke_start_database_import(settings.import_keep_devices());
}

bool RootState::open_web_address(const QString& address) {
    if (!root::is_web_address(address) || !url_opener_)
        return false;
    // Parsed in the same strict mode as the check, so the address opened is the one that was
    // checked. The result is the opener's own answer.
    return url_opener_(QUrl(address, QUrl::StrictMode));
}

bool RootState::window_close_requested() {
    // The callback's answer is passed back as the decision; no window is closed here.
    return close_requested.invoke();
}

// Texts of the result dialogs ---------------------------------------------------------

bool RootState::device_clear_success(const QString& code) const {
    return root::device_clear_succeeded(code);
}
QString RootState::text_of(const char* key) const {
    // Before attach there are no texts to look in, so any key gives an empty string.
    if (globals_ == nullptr)
        return {};
    return globals_->texts().text(key);
}

QString RootState::device_clear_text_key(const QString& code) const {
    return QString::fromLatin1(root::device_clear_text_key(code));
}

bool RootState::wifi_result_success(const QString& code) const {
    return root::wifi_config_result(code).success;
}

bool RootState::time_sync_success(const QString& code) const {
    return root::time_sync_succeeded(code);
}
QString RootState::time_sync_text_key(const QString& code) const {
    return QString::fromLatin1(root::time_sync_text_key(code));
}

QString RootState::wifi_result_text_key(const QString& code) const {
    // Empty for an unknown code, which tells the caller to show the code itself.
    return root::wifi_config_result(code).text_key;
}

bool RootState::is_web_address(const QString& address) const {
    return root::is_web_address(address);
}

void RootState::open_page_dialog(int page, const QString& name) {
    // A request for a page the user has left is dropped, not kept for a later visit.
    if (page == current_page_)
        emit open_dialog(name);
}

bool RootState::is_root_dialog(const QString& name) const {
    // Kept in a local because dialogs() builds a new list on each call, and begin and end must
    // come from the same one. The names are compared exactly, including case.
    const QList<Dialog> all = dialogs();
    return std::any_of(all.begin(), all.end(),
                       [&name](Dialog dialog) { return dialog_name(dialog) == name; });
}

}  // namespace zud::ui
