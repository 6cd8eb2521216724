// AppWindow: the program's one top-level window. Creating it builds the
// SharedGlobals container with every UI global, the root state, sets the
// handlers of the result-dialog operations, and loads the QML window tree.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/root_state.h"
#include "ui/shared_globals.h"

class QQuickWindow;

namespace zud::ui {

inline constexpr const char* kAppWindowSource = "qrc:/ui/AppWindow.qml";

class AppWindow : public QObject {
    Q_OBJECT

public:
    // Builds the window on the UI thread. Needs a QGuiApplication. On failure
    // returns nullptr and puts the reason into `error` (every QML error of the
    // load, one per line); nothing of the window remains then.
    static std::unique_ptr<AppWindow> create(std::string& error,
                                             const QUrl& source = QUrl(kAppWindowSource));
    ~AppWindow() override;

    SharedGlobals& globals() const { return *globals_; }
    RootState& root() const { return *root_; }
    QQuickWindow& window() const { return *window_; }
    QQmlApplicationEngine& engine() const { return *engine_; }
    // The weak handle that posted tasks hold; it is null once the window is gone.
    QPointer<AppWindow> as_weak() { return QPointer<AppWindow>(this); }

    // The result dialogs the logic opens (forwarded to the root state).
    void invoke_show_new_tag_dialog(const QString& tag, const QString& device_name) {
        root_->invoke_show_new_tag_dialog(tag, device_name);
    }
    void invoke_show_wifi_result_dialog(const QString& code) {
        root_->invoke_show_wifi_result_dialog(code);
    }
    void invoke_show_time_sync_result_dialog(const QString& code, const QString& device_name,
                                             const QString& note = QString()) {
        root_->invoke_show_time_sync_result_dialog(code, device_name, note);
    }
    void invoke_show_firmware_update_failed_dialog(const QString& device_key) {
        root_->invoke_show_firmware_update_failed_dialog(device_key);
    }
    void invoke_show_device_clear_result_dialog(const QString& code) {
        root_->invoke_show_device_clear_result_dialog(code);
    }
    void invoke_show_firmware_update_done_dialog(const QString& device_key) {
        root_->invoke_show_firmware_update_done_dialog(device_key);
    }

    // Applies the stored window state before the window is shown: maximised, or the
    // stored size (physical pixels) fitted into the screen's available area (see
    // root::restored_window_size); a stored 0 keeps the size the UI declares.
    void restore_geometry(bool maximized, std::uint32_t width, std::uint32_t height);
    // Keeps the window on its screen: its minimum is 1280 x 900 or the screen's
    // available area where that is smaller, and its size at most that area (on
    // creation, after a restore and when the window moves to another screen).
    void fit_to_screen();
    // Shows the window in its restored state: a maximised window stays maximised
    // (QWindow::show() would show a top-level window normal).
    void show();
    // Shows the window, runs the event loop until it ends, hides the window.
    int run();

private:
    AppWindow();

    SharedGlobals* globals_ = nullptr;
    RootState* root_ = nullptr;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
};

// Installs the result-dialog handlers of the window on `root`: each stores its
// texts where the dialog reads them and asks the dialog host to open it.
void install_result_dialog_handlers(RootState& root, SharedGlobals& globals);

}  // namespace zud::ui
