// The window of a workday on the accessibility bus, for the tests that read what a
// screen reader is told (bus_accessibility_test.cpp) and what Orca says (orca_*.cpp):
// the bus reader client, the keys typed on the X server and the fixture that starts
// the real window with the real database thread, USB worker and a simulated terminal.
// Run by bus_session.sh, which gives the process a private session bus, the
// accessibility bus with its registry and an X server; the event loop runs while
// the client reads, as the bus is answered on the window's thread.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "main/end_to_end/terminal_threads.h"
#include "main/handlers/handlers_device_config.h"
#include "main/handlers/handlers_devices.h"
#include "main/handlers/screen_handlers.h"
#include "main/scripted_file_dialogs.h"
#include "main/window_clicks.h"
#include "support/database_window.h"
#include "support/files.h"
#include "ui/app_window.h"
#include "ui/device_rows.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "ui/ui_routines.h"
#include "ui/wifi_form.h"
#include "wifi/address_map.h"

extern char** environ;

namespace zud::app::bus {

using json = nlohmann::json;
using test::wait_until;

// One element as the client read it.
struct Element {
    int depth = 0;
    std::string role;
    std::string name;
    std::string description;
    std::set<std::string> states;
    std::optional<std::string> text;
    std::vector<std::string> actions;

    bool has(const char* state) const { return states.contains(state); }
};

inline std::string describe(const Element& e) {
    std::string states;
    for (const auto& s : e.states)
        states += (states.empty() ? "" : ",") + s;
    return e.role + " '" + e.name + "' (" + e.description + ") [" + states + "]" +
           (e.text ? " text '" + *e.text + "'" : "");
}

inline std::string describe(const std::vector<Element>& tree) {
    std::string out;
    for (const auto& e : tree)
        out += std::string(static_cast<std::size_t>(2 * e.depth), ' ') + describe(e) + "\n";
    return out;
}

// Starts `args` (its output to `out` where given, and to `err`); its process id, or 0
// where it could not be started.
inline pid_t spawn_child(std::vector<std::string> args, const std::string& out,
                         const std::string& err) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!out.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

// Runs `args` to its end with the window's event loop running (the bus and the X
// server are answered on its thread); whether it exited with 0. Its output goes to
// `out` and `err`.
inline bool run_child(std::vector<std::string> args, const std::string& out,
                      const std::string& err) {
    const pid_t pid = spawn_child(args, out, err);
    if (pid == 0) {
        ADD_FAILURE() << "cannot start " << args.front();
        return false;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << args.front() << " did not finish: " << test::read_file(err);
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << args.front() << " failed: " << test::read_file(err);
        return false;
    }
    return true;
}

inline const fake::TempAppPaths& child_files() {
    static const fake::TempAppPaths folder;
    return folder;
}

// bus_reader.py on this process, with `steps`; its results, one a step.
inline std::vector<json> read_bus(const std::vector<std::string>& steps) {
    const std::string out = (child_files().root / "bus_reader_out.json").string();
    const std::string err = (child_files().root / "bus_reader_err.txt").string();
    std::vector<std::string> args = {"/usr/bin/python3", ZUD_BUS_READER, std::to_string(getpid())};
    args.insert(args.end(), steps.begin(), steps.end());
    if (!run_child(args, out, err))
        return {};
    const json results = json::parse(test::read_file(out), nullptr, false);
    const auto asked = std::count_if(steps.begin(), steps.end(), [](const std::string& s) {
        return s == "tree" || s == "act" || s == "focused" || s == "pieces";
    });
    if (!results.is_array() || static_cast<std::ptrdiff_t>(results.size()) != asked) {
        ADD_FAILURE() << "the bus reader said: " << test::read_file(out) << test::read_file(err);
        return {};
    }
    return std::vector<json>(results.begin(), results.end());
}

// The names of the notifications the window shows while `trigger` runs and for `seconds`
// after it (bus_reader.py's "hear"), in order: what a screen reader is told of its own
// accord.
inline std::vector<std::string> heard_while(const std::function<void()>& trigger, int seconds = 3) {
    const std::string out = (child_files().root / "bus_hear_out.json").string();
    const std::string err = (child_files().root / "bus_hear_err.txt").string();
    const pid_t pid = spawn_child({"/usr/bin/python3", ZUD_BUS_READER, std::to_string(getpid()),
                                   "hear", std::to_string(seconds)},
                                  out, err);
    if (pid == 0) {
        ADD_FAILURE() << "cannot start the bus reader";
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool triggered = false;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the bus reader did not finish: " << test::read_file(err);
            return {};
        }
        if (!triggered && test::read_file(err).find("listening") != std::string::npos) {
            triggered = true;
            trigger();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const json results = json::parse(test::read_file(out), nullptr, false);
    if (!triggered || !results.is_array() || results.size() != 1 || !results[0].contains("heard")) {
        ADD_FAILURE() << "the bus reader said: " << test::read_file(out) << test::read_file(err);
        return {};
    }
    std::vector<std::string> names;
    for (const auto& name : results[0]["heard"])
        names.push_back(name.get<std::string>());
    return names;
}

inline std::vector<Element> elements_of(const json& result) {
    std::vector<Element> out;
    if (result.contains("error")) {
        ADD_FAILURE() << result["error"].get<std::string>();
        return out;
    }
    for (const auto& e : result["tree"]) {
        Element element;
        element.depth = e["depth"].get<int>();
        element.role = e["role"].get<std::string>();
        element.name = e["name"].get<std::string>();
        element.description = e["description"].get<std::string>();
        for (const auto& s : e["states"])
            element.states.insert(s.get<std::string>());
        if (!e["text"].is_null())
            element.text = e["text"].get<std::string>();
        for (const auto& a : e["actions"])
            element.actions.push_back(a.get<std::string>());
        out.push_back(std::move(element));
    }
    return out;
}

// The showing subtree of the first showing element of that role and name.
inline std::vector<Element> tree(const std::string& role, const std::string& name) {
    auto results = read_bus({"tree", role, name});
    return results.empty() ? std::vector<Element>{} : elements_of(results.front());
}

// Runs the action of the element of that role and name through the bus.
inline void act(const std::string& role, const std::string& name, const std::string& action) {
    auto results = read_bus({"act", role, name, action});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results.front().contains("error")) << results.front().dump();
}

inline std::vector<const Element*> named(const std::vector<Element>& tree,
                                         const std::string& name) {
    std::vector<const Element*> out;
    for (const auto& e : tree)
        if (e.name == name)
            out.push_back(&e);
    return out;
}

inline std::vector<const Element*> with_role(const std::vector<Element>& tree,
                                             const std::string& role) {
    std::vector<const Element*> out;
    for (const auto& e : tree)
        if (e.role == role)
            out.push_back(&e);
    return out;
}

// The window of a workday: two employees with a tag each, a free tag, two
// downloaded events (a typed one, "Start", of the K716 "Hala A", and one of the
// simple K715 "Brama", "NA"); the K716 plugged on USB.
class BusAccessibility : public test::UsbTerminalTest {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("ZUD_ATSPI_SESSION"), nullptr)
            << "run through tests/ui/atspi/bus_session.sh (ctest -R ui_atspi_bus)";
        UsbTerminalTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        {
            auto seeded = test::seed_database(
                db_path(), clock,
                "INSERT INTO workers (id, first_name, last_name, position, department) VALUES "
                "(1, 'Jan', 'Kowalski', 'Magazynier', 'Magazyn'),"
                "(2, 'Anna', 'Nowak', 'Kierowca', 'Transport');"
                "INSERT INTO cards (id, token, worker_id) VALUES (1, 'AAAA000001', 1),"
                "(2, 'BBBB000002', NULL), (3, 'CCCC000003', 2);"
                "INSERT INTO devices (id, mac, alias, model_number, connection) VALUES "
                "(1, '24:0A:C4:12:AB:FE', 'Hala A', 716, 2), (2, 'AA:BB:CC:00:00:05', 'Brama', "
                "715, 2);"
                "INSERT INTO events (id, card_id, worker_id, device_id, occurred_at, event_type, "
                "event_marker, event_source) VALUES "
                "(1, 1, 1, 1, '2025-03-03T07:00:00Z', 'RFID', 'Start', 'USB'),"
                "(2, 1, 1, 2, '2025-03-04T07:00:00Z', 'RFID', 'NA', 'USB');");
            ASSERT_TRUE(seeded);
        }
        clock.set_utc(2025, 3, 20, 9, 30);
        ui::routines::install(globals(), clock);
        auto& database = start_database(nullptr, nullptr, reports_opened_);
        const Sender<db::DbCommand>& db = database.sender();
        sim::TerminalModel& model = plug();
        model.set_stored(0, "Hala A");
        terminal_ = &model;
        start_usb();
        const ScreenServices services{
            window(), db, paths, clock, std::make_shared<test::ScriptedFileDialogs>(), &boxes_};
        register_workers_handlers(services);
        register_tags_handlers(services);
        register_events_handlers(services);
        DeviceWorkers workers;
        workers.usb = usb();
        workers.old_terminals = old_terminals();
        register_devices_handlers(services, workers);
        register_device_config_handlers(globals(), root(), db,
                                        {usb(), make_wifi_address_map(), {}});
        ui::wifi_form_register_callbacks(globals().devices());
        window().window().resize(1400, 900);
        window().window().show();
        ASSERT_TRUE(
            wait_until([&] { return globals().workers().visible_worker_rows()->size() == 2; }));
        ASSERT_TRUE(wait_until([&] {
            const auto* row = ui::devices::find_row(globals().devices(), kMac);
            return row != nullptr && row->usb_linked && row->firmware_number;
        }));
    }
    void TearDown() override { window().window().hide(); }

    QQuickItem* shown(const QString& name) {
        return test::find_item(window().window().contentItem(), name, test::Hidden::Skipped);
    }
    QObject* shown_dialog(const QString& name) {
        test::settle();
        return test::dialog(window().window(), name);
    }
    void click(const QString& name) {
        QQuickItem* item = shown(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        QMetaObject::invokeMethod(item, "clicked");
        test::settle();
    }
    // Tab pressed round the open dialog `dialog`, on the X server as the keyboard
    // gives it (`x_keys`; 300 ms a key) or into the window: the names of the items
    // that took the keyboard, in turn.
    std::vector<std::string> tab_stops(QObject* dialog, bool x_keys) {
        constexpr int kTabs = 10;
        std::vector<std::string> stops;
        auto* content = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
        QQuickWindow& quick = window().window();
        auto watch = QObject::connect(&quick, &QQuickWindow::activeFocusItemChanged, [&] {
            QQuickItem* at = quick.activeFocusItem();
            if (at != nullptr && content != nullptr && content->isAncestorOf(at))
                stops.push_back(at->objectName().toStdString());
        });
        if (x_keys) {
            std::vector<std::string> args = {ZUD_X_WINDOW_TOOL, std::to_string(getpid()), "keys"};
            args.insert(args.end(), kTabs, "Tab");
            const std::string out = (child_files().root / "x_window_tool_out.txt").string();
            const std::string err = (child_files().root / "x_window_tool_err.txt").string();
            EXPECT_TRUE(run_child(args, out, err));
            // The keys still on their way.
            test::wait_until_deleting([&] { return stops.size() >= kTabs; },
                                      std::chrono::milliseconds(1000));
        } else {
            for (int i = 0; i < kTabs; ++i) {
                test::key_click(quick, Qt::Key_Tab);
                test::settle();
            }
        }
        QObject::disconnect(watch);
        return stops;
    }
    // Keys pressed on the X server into the window, as the keyboard gives them
    // (X key names; 300 ms a key).
    void x_keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {ZUD_X_WINDOW_TOOL, std::to_string(getpid()), "keys"};
        args.insert(args.end(), keys.begin(), keys.end());
        const std::string out = (child_files().root / "x_window_tool_out.txt").string();
        const std::string err = (child_files().root / "x_window_tool_err.txt").string();
        EXPECT_TRUE(run_child(args, out, err));
        test::settle();
    }
    // The Tab presses that take the keyboard from `from` to `to` in the window's order.
    int tabs_between(QQuickItem* from, QQuickItem* to) {
        int tabs = 0;
        for (QQuickItem* at = from; at != nullptr && at != to && tabs < 20; ++tabs)
            at = at->nextItemInFocusChain(true);
        return tabs;
    }
    // The element that has the keyboard, as the bus tells it. Read again (up to about
    // 3 s) until it is `role` `name`, as the effects of the keys may still be on their
    // way; what was read last otherwise (the client's error as its name when nothing
    // has had the keyboard for the client's 10 s).
    Element focused_on_bus(const std::string& role, const std::string& name) {
        Element last;
        for (int attempt = 0; attempt < 6; ++attempt) {
            if (attempt > 0)
                test::wait_until_deleting([] { return false; }, std::chrono::milliseconds(300));
            const auto results = read_bus({"focused"});
            if (results.size() != 1)
                break;
            if (results.front().contains("error")) {
                // The client has waited for an element with the keyboard already.
                last = Element{};
                last.name = results.front()["error"].get<std::string>();
                break;
            }
            const auto read = elements_of(results.front());
            if (!read.empty())
                last = read.front();
            if (last.role == role && last.name == name)
                break;
        }
        return last;
    }
    // The names of the table's rows the bus shows, read again (up to about 3 s) until
    // `wanted` holds of them, as the rows on screen may still be on their way; the
    // last read otherwise.
    std::vector<std::string> rows_on_bus(
        const std::string& table,
        const std::function<bool(const std::vector<std::string>&)>& wanted) {
        std::vector<std::string> rows;
        for (int attempt = 0; attempt < 6; ++attempt) {
            if (attempt > 0)
                test::wait_until_deleting([] { return false; }, std::chrono::milliseconds(300));
            rows.clear();
            const auto read = tree("table", table);
            for (const Element* row : with_role(read, "table row"))
                rows.push_back(row->name);
            if (wanted(rows))
                break;
        }
        return rows;
    }
    // The elements inside the dialog titled `title` that say they have the keyboard
    // (only the control that has it: not the dialog around it).
    std::vector<Element> focused_in_dialog(const std::string& title) {
        std::vector<Element> found;
        for (const auto& e : tree("dialog", title))
            if (e.depth > 0 && e.has("focused"))
                found.push_back(e);
        return found;
    }
    void close_dialog(const QString& name) {
        test::key_click(window().window(), Qt::Key_Escape);
        test::settle();
        EXPECT_TRUE(wait_until([&] { return shown_dialog(name) == nullptr; }));
    }

    static constexpr const char* kMac = "24:0A:C4:12:AB:FE";
    // Where a derived fixture wants the reports written, the opener the database
    // thread hands each written file to (set before SetUp); none: no report is served.
    std::shared_ptr<ShellOpener> reports_opened_;
    fake::RecordingMessageBox boxes_;
    // The simulated K716 on USB (its Wi-Fi scan list, for one).
    sim::TerminalModel* terminal_ = nullptr;
};

// A value the dialog shows and no key changes: a text with the value, neither
// editable nor focusable (so no Tab stop), where `label` names it.
inline void expect_shown_value(const std::vector<Element>& dialog, const std::string& label,
                               const std::string& value) {
    SCOPED_TRACE(label);
    const auto found = named(dialog, label);
    ASSERT_FALSE(found.empty()) << describe(dialog);
    bool value_read = false;
    for (const Element* e : found) {
        SCOPED_TRACE(describe(*e));
        EXPECT_EQ(e->role, "label");
        EXPECT_FALSE(e->has("editable"));
        EXPECT_FALSE(e->has("focusable"));
        EXPECT_FALSE(e->has("focused"));
        if (e->text == value) {
            value_read = true;
            EXPECT_EQ(e->description, value) << "the value is said with the label";
        }
    }
    EXPECT_TRUE(value_read) << "no text of '" << label << "' reads '" << value << "'\n"
                            << describe(dialog);
}

}  // namespace zud::app::bus
