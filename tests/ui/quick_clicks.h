// A left click on an item of a Quick window, by the test library's mouse. Only for
// binaries that do not link Qt Widgets (there, with a QGuiApplication, the test
// library's mouse and keys misbehave): those use tests/main/window_clicks.h.
#pragma once

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "ui/quick_probe.h"

namespace zud::test {

// Clicks the centre of the item, then runs the queued work and lays the window out.
inline void click(QQuickWindow& window, QQuickItem* target) {
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre_of(target));
    settle_window(window);
}

}  // namespace zud::test
