// The handlers of the screens' callbacks (workers, tags, events, reports, settings),
// registered by start-up after the window and the database thread exist. Each screen
// keeps its handlers in a file of its own; register_screen_handlers registers them all.
#pragma once

#include <memory>

#include "db/records.h"
#include "platform/app_paths.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/file_dialogs.h"
#include "platform/message_box.h"

namespace zud::ui {
class AppWindow;
}

namespace zud::app {

// What the handlers may use; everything outlives the window's event loop.
struct ScreenServices {
    ui::AppWindow& window;
    Sender<db::DbCommand> db;
    const AppPaths& paths;
    const Clock& clock;
    std::shared_ptr<FileDialogs> file_dialogs;
    // Tells the user of a failure the screen cannot show itself; none in some tests.
    MessageBox* message_box = nullptr;
};

void register_workers_handlers(const ScreenServices& services);
void register_tags_handlers(const ScreenServices& services);
void register_events_handlers(const ScreenServices& services);
void register_reports_handlers(const ScreenServices& services);
void register_settings_handlers(const ScreenServices& services);

// All of the above, in this order.
void register_screen_handlers(const ScreenServices& services);

}  // namespace zud::app
