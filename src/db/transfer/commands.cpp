/*
 * Runs the export, backup and import commands on the database thread and turns their outcomes into
 * posts to the window. serve_transfer_command picks a branch by the command's type and leaves the
 * file work to the export and import functions, whose results come back here as messages. An
 * import over an open database goes further: the new connection must be in the worker before the
 * lists are reloaded, and the counts are posted last. Damage met while copying leaves as an SQLite
 * exception instead of a message. One TransferSession, held by the callable from
 * transfer_commands, is the state kept from one command to the next.
 */
#include "db/transfer/commands.h"

#include <SQLiteCpp/Exception.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <stdexcept>

#include "db/schema.h"
#include "db/text_bounds.h"
#include "db/transfer/export.h"
#include "db/transfer/import.h"
#include "db/transfer/replace_unopened.h"
#include "db/transfer/workers_csv.h"
#include "platform/log.h"

namespace zud::db::transfer {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

// For /data/zud.db this is /data; create_backup puts its Backups folder there.
fs::path app_dir_of(const DbWorker& worker) {
    return worker.db_path().parent_path();
}

// A failure of a file operation the user asked for, told in Polish (the detail
// is already in the log).
void tell_failure(DbWorker& worker, const Status& status) {
    // A successful status posts nothing, so a caller may pass whatever it got without testing it
    // first.
    if (!status) {
        // The lambda owns its copy of the text, so it does not depend on the caller's status still
        // existing when it runs.
        worker.post_to_ui([text = status.error()](DbUiSink& s) { s.show_error(text); });
    }
}

// The outcome of an export: the path of the file written, or why it was not. A copy that read
// a damaged page of zud.db is damage met by the database thread (DbWorker::meet_damage).
void tell_outcome(DbWorker& worker, const Status& status, const fs::path& written) {
    // The exception carries SQLITE_CORRUPT so that a handler can know damage by its code. Nothing
    // is posted on this path: the exception passes through serve_transfer_command to its caller.
    if (!status && status.kind() == ErrorKind::DamagedFile) {
        throw SQLite::Exception(status.error(), SQLITE_CORRUPT);
    }
    // `written` is read on success alone, which is why callers may pass the wished target or an
    // empty path beside a failed status.
    if (status) {
        worker.post_to_ui([path = written.string()](DbUiSink& s) { s.file_written(path); });
    } else {
        tell_failure(worker, status);
    }
}

// The counts come from the lists the worker holds at the call, so a caller must have reloaded them
// first. They are captured as plain numbers, and the posted lambda never touches the worker's
// lists.
void post_import_done(DbWorker& worker) {
    const auto& lists = worker.lists();
    auto workers = static_cast<std::uint32_t>(lists.workers->size());
    auto tags = static_cast<std::uint32_t>(lists.tags->size());
    auto events = static_cast<std::uint32_t>(lists.events->size());
    // The file is already in place here, so a post that throws is logged and dropped; passed on,
    // it would make a finished import look failed.
    try {
        worker.post_to_ui(
            [workers, tags, events](DbUiSink& s) { s.db_import_done(workers, tags, events); });
    } catch (const std::exception& e) {
        lg()->error("Błąd pokazania popupu zakończenia importu (import już się powiódł): {}",
                    e.what());
    }
}

// The import while no database could be opened: the chosen file takes the unreadable
// one's place (kept aside), then opens as at start.
void serve_import_without_database(const ImportDb& c, DbWorker& worker, const CopyPacing& pacing) {
    // The wish to keep devices adds a warning to the log and does not stop the import.
    if (c.keep_devices) {
        lg()->warn("Import bez otwartej bazy danych: rejestratorów nie ma skąd zachować");
    }
    std::vector<std::string> left_out;
    auto replaced = replace_unopened_database(worker.db_path(), fs::path(c.source_path),
                                              worker.clock(), pacing, &left_out);
    if (!replaced) {
        worker.keep_copies_told({replaced.error()});
        worker.post_to_ui([text = shown_failure_text(replaced.error())](DbUiSink& s) {
            s.db_import_failed(text);
        });
        return;
    }
    if (!worker.open_replacement()) {
        std::string text = "Import nie powiódł się: wstawionej bazy danych nie można otworzyć.";
        // `replaced` holds the path the former file was kept under; when it is empty, the sentence
        // about it is left out.
        if (!replaced->empty()) {
            text += " Poprzedni plik zachowano jako " + replaced->string() + ".";
        }
        worker.post_to_ui(
            [text = shown_failure_text(text)](DbUiSink& s) { s.db_import_failed(text); });
        return;
    }
    // What of the chosen file's companions was left out, told as at an import.
    worker.tell_notices(std::move(left_out));
    post_import_done(worker);
}

// import_database works through worker.connection(), so the case without an open database has to
// branch off before that call.
void serve_import(const ImportDb& c, DbWorker& worker, const CopyPacing& pacing) {
    if (!worker.has_database()) {
        serve_import_without_database(c, worker, pacing);
        return;
    }
    ImportRequest request{c.keep_devices, fs::path(c.source_path)};
    ImportResult result = import_database(worker.connection(), worker.db_path(), app_dir_of(worker),
                                          request, worker.clock(), pacing);
    if (!result.status) {
        worker.keep_copies_told({result.status.error()});
        worker.post_to_ui(
            [text = result.status.error()](DbUiSink& s) { s.db_import_failed(text); });
        return;
    }
    // The worker changes over only when the import hands back a new connection. This must precede
    // the posts below, which have the worker read its data again.
    if (result.connection) {
        worker.replace_connection(std::move(result.connection));
    }
    // What the upkeep of the imported file mended is told as at start.
    worker.tell_notices(std::move(result.notices));
    // A failure to read the devices is only logged, so that the lists and the closing message
    // still reach the window.
    try {
        worker.post_terminal_list();
    } catch (const std::exception& e) {
        lg()->error("Błąd odczytu urządzeń po imporcie: {}", e.what());
    }
    worker.reload_and_post_lists();
    post_import_done(worker);
}

void serve_workers_import(const ImportWorkers& c, DbWorker& worker) {
    // Taken before the import touches any row, because finish_people_change is given it
    // afterwards. A failed import returns without that second call.
    const DbWorker::PeopleTouch touch = worker.begin_people_change();
    auto imported =
        import_workers(worker.connection(), fs::path(c.source_path), worker.name_order());
    if (!imported) {
        lg()->error("Błąd importu pracowników z {}: {}", c.source_path, imported.error());
        tell_failure(worker, imported.status());
        return;
    }
    WorkersImportOutcome& r = *imported;
    // Rows read count here, not rows added: a file with 5 employees of whom 0 are new still
    // refreshes, and one with no rows at all does not. The test does not look at the report, so a
    // file that ends in a format error after some rows were read refreshes too, before the error
    // is shown.
    if (r.workers_read > 0 || r.tags_read > 0) {
        // Once, after the whole file: employees and tags, and the events of the tags
        // that changed hands.
        worker.finish_people_change(touch);
    }
    if (r.report == WorkersImportOutcome::Report::FormatError) {
        try {
            worker.post_to_ui([](DbUiSink& s) { s.file_format_error(); });
        } catch (const std::exception& e) {
            lg()->error("Błąd aktualizacji UI po błędzie formatu pliku: {}", e.what());
        }
    } else if (r.report == WorkersImportOutcome::Report::Summary) {
        try {
            // `r` is moved into the lambda and must not be used after this call; the skipped
            // counts and the text of skipped tags are worked out when the lambda runs.
            worker.post_to_ui([r = std::move(r)](DbUiSink& s) {
                s.workers_import_summary(r.warning, r.workers_added, r.tags_added, r.workers_read,
                                         r.workers_skipped(), r.tags_read, r.tags_skipped(),
                                         skipped_tags_text(r.skipped_tags));
            });
        } catch (const std::exception& e) {
            lg()->error("Błąd aktualizacji UI po imporcie pracowników: {}", e.what());
        }
    }
}

}  // namespace

