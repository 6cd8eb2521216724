// The reading of every event into compact records and their list order, shared by
// the event reads (event_reads.cpp) and the load of the lists with its maintenance
// (lists.cpp).
#pragma once

#include <SQLiteCpp/Database.h>

#include <vector>

#include "db/event_list.h"

namespace zud::db {

// Every event as a compact record, in storage order; texts added to `pool`. With
// `scan_met`, it is set when a row holds what the event scans an opening leaves mend
// besides a wrong type: a time in the old October form, a text longer than its bound (by
// its bytes, which are never fewer than its characters). Throws on a database error or
// an unreadable required column.
std::vector<EventRecord> read_event_records(SQLite::Database& db, TextPool& pool,
                                            bool* scan_met = nullptr);

// Puts the records in list order, in place; every record moves at most once (and once
// more the first of each cycle of the order).
void sort_records(std::vector<EventRecord>& records, const TextPool& pool);

}  // namespace zud::db
