// The first frame of the program beside the first frame of an empty Qt Quick
// Controls window (first_frame_window), both started many times as child
// processes, alternating, in one run: the time from the start of the process
// until Qt's render log reports the first rendered frame, and the peak RSS of
// the process at that moment. The program starts on an empty application folder
// in a temporary home (created by a first start that is not counted), with its
// own settings and database, like a user's second start.
//
//   ZUD_FIRST_FRAME_RUNS     starts of each (default 15)
//   ZUD_FIRST_FRAME_PROGRAM  another build of the program to start instead
//   QT_QPA_PLATFORM        passed on; offscreen when unset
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
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Steady = std::chrono::steady_clock;

struct Start {
    double first_frame_ms = 0;
    double peak_rss_mb = 0;
};

// The environment of a child: this process's, with the home and XDG folders
// moved into `home`, the platform set and Qt's per-frame render log on.
std::vector<std::string> child_environment(const fs::path& home) {
    std::vector<std::string> env;
    bool platform = false;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        if (name == "HOME" || name.starts_with("XDG_") || name == "QT_LOGGING_RULES" ||
            name == "QT_MESSAGE_PATTERN")
            continue;
        platform = platform || name == "QT_QPA_PLATFORM";
        env.push_back(text);
    }
    if (!platform)
        env.push_back("QT_QPA_PLATFORM=offscreen");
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

// Starts `program`, waits for the first "Frame rendered" line of the render log,
// ends the process and returns the figures; nothing when no frame came in 30 s.
std::optional<Start> start_once(const std::string& program, const fs::path& home) {
    auto env = child_environment(home);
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
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    const auto started = Steady::now();
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        return std::nullopt;
    }

    std::optional<Start> result;
    std::string seen;
    const auto deadline = started + std::chrono::seconds(30);
    while (!result && Steady::now() < deadline) {
        pollfd fd{pipe_fds[0], POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;  // the child ended without a frame
        seen.append(buffer, static_cast<std::size_t>(got));
        if (seen.find("Frame rendered") != std::string::npos) {
            Start start;
            start.first_frame_ms =
                std::chrono::duration<double, std::milli>(Steady::now() - started).count();
            result = start;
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

void BM_FirstFrame(benchmark::State& state) {
    const char* runs_text = std::getenv("ZUD_FIRST_FRAME_RUNS");
    const int runs = runs_text != nullptr ? std::max(1, std::atoi(runs_text)) : 15;
    char home_template[] = "/tmp/zud_first_frame_XXXXXX";
    if (mkdtemp(home_template) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path home = home_template;
    for (const char* folder : {"config", "cache", "data", "Documents", "Desktop", "runtime"})
        fs::create_directories(home / folder);
    fs::permissions(home / "runtime", fs::perms::owner_all);

    const char* program_override = std::getenv("ZUD_FIRST_FRAME_PROGRAM");
    const std::string program_path = program_override != nullptr ? program_override : ZUD_PROGRAM;
    std::vector<double> program_ms, window_ms, program_rss, window_rss;
    for (auto _ : state) {
        // The first start creates the application folder and the database.
        if (!start_once(program_path, home) || !start_once(ZUD_FIRST_FRAME_WINDOW, home)) {
            state.SkipWithError("a first start showed no frame");
            break;
        }
        for (int run = 0; run < runs; ++run) {
            // Alternate which goes first, so neither always starts on a warmer machine.
            const bool program_first = run % 2 == 0;
            for (int turn = 0; turn < 2; ++turn) {
                const bool program = (turn == 0) == program_first;
                auto start = start_once(program ? program_path : ZUD_FIRST_FRAME_WINDOW, home);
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
    state.counters["starts"] = static_cast<double>(program_ms.size());
    std::printf(
        "first frame, median of %zu starts each: program %.0f ms (min %.0f, max %.0f), "
        "empty Controls window %.0f ms (min %.0f, max %.0f), ratio %.2f; peak RSS %.0f MB "
        "against %.0f MB\n",
        program_ms.size(), program,
        program_ms.empty() ? 0 : *std::min_element(program_ms.begin(), program_ms.end()),
        program_ms.empty() ? 0 : *std::max_element(program_ms.begin(), program_ms.end()), window,
        window_ms.empty() ? 0 : *std::min_element(window_ms.begin(), window_ms.end()),
        window_ms.empty() ? 0 : *std::max_element(window_ms.begin(), window_ms.end()),
        window > 0 ? program / window : 0, median(program_rss), median(window_rss));
}
BENCHMARK(BM_FirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
