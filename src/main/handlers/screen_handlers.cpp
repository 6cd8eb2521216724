/*
 * Connects the callbacks of five screens to the shared services in one call, and lets file dialogs
 * open after the pressing callback has returned.
 */
#include "main/handlers/screen_handlers.h"

#include <QMetaObject>
#include <QObject>

namespace zud::app {

void pick_later(QObject* context, std::function<void()> pick) {
    // Queued, the call waits for the event loop; Qt drops it if `context` is destroyed first.
    QMetaObject::invokeMethod(context, std::move(pick), Qt::QueuedConnection);
}

void register_screen_handlers(const ScreenServices& services) {
    register_workers_handlers(services);
    register_tags_handlers(services);
    register_events_handlers(services);
    register_reports_handlers(services);
    register_settings_handlers(services);
}

}  // namespace zud::app
