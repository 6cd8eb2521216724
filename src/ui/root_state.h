// The main window's own state that the logic and the QML tree share: the
// current page, the two one-second timers, the event-download batch, the
// update-dialog triggers, the result codes the result dialogs show, and the
// operations that open the root dialogs. Every decision of the window is made
// here; QML only shows it. QML sees it as the singleton AppRoot and opens or
// closes a dialog when asked by name (open_dialog / close_dialog).
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <functional>

#include "ui/root/root_rules.h"
#include "ui/runtime/callback.h"

namespace zud::ui {

class SharedGlobals;

class RootState : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QString version_text READ version_text WRITE set_version_text NOTIFY version_textChanged)
    Q_PROPERTY(QString window_title READ window_title NOTIFY version_textChanged)
    Q_PROPERTY(QString wifi_result_code READ wifi_result_code NOTIFY wifi_result_codeChanged)
    Q_PROPERTY(QString time_sync_result_code READ time_sync_result_code NOTIFY
                   time_sync_result_codeChanged)
    Q_PROPERTY(QString time_sync_device_name READ time_sync_device_name NOTIFY
                   time_sync_device_nameChanged)
    Q_PROPERTY(QString time_sync_note READ time_sync_note NOTIFY time_sync_noteChanged)
    Q_PROPERTY(QString device_clear_result_code READ device_clear_result_code NOTIFY
                   device_clear_result_codeChanged)
    Q_PROPERTY(int connected_devices READ connected_devices WRITE set_connected_devices NOTIFY
                   connected_devicesChanged)
    Q_PROPERTY(int current_page READ current_page NOTIFY current_pageChanged)
    Q_PROPERTY(int scan_countdown READ scan_countdown WRITE set_scan_countdown NOTIFY
                   scan_countdownChanged)
    Q_PROPERTY(bool polling_enabled READ polling_enabled WRITE set_polling_enabled NOTIFY
                   polling_enabledChanged)
    Q_PROPERTY(bool download_failed READ download_failed WRITE set_download_failed NOTIFY
                   download_failedChanged)
    Q_PROPERTY(
        bool download_done READ download_done WRITE set_download_done NOTIFY download_doneChanged)
    // Why a batch failed, for its failure dialog: a terminal's link lost (or none to read
    // it over), and the text of events read but not stored (empty when none was refused).
    Q_PROPERTY(bool download_link_lost READ download_link_lost NOTIFY download_link_lostChanged)
    Q_PROPERTY(QString download_store_failure READ download_store_failure NOTIFY
                   download_store_failureChanged)
    // The UiTexts keys of failures where a terminal answered (it refused the read, its
    // answer was too long), each once, in the order they came.
    Q_PROPERTY(QStringList download_answer_failure_keys READ download_answer_failure_keys NOTIFY
                   download_answer_failure_keysChanged)
    // Each terminal of the batch whose download failed, in the order they failed: a map of
    // its label ("name", as the download named it) and its reason, a UiTexts key ("key")
    // or, for events not stored, the database's text ("text", with "key" empty).
    Q_PROPERTY(QVariantList download_failed_terminals READ download_failed_terminals NOTIFY
                   download_failed_terminalsChanged)
    Q_PROPERTY(int downloaded_events READ downloaded_events WRITE set_downloaded_events NOTIFY
                   downloaded_eventsChanged)
    Q_PROPERTY(int skipped_events READ skipped_events WRITE set_skipped_events NOTIFY
                   skipped_eventsChanged)
    // At a batch's end: the events it added to zud.db (those read again that zud.db
    // already held not counted).
    Q_PROPERTY(
        int download_stored_events READ download_stored_events NOTIFY download_stored_eventsChanged)
    Q_PROPERTY(int download_device_count READ download_device_count WRITE set_download_device_count
                   NOTIFY download_device_countChanged)
    Q_PROPERTY(QString download_device_name READ download_device_name WRITE set_download_device_name
                   NOTIFY download_device_nameChanged)
    Q_PROPERTY(bool download_many_devices READ download_many_devices WRITE set_download_many_devices
                   NOTIFY download_many_devicesChanged)
    Q_PROPERTY(bool update_badge_seen READ update_badge_seen NOTIFY update_badge_seenChanged)
    Q_PROPERTY(
        bool update_progress_open READ update_progress_open NOTIFY update_progress_openChanged)
    Q_PROPERTY(double widest_nav_label READ widest_nav_label WRITE set_widest_nav_label NOTIFY
                   widest_nav_labelChanged)
    Q_PROPERTY(double nav_content_inset READ nav_content_inset NOTIFY widest_nav_labelChanged)

