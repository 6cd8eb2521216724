#include "main/startup/program_end.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "db/worker.h"
#include "platform/log.h"
#include "platform/unfinished_writes.h"

namespace zud::app {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe a noted signal writes to; its read end is watched by the UI thread.
int g_end_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_end_signal = 0;
// How many end signals came, of whichever kind; handlers may run at once on two threads,
// for two signals, or one within the other on one thread.
std::atomic<unsigned> g_noted{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

extern "C" void note_end_signal(int signal_number) {
    const int saved = errno;
    if (g_noted.fetch_add(1) != 0) {
        // A second one, of the same kind as the first or another (SIGTERM, then SIGINT):
        // the process ends at once, by this one, and what the writes under way had written
        // under their temporary names goes with it. Blocked while its handler runs, the
        // signal raised here ends the process as the handler returns.
        remove_unfinished_writes_in_signal_handler();
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal_number, &fallback, nullptr);
        ::raise(signal_number);
        errno = saved;
        return;
    }
    if (g_end_signal == 0) {
        g_end_signal = signal_number;
    }
    const char byte = 1;
    (void)!::write(g_end_pipe[1], &byte, 1);
    errno = saved;
}

const char* signal_name(int signal_number) {
    switch (signal_number) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "?";
    }
}

}  // namespace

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

void catch_end_signals() {
    if (g_end_pipe[0] >= 0 || ::pipe2(g_end_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // without the pipe the signals keep their default action
    }
    struct sigaction noting {};
    noting.sa_handler = note_end_signal;
    sigemptyset(&noting.sa_mask);
    // The first signal is only noted; a second one, of any of them, ends the process at once.
    noting.sa_flags = SA_RESTART;
    for (int signal_number : kEndSignals) {
        struct sigaction previous {};
        if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signal_number, &noting, nullptr);
    }
}

void quit_on_end_signal() {
    if (g_end_pipe[0] < 0 || QCoreApplication::instance() == nullptr) {
        return;
    }
    // The byte stays on the pipe: every event loop that runs from then on ends at its first
    // turn, one a dialog opened as the main loop ended included, and the main loop too
    // when the signal came while a dialog of the start ran its own.
    auto* notifier =
        new QSocketNotifier(g_end_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        static bool logged = false;
        if (!logged) {
            logged = true;
            log::module("")->info("Program otrzymał sygnał {}: kończy pracę jak po zamknięciu okna",
                                  signal_name(end_signal()));
        }
        // exit, not quit: the window is not asked to close (that could keep it open for an
        // update's question), and every event loop of the thread ends.
        QCoreApplication::exit(0);
    });
}

int end_signal() {
    return g_end_signal;
}

int exit_status(int code) {
    const int signal_number = end_signal();
    if (signal_number == 0) {
        return code;
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return code;  // not reached: the signal's default action ends the process
}

}  // namespace zud::app