// False means that no branch matched and nothing was done, so the caller can offer the command
// elsewhere.
bool serve_transfer_command(DbCommand& command, DbWorker& worker, const CopyPacing& pacing,
                            TransferSession* session) {
    if (auto* c = std::get_if<ExportDb>(&command)) {
        auto exported =
            export_database(worker.connection(), worker.db_path(), fs::path(c->target_path));
        tell_outcome(worker, exported.status(), exported ? *exported : fs::path(c->target_path));
    } else if (auto* c = std::get_if<ExportDbAnonymous>(&command)) {
        auto exported = export_database_anonymous(worker.connection(), worker.db_path(),
                                                  fs::path(c->target_path));
        tell_outcome(worker, exported.status(), exported ? *exported : fs::path(c->target_path));
    } else if (auto* c = std::get_if<CreateBackup>(&command)) {
        auto backup =
            create_backup(worker.connection(), app_dir_of(worker), worker.clock(), c->reason);
        // A backup the user asked for reports any outcome. An automatic one comes here only for
        // damage, where tell_outcome throws; its success is posted as automatic_backup_written,
        // and its other failures are shown once per session.
        if (!c->automatic || (!backup && backup.kind() == ErrorKind::DamagedFile)) {
            // Damage is met by the database thread, which serves the backup again once mended.
            tell_outcome(worker, backup.status(), backup ? *backup : fs::path());
        } else if (backup) {
            // Without a session there is nowhere to remember the telling, so each failure is
            // shown.
            worker.post_to_ui([](DbUiSink& s) { s.automatic_backup_written(); });
        } else if (!backup && !(session && session->automatic_backup_failure_told)) {
            if (session) {
                session->automatic_backup_failure_told = true;
            }
            tell_failure(worker,
                         fail("Automatyczna kopia zapasowa nie powstała. " + backup.error()));
        }
    } else if (auto* c = std::get_if<ImportDb>(&command)) {
        serve_import(*c, worker, pacing);
    } else if (auto* c = std::get_if<ExportWorkers>(&command)) {
        // The employees are written from the list in the worker's memory; the connection is not
        // used.
        auto exported =
            export_workers(*worker.lists().workers, fs::path(c->target_path), worker.db_path());
        tell_outcome(worker, exported.status(), fs::path(c->target_path));
    } else if (auto* c = std::get_if<ImportWorkers>(&command)) {
        serve_workers_import(*c, worker);
    } else {
        return false;
    }
    return true;
}

OtherCommands transfer_commands(CopyPacing pacing) {
    // Copies of the returned callable share this one session, so a failure told through one of
    // them stays told for the others.
    return [pacing = std::move(pacing), session = std::make_shared<TransferSession>()](
               DbCommand& command, DbWorker& worker) {
        return serve_transfer_command(command, worker, pacing, session.get());
    };
}

BackupTaker backup_taker() {
    // The path of the backup is dropped and the status alone is returned; nothing is posted to the
    // window from here.
    return [](DbWorker& worker, const std::string& reason) {
        return create_backup(worker.connection(), app_dir_of(worker), worker.clock(), reason)
            .status();
    };
}

}  // namespace zud::db::transfer
