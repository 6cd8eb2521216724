// The data-transfer messages of the database thread: ExportDb,
// ExportDbAnonymous, CreateBackup, ImportDb, ExportWorkers and ImportWorkers.
#pragma once

#include "db/records.h"
#include "db/transfer/file_copy.h"
#include "db/worker.h"

namespace zud::db::transfer {

// Runs a transfer message on the database thread with the worker's connection,
// lists and UI posts; false for a message of another kind. Throws the errors the
// database loop logs (a workers file that cannot be read or written, a failed
// statement of the workers import, a failure text that cannot be posted).
bool serve_transfer_command(DbCommand& command, DbWorker& worker, const CopyPacing& pacing = {});

// serve_transfer_command in the form DbWorkerConfig::other_commands takes.
OtherCommands transfer_commands(CopyPacing pacing = {});

}  // namespace zud::db::transfer