public:
    // The pages of the main window: the one table of their numbers (QML reads
    // them as AppRoot.Workers ...).
    enum Page {
        Workers = 0,
        Tags = 1,
        Events = 2,
        Devices = 3,
        Reports = 4,
        Settings = 5,
        About = 6
    };
    Q_ENUM(Page)

    // Every root dialog the window hosts: the one table of their names. A key is
    // the name the dialog host knows the dialog by and its file ui/dialogs/<key>.qml.
    enum Dialog {
        EventDownloadDialog,
        EventDownloadFailedDialog,
        AppUpdateVersionDialog,
        AppUpdateProgressDialog,
        AppUpdateDoneDialog,
        AppUpdateFailedDialog,
        RfidReaderFormatDialog,
        FirmwareUpdateProgressDialog,
        FirmwareUpdateDoneDialog,
        FirmwareUpdateFailedDialog,
        WifiConfigResultDialog,
        DeviceClearDialog,
        TimeSyncResultDialog,
        DeleteDeviceDialog,
        FirmwareUpdateConfirmDialog,
        DeviceClearConfirmDialog,
        NewVersionDialog,
        NewTagDialog,
        AddWorkerDialog,
        EditWorkerDialog,
        DeleteWorkerDialog,
        ImportSummaryDialog,
        DbImportDoneDialog,
        DbImportFailedDialog,
        DbExportDialog,
        DbImportOptionsDialog,
        FileFormatErrorDialog,
        WorkerSelectDialog,
        RangeStartDialog,
        RangeEndDialog,
        ReportMessageDialog,
        AddEventDialog,
        EditEventDialog,
        AssignTagDialog,
        ReassignTagDialog,
        DeleteTagDialog,
        DeleteTagBlockedDialog,
        DeviceConfigDialog
    };
    Q_ENUM(Dialog)
    static constexpr int kDialogCount = DeviceConfigDialog + 1;
    // The dialog's name (its key in the table).
    static QString dialog_name(Dialog dialog);
    // Every dialog of the table, in its order.
    static QList<Dialog> dialogs();

    explicit RootState(QObject* parent = nullptr);

    // Connects the window to the globals: the watched values that open dialogs,
    // the scan timer's running condition; then starts the timers whose
    // running condition holds. Called once by the window's construction.
    void attach(SharedGlobals& globals);

    QString version_text() const { return version_text_; }
    void set_version_text(const QString& text);
    QString window_title() const { return root::window_title(version_text_); }
    QString wifi_result_code() const { return wifi_result_code_; }
    QString time_sync_result_code() const { return time_sync_result_code_; }
    QString time_sync_device_name() const { return time_sync_device_name_; }
    // A line of the time-sync result beside its code (the NTP time refused for the
    // PC clock's); empty when there is none.
    QString time_sync_note() const { return time_sync_note_; }
    QString device_clear_result_code() const { return device_clear_result_code_; }
    // Number of terminals connected over USB or Wi-Fi (shown by the sidebar).
    int connected_devices() const { return connected_devices_; }
    void set_connected_devices(int count);

    int current_page() const { return current_page_; }
    int scan_countdown() const { return scan_countdown_; }
    void set_scan_countdown(int value);
    bool polling_enabled() const { return polling_enabled_; }
    void set_polling_enabled(bool on);
    bool download_failed() const { return download_failed_; }
    void set_download_failed(bool on);
    bool download_done() const { return download_done_; }
    void set_download_done(bool on);
    bool download_link_lost() const { return download_link_lost_; }
    QString download_store_failure() const { return download_store_failure_; }
    QStringList download_answer_failure_keys() const { return download_answer_failure_keys_; }
    QVariantList download_failed_terminals() const { return download_failed_terminals_; }
    int downloaded_events() const { return downloaded_events_; }
    void set_downloaded_events(int count);
    int skipped_events() const { return skipped_events_; }
    void set_skipped_events(int count);
    int download_stored_events() const { return download_stored_events_; }
    void set_download_stored_events(int count);
    int download_device_count() const { return download_device_count_; }
    void set_download_device_count(int count);
    QString download_device_name() const { return download_device_name_; }
    void set_download_device_name(const QString& name);
    bool download_many_devices() const { return download_many_devices_; }
    void set_download_many_devices(bool on);
    bool update_badge_seen() const { return update_badge_seen_; }
    bool update_progress_open() const { return update_progress_open_; }
    double widest_nav_label() const { return widest_nav_label_; }
    void set_widest_nav_label(double width);
    double nav_content_inset() const { return root::nav_content_inset(widest_nav_label_); }

    // The six result-dialog operations; each does nothing while its handler is
    // not set (the window's construction sets them).
    void invoke_show_new_tag_dialog(const QString& tag, const QString& device_name);
    void invoke_show_wifi_result_dialog(const QString& code);
    void invoke_show_time_sync_result_dialog(const QString& code, const QString& device_name,
                                             const QString& note = QString());
    void invoke_show_firmware_update_failed_dialog(const QString& device_key);
    void invoke_show_device_clear_result_dialog(const QString& code);
    void invoke_show_firmware_update_done_dialog(const QString& device_key);

    Callback<void(const QString&, const QString&)> show_new_tag_dialog;
    Callback<void(const QString&)> show_wifi_result_dialog;
    Callback<void(const QString&, const QString&, const QString&)> show_time_sync_result_dialog;
    Callback<void(const QString&)> show_firmware_update_failed_dialog;
    Callback<void(const QString&)> show_device_clear_result_dialog;
    Callback<void(const QString&)> show_firmware_update_done_dialog;

    // Callbacks into the logic; start-up sets their handlers. Without a handler
    // they do nothing (fetch_next_device then answers false, close_requested
    // lets the window close).
    Callback<void(int)> page_changed;
    Callback<void()> discover_devices;
    Callback<void()> fetch_all_events;
    Callback<bool()> fetch_next_device;
    // The database stored the events of the terminal being read (`saved` of them,
    // `inconsistent` more skipped, `inserted` of the saved ones new to zud.db), or did
    // not store them.
    Callback<void(qint64, qint64, qint64)> events_stored;
    Callback<void()> events_not_stored;
    Callback<void()> close_without_install;
    Callback<void()> poll_tick;
    // The window's close request; the handler answers true to keep the window shown.
    Callback<bool()> close_requested;

    // The window's own operations (the logic and the QML tree call them).
    Q_INVOKABLE void navigate(int page);
    Q_INVOKABLE void fetch_all_clicked();
    // Starts a batch of downloads (its dialog shown); false, and nothing done,
    // while a batch runs.
    Q_INVOKABLE bool show_event_download();
    // True from the start of a batch until its last terminal is done.
    bool download_running() const { return download_running_; }
    Q_INVOKABLE void event_download_finished();
    // A terminal's download failed: its link was lost or there was none.
    Q_INVOKABLE void event_download_failed();
    // A terminal's download failed for the reason its kind tells (download_failure_text_key):
    // one the terminal answered with, or else the link lost.
    void terminal_download_failed(ErrorKind kind);
    // A terminal's events were read but the database did not store them; `why` is shown.
    void event_download_not_stored(const QString& why);
    Q_INVOKABLE void resume_polling();
    Q_INVOKABLE void show_new_version();
    Q_INVOKABLE void show_db_export();
    Q_INVOKABLE void show_db_import_options();
    // The database import's and the workers import's result dialogs.
    void show_db_import_failed();
    void show_db_import_done();
    void show_import_summary();
    Q_INVOKABLE void show_file_format_error();

    // The buttons of the dialogs the window builds itself.
    Q_INVOKABLE void new_version_install();
    Q_INVOKABLE void new_version_close_app();
    Q_INVOKABLE void db_export_confirm();
    Q_INVOKABLE void db_import_confirm();
    // Opens the about page's web address with the default browser, only when it
    // is an http or https address; anything else does nothing.
    Q_INVOKABLE bool open_web_address(const QString& address);
    // The window's close request: true keeps the window open.
    Q_INVOKABLE bool window_close_requested();

    // Texts the result dialogs show for a code.
    Q_INVOKABLE bool device_clear_success(const QString& code) const;
    // The UiTexts key of a code's message (so a binding follows the texts).
    Q_INVOKABLE QString device_clear_text_key(const QString& code) const;
    Q_INVOKABLE bool time_sync_success(const QString& code) const;
    // The UiTexts key of a time-sync code's message.
    Q_INVOKABLE QString time_sync_text_key(const QString& code) const;
    Q_INVOKABLE bool wifi_result_success(const QString& code) const;
    // The UiTexts key of a code's message (so a binding follows the language);
    // empty for an unknown code.
    Q_INVOKABLE QString wifi_result_text_key(const QString& code) const;
    Q_INVOKABLE bool is_web_address(const QString& address) const;
    // True for a name of the dialog table.
    Q_INVOKABLE bool is_root_dialog(const QString& name) const;
    // A page asks for one of its dialogs: it opens only while that page is the one
    // shown (a page that is not shown opens none).
    Q_INVOKABLE void open_page_dialog(int page, const QString& name);

    // The timers: their ticks, the rule that starts and stops them, and what
    // tests look at.
    void scan_tick();
    void poll_timer_tick();
    void update_timers();
    bool scan_timer_running() const { return scan_timer_.isActive(); }
    bool poll_timer_running() const { return poll_timer_.isActive(); }
    int poll_timer_starts() const { return poll_timer_starts_; }
    int scan_timer_starts() const { return scan_timer_starts_; }

    // How the about page opens an address (tests put a recorder here).
    void set_url_opener(std::function<bool(const QUrl&)> opener) {
        url_opener_ = std::move(opener);
    }

    // Has the window tell a screen reader `text` as a notification (the window's
    // WindowNotice): the outcome of what a page did. The same text said twice is
    // said twice; an empty text says nothing.
    Q_INVOKABLE void say(const QString& text) {
        if (!text.isEmpty())
            emit said(text);
    }

    // Asks the dialog host to open (a fresh instance of) or close a dialog.
    void open(Dialog dialog) { emit open_dialog(dialog_name(dialog)); }
    void close(Dialog dialog) { emit close_dialog(dialog_name(dialog)); }

    // Used by the window's own handlers.
    void store_wifi_result_code(const QString& code);
    void store_time_sync_result(const QString& code, const QString& device_name,
                                const QString& note);
    void store_device_clear_result_code(const QString& code);

