#include "main/handlers/handler_frame.h"

#include <string>
#include <utility>

#include "platform/log.h"

namespace zud::app {

bool send_db_command(const Sender<db::DbCommand>& db, db::DbCommand command) {
    const std::string name = db::command_name(command);
    return send_logged(db, std::move(command), *log::module(""), name);
}

}  // namespace zud::app
