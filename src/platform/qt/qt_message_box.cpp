#include "platform/qt/qt_message_box.h"

#include <QMessageBox>
#include <QString>

namespace zud {
namespace {

void show(QMessageBox::Icon icon, const std::string& caption, const std::string& text) {
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
}

}  // namespace

void QtMessageBox::show_error(const std::string& caption, const std::string& text) {
    show(QMessageBox::Critical, caption, text);
}

void QtMessageBox::show_info(const std::string& caption, const std::string& text) {
    show(QMessageBox::Information, caption, text);
}

}  // namespace zud
