// What Orca says of the data tables of the pages, by real keys on the X server, with
// Orca itself running beside the window (bus_session.sh --orca): the row the keys
// reach is said, the one the page's buttons then act on.
#include <gtest/gtest.h>

#include <QStringList>

#include "bus_fixture.h"
#include "orca_speech.h"

namespace zud::app {
namespace {

using namespace bus;
using test::wait_until;

class OrcaTables : public BusAccessibility {
protected:
    void SetUp() override {
        ASSERT_TRUE(speech.running()) << "run through bus_session.sh --orca (ctest -R ui_orca)";
        BusAccessibility::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // The events page lists what the period and employees chosen hold.
        register_reports_handlers(ScreenServices{window(), database().sender(), paths, clock,
                                                 std::make_shared<test::ScriptedFileDialogs>(),
                                                 &boxes_});
        activate_for_orca();
    }
    // The reports page lists what a report gave: three days of Jan Kowalski.
    void list_report_days() {
        std::vector<ui::globals::ReportTableRow> days(3);
        const char* starts[] = {"06:55", "07:10", "07:25"};
        for (int i = 0; i < 3; ++i) {
            days[i].worker_name = "Kowalski Jan";
            days[i].start_time =
                QString("%1-03-2025 %2").arg(3 + i, 2, 10, QChar('0')).arg(starts[i]);
            days[i].end_time = "15:00";
            days[i].duration = "8:00";
            days[i].kind = "Praca";
        }
        globals().reports().report_rows()->reset_rows(days);
        test::settle();
    }
    // An event added by the events page's dialog, of the kind of entry `kind` of its
    // 'Typ zdarzenia' (the rest as the dialog opens), confirmed by its button.
    void add_event_by_dialog(int kind) {
        auto& rows = *globals().events().event_rows();
        const int before = rows.count();
        click("addEventButton");
        QObject* dialog = nullptr;
        ASSERT_TRUE(
            wait_until([&] { return (dialog = shown_dialog("AddEventDialog")) != nullptr; }));
        auto* content = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
        QQuickItem* chooser = test::find_item(content, "addKindChooser", test::Hidden::Skipped);
        QQuickItem* confirm =
            test::find_item(content, "dialogConfirmButton", test::Hidden::Skipped);
        ASSERT_NE(chooser, nullptr);
        ASSERT_NE(confirm, nullptr);
        chooser->setProperty("currentIndex", kind);
        test::settle();
        QMetaObject::invokeMethod(confirm, "clicked");
        ASSERT_TRUE(wait_until([&] { return rows.count() == before + 1; }))
            << (boxes_.shown.empty() ? "" : boxes_.shown.back().text);
    }
    // The events page lists March of both employees, as its choosers set it.
    void list_march_events() {
        auto& events = globals().events();
        ASSERT_TRUE(wait_until([&] { return events.worker_names()->count() >= 2; }));
        events.worker_selected()->reset_rows(
            std::vector<int>(static_cast<std::size_t>(events.worker_names()->count()), 1));
        events.select_current_month();
        QMetaObject::invokeMethod(shown("eventsPage"), "chooseScheme", Q_ARG(QVariant, 1));
        test::settle();
        ASSERT_TRUE(wait_until([&] { return events.event_rows()->count() >= 1; }));
        add_event_by_dialog(3);
    }
    // The texts the table shows in row `row` (one per column); none when it shows no
    // such row.
    static QStringList shown_texts(QQuickItem* table, int row) {
        auto* view = qvariant_cast<QQuickItem*>(table->property("rows"));
        QQuickItem* shown = nullptr;
        if (view != nullptr)
            QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, shown),
                                      Q_ARG(int, row));
        return shown != nullptr ? shown->property("texts").toStringList() : QStringList();
    }
    // The texts of the `columns` of the table's row `row`, as one utterance says them.
    static std::string telling_of(QQuickItem* table, int row, const std::vector<int>& columns) {
        const QStringList texts = shown_texts(table, row);
        QStringList parts;
        for (int column : columns)
            if (!texts.value(column).isEmpty())  // an empty cell is not said
                parts << texts.value(column);
        return texts.isEmpty() ? std::string() : parts.join(", ").toStdString();
    }
    // A key the window leaves alone (Control) gives the window the X keyboard: Orca
    // takes it for the active window, whose events it follows.
    void activate_for_orca() {
        const auto at = speech.mark();
        x_keys({"Control_L"});
        speech.settled(at, std::chrono::milliseconds(1000), std::chrono::milliseconds(10000));
    }
    OrcaSpeech speech;
};

