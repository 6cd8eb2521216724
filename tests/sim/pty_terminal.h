// Serves a TerminalModel on a pseudo-terminal, reachable under a stable
// symlink name that survives an unplug and re-plug.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "sim/terminal_model.h"

namespace zud::sim {

class PtyTerminal {
public:
    // Creates the pseudo-terminal, points `link` at it and starts serving.
    PtyTerminal(TerminalModel& model, std::filesystem::path link);
    ~PtyTerminal();
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    const std::filesystem::path& link() const { return link_; }
    // The terminal goes away: the program's port sees a hang-up.
    void unplug();
    // A new pseudo-terminal under the same link name, which stays present throughout: the
    // program's port of the old one sees a hang-up.
    void replug();
    bool plugged() const { return master_ >= 0; }
    // Frames served so far.
    std::uint64_t served() const { return served_.load(); }
    // Sends the held rest of a reply (LateTail) and returns once it is written;
    // false when no reply is held.
    bool release_tail();

private:
    void open_pty();
    void close_pty();
    void start();
    void stop();
    void serve();
    void send(const Response& response);
    void write_all(const std::uint8_t* bytes, std::size_t size, std::size_t pieces);

    TerminalModel& model_;
    std::filesystem::path link_;
    int master_ = -1;
    int slave_ = -1;  // kept open so the program can open and close its end freely
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> unplug_requested_{false};
    std::atomic<std::uint64_t> served_{0};
    // A held reply tail: the serving thread waits on `tail_cv_` until it is released.
    std::mutex tail_mutex_;
    std::condition_variable tail_cv_;
    bool holding_ = false;
    bool release_ = false;
};

}  // namespace zud::sim
