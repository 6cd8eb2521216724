// The hand-written types of the QML module Zud that are singletons of an engine's
// window: the text map and the window's root state. Declared here so the module's
// type registration and its type description know them; the generated globals
// declare theirs beside their classes.
#pragma once

#include <QtQml/qqml.h>
#include <QAbstractItemModel>

#include "ui/root_state.h"
#include "ui/ui_texts.h"

class QJSEngine;
class QQmlEngine;

namespace zud::ui {

struct UiTextsSingleton {
    Q_GADGET
    QML_FOREIGN(zud::ui::UiTexts)
    QML_NAMED_ELEMENT(UiTexts)
    QML_SINGLETON

public:
    static UiTexts* create(QQmlEngine* engine, QJSEngine*);
};

struct AppRootSingleton {
    Q_GADGET
    QML_FOREIGN(zud::ui::RootState)
    QML_NAMED_ELEMENT(AppRoot)
    QML_SINGLETON

public:
    static RootState* create(QQmlEngine* engine, QJSEngine*);
};

// The list properties' type, zud::ui::ListModelBase, derives from QAbstractItemModel;
// Qt's own modules do not describe that base to the tools, so this module does (no
// QML name).
struct AbstractItemModelForeign {
    Q_GADGET
    QML_FOREIGN(QAbstractItemModel)
    QML_ANONYMOUS
};

}  // namespace zud::ui