signals:
    // What `say` tells.
    void said(const QString& text);
    // The database's answer to a change a dialog sent and waits for, by the number the
    // change was sent with (db::DbUiSink::change_answered): stored, or not (the user was
    // told why).
    void change_answered(qint64 request, bool stored);
    void version_textChanged();
    void wifi_result_codeChanged();
    void time_sync_result_codeChanged();
    void time_sync_device_nameChanged();
    void time_sync_noteChanged();
    void device_clear_result_codeChanged();
    void connected_devicesChanged();
    void current_pageChanged();
    void scan_countdownChanged();
    void polling_enabledChanged();
    void download_failedChanged();
    void download_doneChanged();
    void download_link_lostChanged();
    void download_store_failureChanged();
    void download_answer_failure_keysChanged();
    void download_failed_terminalsChanged();
    void downloaded_eventsChanged();
    void skipped_eventsChanged();
    void download_stored_eventsChanged();
    void download_device_countChanged();
    void download_device_nameChanged();
    void download_many_devicesChanged();
    void update_badge_seenChanged();
    void update_progress_openChanged();
    void widest_nav_labelChanged();
    // The dialog host closes the named dialog's shown instance, if any, then
    // creates and shows a new one (no automatic closing).
    void open_dialog(const QString& name);
    // The dialog host closes the named dialog if it is shown.
    void close_dialog(const QString& name);

