// Test doubles of the platform seams.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/system.h"
#include "platform/ui_poster.h"

namespace zud::fake {

// Every folder under one root, created on construction; the root is removed at the end.
class TempAppPaths : public AppPaths {
public:
    TempAppPaths();
    ~TempAppPaths() override;
    std::optional<fs::path> documents_dir() const override { return documents; }
    std::optional<fs::path> desktop_dir() const override { return desktop; }
    fs::path executable_path() const override { return executable; }
    std::optional<fs::path> runtime_dir() const override { return root / "run"; }
    fs::path current_dir() const override { return cwd; }

    fs::path root;
    std::optional<fs::path> documents;
    std::optional<fs::path> desktop;
    fs::path executable;  // <root>/install/bin/velmorandi_quintarok
    fs::path cwd;         // <root>/cwd
};

class FakeClock : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return at; }
    std::optional<std::chrono::seconds> local_offset(
        std::chrono::system_clock::time_point) const override {
        return offset;
    }
    // Sets the UTC instant from calendar fields.
    void set_utc(int year, unsigned month, unsigned day, int hour = 12, int minute = 0);

    std::chrono::system_clock::time_point at{};
    std::optional<std::chrono::seconds> offset = std::chrono::seconds(0);
};

// Keeps posted tasks until the test runs them; can be switched to refuse posts.
class RecordingPoster : public UiPoster {
public:
    bool post(std::function<void()> task) override;
    // Runs and removes every queued task (tasks posted meanwhile run too); returns how many ran.
    int run_all();
    size_t pending() const;
    bool refuse = false;

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

class RecordingMessageBox : public MessageBox {
public:
    struct Shown {
        bool error;
        std::string caption;
        std::string text;
    };
    void show_error(const std::string& caption, const std::string& text) override {
        shown.push_back({true, caption, text});
        if (while_shown) {
            while_shown();
        }
    }
    void show_info(const std::string& caption, const std::string& text) override {
        shown.push_back({false, caption, text});
        if (while_shown) {
            while_shown();
        }
    }
    // Records the question and answers it from `answers` in turn, No once they run out.
    bool ask(const std::string& caption, const std::string& text) override {
        asked.push_back({false, caption, text});
        if (answers.empty()) {
            return false;
        }
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    std::vector<Shown> shown;
    std::vector<Shown> asked;
    std::deque<bool> answers;
    // What runs while a box shown is open (it returns when the box is closed): a real
    // message box runs the event loop meanwhile, which a test does here.
    std::function<void()> while_shown;
};

class RecordingShellOpener : public ShellOpener {
public:
    Status open(const std::string& path_or_url) override {
        opened.push_back(path_or_url);
        if (!result.empty()) {
            return fail(result);
        }
        return {};
    }
    std::vector<std::string> opened;
    std::string result;
};

// Collects the log lines every module writes, formatted like zud.log, while it lives;
// from `level` up (zud.log's own level unless told).
class LogCapture {
public:
    // One record as a module logged it.
    struct Entry {
        spdlog::level::level_enum level;
        std::string logger;
        std::string message;
    };
    explicit LogCapture(spdlog::level::level_enum level = spdlog::level::info);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // Lines without the time stamp: "[INFO] message".
    std::vector<std::string> lines() const;
    // Whole lines as written, time stamp included.
    std::vector<std::string> raw_lines() const;
    // The messages alone, without time stamp and level.
    std::vector<std::string> messages() const;
    // Every record with its level and the name of its logger.
    std::vector<Entry> entries() const;
    bool contains(const std::string& line) const;
    // How many messages hold `part`.
    std::size_t count_containing(const std::string& part) const;
    void clear();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
};

}  // namespace zud::fake
