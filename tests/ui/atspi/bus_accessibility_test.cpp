// What a screen reader is told, read where it reads it: on the accessibility bus,
// by a client of its own (bus_reader.py, through pyatspi), from the real window on a
// real X display with the real database thread, USB worker and a simulated terminal.
// Run by bus_session.sh, which gives the process a private session bus, the
// accessibility bus with its registry and an X server; the event loop runs while
// the client reads, as the bus is answered on the window's thread.
//
// Told here: values a user cannot change are texts (not fields to type in, no Tab
// stop); the configuration dialog's tabs are a page tab list with the chosen tab
// selected and a panel for each page; the navigation entry of the page shown is the
// checked one; each button of a terminal's card says which terminal it acts on; the
// date boxes are named by what each chooses. By real keys on the X server: a question
// opens with the keyboard on the button Return presses, and once Return has deleted
// the row the keyboard stays on a control of the page.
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

namespace zud::app {
namespace {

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

std::string describe(const Element& e) {
    std::string states;
    for (const auto& s : e.states)
        states += (states.empty() ? "" : ",") + s;
    return e.role + " '" + e.name + "' (" + e.description + ") [" + states + "]" +
           (e.text ? " text '" + *e.text + "'" : "");
}

std::string describe(const std::vector<Element>& tree) {
    std::string out;
    for (const auto& e : tree)
        out += std::string(static_cast<std::size_t>(2 * e.depth), ' ') + describe(e) + "\n";
    return out;
}

// Runs `args` to its end with the window's event loop running (the bus and the X
// server are answered on its thread); whether it exited with 0. Its output goes to
// `out` and `err`.
bool run_child(std::vector<std::string> args, const std::string& out, const std::string& err) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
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

const fake::TempAppPaths& child_files() {
    static const fake::TempAppPaths folder;
    return folder;
}

// bus_reader.py on this process, with `steps`; its results, one a step.
std::vector<json> read_bus(const std::vector<std::string>& steps) {
    const std::string out = (child_files().root / "bus_reader_out.json").string();
    const std::string err = (child_files().root / "bus_reader_err.txt").string();
    std::vector<std::string> args = {"/usr/bin/python3", ZUD_BUS_READER, std::to_string(getpid())};
    args.insert(args.end(), steps.begin(), steps.end());
    if (!run_child(args, out, err))
        return {};
    const json results = json::parse(test::read_file(out), nullptr, false);
    const auto asked = std::count_if(steps.begin(), steps.end(), [](const std::string& s) {
        return s == "tree" || s == "act" || s == "focused";
    });
    if (!results.is_array() || static_cast<std::ptrdiff_t>(results.size()) != asked) {
        ADD_FAILURE() << "the bus reader said: " << test::read_file(out) << test::read_file(err);
        return {};
    }
    return std::vector<json>(results.begin(), results.end());
}

std::vector<Element> elements_of(const json& result) {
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
std::vector<Element> tree(const std::string& role, const std::string& name) {
    auto results = read_bus({"tree", role, name});
    return results.empty() ? std::vector<Element>{} : elements_of(results.front());
}

// Runs the action of the element of that role and name through the bus.
void act(const std::string& role, const std::string& name, const std::string& action) {
    auto results = read_bus({"act", role, name, action});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results.front().contains("error")) << results.front().dump();
}

std::vector<const Element*> named(const std::vector<Element>& tree, const std::string& name) {
    std::vector<const Element*> out;
    for (const auto& e : tree)
        if (e.name == name)
            out.push_back(&e);
    return out;
}

std::vector<const Element*> with_role(const std::vector<Element>& tree, const std::string& role) {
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
        auto& database = start_database();
        const Sender<db::DbCommand>& db = database.sender();
        sim::TerminalModel& model = plug();
        model.set_stored(0, "Hala A");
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
    // (the dialog, holding it, says so too).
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
    fake::RecordingMessageBox boxes_;
};

// A value the dialog shows and no key changes: a text with the value, neither
// editable nor focusable (so no Tab stop), where `label` names it.
void expect_shown_value(const std::vector<Element>& dialog, const std::string& label,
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

TEST_F(BusAccessibility, ValuesNoKeyChangesAreTextsWithoutATabStop) {
    // "Edytuj zdarzenie" of each downloaded event: of the typed terminal (its type is
    // chosen in a box) and of a simple one (its type is shown, not chosen).
    auto& events = globals().events();
    events.worker_selected()->reset_rows(std::vector<int>(2, 1));
    events.select_current_month();
    root().navigate(ui::RootState::Events);
    for (const char* kind : {"Start", "NA"}) {
        SCOPED_TRACE(kind);
        const bool typed = kind == std::string("Start");
        // Each on the page's scheme of its terminal family.
        QMetaObject::invokeMethod(shown("eventsPage"), "chooseScheme",
                                  Q_ARG(QVariant, typed ? 1 : 0));
        int at = -1;
        ASSERT_TRUE(wait_until([&] {
            at = -1;
            for (std::size_t i = 0; i < events.event_rows()->size(); ++i)
                if (events.event_rows()->row(static_cast<int>(i))->kind_code == kind)
                    at = static_cast<int>(i);
            return at >= 0;
        }));
        ASSERT_GE(at, 0);
        events.set_current_row_index(at);
        test::settle();
        click("editEventButton");
        QObject* edit = shown_dialog("EditEventDialog");
        ASSERT_NE(edit, nullptr);
        const auto read = tree("dialog", "Edytuj zdarzenie");
        // Each value as the screen shows it.
        std::vector<std::pair<const char*, const char*>> values = {
            {"Pracownik", "editWorkerField"},
            {"Znacznik", "editTagField"},
            {"Typ urządzenia:", "editDeviceTypeField"},
        };
        if (!typed)
            values.emplace_back("Typ zdarzenia", "editKindField");
        for (const auto& [label, field] : values) {
            QQuickItem* item = test::inside(edit, field, test::Hidden::Skipped);
            ASSERT_NE(item, nullptr) << field;
            const std::string value = item->property("text").toString().toStdString();
            EXPECT_FALSE(value.empty()) << field;
            expect_shown_value(read, label, value);
        }
        std::vector<std::string> kind_roles;
        for (const Element* e : named(read, "Typ zdarzenia"))
            kind_roles.push_back(e->role);
        EXPECT_EQ(kind_roles, (std::vector<std::string>{"label", typed ? "combo box" : "label"}))
            << describe(read);
        // Only the hour and the minute are typed in.
        std::vector<std::string> editable;
        for (const auto& e : read)
            if (e.has("editable"))
                editable.push_back(e.name);
        EXPECT_EQ(editable, (std::vector<std::string>{"GG", "MM"})) << describe(read);
        const auto stops = tab_stops(edit, true);
        EXPECT_FALSE(stops.empty());
        for (const auto& stop : stops) {
            EXPECT_NE(stop, "editWorkerField");
            EXPECT_NE(stop, "editTagField");
            EXPECT_NE(stop, "editDeviceTypeField");
            EXPECT_NE(stop, "editKindField");
        }
        close_dialog("EditEventDialog");
    }

    // "Usuwanie pracownika" of the first employee.
    root().navigate(ui::RootState::Workers);
    test::settle();
    globals().workers().set_current_row_index(0);
    test::settle();
    const auto first = globals().workers().visible_worker_rows()->row(0);
    ASSERT_NE(first, nullptr);
    click("deleteWorkerButton");
    QObject* remove = shown_dialog("DeleteWorkerDialog");
    ASSERT_NE(remove, nullptr);
    const auto asked = tree("dialog", "Usuwanie pracownika");
    expect_shown_value(asked, "Imię", first->first_name.toStdString());
    expect_shown_value(asked, "Nazwisko", first->last_name.toStdString());
    expect_shown_value(asked, "Stanowisko", first->position.toStdString());
    expect_shown_value(asked, "Dział", first->department.toStdString());
    const auto remove_stops = tab_stops(remove, false);
    EXPECT_FALSE(remove_stops.empty());
    for (const auto& stop : remove_stops)
        EXPECT_NE(stop, "valueField");
    close_dialog("DeleteWorkerDialog");

    // "Przypisz znacznik" of the free tag.
    root().navigate(ui::RootState::Tags);
    test::settle();
    auto& tags = globals().tags();
    int free_row = -1;
    for (int i = 0; i < static_cast<int>(tags.visible_tag_rows()->size()); ++i)
        if (tags.visible_tag_rows()->row(i)->token == "BBBB000002")
            free_row = i;
    ASSERT_GE(free_row, 0);
    tags.set_current_row_index(free_row);
    test::settle();
    click("assignTagButton");
    QObject* assign = shown_dialog("AssignTagDialog");
    ASSERT_NE(assign, nullptr);
    expect_shown_value(tree("dialog", "Przypisz znacznik"), "Znacznik", "BBBB000002");
    const auto assign_stops = tab_stops(assign, false);
    EXPECT_FALSE(assign_stops.empty());
    for (const auto& stop : assign_stops)
        EXPECT_NE(stop, "tagInput");
    close_dialog("AssignTagDialog");
}

TEST_F(BusAccessibility, TheNavigationEntryOfThePageShownIsChecked) {
    const std::pair<ui::RootState::Page, const char*> pages[] = {
        {ui::RootState::Workers, "Pracownicy"},
        {ui::RootState::Devices, "Urządzenia"},
    };
    for (const auto& [page, entry] : pages) {
        SCOPED_TRACE(entry);
        root().navigate(page);
        test::settle();
        const auto read = tree("frame", "*");
        std::vector<std::string> entries;
        std::vector<std::string> checked;
        for (const auto& e : read) {
            if (e.role == "push button" && e.depth == 1 && e.description.empty())
                entries.push_back(e.name);
            if (e.has("checked"))
                checked.push_back(e.name);
        }
        // The seven entries, then the download button of the side bar.
        entries.resize(std::min<std::size_t>(entries.size(), 7));
        EXPECT_EQ(entries,
                  (std::vector<std::string>{"Pracownicy", "Znaczniki RFID", "Zdarzenia", "Raporty",
                                            "Urządzenia", "Ustawienia", "O programie"}))
            << describe(read);
        EXPECT_EQ(checked, std::vector<std::string>{entry});
    }
}

TEST_F(BusAccessibility, TheCardsButtonsSayWhichTerminalTheyActOn) {
    root().navigate(ui::RootState::Devices);
    test::settle();
    const QString title = shown("deviceTitle")->property("text").toString();
    ASSERT_TRUE(title.contains(kMac)) << title.toStdString();
    const auto read = tree("frame", "*");
    for (const char* button : {"Konfiguruj", "Synchronizuj czas", "Pobierz zdarzenia", "Usuń"}) {
        SCOPED_TRACE(button);
        std::vector<const Element*> on_card;
        for (const Element* e : named(read, button))
            if (e->role == "push button" && e->description == title.toStdString())
                on_card.push_back(e);
        EXPECT_EQ(on_card.size(), 1u) << describe(read);
    }
}

TEST_F(BusAccessibility, TheConfigurationTabsAreAPageTabList) {
    root().navigate(ui::RootState::Devices);
    test::settle();
    QObject* dialog = open_config_dialog(kMac, QString("K716 (MAC: ") + kMac + ")");
    ASSERT_NE(dialog, nullptr);
    const std::vector<std::string> tabs = {"Alias", "Tryby pracy", "Wi-Fi", "Wyświetlacz"};
    for (std::size_t chosen : {0u, 1u}) {
        SCOPED_TRACE(tabs[chosen]);
        if (chosen == 1)
            act("page tab", tabs[1], "Press");
        ASSERT_TRUE(wait_until(
            [&] { return globals().devices().config_tab() == static_cast<int>(chosen); }));
        test::settle();
        const auto read = tree("page tab list", "*");
        ASSERT_FALSE(read.empty());
        std::vector<std::string> names;
        std::vector<std::string> selected;
        for (const Element* tab : with_role(read, "page tab")) {
            const QString item = QString("configTab%1").arg(names.size());
            names.push_back(tab->name);
            EXPECT_TRUE(tab->has("selectable")) << describe(*tab);
            // A tab that cannot be chosen is read as disabled.
            EXPECT_EQ(tab->has("enabled"),
                      test::inside(dialog, item.toUtf8().constData())->property("usable").toBool())
                << describe(*tab);
            if (tab->has("selected"))
                selected.push_back(tab->name);
        }
        EXPECT_EQ(names, tabs) << describe(read);
        EXPECT_EQ(selected, std::vector<std::string>{tabs[chosen]});
        // The page shown is a panel named by its tab.
        const auto page = tree("panel", tabs[chosen]);
        EXPECT_FALSE(page.empty());
        if (chosen == 1) {
            // The "!" of the work-mode notice is a text.
            bool mark = false;
            for (const Element* e : named(page, "!"))
                mark = mark || e->role == "label";
            EXPECT_TRUE(mark) << describe(page);
        }
    }
    // The footer: each button's caption is a text of its own inside it.
    const auto footer = tree("dialog", "*");
    for (const char* button : {"restoreFactoryButton", "configCloseButton"}) {
        SCOPED_TRACE(button);
        const std::string caption =
            test::inside(dialog, button)->property("text").toString().toStdString();
        const auto found = named(footer, caption);
        std::set<std::string> roles;
        for (const Element* e : found)
            roles.insert(e->role);
        EXPECT_EQ(roles, (std::set<std::string>{"push button", "label"})) << describe(footer);
    }
    close_dialog("DeviceConfigDialog");
}

TEST_F(BusAccessibility, DateBoxesAreNamedByWhatEachChooses) {
    auto& events = globals().events();
    events.worker_selected()->reset_rows(std::vector<int>(2, 1));
    events.select_current_month();
    root().navigate(ui::RootState::Events);
    test::settle();
    events.set_current_row_index(-1);
    click("addEventButton");
    ASSERT_NE(shown_dialog("AddEventDialog"), nullptr);
    const auto add = tree("dialog", "Dodaj zdarzenie");
    std::vector<std::string> boxes;
    for (const Element* e : with_role(add, "combo box"))
        if (e->description == "Data")
            boxes.push_back(e->name);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Dzień", "Miesiąc", "Rok"})) << describe(add);
    close_dialog("AddEventDialog");

    // The period's start date: its popup's year and month boxes.
    click("rangeStartButton");
    ASSERT_TRUE(wait_until([&] {
        return test::find_item(window().window().contentItem(), "yearChooser",
                               test::Hidden::Skipped) != nullptr;
    }));
    const auto picker = tree("frame", "*");
    std::vector<std::string> picker_boxes;
    for (const Element* e : with_role(picker, "combo box"))
        if (e->description == "Wybierz datę")
            picker_boxes.push_back(e->name);
    EXPECT_EQ(picker_boxes, (std::vector<std::string>{"Rok", "Miesiąc"})) << describe(picker);
    test::key_click(window().window(), Qt::Key_Escape);
    test::settle();
}

bool any_contains(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

// By keys alone, as a screen reader follows it: an employee is chosen in the table,
// Tab goes to "Usuń" and Space presses it; the question opens with the keyboard on
// the button Return presses, Return deletes, and the keyboard stays in the page (on
// the table, since the button cannot act without a row), not on nothing or the window.
TEST_F(BusAccessibility, ByKeysADeleteQuestionOpensOnItsConfirmButtonAndTheTableKeepsTheKeyboard) {
    root().navigate(ui::RootState::Workers);
    test::settle();
    auto& workers = globals().workers();
    // Anna: her tag makes "Usuń" ask first (no events of hers go with her).
    int anna = -1;
    for (int i = 0; i < static_cast<int>(workers.visible_worker_rows()->size()); ++i)
        if (workers.visible_worker_rows()->row(i)->last_name == "Nowak")
            anna = i;
    ASSERT_GE(anna, 0);
    QQuickItem* table = shown("workersKeys");
    QQuickItem* button = shown("deleteWorkerButton");
    ASSERT_NE(table, nullptr);
    ASSERT_NE(button, nullptr);
    // The table takes the keyboard as a click on it gives it.
    table->forceActiveFocus(Qt::MouseFocusReason);
    test::settle();
    EXPECT_EQ(focused_on_bus("table", "Pracownicy").role, "table");
    const auto before = rows_on_bus("Pracownicy", [](const auto& r) { return r.size() == 2; });
    ASSERT_TRUE(any_contains(before, "Nowak")) << describe(tree("table", "Pracownicy"));

    std::vector<std::string> keys = {"Home"};
    keys.insert(keys.end(), static_cast<std::size_t>(anna), "Down");
    x_keys(keys);
    // The button can act (and Tab reaches it) once an employee is chosen.
    ASSERT_TRUE(wait_until([&] { return workers.current_row_index() == anna; }));
    ASSERT_TRUE(wait_until([&] { return button->isEnabled(); }));
    const int tabs = tabs_between(table, button);
    ASSERT_GT(tabs, 0);
    ASSERT_LT(tabs, 20);
    x_keys(std::vector<std::string>(static_cast<std::size_t>(tabs), "Tab"));
    const Element on_button = focused_on_bus("push button", "Usuń");
    EXPECT_EQ(on_button.role, "push button") << describe(on_button);
    EXPECT_EQ(on_button.name, "Usuń") << describe(on_button);

    x_keys({"space"});
    ASSERT_TRUE(wait_until([&] { return shown_dialog("DeleteWorkerDialog") != nullptr; }));
    // Only the confirm button has the keyboard in the question, and it is what the
    // bus says has it in the window.
    const auto in_question = focused_in_dialog("Usuwanie pracownika");
    ASSERT_EQ(in_question.size(), 1u) << describe(tree("dialog", "Usuwanie pracownika"));
    EXPECT_EQ(in_question.front().role, "push button") << describe(in_question.front());
    EXPECT_EQ(in_question.front().name, "Usuń") << describe(in_question.front());
    EXPECT_TRUE(in_question.front().has("focusable"));
    const Element at_opening = focused_on_bus("push button", "Usuń");
    EXPECT_EQ(at_opening.role, "push button") << describe(at_opening);
    EXPECT_EQ(at_opening.name, "Usuń") << describe(at_opening);

    x_keys({"Return"});
    ASSERT_TRUE(wait_until([&] {
        return shown_dialog("DeleteWorkerDialog") == nullptr &&
               workers.visible_worker_rows()->size() == 1;
    })) << (database().boxes.shown.empty() ? "" : database().boxes.shown.back().text);
    const auto rows = rows_on_bus("Pracownicy", [](const auto& r) { return r.size() == 1; });
    EXPECT_FALSE(any_contains(rows, "Nowak")) << "the deleted row is still read";
    EXPECT_TRUE(any_contains(rows, "Kowalski")) << "the other row is not read";
    const Element after = focused_on_bus("table", "Pracownicy");
    EXPECT_EQ(after.role, "table") << describe(after);
    EXPECT_EQ(after.name, "Pracownicy") << describe(after);
    EXPECT_TRUE(after.has("focusable")) << describe(after);
}

// "Przypisz" pressed by keys opens "Przypisz znacznik" with the keyboard on its
// confirm button (the employee box is not a text input); Escape by key closes it
// without acting and gives the keyboard back to the button that opened it.
TEST_F(BusAccessibility, ByKeysTheAssignDialogOpensOnItsConfirmButton) {
    root().navigate(ui::RootState::Tags);
    test::settle();
    auto& tags = globals().tags();
    int free_row = -1;
    for (int i = 0; i < static_cast<int>(tags.visible_tag_rows()->size()); ++i)
        if (tags.visible_tag_rows()->row(i)->token == "BBBB000002")
            free_row = i;
    ASSERT_GE(free_row, 0);
    QQuickItem* table = shown("tagsTable");
    QQuickItem* button = shown("assignTagButton");
    ASSERT_NE(table, nullptr);
    ASSERT_NE(button, nullptr);
    table->forceActiveFocus(Qt::MouseFocusReason);
    test::settle();
    std::vector<std::string> keys = {"Home"};
    keys.insert(keys.end(), static_cast<std::size_t>(free_row), "Down");
    x_keys(keys);
    // The button can act (and Tab reaches it) once a tag is chosen.
    ASSERT_TRUE(wait_until([&] { return tags.current_row_index() == free_row; }));
    ASSERT_TRUE(wait_until([&] { return button->isEnabled(); }));
    const int tabs = tabs_between(table, button);
    ASSERT_GT(tabs, 0);
    ASSERT_LT(tabs, 20);
    keys.assign(static_cast<std::size_t>(tabs), "Tab");
    keys.push_back("space");
    x_keys(keys);
    ASSERT_TRUE(wait_until([&] { return shown_dialog("AssignTagDialog") != nullptr; }));
    const auto in_dialog = focused_in_dialog("Przypisz znacznik");
    ASSERT_EQ(in_dialog.size(), 1u) << describe(tree("dialog", "Przypisz znacznik"));
    EXPECT_EQ(in_dialog.front().role, "push button") << describe(in_dialog.front());
    EXPECT_EQ(in_dialog.front().name, "Przypisz") << describe(in_dialog.front());

    x_keys({"Escape"});
    ASSERT_TRUE(wait_until([&] { return shown_dialog("AssignTagDialog") == nullptr; }));
    EXPECT_TRUE(tags.visible_tag_rows()->row(free_row)->assigned_worker.isEmpty());
    const Element back = focused_on_bus("push button", "Przypisz");
    EXPECT_EQ(back.role, "push button") << describe(back);
    EXPECT_EQ(back.name, "Przypisz") << describe(back);
}

}  // namespace
}  // namespace zud::app
