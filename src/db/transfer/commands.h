// The data-transfer messages of the database thread: ExportDb,
// ExportDbAnonymous, CreateBackup, ImportDb, ExportWorkers and ImportWorkers.
#pragma once

#include "db/records.h"
#include "db/transfer/file_copy.h"
#include "db/worker.h"

namespace zud::db::transfer {

// Runs a transfer message on the database thread with the worker's connection,
// lists and UI posts; false for a message of another kind. A failed export,
// backup or workers import is told to the user (show_error), a failed database
// import through db_import_failed. Throws the errors the database loop logs (a
// post the UI no longer takes).
// An automatic backup's failure is told once per program run (`told` holds
// whether it was); a backup the user asked for, every time.
struct TransferSession {
    bool automatic_backup_failure_told = false;
};
bool serve_transfer_command(DbCommand& command, DbWorker& worker, const CopyPacing& pacing = {},
                            TransferSession* session = nullptr);

// serve_transfer_command in the form DbWorkerConfig::other_commands takes, with
// one session for the program's run.
OtherCommands transfer_commands(CopyPacing pacing = {});

// A backup in the Backups folder beside zud.db, in the form DbWorkerConfig::take_backup takes.
BackupTaker backup_taker();

}  // namespace zud::db::transfer
