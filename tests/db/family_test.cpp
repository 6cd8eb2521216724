// The family of database files: from each seed a file over one of the program's older
// layouts or the current one, with a random choice of duplicates (an employee twice, a
// terminal's MAC twice with one model or two, a tag number held once, twice by one employee,
// by two or by nobody), values of a wrong type or missing where the lists read them, texts
// over their bounds of any bytes, triggers and views. Each file is opened as the program's
// start opens zud.db (the database thread's own start, twice: the clean-ups run at every
// start) and taken through "Import bazy danych" into a fresh zud.db. Each case runs in a
// child process of its own, so that a crash or a freeze is told with its seed.
//
// Checked on each: the file is opened and imported (SQLite reads every one of them); every
// employee is there afterwards; every event is under the same employee and terminal, or is
// an exact duplicate the unique indexes make one, or was removed by a clean-up that removes
// it from the file as it was found, counted in the notice that names a copy holding it; no
// notice says every row was kept when one was removed.
//
// ZUD_FAMILY_SEEDS=N runs N seeds (default kSeedsInCi, about half a minute for each test on
// the development machine), from ZUD_FAMILY_FIRST_SEED (default 1). A failing case's files
// stay in ZUD_FAMILY_KEEP (default <build>/family_failures)/<test>-seed-<n>.
// ZUD_FAMILY_SKIP=a,b leaves parts out of the generated files (family_files.cpp, kFeatures)
// to tell which of them a failure needs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "db/db_fixture.h"
#include "db/transfer/commands.h"
#include "db/worker.h"
#include "family_files.h"
#include "platform/fake/fakes.h"
#include "platform/log.h"
#include "support/files.h"

namespace zud::db::family {
namespace {

// How many seeds each test tries in CI: tuned on the development machine so that the
// two tests together take about a minute.
constexpr std::uint64_t kSeedsInCi = 200;
// A case still running after this long is a freeze.
constexpr auto kCaseLimit = std::chrono::seconds(120);

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

Leave leave_from_env() {
    Leave leave;
    if (const char* text = std::getenv("ZUD_FAMILY_SKIP")) {
        std::stringstream list(text);
        std::string item;
        while (std::getline(list, item, ',')) {
            if (!item.empty()) {
                leave.features.insert(item);
            }
        }
    }
    return leave;
}

fs::path keep_root() {
    const char* text = std::getenv("ZUD_FAMILY_KEEP");
    return text != nullptr && *text != '\0' ? fs::path(text)
                                            : fs::path(ZUD_TEST_BINARY_DIR) / "family_failures";
}

// A failure's text with what differs between cases (folders, numbers) made alike, for its
// cause.
std::string alike(std::string text, const fs::path& folder) {
    const std::string prefix = folder.string();
    for (std::size_t at = text.find(prefix); !prefix.empty() && at != std::string::npos;
         at = text.find(prefix)) {
        text.replace(at, prefix.size(), "<folder>");
    }
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < 160; ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            while (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
                ++i;
            }
            out += 'N';
        } else if (text[i] != '\n') {
            out += text[i];
        }
    }
    return out;
}

// `text` on one line of the child's report: its line breaks and tabs as blanks.
std::string one_line(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
    return text;
}

// What one run of the database thread told the user.
struct Run {
    bool opened = false;
    bool import_done = false;
    std::string import_failure;
    Told told;
};

void collect(const testing::RecordingSink& sink, Run& run) {
    for (const auto& call : sink.calls) {
        for (const char* prefix : {"show_error:", "show_notice:", "db_import_failed:"}) {
            if (call.starts_with(prefix)) {
                run.told.texts.push_back(call.substr(std::string(prefix).size()));
            }
        }
        if (call.starts_with("db_import_failed:")) {
            run.import_failure = call.substr(std::string("db_import_failed:").size());
        }
        if (call == "db_import_done") {
            run.import_done = true;
        }
    }
}

