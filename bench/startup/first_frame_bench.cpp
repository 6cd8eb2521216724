// The first frame of the program beside the first frame of a bare Qt Quick Controls
// window (first_frame_window), both started many times as child processes,
// alternating, in one run: the time from the start of the process until Qt's render
// log reports the first rendered frame (the basic and the threaded render loop both
// log it), and the peak RSS of the process. The program starts with its own settings
// and database in a temporary home (created by a first start that is not counted), like
// a user's second start. Four cases: the offscreen platform and xcb (on an Xvfb display
// this benchmark starts, where Qt renders with OpenGL), each on an empty database and on
// the realistic file of 1,000,000 events (bench/data); with the file the bare window
// reads the same rows first, and both run on for a few seconds after the first frame
// so that the peak RSS takes in the whole start-up.
//
//   ZUD_FIRST_FRAME_RUNS     starts of each (default 15; 5 with the 1M file)
//   ZUD_FIRST_FRAME_PROGRAM  another build of the program to start instead
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_data.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Steady = std::chrono::steady_clock;

struct Start {
    double first_frame_ms = 0;
    double peak_rss_mb = 0;
};

// Where the children show their windows: the platform and, for xcb, the display.
struct Platform {
    std::string name;     // "offscreen" or "xcb"
    std::string display;  // ":N" for xcb
};

// The environment of a child: this process's, with the home and XDG folders
// moved into `home`, the platform set and Qt's per-frame render log on.
std::vector<std::string> child_environment(const fs::path& home, const Platform& platform) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        if (name == "HOME" || name.starts_with("XDG_") || name == "QT_LOGGING_RULES" ||
            name == "QT_MESSAGE_PATTERN" || name == "QT_QPA_PLATFORM" || name == "DISPLAY")
            continue;
        env.push_back(text);
    }
    env.push_back("QT_QPA_PLATFORM=" + platform.name);
    if (!platform.display.empty())
        env.push_back("DISPLAY=" + platform.display);
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_DOCUMENTS_DIR=" + (home / "Documents").string());
    env.push_back("XDG_DESKTOP_DIR=" + (home / "Desktop").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    env.push_back("QT_LOGGING_RULES=qt.scenegraph.time.renderloop.debug=true");
    env.push_back("QT_MESSAGE_PATTERN=%{category}: %{message}");
    return env;
}

// Whether the render log reports a rendered frame: "Frame rendered" (the basic loop)
// or "frame rendered in" (the threaded loop).
bool frame_rendered(const std::string& log) {
    return log.find("Frame rendered") != std::string::npos ||
           log.find("frame rendered") != std::string::npos;
}

