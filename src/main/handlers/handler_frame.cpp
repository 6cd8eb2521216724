#include "main/handlers/handler_frame.h"

#include <string>
#include <utility>

#include "platform/log.h"

namespace zud::app {

namespace {

std::function<void(db::Unserved)>& unsent_handler() {
    static std::function<void(db::Unserved)> handler;
    return handler;
}

}  // namespace

void set_unsent_db_command_handler(std::function<void(db::Unserved)> handler) {
    unsent_handler() = std::move(handler);
}

void refuse_unsent_db_command(db::Unserved kind) {
    if (const auto& handler = unsent_handler())
        handler(kind);
}

bool send_db_command(const Sender<db::DbCommand>& db, db::DbCommand command) {
    const std::string name = db::command_name(command);
    return send_logged(db, std::move(command), *log::module(""), name);
}

}  // namespace zud::app
