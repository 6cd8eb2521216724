#include "platform/qt/qt_message_box.h"

#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include "platform/qt/widget_accessibility.h"

namespace zud {
namespace {

// How long an open box waits for Qt's accessibility bridge to come up.
constexpr int kBridgeWaitMs = 5000;
constexpr int kBridgeCheckMs = 25;

// Qt's accessibility bridge (the screen reader's way into the program) starts when it
// is first asked for, which the first window's showing does, and it is up only once
// the event loop has had the desktop's answer: what the first window did before that
// (shown, made active, a button given the keyboard) never reaches the screen reader.
// A box that is the program's first window (a failed start) would open unheard. Such
// a box is told to the bridge once more as soon as it is up: as the active window, and
// the button that has the keyboard as focused. A box opened while the bridge is up
// already needs nothing of it.
void tell_screen_reader_when_bridge_is_up(QMessageBox& box) {
    if (QAccessible::isActive())
        return;
    auto* check = new QTimer(&box);
    check->setInterval(kBridgeCheckMs);
    const QDeadlineTimer deadline(kBridgeWaitMs);
    QObject::connect(check, &QTimer::timeout, &box, [check, deadline, &box] {
        if (!QAccessible::isActive()) {
            if (deadline.hasExpired())
                check->stop();
            return;
        }
        check->stop();
        if (!box.isVisible() || !box.isActiveWindow())
            return;  // the bridge hears of the box as it becomes active
        // Made active once more: the bridge hears of the box and of its button with the
        // keyboard as it does of a window that comes to the front.
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(&box);
    });
    check->start();
}

int show(QMessageBox::Icon icon, const std::string& caption, const std::string& text,
         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton preselected) {
    install_widget_text_accessibility();
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), buttons);
    box.setDefaultButton(preselected);
    box.setTextFormat(Qt::PlainText);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    tell_screen_reader_when_bridge_is_up(box);
    return box.exec();
}

}  // namespace

void QtMessageBox::show_error(const std::string& caption, const std::string& text) {
    show(QMessageBox::Critical, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtMessageBox::show_info(const std::string& caption, const std::string& text) {
    show(QMessageBox::Information, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtMessageBox::ask(const std::string& caption, const std::string& text) {
    return show(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace zud
