/*
 * Gives tests a private folder tree, a settable clock, a queue in place of the event loop and a
 * record of what was logged. RecordingPoster holds tasks under a mutex until run_all takes them
 * out one by one. LogCapture registers a sink with the program's log for its own lifetime; its
 * queries work on copies taken from that sink under the sink's lock, so they can be called while
 * other threads log.
 */
#include "platform/fake/fakes.h"

#include <unistd.h>
#include <algorithm>

#include <cstdio>
#include <random>

#include "platform/log.h"

namespace zud::fake {

TempAppPaths::TempAppPaths() {
    std::random_device seed;
    // The process id and a random number keep test runs going on at the same time out of each
    // other's folders.
    root = fs::temp_directory_path() /
           ("zud-test-" + std::to_string(::getpid()) + "-" + std::to_string(seed()));
    documents = root / "Documents";
    desktop = root / "Desktop";
    executable = root / "install" / "bin" / "velmorandi_quintarok";
    cwd = root / "cwd";
    // For the executable only its folder is made; no file exists at that path.
    for (const auto& dir : {*documents, *desktop, executable.parent_path(), cwd, root / "run"}) {
        fs::create_directories(dir);
    }
}

TempAppPaths::~TempAppPaths() {
    // The throwing form of remove_all would end the process if it failed here, as destructors are
    // noexcept.
    std::error_code ec;
    fs::remove_all(root, ec);
    if (ec) {
        // What is left behind in the temporary folder is a fault of the test that made it
        // (a disk still mounted in it, a file kept open): said where the test's output goes.
        std::fprintf(stderr, "Nie można usunąć folderu testu %s: %s\n", root.c_str(),
                     ec.message().c_str());
    }
}

void FakeClock::set_utc(int year, unsigned month, unsigned day, int hour, int minute) {
    using namespace std::chrono;
    sys_days date =
        year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    // Hours and minutes are added as durations, so hour 25 becomes 01:00 of the next day.
    at = date + hours(hour) + minutes(minute);
}

bool RecordingPoster::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (refuse) {
        return false;
    }
    tasks_.push_back(std::move(task));
    return true;
}

int RecordingPoster::run_all() {
    int ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                return ran;
            }
            // Moved out so that the task runs with the mutex released: a task that calls post
            // would otherwise deadlock. The queue is looked at afresh each round, so a task that
            // always posts another keeps this loop going forever.
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        ++ran;
    }
}

size_t RecordingPoster::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<Entry> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
        entries_.clear();
    }

protected:
    // base_sink calls this with mutex_ already held, so locking it here would deadlock.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        std::string line(buf.data(), buf.size());
        // The formatter ends each line with a line break, which would spoil comparisons with whole
        // lines.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        lines_.push_back(std::move(line));
        // The name and payload are views valid only during this call, hence the copies.
        entries_.push_back({msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()),
                            std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<std::string> lines_;
    std::vector<Entry> entries_;
};

LogCapture::LogCapture(spdlog::level::level_enum level) : sink_(std::make_shared<Sink>()) {
    log::add_sink(sink_);
    sink_->set_level(level);
}

LogCapture::~LogCapture() {
    log::remove_sink(sink_);
}

std::vector<std::string> LogCapture::raw_lines() const {
    return sink_->lines();
}

std::vector<std::string> LogCapture::lines() const {
    auto raw = sink_->lines();
    for (auto& line : raw) {
        // "HH:MM:SS " is nine bytes.
        if (line.size() > 9) {
            line = line.substr(9);
        }
    }
    return raw;
}

std::vector<std::string> LogCapture::messages() const {
    std::vector<std::string> out;
    for (auto& entry : sink_->entries()) {
        out.push_back(std::move(entry.message));
    }
    return out;
}

std::vector<LogCapture::Entry> LogCapture::entries() const {
    return sink_->entries();
}

// Counts messages, not occurrences: a message holding the part twice counts once. The level is not
// searched.
std::size_t LogCapture::count_containing(const std::string& part) const {
    auto all = messages();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(),
                      [&](const std::string& m) { return m.find(part) != std::string::npos; }));
}

// Needs the whole line with its level: "[INFO] ready" matches, "ready" alone does not.
bool LogCapture::contains(const std::string& line) const {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

void LogCapture::clear() {
    sink_->clear();
}

}  // namespace zud::fake
