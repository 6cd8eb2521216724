#include "platform/qt/qt_message_box.h"

#include <QMessageBox>
#include <QString>

namespace zud {
namespace {

int show(QMessageBox::Icon icon, const std::string& caption, const std::string& text,
         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton preselected) {
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), buttons);
    box.setDefaultButton(preselected);
    box.setTextFormat(Qt::PlainText);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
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
