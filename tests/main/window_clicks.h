// A left click and key presses delivered to a Quick window. QTest's mouse and key
// functions assume a QApplication wherever Qt Widgets is linked; these tests run on
// a QGuiApplication.
#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointF>
#include <QString>
#include <QWindow>

namespace zud::test {

inline void click_at(QWindow& window, QPointF at) {
    const QPointF global = window.mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
}

inline void key_click(QWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers = {},
                      const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(&window, &release);
}

// Types a character of a number or a word (digits, letters, '.', '-', '+').
inline void key_click(QWindow& window, char c) {
    Qt::Key key = Qt::Key_unknown;
    if (c >= '0' && c <= '9') {
        key = static_cast<Qt::Key>(Qt::Key_0 + (c - '0'));
    } else if (c >= 'a' && c <= 'z') {
        key = static_cast<Qt::Key>(Qt::Key_A + (c - 'a'));
    } else if (c == '.') {
        key = Qt::Key_Period;
    } else if (c == '-') {
        key = Qt::Key_Minus;
    } else if (c == '+') {
        key = Qt::Key_Plus;
    }
    key_click(window, key, {}, QString(QChar::fromLatin1(c)));
}

}  // namespace zud::test
