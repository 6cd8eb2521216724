#include "main/startup/program_end.h"

#include "db/worker.h"
#include "platform/log.h"

namespace zud::app {

std::uint64_t finish_database_thread(const Sender<db::DbCommand>& db,
                                     std::chrono::milliseconds limit) {
    auto logger = log::module("");
    std::uint64_t stop_number = 0;
    if (!db.send(db::Stop{}, &stop_number)) {
        return 0;  // the thread has ended already (its inbox with it)
    }
    if (db::wait_for_db_thread(db, limit)) {
        logger->info("Wątek bazy danych zakończył pracę przed zamknięciem programu");
        return 0;
    }
    // The commands before the stop that were not taken, and the one being served.
    const std::uint64_t taken = db.taken();
    const std::uint64_t left = stop_number > taken ? stop_number - taken : 0;
    logger->error(
        "Wątek bazy danych nie zakończył poleceń w {} ms przed zamknięciem programu; "
        "pozostało niewykonanych: {}",
        limit.count(), left);
    return left;
}

}  // namespace zud::app
