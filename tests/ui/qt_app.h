// One QGuiApplication for every test of the binary (offscreen platform); a binary
// that made its own application (a QApplication, for Qt's widgets) keeps that one.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>

namespace zud::test {

inline QGuiApplication& qt_app() {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = [] {
        if (auto* made = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return made;
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

// Runs the queued work of the event loop (deferred change trackers).
inline void drain_events() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

}  // namespace zud::test
