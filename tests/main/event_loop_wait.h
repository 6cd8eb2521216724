// A wait that runs the window's event loop while another thread works: the
// database thread's or a worker's results reach the window as posted events.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace zud::test {

// Runs the event loop until `done` holds, at most 30 s; answers `done`.
template <typename Done>
bool wait_until(Done done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

}  // namespace zud::test
