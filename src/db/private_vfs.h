// The files SQLite itself creates in the private folder (private_files.h) — the
// database, its journal, -wal and -shm, the copies VACUUM INTO writes — are made 0600
// like every other file there: SQLite gives a new database 0644 less the umask and its
// companions the database's mode.
#pragma once

namespace zud::db {

// Puts a thin layer over SQLite's default file system layer (once per process; later
// calls do nothing): a file in the private folder that a connection opens for writing
// is set to 0600. Called before the database thread opens zud.db.
void keep_database_files_private();

}  // namespace zud::db
