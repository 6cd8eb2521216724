// One keystroke in a settings entry: apply_settings as the page calls it (read
// settings.json, build the record, write it durably with fsync, send SetNameOrder)
// beside a bare durable write of the same bytes. Both write into a temporary
// Documents folder on the disk of the temporary folder; a keystroke has one frame
// (16 ms) to spare.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdio>
#include <memory>
#include <string>

#include "main/handlers/screen_handlers.h"
#include "main/settings/settings.h"
#include "platform/durable_file.h"
#include "platform/fake/fakes.h"
#include "ui/app_window.h"
#include "ui/shared_globals.h"

namespace zud::app {
namespace {

// QGuiApplication keeps references to argc and argv, so both are static. The instance is never
// deleted and so still exists when the static Screen is destroyed at exit.
QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "settings_bench";
    static char* argv[] = {name, nullptr};
    static auto* instance = new QGuiApplication(argc, argv);
    return *instance;
}

// Answers as a cancelled dialog would, at once, so no handler can block the run waiting for a file
// choice.
class NoDialogs : public FileDialogs {
public:
    std::optional<fs::path> open(const FileFilters&, const std::optional<fs::path>&) override {
        return std::nullopt;
    }
    std::optional<fs::path> save(const std::string&, const FileFilters&, const std::string&,
                                 const std::optional<fs::path>&) override {
        return std::nullopt;
    }
};

// Members are destroyed in reverse order: the inbox, then the window, while the clock and paths
// still exist.
struct Screen {
    Screen() {
        app();
        fs::create_directories(*paths.app_dir());
        std::string error;
        window = ui::AppWindow::create(error);
        if (!window) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        auto channel = make_channel<db::DbCommand>();
        // No database thread runs here; holding the receiver keeps the channel open, and sent
        // commands wait in it until drain().
        inbox = std::make_unique<Receiver<db::DbCommand>>(std::move(channel.second));
        register_settings_handlers(
            {*window, channel.first, paths, clock, std::make_shared<NoDialogs>(), nullptr});
    }
    void drain() {
        while (inbox->try_recv()) {
        }
    }
    fake::TempAppPaths paths;
    fake::FakeClock clock;
    std::unique_ptr<ui::AppWindow> window;
    std::unique_ptr<Receiver<db::DbCommand>> inbox;
};

Screen& screen() {
    static Screen s;
    return s;
}

void BM_ApplySettingsPerKeystroke(benchmark::State& state) {
    auto& s = screen();
    auto& page = s.window->globals().settings();
    QString name;
    for (auto _ : state) {
        // The name grows a letter at a time (a, ab, abc ...), starts the alphabet again after 26
        // and is emptied after 40, so each call applies a name different from the last.
        name = name.size() < 40 ? name + QChar(static_cast<char16_t>(u'a' + name.size() % 26))
                                : QString();
        page.set_company_name(name);
        page.invoke_apply_settings();
        // Emptied inside the timed loop so that commands don't pile up over the iterations; the
        // cost is counted.
        s.drain();
    }
}
// Real time, because CPU time would leave out the wait for the disk.
BENCHMARK(BM_ApplySettingsPerKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareDurableWriteOfTheSameBytes(benchmark::State& state) {
    auto& s = screen();
    const fs::path target = *settings_path(s.paths);
    Settings settings = load_settings(s.paths);
    // Twenty letters is the mean length of the names in the keystroke benchmark, which run from 0
    // to 40.
    settings.company_name = std::string(20, 'a');
    // Serialized once before the loop, so that only the write is timed.
    const std::string bytes = serialize_settings(settings).json;
    for (auto _ : state) {
        if (!write_file_durably(target, bytes)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_BareDurableWriteOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zud::app

BENCHMARK_MAIN();
