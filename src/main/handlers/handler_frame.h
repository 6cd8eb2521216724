// What the UI callback handlers share: the one way they queue a command for the
// database thread. A send never waits; when the database thread has ended the
// command is dropped and one Error line "Błąd wysyłania <command>: <channel
// text>" (`kClosedChannelText` of platform/channel.h) goes to the main module's
// log, and the handler carries on.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "db/records.h"
#include "db/thread_end.h"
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

// What a command the database thread did not take any more does besides its log line: the
// window's answer to its kind (MainDbSink::refuse_unsent), set once the window has a
// database sink; none: the log alone. Every failed send of a database command calls it,
// on the UI thread.
void set_unsent_db_command_handler(std::function<void(db::Unserved)> handler);
void refuse_unsent_db_command(db::Unserved kind);

// Sends `command` to any inbox; when it could not be queued, false after the line
// "Błąd wysyłania <what>: <channel text>" in `log`.
template <class Message, class Command>
bool send_logged(const Sender<Message>& to, Command&& command, spdlog::logger& log,
                 std::string_view what) {
    [[maybe_unused]] db::Unserved kind = db::Unserved::Quiet;
    if constexpr (std::is_same_v<Message, db::DbCommand>)
        kind = db::unserved_kind_of(std::as_const(command));
    if (to.send(Message(std::forward<Command>(command))))
        return true;
    log.error("Błąd wysyłania {}: {}", what, kClosedChannelText);
    if constexpr (std::is_same_v<Message, db::DbCommand>)
        refuse_unsent_db_command(kind);
    return false;
}

}  // namespace zud::app
