// The program's thin layer over SQLite's default file system layer. The files SQLite
// itself creates in the private folder (private_files.h) — the database, its journal,
// -wal and -shm, the copies VACUUM INTO writes — are made 0600 like every other file
// there: SQLite gives a new database 0644 less the umask and its companions the
// database's mode. And every call of SQLite on a file that fails for want of room (a full
// disk, a quota, a file that may grow no further) is counted, whatever SQLite then makes
// of it (SQLITE_FULL, an I/O error, a -wal left unplayed on close): the door tells such a
// failure as the disk having no room. The door's probe copy (".ZUD_zud.db.probe.tmp", and its
// companions) is never synced by SQLite: it is removed after the judging, or synced by the
// door before it takes zud.db's place.
#pragma once

#include <cstdint>
#include <filesystem>

namespace zud::db {

// Puts the layer over SQLite's default one (once per process; later calls do nothing).
// Called before the database thread opens zud.db, and by every opening at the door.
void keep_database_files_private();

// Whether a connection of this process (opened through the layer) has the database file at
// `path` open.
bool open_in_this_process(const std::filesystem::path& path);

// How many writes have failed for want of room since the process started: calls of SQLite
// on a file through the layer, the durable writes and the byte copies of a database
// (writes_without_room). SQLITE_FULL with the count unchanged is no full disk (a rowid past
// SQLite's largest).
std::uint64_t failures_for_want_of_room();

}  // namespace zud::db
