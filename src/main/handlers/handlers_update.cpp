// The program-update buttons: check, download, cancel and install. Each hands one
// command to the update thread and returns; the thread answers through its results.
#include "main/handlers/handlers_update.h"

namespace zud::app {

void register_update_handlers(ui::AppUpdateState& state, const UpdateLink& link) {
    // A command the ended update thread cannot take is dropped without a word.
    state.on_check_for_update([inbox = link.inbox] { (void)inbox.send(update::CheckAppUpdate{}); });
    state.on_download_update([inbox = link.inbox, state = &state] {
        (void)inbox.send(update::DownloadAppUpdate{state->download_debug_build()});
    });
    state.on_cancel_download([inbox = link.inbox, flag = link.cancel_flag] {
        // The flag stops a running download at once; the command is served after it.
        if (flag)
            flag->store(true);
        (void)inbox.send(update::CancelAppUpdate{});
    });
    state.on_install_update([inbox = link.inbox] { (void)inbox.send(update::ApplyAppUpdate{}); });
}

}  // namespace zud::app
