// Every refusal and outcome the dialogs and pages show in words, heard on the accessibility
// bus as the notification a screen reader says of its own accord: each case of the table
// opens its dialog (or acts on its page) in the real window with the real database
// thread, and the words shown are the words heard.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <functional>
#include <string>
#include <vector>

#include "bus_fixture.h"

namespace zud::app {
namespace {

using namespace bus;
using test::wait_until;

class BusOutcomes : public BusAccessibility {
protected:
    // The dialog `name` opened by the host, `fill` run on it, then its confirmation (as
    // Return gives it): the notifications heard, the line the dialog shows afterwards and
    // the description of the control with the keyboard then (a refused text input says
    // the reason as the keyboard arrives there, instead of a notification).
    std::vector<std::string> confirmed(ui::RootState::Dialog kind, const QString& name,
                                       const std::function<void(QObject*)>& fill,
                                       const QString& line, std::string& shown_text,
                                       std::string& focused_description) {
        root().open(kind);
        test::settle();
        QObject* dialog = shown_dialog(name);
        if (dialog == nullptr) {
            ADD_FAILURE() << "no dialog " << name.toStdString();
            return {};
        }
        fill(dialog);
        test::settle();
        auto heard = heard_while([&] { QMetaObject::invokeMethod(dialog, "confirm"); });
        QQuickItem* shown_line = test::inside(dialog, line, test::Hidden::Skipped);
        shown_text = shown_line != nullptr ? shown_line->property("text").toString().toStdString()
                                           : std::string();
        const auto focused = read_bus({"focused"});
        const auto element = focused.empty() ? std::vector<Element>{} : elements_of(focused[0]);
        // Only a text input's description is said as the keyboard arrives (a screen reader
        // leaves a combo box's out).
        focused_description =
            element.empty() || (element.front().role != "text" && element.front().role != "entry")
                ? std::string()
                : element.front().description;
        EXPECT_EQ(shown_dialog(name), dialog) << "a refusal keeps the dialog open";
        close_dialog(name);
        return heard;
    }
    static void set_text(QObject* dialog, const char* field, const char* text) {
        QQuickItem* item = test::inside(dialog, field, test::Hidden::Skipped);
        ASSERT_NE(item, nullptr) << field;
        item->setProperty("text", QString::fromUtf8(text));
    }
    static bool holds(const std::vector<std::string>& heard, const std::string& text) {
        return std::find(heard.begin(), heard.end(), text) != heard.end();
    }
    static std::string joined(const std::vector<std::string>& heard) {
        std::string out;
        for (const auto& h : heard)
            out += "'" + h + "' ";
        return out;
    }
};

// Each refusal of the employee and event dialogs: the line under the form shows why, and
// the same words are heard, once, while the dialog stays open.
TEST_F(BusOutcomes, EveryRefusalOfTheFormsIsHeardAsItIsShown) {
    root().navigate(ui::RootState::Workers);
    test::settle();
    auto& workers = globals().workers();
    struct Case {
        const char* what;
        ui::RootState::Dialog kind;
        const char* dialog;
        const char* line;
        std::function<void(QObject*)> fill;
        std::string expected;
    };
    auto four = [](const char* first, const char* last, const char* position,
                   const char* department) {
        return [=](QObject* d) {
            set_text(d, "firstNameField", first);
            set_text(d, "lastNameField", last);
            set_text(d, "positionField", position);
            set_text(d, "departmentField", department);
        };
    };
    auto moment = [](const char* hour, const char* minute, int day, int month_index) {
        return [=](QObject* d) {
            QQuickItem* rows = test::inside(d, "timeEntryRows", test::Hidden::Skipped);
            ASSERT_NE(rows, nullptr);
            rows->setProperty("hourText", QString::fromUtf8(hour));
            rows->setProperty("minuteText", QString::fromUtf8(minute));
            rows->setProperty("day", day);
            rows->setProperty("monthIndex", month_index);
            rows->setProperty("yearIndex", 5);
        };
    };
    const Case cases[] = {
        {"a new namesake in the same department", ui::RootState::AddWorkerDialog, "AddWorkerDialog",
         "refusalText", four("Jan", "Kowalski", "Magazynier", "Magazyn"),
         "Pracownik o takim imieniu, nazwisku, stanowisku i dziale jest już w bazie danych."},
        {"an empty last name", ui::RootState::AddWorkerDialog, "AddWorkerDialog", "refusalText",
         four("Jan", "  ", "", ""), "Pole „Nazwisko” nie może być puste."},
        {"an edit onto a namesake", ui::RootState::EditWorkerDialog, "EditWorkerDialog",
         "refusalText", four("Jan", "Kowalski", "Magazynier", "Magazyn"),
         "Inny pracownik ma już takie imię, nazwisko, stanowisko i dział."},
        {"an hour of 25", ui::RootState::AddEventDialog, "AddEventDialog", "addRefusalText",
         moment("25", "00", 3, 2), "Godzina musi być liczbą od 0 do 23."},
        {"a minute of 60", ui::RootState::AddEventDialog, "AddEventDialog", "addRefusalText",
         moment("08", "60", 3, 2), "Minuta musi być liczbą od 0 do 59."},
        {"the 30th of February", ui::RootState::AddEventDialog, "AddEventDialog", "addRefusalText",
         moment("08", "00", 30, 1),
         "Miesiąc luty 2025 nie ma dnia 30. Wybierz inny dzień lub miesiąc."},
        {"an hour of 24 in the edit", ui::RootState::EditEventDialog, "EditEventDialog",
         "editRefusalText", moment("24", "00", 3, 2), "Godzina musi być liczbą od 0 do 23."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The edit dialog takes the current row: Anna Nowak's.
        workers.set_current_row_index(1);
        std::string shown_text;
        std::string description;
        const auto heard = confirmed(c.kind, c.dialog, c.fill, c.line, shown_text, description);
        EXPECT_EQ(shown_text, c.expected);
        // Said once: as a notification, or as the description of the refused text input
        // the keyboard went to.
        const auto told = std::count(heard.begin(), heard.end(), c.expected);
        EXPECT_EQ(told + (description == c.expected ? 1 : 0), 1)
            << "heard: " << joined(heard) << "; the keyboard's control says '" << description
            << "'";
    }
}

// The outcomes the pages show in their rows once the database has answered: a tag given
// to an employee, taken from him, and an employee edited, each heard with its row.
TEST_F(BusOutcomes, TheOutcomesOfTagsAndEmployeesAreHeardOnceStored) {
    auto& tags = globals().tags();
    auto heard = heard_while([&] {
        tags.invoke_assign_tag(QStringLiteral("BBBB000002"), 1, QStringLiteral("Jan Kowalski"));
    });
    EXPECT_TRUE(holds(heard, "Przypisano znacznik RFID: BBBB000002, Jan Kowalski."))
        << joined(heard);
    heard = heard_while([&] { tags.invoke_unassign_tag(QStringLiteral("BBBB000002")); });
    EXPECT_TRUE(holds(heard, "Znacznik RFID BBBB000002 nie jest już przypisany.")) << joined(heard);

    root().navigate(ui::RootState::Workers);
    test::settle();
    globals().workers().set_current_row_index(1);
    root().open(ui::RootState::EditWorkerDialog);
    QObject* dialog = shown_dialog("EditWorkerDialog");
    ASSERT_NE(dialog, nullptr);
    set_text(dialog, "positionField", "Szef");
    heard = heard_while([&] { QMetaObject::invokeMethod(dialog, "confirm"); });
    EXPECT_TRUE(holds(heard, "Zapisano zmiany pracownika: Anna Nowak, Szef, Transport."))
        << joined(heard);
    EXPECT_EQ(shown_dialog("EditWorkerDialog"), nullptr) << "stored, the dialog closed";
}

}  // namespace
}  // namespace zud::app
