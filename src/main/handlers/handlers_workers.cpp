// The workers screen's callbacks: adding, changing and deleting an employee go to
// the database thread. The dialogs name the employee by the id of the row they
// were opened on; the texts in the log lines are read from the row of that id.
#include <QPointer>
#include <QString>
#include <string>

#include "main/handlers/handler_frame.h"
#include "main/handlers/screen_handlers.h"
#include "platform/log.h"
#include "ui/app_window.h"
#include "ui/shared_globals.h"

namespace zud::app {

namespace {

std::string s(const QString& text) {
    return text.toStdString();
}

// The employee's row of the full list, or nothing when he is no longer listed.
const ui::globals::WorkerTableRow* listed_worker(ui::WorkersState& workers, qint64 worker_id) {
    // Compares ids only, since two employees may share all the texts of a row. The result points
    // at a row and is not a copy, so the callers take the texts out at once and do not keep it.
    for (const auto& row : workers.worker_rows()->rows()) {
        if (row.worker_id == worker_id)
            return &row;
    }
    return nullptr;
}

}  // namespace

void register_workers_handlers(const ScreenServices& services) {
    ui::WorkersState* workers = &services.window.globals().workers();
    // The callbacks that read the table hold this guarded pointer, which Qt sets to null when the
    // state object is destroyed. The plain pointer above serves only for the registration itself.
    QPointer<ui::WorkersState> guarded(workers);
    Sender<db::DbCommand> db = services.db;

    workers->on_add_worker([db](const QString& first, const QString& last, const QString& position,
                                const QString& department) {
        log::module("")->info("Adding employee: {} {} with Position: {} and Department: {}",
                              s(first), s(last), s(position), s(department));
        // Returns the number from send_answered() to the page. The braces make the conversion to
        // qint64 refuse a narrowing type at compile time.
        return qint64{
            send_answered(db, db::AddWorker{s(first), s(last), s(position), s(department), 0})};
    });

    workers->on_edit_worker([db, guarded](qint64 worker_id, const QString& first,
                                          const QString& last, const QString& position,
                                          const QString& department) {
        // The command carries the old texts next to the new ones. The old ones are read from the
        // table at the moment of the call, not from the dialog.
        db::EditWorker command;
        if (guarded) {
            // When the row is no longer listed, the old texts stay as the command was created with
            // and the edit is sent all the same; the id set below names the employee.
            if (const auto* row = listed_worker(*guarded, worker_id)) {
                command.old_first_name = s(row->first_name);
                command.old_last_name = s(row->last_name);
                command.old_position = s(row->position);
                command.old_department = s(row->department);
            }
        }
        command.new_first_name = s(first);
        command.new_last_name = s(last);
        command.new_position = s(position);
        command.new_department = s(department);
        command.worker_id = worker_id;
        // The log line has to come before the send, since it reads the fields of the command that
        // is then moved away.
        log::module("")->info(
            "Editing employee {} {} -> {} {} with Position: {} and Department: {}",
            command.old_first_name, command.old_last_name, command.new_first_name,
            command.new_last_name, command.new_position, command.new_department);
        return qint64{send_answered(db, std::move(command))};
    });

    // Works like the edit: the texts come from the listed row if there is one, and the id is set
    // in any case. Unlike adding and editing, it gives the page no number to wait for.
    workers->on_delete_worker([db, guarded](qint64 worker_id) {
        db::DeleteWorker command;
        if (guarded) {
            if (const auto* row = listed_worker(*guarded, worker_id)) {
                command.first_name = s(row->first_name);
                command.last_name = s(row->last_name);
                command.position = s(row->position);
                command.department = s(row->department);
            }
        }
        command.worker_id = worker_id;
        log::module("")->info("Deleting employee: {} {} with Position: {} and Department: {}",
                              command.first_name, command.last_name, command.position,
                              command.department);
        (void)send_db_command(db, std::move(command));
    });
}

}  // namespace zud::app
