// A hang guard for the tests that let a client (the bus reader, Orca) ask the
// window: the client's requests are answered on the window's thread, so a request
// that never ends stops the test process itself, and no wait of the test can run
// out. While a WindowWatch lives, a thread of its own checks that the window's
// thread comes back to its event loop; when it has not for `limit`, it says so
// and ends the process at once with exit code 3 (the test run goes on with the
// next test binary; bus_session.sh ends what it started).
#pragma once

#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace zud::app::bus {

class WindowWatch {
public:
    explicit WindowWatch(std::string what,
                         std::chrono::milliseconds limit = std::chrono::seconds(20))
        : what_(std::move(what)), limit_(limit) {
        beat();
        QObject::connect(&beat_, &QTimer::timeout, [this] { beat(); });
        beat_.start(50);
        watcher_ = std::thread([this] { watch(); });
    }
    ~WindowWatch() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        watcher_.join();
    }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

private:
    using Clock = std::chrono::steady_clock;
    void beat() { last_.store(Clock::now().time_since_epoch().count()); }
    void watch() {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) {
            const auto last = Clock::time_point(Clock::duration(last_.load()));
            const auto stuck = Clock::now() - last;
            if (stuck < limit_)
                continue;
            std::fprintf(stderr,
                         "\nFAILED: the window stopped answering: its thread has not come back "
                         "to its event loop for %lld ms (%s)\n",
                         static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::milliseconds>(stuck).count()),
                         what_.c_str());
            std::fflush(stderr);
            std::_Exit(3);
        }
    }

    std::string what_;
    std::chrono::milliseconds limit_;
    QTimer beat_;
    std::atomic<Clock::rep> last_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace zud::app::bus
