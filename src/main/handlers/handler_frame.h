// What the UI callback handlers share: the one way they queue a command for the
// database thread. A send never waits; when the database thread has ended the
// command is dropped and one Error line "Błąd wysyłania <command>: <channel
// text>" (`kClosedChannelText` of platform/channel.h) goes to the main module's
// log, and the handler carries on.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "db/records.h"
#include "platform/channel.h"
#include "platform/log.h"

namespace zud::app {

// Sends `command`; false (after the log line) when it could not be queued.
bool send_db_command(const Sender<db::DbCommand>& db, db::DbCommand command);

// Sends a change a dialog waits for (`command.request` is set here, from one count for
// every such change, so that no two dialogs wait for the same number): the number, which
// its answer names (RootState::change_answered), or 0 where it could not be queued (no
// answer comes: the dialog stays with what was typed).
inline std::uint64_t next_change_request() {
    static std::uint64_t sent = 0;  // counted on the UI thread alone
    return ++sent;
}
template <class Change>
std::int64_t send_answered(const Sender<db::DbCommand>& db, Change command) {
    command.request = next_change_request();
    const auto request = static_cast<std::int64_t>(command.request);
    return send_db_command(db, std::move(command)) ? request : 0;
}

// Sends `command` to any inbox; when it could not be queued, false after the line
// "Błąd wysyłania <what>: <channel text>" in `log`.
template <class Message, class Command>
bool send_logged(const Sender<Message>& to, Command&& command, spdlog::logger& log,
                 std::string_view what) {
    if (to.send(Message(std::forward<Command>(command))))
        return true;
    log.error("Błąd wysyłania {}: {}", what, kClosedChannelText);
    return false;
}

}  // namespace zud::app
