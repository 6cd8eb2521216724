// How soon Orca, the screen reader, says the day the arrows reach in the date picker
// of the events page where the move turns the month (every day of the grid renamed):
// from the key's arrival in the window (pressed on the X server) to the utterance of
// the day reached in Orca's debug output. Each iteration is one such move, Left from
// the 1st to the last day of the month before or Right back, Orca caught up before
// the key. The time is the benchmark's (manual time); counters: the median and the
// slowest, in ms. The test of what is said (ui_orca_OrcaTabs) asserts the words and
// their order, not their time.
//
// Run beside Orca, on the private buses and X server the Orca tests use:
//   tests/ui/atspi/bus_session.sh --orca <build>/bench/ui/orca_date_picker_bench
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEvent>
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "events_window.h"
#include "ui/atspi/orca_speech.h"

extern char** environ;

namespace {

using namespace zud::bench::events_page;
using Steady = std::chrono::steady_clock;

// When the window took its first key press since this was made.
class KeyArrival : public QObject {
public:
    explicit KeyArrival(QObject* window) : window_(window) { window_->installEventFilter(this); }
    ~KeyArrival() override { window_->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && !at)
            at = Steady::now();
        return false;
    }
    std::optional<Steady::time_point> at;

private:
    QObject* window_;
};

// The program's window on the events page, without a database (the date picker needs
// none), with the period's start on 1 January 2025.
struct PickerWindow {
    PickerWindow() {
        std::string error;
        window = zud::ui::AppWindow::create(error);
        if (!window)
            fail("the window did not open: " + error);
        auto channel = zud::make_channel<zud::db::DbCommand>();
        inbox = std::make_unique<zud::Receiver<zud::db::DbCommand>>(std::move(channel.second));
        zud::ui::routines::install(window->globals(), clock);
        zud::app::register_screen_handlers(
            zud::app::ScreenServices{*window, channel.first, paths, clock, nullptr, &boxes});
        window->globals().events().set_range_start(zud::ui::UiDate{1, 1, 2025});
        quick().resize(1400, 900);
        quick().show();
        window->root().navigate(zud::ui::RootState::Events);
        run_for(500);
    }
    ~PickerWindow() { quick().hide(); }
    QQuickWindow& quick() { return window->window(); }
    QObject* dialog() {
        for (QObject* o : quick().findChildren<QObject*>("RangeStartDialog"))
            if (o->inherits("QQuickPopup") && o->property("visible").toBool())
                return o;
        return nullptr;
    }

    zud::fake::TempAppPaths paths;
    zud::SystemClock clock;
    zud::fake::RecordingMessageBox boxes;
    std::unique_ptr<zud::ui::AppWindow> window;
    std::unique_ptr<zud::Receiver<zud::db::DbCommand>> inbox;
};

// Keys pressed on the X server into this process's window (x_window_tool), the event
// loop running meanwhile.
void x_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {ZUD_X_WINDOW_TOOL, std::to_string(::getpid()), "keys"};
    args.insert(args.end(), keys.begin(), keys.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        fail("x_window_tool did not start");
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid)
        run_for(2);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("x_window_tool failed");
}

zud::app::bus::OrcaSpeech& speech() {
    static zud::app::bus::OrcaSpeech made;
    return made;
}

PickerWindow& picker() {
    static auto* made = [] {
        app("orca_date_picker_bench");
        if (!speech().running())
            fail("run beside Orca: tests/ui/atspi/bus_session.sh --orca <this benchmark>");
        auto* p = &kept_until_end(new PickerWindow());
        // Orca has followed the window's start, then the picker opens from its button.
        x_keys({});
        speech().quiet(std::chrono::milliseconds(2000), std::chrono::milliseconds(60000));
        QQuickItem* opener = find_item(p->quick().contentItem(), "rangeStartButton");
        if (opener == nullptr)
            fail("no rangeStartButton");
        opener->forceActiveFocus(Qt::TabFocusReason);
        speech().quiet(std::chrono::milliseconds(1000), std::chrono::milliseconds(30000));
        x_keys({"space"});
        run_until([&] { return p->dialog() != nullptr; }, 20'000);
        speech().quiet(std::chrono::milliseconds(2000), std::chrono::milliseconds(60000));
        return p;
    }();
    return *made;
}

void BM_DatePickerMonthTurnSaid(benchmark::State& state) {
    PickerWindow& p = picker();
    std::vector<double> lags;
    bool back = false;  // Left from 01.01.2025 first, then Right back to it
    for (auto _ : state) {
        const char* key = back ? "Right" : "Left";
        const char* day = back ? "01.01.2025" : "31.12.2024";
        const auto mark = speech().mark();
        KeyArrival arrival(&p.quick());
        x_keys({key});
        const auto said = speech().since(
            mark,
            [&](const auto& after) { return zud::app::bus::OrcaSpeech::contains(after, day); },
            std::chrono::milliseconds(30000));
        const auto heard = Steady::now();
        if (!zud::app::bus::OrcaSpeech::contains(said, day))
            fail(std::string("Orca did not say ") + day);
        if (!arrival.at)
            fail("the key did not reach the window");
        const double seconds = std::chrono::duration<double>(heard - *arrival.at).count();
        state.SetIterationTime(seconds);
        lags.push_back(seconds * 1e3);
        // Orca done with the renames before the next key.
        speech().quiet(std::chrono::milliseconds(1500), std::chrono::milliseconds(60000));
        back = !back;
    }
    std::sort(lags.begin(), lags.end());
    if (!lags.empty()) {
        state.counters["median_ms"] = lags[lags.size() / 2];
        state.counters["max_ms"] = lags.back();
    }
}
BENCHMARK(BM_DatePickerMonthTurnSaid)
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

// The window closed at the end of the run.
int main(int argc, char** argv) {
    return zud::bench::events_page::run_and_finish(argc, argv);
}
