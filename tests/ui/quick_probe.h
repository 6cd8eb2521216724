// Helpers of the offscreen window tests: running the event loop, finding where an
// item is on the screen, and collecting the warnings Qt writes.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QStringList>
#include <QtGlobal>

namespace zud::test {

// Runs the queued work and the deferred deletions (closed dialogs) of the event loop.
inline void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline QRectF scene_rect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

inline QPoint centre_of(QQuickItem* item) {
    return scene_rect(item).center().toPoint();
}

// Collects the warnings Qt writes while it lives (debug and info lines and the test
// machine's runtime-folder notice are left out).
class Warnings {
public:
    Warnings() {
        current() = this;
        previous_ = qInstallMessageHandler(&Warnings::handle);
    }
    ~Warnings() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    Warnings(const Warnings&) = delete;
    Warnings& operator=(const Warnings&) = delete;
    QStringList messages;

private:
    static Warnings*& current() {
        static Warnings* w = nullptr;
        return w;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtDebugMsg || type == QtInfoMsg || text.startsWith("QStandardPaths:"))
            return;
        if (current() != nullptr)
            current()->messages.push_back(text);
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace zud::test