// The database thread on `db_path` as the program's start runs it (its own start, then the
// loop's first refresh), with the program's transfer commands; with `import`, it then serves
// "Import bazy danych" of that file.
Run start_database(const fs::path& db_path, int hour, const std::optional<fs::path>& import) {
    auto poster = std::make_shared<fake::RecordingPoster>();
    auto sink = std::make_shared<testing::RecordingSink>();
    auto clock = std::make_shared<fake::FakeClock>();
    clock->set_utc(2025, 3, 14, hour, 30);
    Run run;
    run.told.folder = db_path.parent_path();
    {
        DbWorker worker(DbWorkerConfig{db_path, poster, sink, clock, transfer::transfer_commands(),
                                       transfer::backup_taker()});
        run.opened = worker.start() && worker.has_database();
        if (run.opened) {
            worker.refresh_and_post();
        }
        poster->run_all();
        if (import) {
            sink->calls.clear();
            worker.serve(DbCommand{ImportDb{false, import->string()}});
            worker.refresh_and_post();
            poster->run_all();
        }
    }
    poster->run_all();
    collect(*sink, run);
    return run;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) {
        out += (out.empty() ? "" : " | ") + t.substr(0, 300);
    }
    return out;
}

enum class Door { Start, Import };

// One case, in the child: the file of `seed` through the door, its failures.
std::vector<Failure> run_case(Door door, std::uint64_t seed, const fs::path& dir,
                              const Leave& leave) {
    std::vector<Failure> failures;
    const Generated made = generate(seed, dir / "made", leave);
    const fs::path found = dir / "found.db";
    put_files(found, made.files);
    {
        std::ofstream about(dir / "about.txt");
        about << "seed " << seed << "\nlayout " << made.layout << "\nfeatures";
        for (const auto& f : made.features) {
            about << " " << f;
        }
        about << "\n";
    }
    const Held before = read_held(found, dir / "read");
    if (door == Door::Start) {
        const fs::path db_path = dir / "start" / "Velmorandi" / "zud.db";
        put_files(db_path, made.files);
        const Run first = start_database(db_path, 6, std::nullopt);
        if (!first.opened) {
            return {{"start: a file SQLite reads is not opened: " +
                         alike(joined(first.told.texts), dir),
                     joined(first.told.texts)}};
        }
        const Held after = read_held(db_path, dir / "read");
        failures = check_outcome(before, after, first.told, "start", dir / "read");
        const Run second = start_database(db_path, 7, std::nullopt);
        if (!second.opened) {
            failures.push_back(
                {"second start: the file is not opened: " + alike(joined(second.told.texts), dir),
                 joined(second.told.texts)});
            return failures;
        }
        for (auto& f : check_outcome(after, read_held(db_path, dir / "read"), second.told,
                                     "second start", dir / "read")) {
            failures.push_back(std::move(f));
        }
        return failures;
    }
    const fs::path chosen = dir / "Pulpit" / "kopia.db";
    put_files(chosen, made.files);
    const fs::path live = dir / "import" / "Velmorandi" / "zud.db";
    fs::create_directories(live.parent_path());
    const Run run = start_database(live, 6, chosen);
    if (!run.opened) {
        return {{"import: a fresh zud.db is not opened", joined(run.told.texts)}};
    }
    if (!run.import_failure.empty() || !run.import_done) {
        return {{"import: refused: " + alike(run.import_failure, dir), joined(run.told.texts)}};
    }
    return check_outcome(before, read_held(live, dir / "read"), run.told, "import", dir / "read");
}

// Starts the case in a child process of its own.
pid_t start_child(Door door, std::uint64_t seed, const fs::path& dir, const Leave& leave) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const pid_t child = ::fork();
    if (child != 0) {
        return child;
    }
    const int log_fd =
        ::open((dir / "log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log_fd >= 0) {
        ::dup2(log_fd, 1);
        ::dup2(log_fd, 2);
    }
    int code = 0;
    std::ofstream out(dir / "failures.txt");
    try {
        // The program's own log, as the start installs it: what each step did.
        log::install(dir / "zud.log");
        const auto failures = run_case(door, seed, dir, leave);
        for (const auto& f : failures) {
            out << one_line(alike(f.cause, dir)) << '\t' << one_line(f.detail) << '\n';
        }
        code = failures.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        out << "the case threw: " << one_line(alike(e.what(), dir)) << '\t' << one_line(e.what())
            << '\n';
        code = 1;
    }
    out.close();
    std::fflush(nullptr);
    ::_exit(code);
}

