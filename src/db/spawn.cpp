#include <QThread>

#include "db/worker.h"

namespace zud::db {

Sender<DbCommand> spawn_db_worker(const std::filesystem::path& db_path,
                                  std::shared_ptr<UiPoster> poster, std::shared_ptr<DbUiSink> sink,
                                  OtherCommands other_commands, BackupTaker take_backup) {
    auto [sender, receiver] = make_channel<DbCommand>();
    DbWorkerConfig config{db_path,
                          std::move(poster),
                          std::move(sink),
                          std::make_shared<SystemClock>(),
                          std::move(other_commands),
                          std::move(take_backup)};
    // A QThread, so Qt objects used on this thread (report documents) work. The
    // thread runs for the life of the process and is never joined.
    QThread* thread = QThread::create(
        [inbox = std::make_shared<Receiver<DbCommand>>(std::move(receiver)),
         config = std::move(config)]() mutable { run_db_worker(std::move(*inbox), config); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return sender;
}

}  // namespace zud::db