// Starts `program` (with `args`), waits for the first rendered frame of the render log,
// lets it run for `after` more, ends the process and returns the figures; nothing when
// no frame came in 60 s.
std::optional<Start> start_once(const std::string& program, const fs::path& home,
                                const Platform& platform,
                                std::chrono::milliseconds after = std::chrono::milliseconds(0),
                                const std::vector<std::string>& args = {}) {
    auto env = child_environment(home, platform);
    std::vector<char*> envp;
    for (auto& text : env)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    std::string path = program;
    std::vector<std::string> arg_texts = args;
    std::vector<char*> argv{path.data()};
    for (auto& arg : arg_texts)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto started = Steady::now();
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        return std::nullopt;
    }

    std::optional<Start> result;
    std::string seen;
    const auto deadline = started + std::chrono::seconds(60);
    while (!result && Steady::now() < deadline) {
        pollfd fd{pipe_fds[0], POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;  // the child ended without a frame
        seen.append(buffer, static_cast<std::size_t>(got));
        if (frame_rendered(seen)) {
            Start start;
            start.first_frame_ms =
                std::chrono::duration<double, std::milli>(Steady::now() - started).count();
            result = start;
        }
    }
    // The rest of the start-up, its output drained.
    const auto until = Steady::now() + after;
    while (result && Steady::now() < until) {
        pollfd fd{pipe_fds[0], POLLIN, 0};
        if (poll(&fd, 1, 50) > 0) {
            char buffer[4096];
            if (read(pipe_fds[0], buffer, sizeof buffer) <= 0)
                break;
        }
    }
    kill(pid, SIGKILL);
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (result)
        result->peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    else
        std::fprintf(stderr, "%s: no first frame; its output:\n%s\n", program.c_str(),
                     seen.c_str());
    return result;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// An Xvfb display for the xcb cases, started on the first free number from :90.
class Xvfb {
public:
    Xvfb() {
        for (int number = 90; number < 110 && display_.empty(); ++number) {
            const std::string digits = std::to_string(number);
            const fs::path socket = fs::path("/tmp/.X11-unix") / std::string("X").append(digits);
            const fs::path lock =
                fs::path("/tmp") / std::string(".X").append(digits).append("-lock");
            const std::string name = std::string(":").append(digits);
            if (fs::exists(socket) || fs::exists(lock))
                continue;
            std::string program = "/usr/bin/Xvfb";
            std::string screen = "-screen";
            std::string zero = "0";
            std::string size = "1920x1080x24";
            std::string nolisten = "-nolisten";
            std::string tcp = "tcp";
            std::string display = name;
            char* argv[] = {program.data(), display.data(),  screen.data(), zero.data(),
                            size.data(),    nolisten.data(), tcp.data(),    nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0)
                return;
            // Ready once its socket is there.
            for (int wait = 0; wait < 100; ++wait) {
                if (fs::exists(socket)) {
                    display_ = name;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (display_.empty()) {
                kill(pid_, SIGTERM);
                waitpid(pid_, nullptr, 0);
                pid_ = 0;
            }
        }
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = 0;
    std::string display_;
};

Xvfb& xvfb() {
    static Xvfb server;
    return server;
}

// state.range(0): 0 offscreen, 1 xcb; state.range(1): the events of the database (0 or
// 1,000,000).
void BM_FirstFrame(benchmark::State& state) {
    const long events = state.range(1);
    const char* runs_text = std::getenv("ZUD_FIRST_FRAME_RUNS");
    const int runs = runs_text != nullptr ? std::max(1, std::atoi(runs_text)) : events ? 5 : 15;
    Platform platform{state.range(0) == 1 ? "xcb" : "offscreen", ""};
    if (platform.name == "xcb") {
        platform.display = xvfb().display();
        if (platform.display.empty()) {
            state.SkipWithError("no Xvfb display");
            return;
        }
    }
    char home_template[] = "/tmp/zud_first_frame_XXXXXX";
    if (mkdtemp(home_template) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path home = home_template;
    for (const char* folder : {"config", "cache", "data", "Documents", "Desktop", "runtime"})
        fs::create_directories(home / folder);
    fs::permissions(home / "runtime", fs::perms::owner_all);
    // With events: the program's database is the realistic file, which the bare window
    // reads as well.
    std::vector<std::string> window_args;
    std::chrono::milliseconds after(0);
    if (events > 0) {
        const fs::path app = home / "Documents" / "Velmorandi";
        fs::create_directories(app);
        fs::copy_file(zud::bench::realistic_db(events), app / "zud.db",
                      fs::copy_options::overwrite_existing);
        window_args.push_back((app / "zud.db").string());
        after = std::chrono::milliseconds(5000);
    }

    const char* program_override = std::getenv("ZUD_FIRST_FRAME_PROGRAM");
    const std::string program_path = program_override != nullptr ? program_override : ZUD_PROGRAM;
    std::vector<double> program_ms, window_ms, program_rss, window_rss;
    for (auto _ : state) {
        // The first start creates the application folder and the database.
        if (!start_once(program_path, home, platform, after) ||
            !start_once(ZUD_FIRST_FRAME_WINDOW, home, platform, after, window_args)) {
            state.SkipWithError("a first start showed no frame");
            break;
        }
        for (int run = 0; run < runs; ++run) {
            // Alternate which goes first, so neither always starts on a warmer machine.
            const bool program_first = run % 2 == 0;
            for (int turn = 0; turn < 2; ++turn) {
                const bool program = (turn == 0) == program_first;
                auto start = program ? start_once(program_path, home, platform, after)
                                     : start_once(ZUD_FIRST_FRAME_WINDOW, home, platform, after,
                                                  window_args);
                if (!start) {
                    state.SkipWithError("a start showed no frame");
                    break;
                }
                (program ? program_ms : window_ms).push_back(start->first_frame_ms);
                (program ? program_rss : window_rss).push_back(start->peak_rss_mb);
            }
        }
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);

    const double program = median(program_ms);
    const double window = median(window_ms);
    state.counters["program_ms"] = program;
    state.counters["window_ms"] = window;
    state.counters["ratio"] = window > 0 ? program / window : 0;
    state.counters["program_rss_mb"] = median(program_rss);
    state.counters["window_rss_mb"] = median(window_rss);
    state.counters["rss_ratio"] =
        median(window_rss) > 0 ? median(program_rss) / median(window_rss) : 0;
    state.counters["starts"] = static_cast<double>(program_ms.size());
    std::printf(
        "first frame on %s with %ld events, median of %zu starts each: program %.0f ms (min "
        "%.0f, max %.0f), bare window %.0f ms (min %.0f, max %.0f), ratio %.2f; peak RSS %.0f "
        "MB against %.0f MB\n",
        platform.name.c_str(), events, program_ms.size(), program,
        program_ms.empty() ? 0 : *std::min_element(program_ms.begin(), program_ms.end()),
        program_ms.empty() ? 0 : *std::max_element(program_ms.begin(), program_ms.end()), window,
        window_ms.empty() ? 0 : *std::min_element(window_ms.begin(), window_ms.end()),
        window_ms.empty() ? 0 : *std::max_element(window_ms.begin(), window_ms.end()),
        window > 0 ? program / window : 0, median(program_rss), median(window_rss));
}
BENCHMARK(BM_FirstFrame)
    ->Args({0, 0})
    ->Args({0, 1000000})
    ->Args({1, 0})
    ->Args({1, 1000000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
