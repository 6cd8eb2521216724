/*
 * Ends the database thread's dealings with the UI: posts the news that the database is gone, logs
 * each command left over, then posts a failure answer for those that expect one. The sink is
 * called only inside the posted closures.
 */
#include "db/thread_end.h"

#include <deque>

#include "db/failure_text.h"
#include "db/ui_sink.h"
#include "platform/log.h"

namespace zud::db {

std::string download_gone_text() {
    return download_not_stored_text(kDatabaseGoneText);
}

void answer_unserved(DbUiSink& sink, const DbCommand& command) {
    if (std::holds_alternative<RegisterEvents>(command)) {
        sink.apply_events_register_failed(download_gone_text());
    } else if (const auto* added = std::get_if<AddEvent>(&command)) {
        // Request 0 means no answer is awaited, so such a command is only logged.
        sink.event_add_answered(false, added->request);
    } else if (const std::uint64_t request = answered_request(command); request != 0) {
        sink.change_answered(false, request);
    }
}

void tell_thread_end(Receiver<DbCommand>& inbox, const std::shared_ptr<UiPoster>& poster,
                     const std::shared_ptr<DbUiSink>& sink, std::optional<DbCommand> serving) {
    if (poster) {
        poster->post([sink] {
            if (sink) {
                sink->database_gone();
            }
        });
    }
    std::deque<DbCommand> left = inbox.close_taking();
    // The command being served goes ahead of those still queued, so it is logged and answered
    // first.
    if (serving) {
        left.push_front(std::move(*serving));
    }
    for (const auto& command : left) {
        zud::log::module("db")->error("Pominięto polecenie {}: wątek bazy danych zakończył pracę",
                                      command_name(command));
    }
    // Without a poster the commands are logged but get no answer.
    if (!poster) {
        return;
    }
    // Copies of the closure share one list through the pointer, so the commands themselves are not
    // copied.
    poster->post([sink, left = std::make_shared<const std::deque<DbCommand>>(std::move(left))] {
        for (const auto& command : *left) {
            if (sink) {
                answer_unserved(*sink, command);
            }
        }
    });
}

}  // namespace zud::db
