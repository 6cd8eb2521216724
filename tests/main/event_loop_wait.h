// A wait that runs the window's event loop while another thread works: the
// database thread's or a worker's results reach the window as posted events.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>

namespace zud::test {

namespace detail {

template <typename Done>
bool run_event_loop_until(Done& done, std::chrono::milliseconds limit, bool deletions) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (deletions) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    return done();
}

}  // namespace detail

// Runs the event loop until `done` holds, at most 30 s; answers `done`.
template <typename Done>
bool wait_until(Done done) {
    return detail::run_event_loop_until(done, std::chrono::seconds(30), false);
}

// The same wait, for at most `limit`, that also carries out the deletions scheduled
// meanwhile (deleteLater), which processEvents alone leaves queued.
template <typename Done>
bool wait_until_deleting(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return detail::run_event_loop_until(done, limit, true);
}

}  // namespace zud::test
