// The globals a QML engine was handed: the declared singletons of the module Zud
// ask here for the instance of the container exposed to their engine, so two
// windows (two engines) in one process each see their own globals.
#pragma once

#include <QObject>

class QJSEngine;
class QQmlEngine;

namespace zud::ui {

// The object in `slot` of the container exposed to `engine` (SharedGlobals::
// expose_to), kept in C++ ownership; nullptr when the engine was handed none.
QObject* engine_global_object(QQmlEngine* engine, int slot);

template <class T>
T* engine_global(QQmlEngine* engine, int slot) {
    return qobject_cast<T*>(engine_global_object(engine, slot));
}

}  // namespace zud::ui
