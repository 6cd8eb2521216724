#include "platform/qt/qt_ui_poster.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace zud {

QtUiPoster::QtUiPoster(QObject* window)
    : window_(window), alive_(std::make_shared<std::atomic<bool>>(window != nullptr)) {
    if (window != nullptr) {
        QObject::connect(window, &QObject::destroyed,
                         [alive = alive_] { alive->store(false, std::memory_order_release); });
    }
}

bool QtUiPoster::post(std::function<void()> task) {
    auto* app = QCoreApplication::instance();
    if (app == nullptr || !alive_->load(std::memory_order_acquire)) {
        return false;
    }
    // The application object outlives every window; the window itself is checked
    // again on the UI thread, where the weak handle may be read.
    QPointer<QObject> window = window_;
    return QMetaObject::invokeMethod(
        app,
        [window, task = std::move(task)] {
            if (window) {
                task();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace zud
