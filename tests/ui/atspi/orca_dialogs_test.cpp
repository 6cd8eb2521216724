// What Orca says of the dialogs, by real keys on the X server, with Orca itself
// running beside the window (bus_session.sh --orca): a refused confirmation, a
// dialog's question or outcome at its opening and when it turns into its result,
// and where the keyboard is (one control, its ring drawn, a held key acting once).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "bus_fixture.h"
#include "orca_speech.h"

namespace zud::app {
namespace {

using namespace bus;
using test::wait_until;

class OrcaDialogs : public BusAccessibility {
protected:
    void SetUp() override {
        ASSERT_TRUE(speech.running()) << "run through bus_session.sh --orca (ctest -R ui_orca)";
        BusAccessibility::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // The window takes the X focus: Orca hears it from then on, once it has said
        // the window (it takes a few seconds for that; keys before are heard late).
        // It works through what the test before left first: the frame it says is
        // this window's.
        speech.quiet(std::chrono::milliseconds(2000), std::chrono::milliseconds(45000));
        const auto start = speech.mark();
        x_keys({});
        // (A window named as the one before may be said by its focused entry alone.)
        const std::string frame = " " + orca_word(orca_words::kFrame);
        const auto heard = speech.since(
            start,
            [&](const auto& after) {
                return OrcaSpeech::contains(after, frame) ||
                       OrcaSpeech::contains(after, "Pracownicy");
            },
            std::chrono::milliseconds(30000));
        ASSERT_TRUE(OrcaSpeech::contains(heard, frame) || OrcaSpeech::contains(heard, "Pracownicy"))
            << OrcaSpeech::joined(speech.said());
        speech.quiet(std::chrono::milliseconds(1000), std::chrono::milliseconds(20000));
    }
    // Runs x_window_tool with `args` after the PID.
    void x_tool(std::vector<std::string> args) {
        args.insert(args.begin(), {ZUD_X_WINDOW_TOOL, std::to_string(getpid())});
        const std::string out = (child_files().root / "x_window_tool_out.txt").string();
        const std::string err = (child_files().root / "x_window_tool_err.txt").string();
        EXPECT_TRUE(run_child(args, out, err));
        test::settle();
    }
    void x_type(const std::string& text) { x_tool({"type", text}); }
    QQuickItem* focused() { return window().window().activeFocusItem(); }
    // Whether Orca says `text` after `mark` (it lags the window by a second or
    // two; a dialog's opening once flooded it, so that it said nothing of it).
    ::testing::AssertionResult says(std::size_t mark, const std::string& text) {
        if (speech.heard(mark, text, std::chrono::milliseconds(15000)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "Orca never said '" << text << "'; it said:\n"
               << OrcaSpeech::joined(speech.settled(mark, std::chrono::milliseconds(300),
                                                    std::chrono::milliseconds(1000)));
    }
    std::string focused_name() {
        return focused() != nullptr ? focused()->objectName().toStdString() : "(none)";
    }
    // The control `name` of the page shown takes the keyboard (as Tab gives it) and
    // Space presses it on the X server.
    void press_by_space(const QString& name) {
        QQuickItem* button = shown(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(wait_until([&] { return button->isEnabled(); })) << name.toStdString();
        button->forceActiveFocus(Qt::TabFocusReason);
        test::settle();
        x_keys({"space"});
    }
    // Tab pressed until the keyboard is on `name` (at most 8 presses).
    void tab_to(const QString& name) {
        for (int i = 0; i < 8 && focused_name() != name.toStdString(); ++i)
            x_keys({"Tab"});
        ASSERT_EQ(focused_name(), name.toStdString());
    }
    void choose_tag_row(const QString& token) {
        root().navigate(ui::RootState::Tags);
        test::settle();
        auto& tags = globals().tags();
        for (int i = 0; i < static_cast<int>(tags.visible_tag_rows()->size()); ++i)
            if (tags.visible_tag_rows()->row(i)->token == token)
                tags.set_current_row_index(i);
        test::settle();
    }
    // The elements of the window that say they have the keyboard (the window aside).
    std::vector<Element> focused_in_window() {
        std::vector<Element> found;
        for (const auto& e : tree("frame", "*"))
            if (e.depth > 0 && e.has("focused"))
                found.push_back(e);
        return found;
    }
    static bool shows_ring(QQuickItem* item) {
        if (item == nullptr || !item->hasActiveFocus())
            return false;
        // A text input draws its ring whenever it has the keyboard.
        if (item->inherits("QQuickTextInput"))
            return true;
        const QVariant visual = item->property("visualFocus");
        if (visual.isValid())
            return visual.toBool();
        // The framed buttons draw a 2 px border while they have the keyboard.
        auto* border = item->property("border").value<QObject*>();
        return border != nullptr && border->property("width").toInt() == 2;
    }
    OrcaSpeech speech;
};

// Return on a form that refuses a value: the keyboard goes to the field refused, the
// field says why (its description on the bus), Orca says it, and the dialog stays
// open with what was typed.
TEST_F(OrcaDialogs, ARefusedConfirmationTakesTheKeyboardToTheFieldAndSaysWhy) {
    struct Case {
        const char* title;                    // the dialog's, as the bus names it
        const char* dialog;                   // its object name
        std::function<void()> open;           // by keys, where a page opens it
        std::vector<std::string> keys;        // before the Return
        const char* typed;                    // typed before the keys ("" none)
        const char* field;                    // the object name of the refused control
        const char* field_name;               // its name on the bus
        const char* reason;                   // what the field (and Orca) says
        std::function<void(QObject*)> keeps;  // what the dialog still holds
    };
    const Case cases[] = {
        {"Dodaj pracownika",
         "AddWorkerDialog",
         [&] {
             root().navigate(ui::RootState::Workers);
             test::settle();
             press_by_space("addWorkerButton");
         },
         {"Tab"},
         "Nowak",
         "firstNameField",
         "Imię",
         "Pole „Imię” nie może być puste.",
         [&](QObject*) {
             QQuickItem* last = shown("lastNameField");
             ASSERT_NE(last, nullptr);
             EXPECT_EQ(last->property("text").toString(), "Nowak") << "the name typed is kept";
         }},
        {"Przypisz znacznik",
         "AssignTagDialog",
         [&] {
             choose_tag_row("BBBB000002");
             press_by_space("assignTagButton");
         },
         {},
         "",
         "workerChooser",
         "Pracownik",
         "Nie wybrano pracownika. Wybierz pracownika z listy.",
         [&](QObject*) { EXPECT_TRUE(globals().tags().visible_tag_rows()->size() == 3); }},
        {"Wykryto nowy znacznik",
         "NewTagDialog",
         [&] {
             globals().new_tag().set_tag_token("12345");
             root().open(ui::RootState::NewTagDialog);
         },
         {},
         "",
         "tagInput",
         "Znacznik",
         "Numer znacznika to 10 znaków 0-9 A-F, nie same zera.",
         [&](QObject*) {
             QQuickItem* input = shown("tagInput");
             ASSERT_NE(input, nullptr);
             EXPECT_EQ(input->property("text").toString(), "12345") << "the number is kept";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        const auto opening = speech.mark();
        c.open();
        ASSERT_TRUE(wait_until([&] { return shown_dialog(c.dialog) != nullptr; }));
        test::settle();
        if (c.typed[0] != '\0' || !c.keys.empty()) {
            x_keys(c.keys);
            x_type(c.typed);
        }
        if (std::string(c.dialog) == "AssignTagDialog")
            tab_to("dialogConfirmButton");
        // Orca is through with the opening and the keys before the Return: on a busy machine
        // it reads the dialog late, and by then the dialog shows the refusal in its body.
        speech.settled(opening, std::chrono::milliseconds(1500), std::chrono::milliseconds(10000));
        const auto before = speech.mark();
        x_keys({"Return"});
        QObject* dialog = shown_dialog(c.dialog);
        ASSERT_NE(dialog, nullptr) << "a refused Return closed the dialog";
        EXPECT_TRUE(wait_until([&] { return focused_name() == c.field; })) << focused_name();
        EXPECT_TRUE(shows_ring(focused())) << "the refused field draws no focus ring";
        // Said also where the keyboard was on the field already ("Wykryto nowy
        // znacznik") and for a combo box, whose description Orca leaves out.
        EXPECT_TRUE(says(before, c.reason));
        // Once: a field that says it as the keyboard arrives sends no notification too.
        const auto said = speech.settled(before, std::chrono::milliseconds(1500),
                                         std::chrono::milliseconds(8000));
        // A loaded machine may have Orca read the window and the dialog anew meanwhile (the
        // window's title said again), the refusal shown in the dialog included: then the
        // refusal is said once up to that reading, or, where that reading came first, once
        // in all.
        const std::string title = window().window().title().toStdString();
        const auto returned = std::find_if(said.begin(), said.end(), [&](const std::string& line) {
            return !title.empty() && line.rfind(title, 0) == 0;
        });
        auto times = [&](auto end) {
            return std::count_if(said.begin(), end, [&](const std::string& line) {
                return line.find(c.reason) != std::string::npos;
            });
        };
        const auto before_return = times(returned);
        EXPECT_EQ(before_return > 0 ? before_return : times(said.end()), 1)
            << OrcaSpeech::joined(said);
        const Element on_bus = focused_on_bus("", c.field_name);
        EXPECT_EQ(on_bus.name, c.field_name) << describe(on_bus);
        EXPECT_EQ(on_bus.description, c.reason) << describe(on_bus);
        c.keeps(dialog);
        // Refused again with the keyboard on the text field: said again (on the
        // employee box Return opens its list).
        if (std::string(c.dialog) != "AssignTagDialog") {
            const auto again = speech.mark();
            x_keys({"Return"});
            EXPECT_TRUE(says(again, c.reason));
            EXPECT_NE(shown_dialog(c.dialog), nullptr);
        }

        // Escape ends it as before.
        x_keys({"Escape"});
        EXPECT_TRUE(wait_until([&] { return shown_dialog(c.dialog) == nullptr; }));
    }
}

// "Przypisz znacznik" with no employee chosen opens on the employee box.
TEST_F(OrcaDialogs, ADialogWhoseChoiceIsEmptyOpensOnThatChoice) {
    choose_tag_row("BBBB000002");
    const auto before = speech.mark();
    press_by_space("assignTagButton");
    ASSERT_TRUE(wait_until([&] { return shown_dialog("AssignTagDialog") != nullptr; }));
    EXPECT_TRUE(wait_until([&] { return focused_name() == "workerChooser"; })) << focused_name();
    EXPECT_TRUE(shows_ring(focused()));
    const auto in_dialog = focused_in_dialog("Przypisz znacznik");
    ASSERT_EQ(in_dialog.size(), 1u) << describe(tree("dialog", "Przypisz znacznik"));
    EXPECT_EQ(in_dialog.front().role, "combo box") << describe(in_dialog.front());
    EXPECT_EQ(in_dialog.front().name, "Pracownik") << describe(in_dialog.front());
    EXPECT_TRUE(says(before, "Pracownik"));
    x_keys({"Escape"});
    EXPECT_TRUE(wait_until([&] { return shown_dialog("AssignTagDialog") == nullptr; }));
}

// What a dialog asks or tells is its description, and Orca says it as the dialog
// opens; a dialog that turns into its result says the result then.
TEST_F(OrcaDialogs, ADialogSaysItsQuestionOrOutcomeAsItOpens) {
    struct Case {
        const char* dialog;
        const char* title;
        std::function<void()> open;
        std::vector<std::string> said;  // each in what Orca says and in the description
    };
    const Case cases[] = {
        {"DeleteWorkerDialog",
         "Usuwanie pracownika",
         [&] {
             root().navigate(ui::RootState::Workers);
             test::settle();
             auto& workers = globals().workers();
             for (int i = 0; i < static_cast<int>(workers.visible_worker_rows()->size()); ++i)
                 if (workers.visible_worker_rows()->row(i)->last_name == "Kowalski")
                     workers.set_current_row_index(i);
             test::settle();
             press_by_space("deleteWorkerButton");
         },
         {"Imię: Jan.", "Nazwisko: Kowalski.", "Stanowisko: Magazynier.", "Dział: Magazyn."}},
        {"ReassignTagDialog",
         "Zmiana przypisania znacznika",
         [&] {
             auto& tags = globals().tags();
             tags.set_reassign_tag("AAAA000001");
             tags.set_reassign_worker("Anna Nowak");
             tags.set_reassign_worker_id(2);
             tags.set_reassign_dialog_request(tags.reassign_dialog_request() + 1);
         },
         {"Czy przypisać znacznik AAAA000001 do Anna Nowak?"}},
        {"DbImportDoneDialog",
         "*",
         [&] {
             auto& settings = globals().settings();
             settings.set_imported_worker_count(3);
             settings.set_imported_tag_count(4);
             settings.set_imported_event_count(5);
             root().show_db_import_done();
         },
         {"Pracownicy: 3.", "Znaczniki RFID: 4.", "Zdarzenia: 5."}},
        // A real download from the K716 on USB: the dialog shows the running count,
        // then turns into the summary.
        {"EventDownloadDialog",
         "*",
         [&] {
             root().navigate(ui::RootState::Devices);
             test::settle();
             press_by_space("deviceDownloadButton");
         },
         {"Pobrano 0 zdarzeń z 1 rejestratorów.", "Pominięte nieprawidłowe zdarzenia: 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        const auto before = speech.mark();
        c.open();
        ASSERT_TRUE(wait_until([&] { return shown_dialog(c.dialog) != nullptr; }));
        if (std::string(c.dialog) == "EventDownloadDialog") {
            ASSERT_TRUE(wait_until([&] { return root().download_done(); }));
        }
        if (std::string(c.title) != "*") {
            EXPECT_TRUE(says(before, c.title));
        }
        for (const auto& text : c.said)
            EXPECT_TRUE(says(before, text));
        // Its first once, also where the dialog turned into its result (what the
        // running download showed too may be said again with the summary).
        const auto said = speech.settled(before, std::chrono::milliseconds(1500),
                                         std::chrono::milliseconds(8000));
        EXPECT_EQ(std::count_if(said.begin(), said.end(),
                                [&](const std::string& line) {
                                    return line.find(c.said.front()) != std::string::npos;
                                }),
                  1)
            << OrcaSpeech::joined(said);
        const auto read = tree("dialog", c.title);
        ASSERT_FALSE(read.empty());
        for (const auto& text : c.said) {
            EXPECT_NE(read.front().description.find(text), std::string::npos)
                << describe(read.front());
        }
        x_keys({"Escape"});
        EXPECT_TRUE(wait_until([&] { return shown_dialog(c.dialog) == nullptr; }));
    }
}

// One element says it has the keyboard: at the window's opening, and in a dialog
// (its control, not the dialog around it).
TEST_F(OrcaDialogs, OnlyTheControlWithTheKeyboardSaysFocused) {
    x_keys({});
    const auto at_opening = focused_in_window();
    ASSERT_EQ(at_opening.size(), 1u) << describe(tree("frame", "*"));
    EXPECT_TRUE(at_opening.front().has("focusable")) << describe(at_opening.front());
    EXPECT_TRUE(shows_ring(focused())) << focused_name();

    root().navigate(ui::RootState::Workers);
    test::settle();
    press_by_space("addWorkerButton");
    ASSERT_TRUE(wait_until([&] { return shown_dialog("AddWorkerDialog") != nullptr; }));
    test::settle();
    const auto in_dialog = focused_in_window();
    ASSERT_EQ(in_dialog.size(), 1u) << describe(tree("dialog", "Dodaj pracownika"));
    EXPECT_EQ(in_dialog.front().name, "Imię") << describe(in_dialog.front());
    x_keys({"Escape"});
    EXPECT_TRUE(wait_until([&] { return shown_dialog("AddWorkerDialog") == nullptr; }));
}

// A dialog closed by Escape gives the keyboard back to the control that opened it,
// which draws its focus ring (the keyboard's own focus); Orca says the control.
TEST_F(OrcaDialogs, TheOpenerDrawsItsRingWhenADialogCloses) {
    const struct {
        ui::RootState::Page page;
        const char* opener;
        const char* dialog;
        const char* name;   // the opener's, as Orca says it
        const char* title;  // the dialog's
    } cases[] = {
        {ui::RootState::Workers, "addWorkerButton", "AddWorkerDialog", "Dodaj", "Dodaj pracownika"},
        {ui::RootState::Tags, "assignTagButton", "AssignTagDialog", "Przypisz",
         "Przypisz znacznik"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        if (c.page == ui::RootState::Tags)
            choose_tag_row("BBBB000002");
        root().navigate(c.page);
        test::settle();
        const auto opened = speech.mark();
        press_by_space(c.opener);
        ASSERT_TRUE(wait_until([&] { return shown_dialog(c.dialog) != nullptr; }));
        test::settle();
        // Orca has followed the keyboard into the dialog: the opener is news again.
        EXPECT_TRUE(says(opened, c.title));
        const auto before = speech.mark();
        x_keys({"Escape"});
        ASSERT_TRUE(wait_until([&] { return shown_dialog(c.dialog) == nullptr; }));
        QQuickItem* opener = shown(c.opener);
        ASSERT_TRUE(wait_until([&] { return focused() == opener; })) << focused_name();
        EXPECT_TRUE(shows_ring(opener)) << "no focus ring on " << c.opener;
        const Element on_bus = focused_on_bus("push button", c.name);
        EXPECT_EQ(on_bus.name, c.name) << describe(on_bus);
        EXPECT_TRUE(says(before, orca_named(c.name, orca_words::kPushButton)));
    }
}

// "Usuń" on the employees page held down (the keyboard repeats Space) on an employee
// it deletes at once (no tag, no event): deleted once, no second delete (of an
// employee gone), no error box, nothing else deleted.
TEST_F(OrcaDialogs, HoldingSpaceOnDeleteActsOnce) {
    root().navigate(ui::RootState::Workers);
    test::settle();
    auto& workers = globals().workers();
    press_by_space("addWorkerButton");
    ASSERT_TRUE(wait_until([&] { return shown_dialog("AddWorkerDialog") != nullptr; }));
    x_type("Ola");
    x_keys({"Tab"});
    x_type("Nowa");
    x_keys({"Return"});
    ASSERT_TRUE(wait_until([&] { return workers.visible_worker_rows()->size() == 3; }));
    int ola = -1;
    for (int i = 0; i < static_cast<int>(workers.visible_worker_rows()->size()); ++i)
        if (workers.visible_worker_rows()->row(i)->last_name == "Nowa")
            ola = i;
    ASSERT_GE(ola, 0);
    workers.set_current_row_index(ola);
    test::settle();
    QQuickItem* button = shown("deleteWorkerButton");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(wait_until([&] { return button->isEnabled(); }));
    button->forceActiveFocus(Qt::TabFocusReason);
    test::settle();
    x_tool({"hold", "space", "8"});
    // The delete's answer, and a second one's if it went twice.
    test::wait_until_deleting([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(workers.visible_worker_rows()->size(), 2u);
    for (const auto& row : workers.visible_worker_rows()->rows())
        EXPECT_NE(row.last_name, "Nowa");
    EXPECT_EQ(shown_dialog("DeleteWorkerDialog"), nullptr) << "a repeat pressed another Usuń";
    EXPECT_TRUE(database().boxes.shown.empty())
        << "an error box: " << database().boxes.shown.front().text;
    EXPECT_TRUE(boxes_.shown.empty()) << "an error box: " << boxes_.shown.front().text;
}

// Another X client has the keyboard for a while over an open dialog and gives it back
// (Alt+Tab to a mail and back): the dialog's control has it again, and Orca says that
// control, not only the window with "1 unfocused dialog". Qt Quick tells the control's
// focus before the window's activation, which Orca then takes for where the keyboard is.
TEST_F(OrcaDialogs, TheDialogsControlIsSaidWhenTheWindowHasTheKeyboardBack) {
    struct Case {
        const char* dialog;
        const char* opener;   // the page's button that opens it, by Space
        const char* control;  // the dialog's control Tab takes the keyboard to
        std::string said;     // what Orca says of that control
    };
    const Case cases[] = {
        {"AddWorkerDialog", "addWorkerButton", "lastNameField",
         orca_named("Nazwisko", orca_words::kText)},
        {"AddWorkerDialog", "addWorkerButton", "dialogConfirmButton",
         orca_named("Dodaj", orca_words::kPushButton)},
    };
    root().navigate(ui::RootState::Workers);
    test::settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        press_by_space(c.opener);
        ASSERT_TRUE(wait_until([&] { return shown_dialog(c.dialog) != nullptr; }));
        x_type("Ola");
        tab_to(c.control);
        speech.quiet(std::chrono::milliseconds(1000), std::chrono::milliseconds(20000));
        const auto mark = speech.mark();
        x_tool({"away", "1500"});
        ASSERT_TRUE(wait_until([&] { return window().window().isActive(); }));
        EXPECT_EQ(focused_name(), c.control);
        EXPECT_TRUE(says(mark, c.said));
        x_keys({"Escape"});
        ASSERT_TRUE(wait_until([&] { return shown_dialog(c.dialog) == nullptr; }));
    }
}

// The configuration dialog opens on its alias field (Return there saves the alias
// only), not on the dialog itself.
TEST_F(OrcaDialogs, TheConfigurationDialogOpensOnItsAliasField) {
    root().navigate(ui::RootState::Devices);
    test::settle();
    QObject* config = open_config_dialog(kMac);
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(wait_until([&] { return focused_name() == "aliasInput"; })) << focused_name();
    EXPECT_TRUE(shows_ring(focused()));
    const auto in_dialog = focused_in_window();
    ASSERT_EQ(in_dialog.size(), 1u) << describe(tree("frame", "*"));
    x_keys({"Escape"});
}

}  // namespace
}  // namespace zud::app
