// One QGuiApplication for every test of the binary (offscreen platform).
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>

namespace zud::test {

inline QGuiApplication& qt_app() {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QGuiApplication(argc, argv);
    return *app;
}

// Runs the queued work of the event loop (deferred change trackers).
inline void drain_events() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

}  // namespace zud::test
