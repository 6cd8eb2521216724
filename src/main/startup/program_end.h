// The end of the process once the window has closed, or once a signal asked for it.
#pragma once

#include <chrono>
#include <cstdint>

#include "db/records.h"
#include "platform/channel.h"

namespace zud::app {

// How long the database thread may take at the end for the commands queued before it.
inline constexpr std::chrono::seconds kDatabaseFinishLimit{10};

// The database thread serves every command queued before this call (a hand-added or
// corrected event, a download being registered, a change of an employee), then ends
// and closes zud.db: the call waits for that at most `limit`. Returns how many of those
// commands were not finished by then (the one being served included), which is logged;
// 0 when the thread has ended. The other worker threads are not waited for.
std::uint64_t finish_database_thread(const Sender<db::DbCommand>& db,
                                     std::chrono::milliseconds limit);

// SIGTERM, SIGINT and SIGHUP end the program as closing its window does: a write on the
// UI thread (the settings) is finished, never cut, the database thread serves what was
// queued before (a backup under way included), and what a thread not waited for is still
// writing leaves no temporary file (unfinished_writes.h). The first of them is only noted
// (a byte on a pipe, whichever thread it reaches); the event loop then ends at its next
// turn, once the handler running now has returned. A second one, of the same kind or of
// another (SIGTERM, then SIGINT), ends the process at once, by that second signal, without waiting
// for any thread: its handler only removes the temporary files of the writes under way
// (remove_unfinished_writes_in_signal_handler), so the files those writes were to replace stay as
// they were. A signal the program was started with ignored stays ignored (nohup). Called first in
// main, before any thread starts.
void catch_end_signals();

// Ends the event loops of the UI thread, logged with the signal's name, when an end signal
// was noted: at once if one came before. Called once Qt's application exists.
void quit_on_end_signal();

// The signal noted by catch_end_signals, 0 when none came.
int end_signal();

// The process's end after its orderly end: by the end signal that asked for it, if one
// did (with the signal's default action, so that the parent sees the process ended by
// it); otherwise `code` is given back, for main to return or pass to quick_exit.
int exit_status(int code);

}  // namespace zud::app
