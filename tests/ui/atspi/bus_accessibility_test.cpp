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
// date boxes are named by what each chooses, and each control by what it is; the date
// picker's days are table cells named by their dates, pressed to pick. By real
// keys on the X server: a question opens with the keyboard on the button Return
// presses, and once Return has deleted the row the keyboard stays on a control of the
// page. Every text (fields, labels, a dialog's values) answers every text request a
// screen reader makes, at once.
#include <algorithm>
#include <functional>

#include "bus_fixture.h"
#include "text_requests.h"
#include "window_watch.h"

namespace zud::app {
namespace {

using namespace bus;
using json = nlohmann::json;
using test::wait_until;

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
        // Only the hour and the minute are typed in, each named by what it holds.
        std::vector<std::string> editable;
        for (const auto& e : read)
            if (e.has("editable"))
                editable.push_back(e.name);
        EXPECT_EQ(editable, (std::vector<std::string>{"Godzina", "Minuta"})) << describe(read);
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
            // Radio buttons: a screen reader says which is checked ("selected").
            if (e.role == "radio button" && e.depth == 1 && e.description.empty())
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

// The date picker's days are the cells of its grid (table cells, which a screen
// reader passes over when the month turns and renames them all), each named by its
// whole date: every day of the month shown, in order, none for the blank cells; the
// marked day selected and with the keyboard. A day's press picks it (the picker
// stays open), and the days follow the month the chooser turns to.
TEST_F(BusAccessibility, TheDatePickersDaysAreCellsNamedByTheirDates) {
    auto& events = globals().events();
    events.set_range_start(ui::UiDate{1, 3, 2025});
    root().navigate(ui::RootState::Events);
    test::settle();
    click("rangeStartButton");
    QObject* dialog = nullptr;
    ASSERT_TRUE(wait_until([&] { return (dialog = shown_dialog("RangeStartDialog")) != nullptr; }));
    const auto days_of = [](int count, int month, int year) {
        std::vector<std::string> names;
        for (int day = 1; day <= count; ++day)
            names.push_back(QString::asprintf("%02d.%02d.%04d", day, month, year).toStdString());
        return names;
    };
    // The cells of the grid named `marked`, and those read as selected.
    struct Days {
        std::vector<std::string> names, selected, focused, without_press;
        std::string dump;
    };
    const auto read_days = [&](const std::string& marked) {
        Days days;
        const auto grid = tree("table", marked);
        days.dump = describe(grid);
        for (const Element* cell : with_role(grid, "table cell")) {
            days.names.push_back(cell->name);
            if (cell->has("selected"))
                days.selected.push_back(cell->name);
            if (cell->has("focused"))
                days.focused.push_back(cell->name);
            if (std::find(cell->actions.begin(), cell->actions.end(), "Press") ==
                cell->actions.end())
                days.without_press.push_back(cell->name);
        }
        return days;
    };
    const struct {
        const char* step;
        std::function<void()> act;
        std::string marked;
        std::vector<std::string> days;
    } steps[] = {
        {"opened", [] {}, "01.03.2025", days_of(31, 3, 2025)},
        {"the 15th pressed", [] { act("table cell", "15.03.2025", "Press"); }, "15.03.2025",
         days_of(31, 3, 2025)},
        {"February chosen",
         [&] {
             QMetaObject::invokeMethod(test::inside(dialog, "datePickerContent"), "chooseMonth",
                                       Q_ARG(QVariant, 1));
         },
         "15.02.2025", days_of(28, 2, 2025)},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.act();
        EXPECT_TRUE(wait_until([&] {
            return test::inside(dialog, "dateTitleLine")
                       ->property("text")
                       .toString()
                       .toStdString() == step.marked;
        }));
        const Days days = read_days(step.marked);
        EXPECT_EQ(days.names, step.days) << days.dump;
        EXPECT_EQ(days.selected, std::vector<std::string>{step.marked}) << days.dump;
        EXPECT_EQ(days.focused, std::vector<std::string>{step.marked}) << days.dump;
        EXPECT_TRUE(days.without_press.empty()) << days.dump;
        EXPECT_NE(shown_dialog("RangeStartDialog"), nullptr) << "a press picks, it does not choose";
    }
    test::key_click(window().window(), Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return shown_dialog("RangeStartDialog") == nullptr; }));
    EXPECT_EQ(events.range_start(), (ui::UiDate{1, 3, 2025})) << "Escape chooses nothing";
}

