// The program-update buttons' handlers and the link to the update thread they send
// their commands through.
#pragma once

#include <atomic>
#include <memory>

#include "platform/channel.h"
#include "ui/shared_globals.h"
#include "update/update_worker.h"

namespace zud::app {

// The update thread's inbox and the cancel flag it shares with the cancel handler.
struct UpdateLink {
    Sender<update::UpdateCommand> inbox;
    std::shared_ptr<std::atomic<bool>> cancel_flag;
};

// The four AppUpdateState callbacks: a check, the download of the build that
// download_debug_build names, the cancel (the flag first, so that a running
// download stops at once, then the command), and the install. A command the
// ended thread cannot take is dropped without a word.
void register_update_handlers(ui::AppUpdateState& state, const UpdateLink& link);

}  // namespace zud::app