// The failures of a case whose child ended with `status`: a crash is one.
std::vector<Failure> failures_of(int status, const fs::path& dir) {
    if (WIFSIGNALED(status)) {
        return {{"crash: signal " + std::to_string(WTERMSIG(status)) + " (" +
                     strsignal(WTERMSIG(status)) + ")",
                 "its output is in log.txt and the program's log in zud.log beside the file"}};
    }
    std::vector<Failure> failures;
    std::ifstream in(dir / "failures.txt");
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        failures.push_back(
            {line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
    }
    if (failures.empty() && WEXITSTATUS(status) != 0) {
        failures.push_back({"the case ended with code " + std::to_string(WEXITSTATUS(status)), ""});
    }
    return failures;
}

// Every seed through `door`, a few children at a time (the cases wait mostly for the disk):
// each failure printed with its seed and its kept files, then one summary by cause, with the
// first seed of each.
void try_the_family(Door door, const char* name) {
    const std::uint64_t first = env_number("ZUD_FAMILY_FIRST_SEED", 1);
    const std::uint64_t count = env_number("ZUD_FAMILY_SEEDS", kSeedsInCi);
    const std::uint64_t jobs = std::max<std::uint64_t>(1, env_number("ZUD_FAMILY_JOBS", 4));
    const Leave leave = leave_from_env();
    fake::TempAppPaths scratch;
    struct Cause {
        std::size_t cases = 0;
        std::uint64_t seed = 0;
        std::string detail;
        fs::path kept;
    };
    std::map<std::string, Cause> causes;
    std::size_t failed = 0;
    auto folder = [&](std::uint64_t seed) {
        return scratch.root / (std::string(name) + "-" + std::to_string(seed));
    };
    auto finish = [&](std::uint64_t seed, const std::vector<Failure>& failures) {
        const fs::path dir = folder(seed);
        const fs::path kept = keep_root() / (std::string(name) + "-seed-" + std::to_string(seed));
        std::error_code ec;
        fs::remove_all(kept, ec);
        if (failures.empty()) {
            fs::remove_all(dir, ec);
            return;
        }
        ++failed;
        fs::create_directories(kept.parent_path(), ec);
        fs::copy(dir, kept, fs::copy_options::recursive, ec);
        fs::remove_all(dir, ec);
        std::string about = test::read_file(kept / "about.txt");
        std::replace(about.begin(), about.end(), '\n', ' ');
        for (const auto& f : failures) {
            std::printf("%s: %s: %s\n  files kept in %s\n", about.c_str(), f.cause.c_str(),
                        f.detail.substr(0, 600).c_str(), kept.c_str());
            Cause& c = causes[f.cause];
            if (c.cases++ == 0) {
                c.seed = seed;
                c.detail = f.detail;
                c.kept = kept;
            }
        }
    };
    struct Running {
        std::uint64_t seed;
        std::chrono::steady_clock::time_point started;
    };
    std::map<pid_t, Running> running;
    std::uint64_t next = first;
    while (next < first + count || !running.empty()) {
        while (next < first + count && running.size() < jobs) {
            const pid_t child = start_child(door, next, folder(next), leave);
            if (child < 0) {
                finish(next, {{"fork failed", std::strerror(errno)}});
            } else {
                running[child] = {next, std::chrono::steady_clock::now()};
            }
            ++next;
        }
        int status = 0;
        const pid_t done = ::waitpid(-1, &status, WNOHANG);
        if (auto it = running.find(done); done > 0 && it != running.end()) {
            const std::uint64_t seed = it->second.seed;
            running.erase(it);
            finish(seed, failures_of(status, folder(seed)));
            continue;
        }
        for (auto it = running.begin(); it != running.end();) {
            if (std::chrono::steady_clock::now() - it->second.started > kCaseLimit) {
                ::kill(it->first, SIGKILL);
                ::waitpid(it->first, &status, 0);
                const std::uint64_t seed = it->second.seed;
                it = running.erase(it);
                finish(seed, {{"freeze: a case ran longer than its limit", "killed"}});
            } else {
                ++it;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string summary;
    for (const auto& [cause, c] : causes) {
        summary += "\n- " + cause + ": " + std::to_string(c.cases) + " time(s), first seed " +
                   std::to_string(c.seed) + " (files: " + c.kept.string() + ")\n    " +
                   c.detail.substr(0, 400);
    }
    EXPECT_EQ(failed, 0u) << failed << " of " << count << " files from seed " << first
                          << " failed; by cause:" << summary;
}

TEST(FileFamily, EveryFileIsOpenedAtTheStartWithEveryEventKept) {
    try_the_family(Door::Start, "start");
}

TEST(FileFamily, EveryFileIsImportedWithEveryEventKept) {
    try_the_family(Door::Import, "import");
}

}  // namespace
}  // namespace zud::db::family