struct TableCase {
    ui::RootState::Page page;
    const char* table;  // object name
    const char* name;   // its accessible name
    // The columns whose texts say which row it is (the employee; the tag; the
    // event's time and kind).
    std::vector<int> telling;
};

// End, Home, Down, Up, PageDown: after each key that moves, Orca says the
// texts that tell the row reached, and that row is the page's current one.
TEST_F(OrcaTables, EachKeyOfEveryTableSaysTheRowReached) {
    const TableCase cases[] = {
        {ui::RootState::Workers, "workersKeys", "Pracownicy", {0}},
        {ui::RootState::Tags, "tagsTable", "Znaczniki RFID", {0}},
        {ui::RootState::Events, "eventTable", "Zdarzenia", {2, 3}},
        {ui::RootState::Reports, "reportTable", "Raporty", {0, 1}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.table);
        root().navigate(c.page);
        test::settle();
        if (c.page == ui::RootState::Events)
            list_march_events();
        if (c.page == ui::RootState::Reports)
            list_report_days();
        QQuickItem* table = shown(c.table);
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(wait_until([&] { return table->property("rowCount").toInt() >= 2; }));
        const int rows = table->property("rowCount").toInt();
        const auto start = speech.mark();
        table->forceActiveFocus(Qt::TabFocusReason);
        // Orca has followed the keyboard to the table before the keys: it may lag by
        // many seconds after a page change (every element shown is news to it). It
        // says the current row, or the table when none is current.
        const int current = table->property("currentRow").toInt();
        const std::string first = current >= 0 ? telling_of(table, current, c.telling) : c.name;
        EXPECT_TRUE(speech.heard(start, first, std::chrono::milliseconds(60000)))
            << "not said: '" << first << "'";
        speech.settled(start, std::chrono::milliseconds(1000), std::chrono::milliseconds(5000));
        const std::pair<const char*, int> keys[] = {
            {"End", rows - 1}, {"Home", 0}, {"Down", 1}, {"Up", 0}, {"Next", rows - 1},
        };
        for (const auto& step : keys) {
            const char* key = step.first;
            const int row = step.second;
            SCOPED_TRACE(key);
            const auto before = speech.mark();
            const int was = table->property("currentRow").toInt();
            x_keys({key});
            ASSERT_TRUE(wait_until([&] { return table->property("currentRow").toInt() == row; }));
            if (was == row)
                continue;  // the keyboard was on that row already: nothing new to say
            const std::string telling = telling_of(table, row, c.telling);
            ASSERT_FALSE(telling.empty());
            const bool heard = speech.heard(before, telling, std::chrono::milliseconds(15000));
            EXPECT_TRUE(heard) << "not said: '" << telling << "'; said:\n"
                               << OrcaSpeech::joined(speech.settled(before));
        }
    }
}

}  // namespace
}  // namespace zud::app

namespace zud::app {
namespace {

// The rows as the bus lists them are the rows as the screen shows them, top first:
// after an event is added by the page's dialog and after each sort by a column header
// (the view reuses its rows wherever the new order needs them).
TEST_F(OrcaTables, TheBusListsTheRowsInTheOrderShownAfterAnAddAndEachSort) {
    root().navigate(ui::RootState::Events);
    test::settle();
    list_march_events();
    QQuickItem* table = shown("eventTable");
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(wait_until([&] { return table->property("rowCount").toInt() >= 2; }));
    auto shown_order = [&] {
        std::vector<std::string> order;
        for (int i = 0; i < table->property("rowCount").toInt(); ++i) {
            QStringList texts = shown_texts(table, i);
            texts.removeAll(QString());  // a row is named by the texts it shows
            order.push_back(texts.join(", ").toStdString());
        }
        test::settle();
        return order;
    };
    auto expect_bus_order = [&](const char* after) {
        SCOPED_TRACE(after);
        // The rows just made may still be on their way to the screen and the bus.
        const auto read =
            rows_on_bus("Zdarzenia", [&](const auto& r) { return r == shown_order(); });
        EXPECT_EQ(read, shown_order()) << describe(tree("table", "Zdarzenia"));
    };
    expect_bus_order("the add");
    // The kind column, ascending (as they stand) and then the other way.
    click("eventHeader3");
    expect_bus_order("ascending");
    const auto ascending = shown_order();
    click("eventHeader3");
    ASSERT_TRUE(wait_until([&] { return shown_order() != ascending; }));
    expect_bus_order("descending");
}

}  // namespace
}  // namespace zud::app
