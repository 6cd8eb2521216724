// The tags screen's callbacks: registering a new tag, giving a tag to an employee
// (named by his database id, so that namesakes stay apart), moving it after the
// user confirmed, taking it away, and deleting it after the database checked its
// events. Every command goes through the handlers' one send routine.
#include <QString>
#include <optional>
#include <string>

#include "db/rules.h"
#include "main/handlers/handler_frame.h"
#include "main/handlers/screen_handlers.h"
#include "platform/log.h"
#include "ui/app_window.h"
#include "ui/shared_globals.h"

namespace zud::app {

namespace {

auto lg() {
    return log::module("");
}

std::string s(const QString& text) {
    return text.toStdString();
}

// A negative id from the page means that no employee was chosen. Zero is passed on as an id: -1
// gives nothing, 0 gives 0.
std::optional<std::int64_t> id_or_none(qint64 worker_id) {
    if (worker_id < 0)
        return std::nullopt;
    return worker_id;
}

}  // namespace

void register_tags_handlers(const ScreenServices& services) {
    auto& tags = services.window.globals().tags();
    // Each callback below captures its own copy of the sender, so none of them depends on this
    // variable or on `services` once the registration is over.
    Sender<db::DbCommand> db = services.db;

    // The typed text is brought to the token's form first and checked in that form, so the
    // database gets exactly the text that passed the check. An invalid token sends nothing and
    // answers 0.
    tags.on_add_tag([db](const QString& typed, qint64 worker_id, const QString& worker_name) {
        const std::string token = db::tag_token_as_entered(s(typed));
        if (!db::valid_tag_token(token)) {
            lg()->info("Skipping invalid token: {}", s(typed));
            return qint64{0};
        }
        lg()->info("Adding token: {} assigned to {}", token, s(worker_name));
        db::AddTag command;
        command.tag_token = token;
        command.worker_id = id_or_none(worker_id);
        // The name goes along only with an id, so a tag added without an employee carries no name
        // in the command.
        if (command.worker_id)
            command.worker_name = s(worker_name);
        return qint64{send_answered(db, std::move(command))};
    });

    tags.on_assign_tag([db](const QString& token, qint64 worker_id, const QString& worker_name) {
        lg()->info("Assigning token: {} to {}", s(token), s(worker_name));
        db::AssignTag command;
        command.assign_flag = 1;
        // The first attempt goes out unconfirmed; the reassignment callback below sends the same
        // fields with 1 after the user agreed.
        command.confirmed = 0;
        command.worker_name = s(worker_name);
        command.worker_id = id_or_none(worker_id);
        command.tag_token = s(token);
        return qint64{send_answered(db, std::move(command))};
    });

    // Draws the request number and sends the command itself instead of calling send_answered(),
    // which lets it log a failed send with a line of its own. The page gets the request number, or
    // 0 when the command could not be sent.
    tags.on_confirm_tag_reassignment(
        [db](const QString& token, qint64 worker_id, const QString& worker_name) {
            db::AssignTag command;
            command.assign_flag = 1;
            command.confirmed = 1;
            command.worker_name = s(worker_name);
            command.worker_id = id_or_none(worker_id);
            command.tag_token = s(token);
            command.request = next_change_request();
            // Read before the send, because the command is moved away there.
            const auto request = static_cast<qint64>(command.request);
            if (!db.send(std::move(command))) {
                lg()->error("RFID reassignment confirmation failed: {}", kClosedChannelText);
                refuse_unsent_db_command(db::Unserved::Told);
                return qint64{0};
            }
            return request;
        });

    tags.on_unassign_tag([db](const QString& token) {
        lg()->info("Unassigning token: {}", s(token));
        // Only the token is filled in. The flags and the employee stay at the defaults of
        // AssignTag, so the meaning of this button depends on those defaults.
        db::AssignTag command;
        command.tag_token = s(token);
        (void)send_db_command(db, std::move(command));
    });

    // The tag's events are not looked at here: the handler passes the token on and returns without
    // a request number, as does the deletion below.
    tags.on_check_and_delete_tag([db](const QString& token) {
        lg()->info("Sprawdzanie możliwości usunięcia znacznika: {}", s(token));
        (void)send_db_command(db, db::CheckAndDeleteTag{s(token)});
    });

    tags.on_delete_tag([db](const QString& token) {
        lg()->info("Deleting token: {}", s(token));
        (void)send_db_command(db, db::DeleteTag{s(token)});
    });
}

}  // namespace zud::app
