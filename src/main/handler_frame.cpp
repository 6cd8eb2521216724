#include "main/handler_frame.h"

#include <string>
#include <utility>

#include "platform/log.h"

namespace zud::app {

bool send_db_command(const Sender<db::DbCommand>& db, db::DbCommand command) {
    const std::string name = db::command_name(command);
    if (db.send(std::move(command)))
        return true;
    log::module("")->error("Błąd wysyłania {}: {}", name, kClosedChannelText);
    return false;
}

}  // namespace zud::app
