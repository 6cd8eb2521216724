#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <map>
#include <mutex>

#include "db/private_vfs.h"
#include "db/worker.h"

namespace zud::db {
namespace {

// The running database threads by their inbox, until their end has been seen.
std::mutex g_threads_mutex;
std::map<const void*, QThread*> g_threads;

}  // namespace

Sender<DbCommand> spawn_db_worker(const std::filesystem::path& db_path,
                                  std::shared_ptr<UiPoster> poster, std::shared_ptr<DbUiSink> sink,
                                  OtherCommands other_commands, BackupTaker take_backup) {
    keep_database_files_private();
    auto [sender, receiver] = make_channel<DbCommand>();
    DbWorkerConfig config{db_path,
                          std::move(poster),
                          std::move(sink),
                          std::make_shared<SystemClock>(),
                          std::move(other_commands),
                          std::move(take_backup)};
    // A QThread, so Qt objects used on this thread (report documents) work. The
    // configuration is moved into the worker, so the sink and the poster are let go on
    // this thread before it ends.
    QThread* thread =
        QThread::create([inbox = std::make_shared<Receiver<DbCommand>>(std::move(receiver)),
                         config = std::move(config)]() mutable {
            run_db_worker(std::move(*inbox), std::move(config));
        });
    const void* channel = sender.channel();
    {
        std::lock_guard lock(g_threads_mutex);
        g_threads[channel] = thread;
    }
    // Deleted only once the thread has wholly ended, never while it still finishes.
    QObject::connect(thread, &QThread::finished, thread, [thread, channel] {
        {
            std::lock_guard lock(g_threads_mutex);
            auto it = g_threads.find(channel);
            if (it != g_threads.end() && it->second == thread) {
                g_threads.erase(it);
            }
        }
        thread->wait();
        thread->deleteLater();
    });
    thread->start();
    return sender;
}

bool wait_for_db_thread(const Sender<DbCommand>& inbox, std::chrono::milliseconds limit) {
    std::lock_guard lock(g_threads_mutex);
    auto it = g_threads.find(inbox.channel());
    if (it == g_threads.end()) {
        return true;  // its end has been seen already
    }
    return it->second->wait(QDeadlineTimer(std::max<qint64>(limit.count(), 0)));
}

}  // namespace zud::db
