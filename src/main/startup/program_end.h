// The end of the process once the window has closed.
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

}  // namespace zud::app
