// Answers for Qt's own file dialogs (not the desktop's), driven offscreen as a user
// would: a timer finds the modal widget once it runs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QString>
#include <QTest>
#include <QTimer>
#include <functional>

namespace zud::test {

// Runs `act` on the modal widget of type T as soon as one is shown; the timer is a
// child of `owner`, so it goes with it when nothing of that type appears.
template <class T>
void when_modal(QObject* owner, std::function<void(T&)> act) {
    auto* timer = new QTimer(owner);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* shown = qobject_cast<T*>(QApplication::activeModalWidget());
        if (shown == nullptr)
            return;
        timer->stop();
        timer->deleteLater();
        act(*shown);
    });
    timer->start();
}

// Picks the file type as a user does: arrow keys on the type list until it shows
// `filter` ("Dokument PDF (*.pdf)").
inline void pick_file_type(QFileDialog& dialog, const QString& filter) {
    auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    const int wanted = types->findText(filter);
    ASSERT_GE(wanted, 0) << filter.toStdString();
    while (types->currentIndex() != wanted)
        QTest::keyClick(types, types->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
}

}  // namespace zud::test