private:
    // The current text of a UiTexts key (empty before the window attaches the globals).
    QString text_of(const char* key) const;
    void set_current_page(int page);
    void set_update_badge_seen(bool on);
    void set_update_progress_open(bool on);
    bool begin_download_batch();
    bool next_terminal();

    QPointer<SharedGlobals> globals_;
    QString version_text_;
    QString wifi_result_code_;
    QString time_sync_result_code_;
    QString time_sync_note_;
    QString time_sync_device_name_;
    // The failed terminal is done: the batch goes on or ends with the failure dialog.
    void end_failed_terminal();
    // The terminal being read (download_device_name) failed for this reason.
    void add_failed_terminal(const QString& key, const QString& text);
    QString device_clear_result_code_;
    int connected_devices_ = 0;
    int current_page_ = Workers;
    int scan_countdown_ = 5;
    bool polling_enabled_ = true;
    bool download_failed_ = false;
    bool download_done_ = false;
    bool download_link_lost_ = false;
    QString download_store_failure_;
    QStringList download_answer_failure_keys_;
    QVariantList download_failed_terminals_;
    int downloaded_events_ = 0;
    int skipped_events_ = 0;
    int download_stored_events_ = 0;
    int download_device_count_ = 0;
    QString download_device_name_;
    bool download_many_devices_ = false;
    bool download_running_ = false;
    bool update_badge_seen_ = false;
    bool update_progress_open_ = false;
    double widest_nav_label_ = 0;

    QTimer scan_timer_;
    QTimer poll_timer_;
    bool timers_live_ = false;
    int poll_timer_starts_ = 0;
    int scan_timer_starts_ = 0;
    std::function<bool(const QUrl&)> url_opener_;
};

}  // namespace zud::ui
