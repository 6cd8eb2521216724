// The handlers of the screens' callbacks (workers, tags, events, reports, settings),
// registered by start-up after the window and the database thread exist. Each screen
// keeps its handlers in a file of its own; register_screen_handlers registers them all.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "db/records.h"
#include "platform/app_paths.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/file_dialogs.h"
#include "platform/message_box.h"

class QObject;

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
    // The employees chosen on the reports page as the settings read at start hold them,
    // restored with the first employee list; without it they are read from the file.
    std::optional<std::vector<std::int64_t>> start_worker_ids = std::nullopt;
};

// A press that opens a file dialog returns first: `pick` (which opens the dialog
// and acts on the choice) runs from a queued call on the UI thread, so a press of
// assistive technology (AT-SPI doAction) returns at once instead of waiting for
// the modal dialog to close. Nothing runs once `context` is gone.
void pick_later(QObject* context, std::function<void()> pick);

void register_workers_handlers(const ScreenServices& services);
void register_tags_handlers(const ScreenServices& services);
void register_events_handlers(const ScreenServices& services);
void register_reports_handlers(const ScreenServices& services);
void register_settings_handlers(const ScreenServices& services);

// All of the above, in this order.
void register_screen_handlers(const ScreenServices& services);

}  // namespace zud::app
