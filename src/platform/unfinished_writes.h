// The end of the process and the durable writes still under way on threads it does not
// wait for (durable_file.h): their temporary files are removed, so that no half-written
// file stays behind the program.
#pragma once

namespace zud {

// Removes the temporary file (with SQLite's companions) of every durable write under way,
// each logged, and from then on holds every thread that would start a durable write, or
// place one, where it is, until the process ends: nothing is written any more. Called
// once, as the last step before the process ends.
void remove_unfinished_writes();

// The same from a signal handler, for an end that cannot wait (a second end signal): the
// temporary file and SQLite's companions of every durable write under way are unlinked, and
// nothing else is done (no lock, no allocation, no log: async-signal-safe). A write whose
// file is being created on another thread at that moment is waited for (2 s at most), and
// from then on every thread that would create one waits where it is for the process to end:
// the signal's own end, which the caller brings about next. The paths are read from a fixed
// table of 32 that every write enters under the lock; a write beyond the 32nd may leave its
// file, which the next start removes with a log line.
void remove_unfinished_writes_in_signal_handler() noexcept;

}  // namespace zud
