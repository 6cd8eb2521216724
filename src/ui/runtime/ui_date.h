// The date value of the UI globals and date pickers: day, month, year.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace zud::ui {

struct UiDate {
    Q_GADGET
    Q_PROPERTY(int day MEMBER day)
    Q_PROPERTY(int month MEMBER month)
    Q_PROPERTY(int year MEMBER year)
    QML_ANONYMOUS

public:
    int day = 0;
    int month = 0;
    int year = 0;

    bool operator==(const UiDate&) const = default;
    Q_INVOKABLE QString toString() const {
        return QStringLiteral("%1.%2.%3").arg(day).arg(month).arg(year);
    }
};

}  // namespace zud::ui

Q_DECLARE_METATYPE(zud::ui::UiDate)
