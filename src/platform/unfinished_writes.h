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

}  // namespace zud