// Each control is named by what it is: the period's buttons by the end they set, then
// the date; the employees box alike on the events and the reports page, by its
// caption and what it shows; no drawn arrow in any name; the time boxes of the event
// dialogs by what each holds.
TEST_F(BusAccessibility, NamesSayWhatEachControlIs) {
    auto& events = globals().events();
    // Both employees chosen, with the count and summary the lists' arrival gives such a
    // choice (the lists may have come already, and may come again meanwhile).
    events.worker_selected()->reset_rows(std::vector<int>(2, 1));
    events.set_selected_worker_count(2);
    events.set_selected_workers_summary(globals().texts().text("lbl_multi_workers"));
    events.set_range_start(ui::UiDate{1, 3, 2025});
    events.set_range_end(ui::UiDate{20, 3, 2025});
    std::vector<std::string> chooser_names;
    for (const auto& [page, name] : {std::pair{ui::RootState::Events, "eventsPage"},
                                     std::pair{ui::RootState::Reports, "reportsPage"}}) {
        SCOPED_TRACE(name);
        root().navigate(page);
        test::settle();
        const auto read = tree("frame", "*");
        for (const auto& e : read)
            EXPECT_EQ(e.name.find("\u25BC"), std::string::npos) << describe(e);
        std::vector<std::string> period;
        std::vector<std::string> choosers;
        for (const Element* e : with_role(read, "push button")) {
            if (e->name.rfind("Zdarzenia od:", 0) == 0 || e->name.rfind("do ", 0) == 0)
                period.push_back(e->name);
            if (e->name.rfind("Pracownicy:", 0) == 0)
                choosers.push_back(e->name);
        }
        const std::string start =
            shown("rangeStartButton")->property("text").toString().toStdString();
        const std::string end = shown("rangeEndButton")->property("text").toString().toStdString();
        EXPECT_EQ(period, (std::vector<std::string>{"Zdarzenia od: " + start, "do " + end}))
            << describe(read);
        ASSERT_EQ(choosers.size(), 1u) << describe(read);
        EXPECT_EQ(choosers.front(), "Pracownicy: Wybrano 2 pracowników");
        chooser_names.push_back(choosers.front());
    }
    EXPECT_EQ(chooser_names.front(), chooser_names.back()) << "named alike on both pages";

    root().navigate(ui::RootState::Events);
    test::settle();
    events.set_current_row_index(-1);
    click("addEventButton");
    ASSERT_NE(shown_dialog("AddEventDialog"), nullptr);
    const auto add = tree("dialog", "Dodaj zdarzenie");
    std::vector<std::string> editable;
    for (const auto& e : add) {
        EXPECT_EQ(e.name.find("\u25BC"), std::string::npos) << describe(e);
        if (e.has("editable"))
            editable.push_back(e.name);
    }
    EXPECT_EQ(editable, (std::vector<std::string>{"Godzina", "Minuta"})) << describe(add);
    close_dialog("AddEventDialog");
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
// employee box while no employee is chosen (the choice it needs first); Escape by key
// closes it without acting and gives the keyboard back to the button that opened it.
TEST_F(BusAccessibility, ByKeysTheAssignDialogOpensOnTheEmployeeBoxWhileNoneIsChosen) {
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
    EXPECT_EQ(in_dialog.front().role, "combo box") << describe(in_dialog.front());
    EXPECT_EQ(in_dialog.front().name, "Pracownik") << describe(in_dialog.front());

    x_keys({"Escape"});
    ASSERT_TRUE(wait_until([&] { return shown_dialog("AssignTagDialog") == nullptr; }));
    EXPECT_TRUE(tags.visible_tag_rows()->row(free_row)->assigned_worker.isEmpty());
    const Element back = focused_on_bus("push button", "Przypisz");
    EXPECT_EQ(back.role, "push button") << describe(back);
    EXPECT_EQ(back.name, "Przypisz") << describe(back);
}

TEST_F(BusAccessibility, EveryTextAnswersEveryTextRequestAtOnce) {
    WindowWatch watch("a text request on the bus");
    // The main page's filter holding one word: the word at its end was the request
    // that never ended.
    QQuickItem* filter = shown("filterField");
    ASSERT_NE(filter, nullptr);
    filter->setProperty("text", "Jan");
    test::settle();
    const auto jan = expect_pieces_answered("text", "Filtruj:", "Jan");
    EXPECT_EQ(answer(jan, "word_start", "at", 3), "Jan (0-3)");
    EXPECT_EQ(answer(jan, "word_start", "at", -1), "Jan (0-3)");
    EXPECT_EQ(answer(jan, "word_start", "before", 3), " (0-0)");
    EXPECT_EQ(answer(jan, "char", "at", 3), " (3-3)");
    EXPECT_EQ(answer(jan, "char", "before", 3), "n (2-3)");
    EXPECT_EQ(answer(jan, "line_start", "at", 3), "Jan (0-3)");
    // A label of the page.
    const auto label = tree("label", "*");
    ASSERT_FALSE(label.empty());
    expect_pieces_answered("label", label.front().name, label.front().text.value_or(""));

    // "Dodaj pracownika" with two first names.
    click("addWorkerButton");
    QObject* add = shown_dialog("AddWorkerDialog");
    ASSERT_NE(add, nullptr);
    QQuickItem* first = shown("firstNameField");
    ASSERT_NE(first, nullptr);
    first->setProperty("text", "Anna Maria");
    test::settle();
    const auto names = expect_pieces_answered("text", "Imię", "Anna Maria");
    EXPECT_EQ(answer(names, "word_start", "at", 4), "Anna  (0-5)");
    EXPECT_EQ(answer(names, "word_start", "at", 10), "Maria (5-10)");
    EXPECT_EQ(answer(names, "word_start", "before", 10), "Anna  (0-5)");
    EXPECT_EQ(answer(names, "word_start", "after", 0), "Maria (5-10)");
    EXPECT_EQ(answer(names, "char", "after", 9), " (10-10)");
    // One word: the word at its end (offset 4 of "Anna").
    first->setProperty("text", "Anna");
    test::settle();
    const auto one = expect_pieces_answered("text", "Imię", "Anna");
    EXPECT_EQ(answer(one, "word_start", "at", 4), "Anna (0-4)");
    EXPECT_EQ(answer(one, "word_end", "at", 4), "Anna (0-4)");
    EXPECT_EQ(answer(one, "word_start", "after", 4), " (4-4)");
    close_dialog("AddWorkerDialog");

    // The values of a question are texts (labels) that answer as well.
    globals().workers().set_current_row_index(0);
    test::settle();
    click("deleteWorkerButton");
    ASSERT_NE(shown_dialog("DeleteWorkerDialog"), nullptr);
    const auto asked = tree("dialog", "Usuwanie pracownika");
    const auto captions = named(asked, "Stanowisko");
    ASSERT_FALSE(captions.empty()) << describe(asked);
    expect_pieces_answered("label", "Stanowisko", captions.front()->text.value_or(""));
    close_dialog("DeleteWorkerDialog");
}

}  // namespace
}  // namespace zud::app
