// The devices screen's confirmations and the desk reader's format question,
// offscreen in the real window: every dialog against every key with and without
// a Cancel text (Escape never confirms), the terminal each acts on (captured
// when it opened), the delete dialog's count of the events that go, and the
// reader's answers (Return never answers; a replaced question answers nothing),
// the firmware progress with its versions and stage bars, and the result titles.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main/results/db_results.h"
#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"

// GoogleTest finds this overload by argument-dependent lookup, so it stands in the global
// namespace beside QString rather than in zud::ui. With it a failed comparison prints the text in
// quotes; toStdString converts to UTF-8, which keeps the Polish letters.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zud::ui {
namespace {

using test::centre_of;
using test::find_item;
using test::settle;

// The terminal the openers below name. It has to differ from AA:AA:AA:AA:AA:AA, which the tests
// use as some other terminal; were they equal, the checks that an open dialog keeps its own
// terminal would prove nothing.
constexpr const char* kKey = "24:0A:C4:12:AB:FE";

// Runs the real window with recording callbacks in place of the program's actions. A test opens a
// dialog through the shared state, drives it with keys or clicks, then compares the recorded
// strings, such as "delete:24:0A:C4:12:AB:FE", and whether the dialog is still shown.
class DeviceDialogs : public test::WindowTest {
protected:
    // A failed open() leaves SetUp at the ASSERT, before app is used, and GoogleTest then skips
    // the test body. The callbacks are registered before the window is shown, so nothing a dialog
    // does can go unrecorded.
    void SetUp() override {
        ASSERT_TRUE(open());
        auto& d = app->globals().devices();
        d.on_delete_device([this](const QString& k) { calls.push_back("delete:" + k); });
        // Kept apart from calls: opening the delete dialog asks for a count, and that request
        // would otherwise turn up in the comparisons of what a key or a button did.
        d.on_count_device_events([this](const QString& k) { counts.push_back(k); });
        d.on_erase_event_memory([this](const QString& k) { calls.push_back("erase:" + k); });
        // Reads the action label at the moment the update starts, so the record proves both the
        // key and that the label was already written by then: "firmware:24:0A:C4:12:AB:FE|K716
        // Hala".
        app->globals().firmware().on_start_firmware_update([this](const QString& k) {
            calls.push_back("firmware:" + k + "|" + app->globals().devices().action_device_label());
        });
        app->globals().keyboard_reader().on_answer_format_prompt(
            [this](bool allow) { calls.push_back(allow ? "answer:true" : "answer:false"); });
        show(1280, 900);
    }
    DevicesState& devices() { return app->globals().devices(); }
    // The tests take null to mean that no such dialog is shown, so this serves both to fetch a
    // dialog and to check that it has closed.
    QObject* dialog(const QString& name) { return shown_dialog(name); }
    // An element of a dialog's content, or null (a missing dialog too).
    static QQuickItem* inside(QObject* popup, const char* name) {
        if (popup == nullptr)
            return nullptr;
        return find_item(qvariant_cast<QQuickItem*>(popup->property("contentItem")), name);
    }
    // A missing element fails here without ending the test, and the empty string returned lets the
    // caller go on. The check matters when the expected text is itself empty: QString() equals "",
    // so the caller's comparison alone would pass.
    QString text_of(QObject* popup, const char* name) {
        QQuickItem* item = inside(popup, name);
        EXPECT_NE(item, nullptr) << name;
        return item ? item->property("text").toString() : QString();
    }
    // The key goes to the window, not to a dialog, so it reaches whatever holds the focus, as a
    // real key press would. The state is settled before returning, so callers can check at once.
    void key(int k) {
        QTest::keyClick(&app->window(), static_cast<Qt::Key>(k));
        settle();
    }
    // The press is sent to the window at the target's centre, so a disabled target can be clicked
    // too and the test sees what really happens. The ASSERT leaves this helper alone, not the test
    // that called it.
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(&app->window(), Qt::LeftButton, Qt::NoModifier, centre_of(target));
        settle();
    }
    // Empties the record as it hands it over, so the next check sees just what happened since.
    // Comparing the whole list also catches an action that ran twice.
    std::vector<QString> take_calls() {
        auto out = calls;
        calls.clear();
        return out;
    }

public:
    // How each dialog is asked for, as the card, the service menu and the reader do.
    void open_delete() {
        // Key and title are written before the request number goes up, because the dialog captures
        // them as it opens. The request is a counter, so asking again for the same terminal is
        // still a change that can be noticed.
        devices().set_delete_device_key(kKey);
        devices().set_delete_dialog_title("K716 Hala");
        devices().set_delete_dialog_request(devices().delete_dialog_request() + 1);
    }
    void open_firmware() {
        // The firmware dialog has its own key, title and counter. The shared action label is
        // deliberately left alone here, so where a test expects it after confirming, it can come
        // only from the dialog.
        devices().set_firmware_device_key(kKey);
        devices().set_firmware_dialog_title("K716 Hala");
        devices().set_firmware_dialog_request(devices().firmware_dialog_request() + 1);
    }
    void open_clear() {
        // Unlike the two above, this dialog is opened directly through the root and takes its name
        // from the shared action label; just its key has a property of its own.
        devices().set_clear_device_key(kKey);
        devices().set_action_device_label("K716 Hala");
        app->root().open(RootState::DeviceClearConfirmDialog);
    }
    void open_reader() {
        // The question carries no terminal, so raising the counter is the whole request.
        auto& reader = app->globals().keyboard_reader();
        reader.set_format_prompt_count(reader.format_prompt_count() + 1);
    }

    // In the order they happened, as "action:argument".
    std::vector<QString> calls;
    // Not emptied by take_calls, so it holds the count requests of the whole test.
    std::vector<QString> counts;
};

// Each row sets the Cancel text, opens one dialog, presses one key and compares the recorded calls
// and whether the dialog stayed. Return and Delete confirm the deletion, while the firmware and
// clearing dialogs ignore both and stay open. For the reader's question Escape is itself an
// answer, a no.
TEST_F(DeviceDialogs, KeysNeverLetEscapeConfirm) {
    const QString del = QString("delete:") + kKey;
    struct Case {
        const char* dialog;
        // A pointer to member lets the table name the opener. This is why the openers are public:
        // a TEST_F body is a derived class, and C++ does not let it form
        // &DeviceDialogs::open_delete from a protected member.
        void (DeviceDialogs::*open)();
        // Empty stands for a dialog without a Cancel wording, where Escape must still close
        // without confirming.
        const char* cancel_text;
        int key;
        // What the key alone must record; an empty list means the key triggered no action.
        std::vector<QString> calls;
        bool stays_open;
    };
    const Case cases[] = {
        {"DeleteDeviceDialog", &DeviceDialogs::open_delete, "Anuluj", Qt::Key_Escape, {}, false},
        {"DeleteDeviceDialog", &DeviceDialogs::open_delete, "", Qt::Key_Escape, {}, false},
        {"DeleteDeviceDialog", &DeviceDialogs::open_delete, "Anuluj", Qt::Key_Return, {del}, false},
        {"DeleteDeviceDialog", &DeviceDialogs::open_delete, "", Qt::Key_Return, {del}, false},
        {"DeleteDeviceDialog", &DeviceDialogs::open_delete, "Anuluj", Qt::Key_Delete, {del}, false},
        {"DeleteDeviceDialog", &DeviceDialogs::open_delete, "Anuluj", Qt::Key_A, {}, true},
        {"FirmwareUpdateConfirmDialog",
         &DeviceDialogs::open_firmware,
         "Anuluj",
         Qt::Key_Escape,
         {},
         false},
        {"FirmwareUpdateConfirmDialog",
         &DeviceDialogs::open_firmware,
         "",
         Qt::Key_Escape,
         {},
         false},
        {"FirmwareUpdateConfirmDialog",
         &DeviceDialogs::open_firmware,
         "Anuluj",
         Qt::Key_Return,
         {},
         true},
        {"FirmwareUpdateConfirmDialog",
         &DeviceDialogs::open_firmware,
         "",
         Qt::Key_Return,
         {},
         true},
        {"FirmwareUpdateConfirmDialog",
         &DeviceDialogs::open_firmware,
         "Anuluj",
         Qt::Key_Delete,
         {},
         true},
        {"DeviceClearConfirmDialog",
         &DeviceDialogs::open_clear,
         "Anuluj",
         Qt::Key_Escape,
         {},
         false},
        {"DeviceClearConfirmDialog", &DeviceDialogs::open_clear, "", Qt::Key_Escape, {}, false},
        {"DeviceClearConfirmDialog", &DeviceDialogs::open_clear, "", Qt::Key_Return, {}, true},
        {"DeviceClearConfirmDialog",
         &DeviceDialogs::open_clear,
         "Anuluj",
         Qt::Key_Delete,
         {},
         true},
        {"RfidReaderFormatDialog",
         &DeviceDialogs::open_reader,
         "Anuluj",
         Qt::Key_Escape,
         {"answer:false"},
         false},
        {"RfidReaderFormatDialog",
         &DeviceDialogs::open_reader,
         "",
         Qt::Key_Escape,
         {"answer:false"},
         false},
        // The reader types Enter after a tag: neither Return nor Enter answers.
        {"RfidReaderFormatDialog", &DeviceDialogs::open_reader, "Anuluj", Qt::Key_Return, {}, true},
        {"RfidReaderFormatDialog", &DeviceDialogs::open_reader, "", Qt::Key_Return, {}, true},
        {"RfidReaderFormatDialog", &DeviceDialogs::open_reader, "Anuluj", Qt::Key_Enter, {}, true},
        {"RfidReaderFormatDialog", &DeviceDialogs::open_reader, "Anuluj", Qt::Key_Delete, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.dialog << " cancel='" << c.cancel_text << "' key " << c.key);
        // The texts are shared by the dialogs and keep the value of the row before, so the wording
        // is written anew for each row, ahead of the opening.
        app->globals().texts().set_text("btn_cancel", c.cancel_text);
        (this->*c.open)();
        QObject* d = dialog(c.dialog);
        ASSERT_NE(d, nullptr);
        key(c.key);
        // Drained before the dialog is closed below, so that the last check of the loop sees calls
        // made by that closing and nothing from the key.
        EXPECT_EQ(take_calls(), c.calls);
        EXPECT_EQ(dialog(c.dialog) != nullptr, c.stays_open);
        // Rows whose key left the dialog open close it here, or it would still be shown when the
        // next row opens its own. close is invoked by name because the test knows the popup just
        // as a QObject.
        if (QObject* left = dialog(c.dialog))
            QMetaObject::invokeMethod(left, "close");
        settle();
        EXPECT_TRUE(take_calls().empty()) << "closing from outside answers nothing";
    }
}

// Opens each dialog, then changes the state it was opened from, and confirms: the recorded call
// must still carry the terminal and the title from the opening. The second part presses the Cancel
// buttons.
TEST_F(DeviceDialogs, ButtonsActOnTheTerminalCapturedAtOpening) {
    struct Case {
        const char* dialog;
        void (DeviceDialogs::*open)();
        std::vector<QString> calls;
    };
    const Case cases[] = {
        {"DeleteDeviceDialog", &DeviceDialogs::open_delete, {QString("delete:") + kKey}},
        {"FirmwareUpdateConfirmDialog",
         &DeviceDialogs::open_firmware,
         {QString("firmware:") + kKey + "|K716 Hala"}},
        {"DeviceClearConfirmDialog", &DeviceDialogs::open_clear, {QString("erase:") + kKey}},
        {"RfidReaderFormatDialog", &DeviceDialogs::open_reader, {"answer:true"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        // Cleared so that "|K716 Hala" in the firmware row proves the dialog wrote the label from
        // its own title on confirming; a value left from elsewhere would hide a missing write.
        devices().set_action_device_label("");
        (this->*c.open)();
        QObject* d = dialog(c.dialog);
        ASSERT_NE(d, nullptr);
        // Remembered before the state changes, to be compared with the title afterwards.
        const QString title = d->property("title").toString();
        // Another card writes its terminal without asking: the open dialog keeps its own.
        devices().set_delete_device_key("AA:AA:AA:AA:AA:AA");
        devices().set_delete_dialog_title("Inny");
        devices().set_firmware_device_key("AA:AA:AA:AA:AA:AA");
        devices().set_firmware_dialog_title("Inny");
        devices().set_clear_device_key("AA:AA:AA:AA:AA:AA");
        // Lets any binding on these properties take effect first. Without it a dialog that wrongly
        // followed the new terminal could still show the old title when checked.
        settle();
        EXPECT_EQ(d->property("title").toString(), title);
        click(inside(d, "dialogConfirmButton"));
        EXPECT_EQ(take_calls(), c.calls);
        EXPECT_EQ(dialog(c.dialog), nullptr);
    }
    // The Cancel buttons answer no or nothing.
    const std::pair<const char*, void (DeviceDialogs::*)()> cancellable[] = {
        {"DeleteDeviceDialog", &DeviceDialogs::open_delete},
        {"FirmwareUpdateConfirmDialog", &DeviceDialogs::open_firmware},
        {"DeviceClearConfirmDialog", &DeviceDialogs::open_clear},
    };
    // The openers write the key and titles again, so the other terminal's values left by the loop
    // above do not matter here.
    for (const auto& [name, open] : cancellable) {
        (this->*open)();
        click(inside(dialog(name), "dialogCancelFooter"));
        EXPECT_EQ(dialog(name), nullptr) << name;
    }
    // One check covers the three dialogs: the list was empty after the loop above, so a call from
    // any of them would still be in it.
    EXPECT_TRUE(take_calls().empty());
    // Tested apart from the others because this Cancel does act: the reader gets an explicit no.
    open_reader();
    click(inside(dialog("RfidReaderFormatDialog"), "dialogCancelFooter"));
    EXPECT_EQ(take_calls(), std::vector<QString>{"answer:false"});
}

// Opens each dialog twice, with a label and without one. With "K716 Hala" the title is the prefix
// and the label, "Rejestrator K716 Hala"; with an empty label the dialog shows a title of its own.
TEST_F(DeviceDialogs, TitlesNameTheTerminalOrFallBack) {
    struct Case {
        const char* dialog;
        void (DeviceDialogs::*open)();
        // Empties the property this dialog takes its name from, which is a different one in each
        // row.
        std::function<void(DevicesState&)> unnamed;
        const char* named;
        const char* fallback;
    };
    const Case cases[] = {
        {"DeleteDeviceDialog", &DeviceDialogs::open_delete,
         [](DevicesState& d) { d.set_delete_dialog_title(""); }, "Rejestrator K716 Hala",
         "Usunąć urządzenie?"},
        {"FirmwareUpdateConfirmDialog", &DeviceDialogs::open_firmware,
         [](DevicesState& d) { d.set_firmware_dialog_title(""); }, "Rejestrator K716 Hala",
         "Aktualizacja oprogramowania"},
        {"DeviceClearConfirmDialog", &DeviceDialogs::open_clear,
         [](DevicesState& d) { d.set_action_device_label(""); }, "Rejestrator K716 Hala",
         "Wyczyścić pamięć zdarzeń?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        (this->*c.open)();
        EXPECT_EQ(dialog(c.dialog)->property("title").toString(), QString::fromUtf8(c.named));
        (this->*c.open)();
        // The label is emptied after the opener has run, since the opener writes it. The delete
        // and firmware dialogs keep the title they opened with, so the dialog has to be asked for
        // once more before the fallback can appear.
        c.unnamed(devices());
        // Repeats just the request, because c.open would put the label back. The name is wrapped
        // in std::string so that the characters are compared and not the addresses of two
        // literals.
        if (std::string(c.dialog) == "DeviceClearConfirmDialog") {
            app->root().open(RootState::DeviceClearConfirmDialog);
        } else if (std::string(c.dialog) == "DeleteDeviceDialog") {
            devices().set_delete_dialog_request(devices().delete_dialog_request() + 1);
        } else {
            devices().set_firmware_dialog_request(devices().firmware_dialog_request() + 1);
        }
        EXPECT_EQ(dialog(c.dialog)->property("title").toString(), QString::fromUtf8(c.fallback));
        QMetaObject::invokeMethod(dialog(c.dialog), "close");
    }
    open_firmware();
    EXPECT_EQ(text_of(dialog("FirmwareUpdateConfirmDialog"), "confirmMessage"),
              QString::fromUtf8("Wygląda na to, że rejestrator jest zaktualizowany do najnowszej "
                                "wersji. Czy kontynuować?"));
}

// Follows the count from the database's answer to the dialog's text, through one open dialog. A
// count is shown only when its terminal is the one the dialog is about; until then the text says
// that the events are being counted.
TEST_F(DeviceDialogs, TheDeleteDialogSaysHowManyStoredEventsGo) {
    // Declared before the sink, which is given a reference to it, so that it is destroyed after
    // the sink.
    fake::RecordingMessageBox boxes;
    // The sink writes to the same globals the window reads, so a step checks the whole way from an
    // answer to the text on screen.
    app::MainDbSink sink(app->globals(), app->root(), boxes);
    // If opening did not discard the old count, the first step below would show 7 events instead
    // of the text about checking.
    devices().set_delete_dialog_event_count(7);  // left from an earlier dialog
    open_delete();
    QObject* d = dialog("DeleteDeviceDialog");
    ASSERT_NE(d, nullptr);
    // Compared as a list, so a second request for the same opening would fail as well.
    EXPECT_EQ(counts, std::vector<QString>{kKey}) << "the count is asked for as it opens";
    struct Step {
        // Null means that no answer has come yet: the step checks the text without calling the
        // sink.
        const char* mac;  // the database's answer
        std::int64_t events;
        const char* shown;
    };
    // The steps build on each other in one dialog, so their order matters. The 3 events of the
    // other terminal come while nothing is known and must change nothing. Zero is a known count
    // with its own sentence, not the same as waiting; 1250 then replaces it and adds the note
    // about the backup copy.
    const Step steps[] = {
        {nullptr, 0, "Sprawdzanie liczby zapisanych zdarzeń…"},
        {"AA:AA:AA:AA:AA:AA", 3, "Sprawdzanie liczby zapisanych zdarzeń…"},  // another terminal
        {kKey, 0, "W bazie danych nie ma zapisanych zdarzeń tego rejestratora."},
        {kKey, 1250,
         "Razem z nim zostaną usunięte jego zapisane zdarzenia: 1250. Przed usunięciem powstanie "
         "kopia zapasowa bazy danych."},
    };
    for (const Step& s : steps) {
        if (s.mac != nullptr)
            sink.apply_device_event_count(s.mac, s.events);
        settle();
        EXPECT_EQ(text_of(d, "eventsText"), QString::fromUtf8(s.shown)) << s.events;
    }
    // Another card names its terminal: this dialog's count no longer belongs to it.
    devices().set_delete_device_key("AA:AA:AA:AA:AA:AA");
    // The 1250 shown a step earlier must go, since the key the count was matched with has changed
    // while the dialog is open.
    settle();
    EXPECT_EQ(text_of(d, "eventsText"),
              QString::fromUtf8("Sprawdzanie liczby zapisanych zdarzeń…"));
    // This warning does not depend on the count: it is there while the number is unknown.
    EXPECT_EQ(text_of(d, "reconnectNote"),
              QString::fromUtf8("Po usunięciu będzie można je przywrócić wyłącznie przez "
                                "ponowne podłączenie do komputera przez USB."));
}

// The outcome comes from a result code matched exactly. "ok_time_sync" in small letters,
// "OK_TIME_SYNC " with a space at its end and an empty code are all shown as failures; the code
// for the day of the clock change has a sentence of its own.
TEST_F(DeviceDialogs, TheTimeSyncResultNamesTheTerminalAndTheOutcome) {
    struct Case {
        const char* code;
        // An empty label gives the dialog's own title, "Synchronizacja czasu"; "K1" gives
        // "Rejestrator K1".
        const char* label;
        const char* title;
        const char* line;
        // Picks the expected colour of the line, the theme's success or failure text.
        bool success;
    } cases[] = {
        {"OK_TIME_SYNC", "K1", "Rejestrator K1", "Czas został zsynchronizowany", true},
        {"ERR_TIME_SYNC_DST_BLOCKED", "K1", "Rejestrator K1",
         "W dniu zmiany czasu synchronizacja jest niedostępna między 01:59 a 03:01.", false},
        {"ERR_TIME_SYNC", "", "Synchronizacja czasu", "Synchronizacja czasu nie powiodła się",
         false},
        {"", "K1", "Rejestrator K1", "Synchronizacja czasu nie powiodła się", false},
        {"ok_time_sync", "K1", "Rejestrator K1", "Synchronizacja czasu nie powiodła się", false},
        {"OK_TIME_SYNC ", "K1", "Rejestrator K1", "Synchronizacja czasu nie powiodła się", false},
    };
    // Read from the theme rather than written out, so a change of palette does not break the test.
    const QColor good = app->globals().theme_colors().success_text();
    const QColor bad = app->globals().theme_colors().failure_text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Nothing closes the dialog between the rows, so a new result has to show its own code and
        // label even when an earlier one is still on screen.
        app->root().invoke_show_time_sync_result_dialog(c.code, c.label);
        QObject* d = dialog("TimeSyncResultDialog");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->property("title").toString(), QString::fromUtf8(c.title));
        EXPECT_EQ(text_of(d, "resultCode"), QString::fromUtf8(c.line));
        EXPECT_EQ(inside(d, "resultCode")->property("color").value<QColor>(),
                  c.success ? good : bad);
    }
    // A line beside the outcome, only when there is one.
    for (const char* note : {"", "Czas serwera NTP różni się od zegara komputera."}) {
        SCOPED_TRACE(note);
        // The note is an optional third argument; the calls above leave it out.
        app->root().invoke_show_time_sync_result_dialog("OK_TIME_SYNC", "K1",
                                                        QString::fromUtf8(note));
        QObject* d = dialog("TimeSyncResultDialog");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(text_of(d, "resultNote"), QString::fromUtf8(note));
        // The first character of an empty note is the terminating zero, so the line is expected to
        // be hidden for "" and visible for the sentence.
        EXPECT_EQ(inside(d, "resultNote")->property("visible").toBool(), *note != '\0');
        // Plain text makes the line show the note as written, even if it holds something that
        // looks like markup.
        EXPECT_EQ(inside(d, "resultNote")->property("textFormat").toInt(), Qt::PlainText);
        EXPECT_EQ(text_of(d, "resultCode"), QString::fromUtf8("Czas został zsynchronizowany"));
    }
    // Escape and Return close it.
    for (int k : {Qt::Key_Escape, Qt::Key_Return}) {
        // Opened anew for each key, since the key before has closed it.
        app->root().invoke_show_time_sync_result_dialog("OK_TIME_SYNC", "K1");
        ASSERT_NE(dialog("TimeSyncResultDialog"), nullptr);
        key(k);
        EXPECT_EQ(dialog("TimeSyncResultDialog"), nullptr) << k;
    }
}

// Result dialogs close on Escape and Return; the download dialog only once its
// batch is done (until then its Close button takes no press either).
TEST_F(DeviceDialogs, ResultDialogsCloseOnTheirKeysTheRunningDownloadDoesNot) {
    struct Case {
        const char* dialog;
        // A function rather than a pointer to member: some of these dialogs are opened with a
        // result code, others by a state of the root.
        std::function<void()> open;
    };
    auto& root = app->root();
    const Case cases[] = {
        {"DeviceClearDialog",
         [&] { root.invoke_show_device_clear_result_dialog("OK_ERASE_FLASH"); }},
        {"WifiConfigResultDialog", [&] { root.invoke_show_wifi_result_dialog("ERR_WIFI_RESET"); }},
        {"EventDownloadFailedDialog", [&] { root.open(RootState::EventDownloadFailedDialog); }},
        {"FirmwareUpdateFailedDialog", [&] { root.open(RootState::FirmwareUpdateFailedDialog); }},
        {"FirmwareUpdateDoneDialog", [&] { root.open(RootState::FirmwareUpdateDoneDialog); }},
    };
    for (const Case& c : cases) {
        // Each dialog is opened twice, once for each closing key.
        for (int k : {Qt::Key_Escape, Qt::Key_Return}) {
            SCOPED_TRACE(testing::Message() << c.dialog << " " << k);
            c.open();
            ASSERT_NE(dialog(c.dialog), nullptr);
            // A letter comes first and must leave the dialog open; otherwise the test could not
            // tell a dialog that closes on its keys from one that closes on any key.
            key(Qt::Key_A);
            ASSERT_NE(dialog(c.dialog), nullptr);
            key(k);
            EXPECT_EQ(dialog(c.dialog), nullptr);
        }
    }
    // From here on the batch is running. No end has been reported, so the keys below, the keypad's
    // Enter included, must leave the dialog open.
    root.show_event_download();
    for (int k : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        key(k);
        EXPECT_NE(dialog("EventDownloadDialog"), nullptr) << "running: " << k;
    }
    // Its "Zamknij" is shown while the download runs, faded, and takes no press: no
    // click, no key (Tab does not reach it), no press of assistive technology.
    QObject* running = dialog("EventDownloadDialog");
    QQuickItem* close = inside(running, "dialogCloseButton");
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    EXPECT_EQ(close->property("text").toString(), "Zamknij");
    EXPECT_FALSE(close->isEnabled());
    EXPECT_DOUBLE_EQ(close->opacity(), 0.5);
    click(close);
    // An accessible press goes around the mouse and the keyboard, so the checks above do not cover
    // it: the button itself has to refuse the action while it is disabled.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(close);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), "Zamknij");
    EXPECT_TRUE(face->state().disabled);
    ASSERT_NE(face->actionInterface(), nullptr);
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    // Tab would move the focus to the button if it could take it, and Space or Return would then
    // press it.
    for (int k : {Qt::Key_Tab, Qt::Key_Space, Qt::Key_Return})
        key(k);
    EXPECT_EQ(dialog("EventDownloadDialog"), running);
    // The end of the batch does not close the dialog; it enables the button and lets the keys
    // work, so the user can still read the result.
    root.event_download_finished();
    ASSERT_TRUE(root.download_done());
    settle();
    EXPECT_TRUE(close->isEnabled());
    EXPECT_DOUBLE_EQ(close->opacity(), 1.0);
    key(Qt::Key_Escape);
    EXPECT_EQ(dialog("EventDownloadDialog"), nullptr);
    // Done, its press closes it.
    ASSERT_TRUE(root.show_event_download());
    root.event_download_finished();
    settle();
    // Looked up again because the button found earlier belonged to the dialog that has closed, and
    // that pointer must not be used any more.
    close = inside(dialog("EventDownloadDialog"), "dialogCloseButton");
    ASSERT_NE(close, nullptr);
    face = QAccessible::queryAccessibleInterface(close);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->actionInterface(), nullptr);
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(dialog("EventDownloadDialog"), nullptr);
    // The firmware progress is the other dialog that has to outlast its keys. It comes last
    // because nothing here closes it.
    root.open(RootState::FirmwareUpdateProgressDialog);
    for (int k : {Qt::Key_Escape, Qt::Key_Return}) {
        key(k);
        EXPECT_NE(dialog("FirmwareUpdateProgressDialog"), nullptr) << k;
    }
}

// The versions line by which versions are known: an empty version takes no room, a
// blank counts as one; the texts follow the state while the dialog is open.
TEST_F(DeviceDialogs, TheFirmwareProgressShowsTheVersionsItKnows) {
    auto& firmware = app->globals().firmware();
    firmware.set_progress_dialog_request(firmware.progress_dialog_request() + 1);
    QObject* d = dialog("FirmwareUpdateProgressDialog");
    ASSERT_NE(d, nullptr);
    const QColor good = app->globals().theme_colors().success_text();
    const QColor bad = app->globals().theme_colors().failure_text();
    const QColor plain = app->globals().theme_colors().body_text();
    struct Case {
        const char* previous;
        const char* target;
        const char* line;
    };
    // The arrow appears only when both versions are non-empty. A blank counts as a version: with "
    // " and "1.0.5" the space after the heading, the blank itself and the space before the arrow
    // make three spaces in a row. With "" for both, the heading stands alone with no space after
    // it.
    const Case cases[] = {
        {"", "", "Aktualizacja oprogramowania"},
        {"1.0.4", "", "Aktualizacja oprogramowania 1.0.4"},
        {"", "1.0.5", "Aktualizacja oprogramowania 1.0.5"},
        {"1.0.4", "1.0.5", "Aktualizacja oprogramowania 1.0.4 -> 1.0.5"},
        {"1.0.4", "nieznana", "Aktualizacja oprogramowania 1.0.4 -> nieznana"},
        {" ", "", "Aktualizacja oprogramowania  "},
        {" ", "1.0.5", "Aktualizacja oprogramowania   -> 1.0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.previous << "' '" << c.target << "'");
        firmware.set_previous_version(c.previous);
        firmware.set_target_version(c.target);
        settle();
        QString line;
        // Joins the visible parts from left to right. A hidden part is left out even if it still
        // has text, so the result matches what is on the screen.
        for (const char* part :
             {"headingText", "previousVersionText", "arrowText", "targetVersionText"}) {
            QQuickItem* text = inside(d, part);
            ASSERT_NE(text, nullptr);
            if (text->isVisible())
                line += text->property("text").toString();
        }
        EXPECT_EQ(line, QString::fromUtf8(c.line));
        // The version being replaced takes the theme's failure colour and the new one its success
        // colour, with the arrow in the colour of the body text. This is checked in the rows where
        // a part is hidden as well.
        EXPECT_EQ(inside(d, "previousVersionText")->property("color").value<QColor>(), bad);
        EXPECT_EQ(inside(d, "targetVersionText")->property("color").value<QColor>(), good);
        EXPECT_EQ(inside(d, "arrowText")->property("color").value<QColor>(), plain);
    }
    // The heading names the terminal when its label is known.
    EXPECT_EQ(d->property("title").toString(), QString::fromUtf8("Aktualizacja oprogramowania"));
    // Set while the dialog is open: this title follows the state, unlike those of the delete and
    // firmware confirmations, which are fixed at opening.
    firmware.set_device_label("K716 (Hala)");
    settle();
    EXPECT_EQ(d->property("title").toString(), "Rejestrator K716 (Hala)");
    EXPECT_EQ(text_of(d, "doNotDisconnectText"), QString::fromUtf8("Nie odłączaj rejestratora"));
    EXPECT_EQ(inside(d, "doNotDisconnectText")->property("color").value<QColor>(), bad);
}

// Each stage's bar shows its percentage as a fraction clamped to 0..1; the download
// stage is there only while the firmware comes from the update server.
TEST_F(DeviceDialogs, TheFirmwareProgressBarsFollowTheirStages) {
    auto& firmware = app->globals().firmware();
    // Written before the opening, so the first check sees a dialog that starts without the
    // download stage; the switch below then shows the stage appear in the open dialog.
    firmware.set_from_server(false);
    firmware.set_progress_dialog_request(firmware.progress_dialog_request() + 1);
    QObject* d = dialog("FirmwareUpdateProgressDialog");
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(inside(d, "downloadStage")->isVisible());
    firmware.set_from_server(true);
    settle();
    EXPECT_TRUE(inside(d, "downloadStage")->isVisible());
    struct Stage {
        const char* row;
        const char* label;
        // The setter of this stage's percentage, called through the pointer so that one loop
        // serves the three stages.
        void (FirmwareUpdateState::*set)(int);
    };
    const Stage stages[] = {
        {"downloadStage", "Pobieranie", &FirmwareUpdateState::set_download_percent},
        {"writeStage", "Zapis", &FirmwareUpdateState::set_write_percent},
        {"restartStage", "Uruchamianie", &FirmwareUpdateState::set_restart_percent},
    };
    // The percentage set and the fraction to be drawn: 42 gives 0.42, while -5 and 150 lie outside
    // the range and give 0.0 and 1.0.
    const std::pair<int, double> percents[] = {{0, 0.0},   {42, 0.42}, {50, 0.5},
                                               {100, 1.0}, {-5, 0.0},  {150, 1.0}};
    for (const Stage& stage : stages) {
        QQuickItem* row = inside(d, stage.row);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(find_item(row, "stageLabel")->property("text").toString(), stage.label);
        QQuickItem* bar = find_item(row, "stageBar");
        ASSERT_NE(bar, nullptr);
        // The fill's width is computed from these 180 units further down, so the size is checked
        // first.
        EXPECT_EQ(bar->size(), QSizeF(180, 20)) << stage.row;
        for (const auto& [percent, shown] : percents) {
            SCOPED_TRACE(testing::Message() << stage.row << " " << percent);
            (firmware.*stage.set)(percent);
            settle();
            // The value stays unclamped and only the drawn fraction is limited: for 150 the value
            // is 1.5 and shownFraction is 1.0.
            EXPECT_DOUBLE_EQ(bar->property("value").toDouble(), percent / 100.0);
            EXPECT_DOUBLE_EQ(bar->property("shownFraction").toDouble(), shown);
            // The fill is that share of the bar: 42 percent of 180 is 75.6, and 150 percent still
            // stops at 180.
            EXPECT_DOUBLE_EQ(find_item(bar, "progressFill")->width(), 180 * shown);
        }
        (firmware.*stage.set)(0);
    }
    // The other stages keep their values while one moves.
    firmware.set_write_percent(30);
    // Two different numbers, so that stages reading each other's property would be noticed.
    firmware.set_restart_percent(70);
    settle();
    EXPECT_DOUBLE_EQ(find_item(inside(d, "writeStage"), "stageBar")->property("value").toDouble(),
                     0.3);
    EXPECT_DOUBLE_EQ(find_item(inside(d, "restartStage"), "stageBar")->property("value").toDouble(),
                     0.7);
}

// The greyed Close button takes no click, no key and no accessible press; the
// dialog is 260 high, or the window's height less 40 in a low window; only the
// result of the followed terminal replaces it.
TEST_F(DeviceDialogs, TheFirmwareProgressEndsOnlyByTheFollowedTerminalsResult) {
    auto& firmware = app->globals().firmware();
    // Names the followed terminal. The results at the end of the test carry a key that is compared
    // with this one.
    firmware.set_device_key(kKey);
    firmware.set_progress_dialog_request(firmware.progress_dialog_request() + 1);
    QObject* d = dialog("FirmwareUpdateProgressDialog");
    ASSERT_NE(d, nullptr);
    EXPECT_DOUBLE_EQ(d->property("height").toDouble(), 260);
    QQuickItem* close = inside(d, "closeButton");
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(close->isEnabled());
    EXPECT_DOUBLE_EQ(close->opacity(), 0.5);
    EXPECT_EQ(close->property("text").toString(), "Zamknij");
    click(close);
    EXPECT_EQ(dialog("FirmwareUpdateProgressDialog"), d);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(close);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(dialog("FirmwareUpdateProgressDialog"), d);
    // Tab and Space would press the button if it could take the focus, and Escape would dismiss an
    // ordinary dialog.
    for (int k : {Qt::Key_Tab, Qt::Key_Space, Qt::Key_Escape})
        key(k);
    EXPECT_EQ(dialog("FirmwareUpdateProgressDialog"), d);

    // 280 less 40 leaves 240, which is under the usual 260, so the dialog shrinks to fit.
    app->window().resize(1280, 280);
    settle();
    EXPECT_DOUBLE_EQ(d->property("height").toDouble(), 240);
    // Back to the size from SetUp for the rest of the test.
    app->window().resize(1280, 900);
    settle();

    // A result for another terminal changes nothing: the same progress dialog stays and no result
    // dialog opens.
    app->root().invoke_show_firmware_update_done_dialog("AA:AA:AA:AA:AA:AA");
    EXPECT_EQ(dialog("FirmwareUpdateProgressDialog"), d);
    EXPECT_EQ(dialog("FirmwareUpdateDoneDialog"), nullptr);
    // The same kind of message with the followed key takes the progress away and shows the failure
    // in its place.
    app->root().invoke_show_firmware_update_failed_dialog(kKey);
    EXPECT_EQ(dialog("FirmwareUpdateProgressDialog"), nullptr);
    EXPECT_NE(dialog("FirmwareUpdateFailedDialog"), nullptr);
    // A new start opens a new progress dialog with empty bars over the failure.
    firmware.set_write_percent(0);
    // The percentage is cleared before the request, so the new dialog opens with an empty bar. The
    // failure is left open beneath it, which the last check confirms.
    firmware.set_progress_dialog_request(firmware.progress_dialog_request() + 1);
    QObject* again = dialog("FirmwareUpdateProgressDialog");
    ASSERT_NE(again, nullptr);
    EXPECT_DOUBLE_EQ(
        find_item(inside(again, "writeStage"), "stageBar")->property("value").toDouble(), 0);
    EXPECT_NE(dialog("FirmwareUpdateFailedDialog"), nullptr);
}

// The Wi-Fi and the event-memory results are titled with the terminal the service
// menu (or the configuration dialog) named, following it while open; without one,
// their own titles.
TEST_F(DeviceDialogs, ResultTitlesNameTheTerminalTheActionNamed) {
    struct Case {
        const char* dialog;
        std::function<void()> open;
        // The two dialogs take their names from different properties, so each row brings the
        // setter of its own.
        void (DevicesState::*set_label)(const QString&);
        const char* fallback;
    };
    auto& root = app->root();
    const Case cases[] = {
        {"WifiConfigResultDialog", [&] { root.invoke_show_wifi_result_dialog("OK_WIFI_RESET"); },
         &DevicesState::set_wifi_device_label, "Konfiguracja Wi-Fi"},
        {"DeviceClearDialog",
         [&] { root.invoke_show_device_clear_result_dialog("OK_ERASE_FLASH"); },
         &DevicesState::set_action_device_label, "Czyszczenie danych rejestratora"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        (devices().*c.set_label)("");
        // Opened while the label is empty, to see the fallback first and then the change to the
        // terminal's name in the same dialog.
        c.open();
        QObject* d = dialog(c.dialog);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->property("title").toString(), QString::fromUtf8(c.fallback));
        (devices().*c.set_label)("K716 (MAC:24:0A:C4:12:AB:FE)");
        settle();
        EXPECT_EQ(d->property("title").toString(), "Rejestrator K716 (MAC:24:0A:C4:12:AB:FE)");
        // The title is put together from the prefix and the label, so a change of either one has
        // to reach the open dialog.
        app->globals().texts().set_text("lbl_device_prefix", "Terminal ");
        settle();
        EXPECT_EQ(d->property("title").toString(), "Terminal K716 (MAC:24:0A:C4:12:AB:FE)");
        // Put back because the texts are shared: the next row expects the title to begin with
        // "Rejestrator".
        app->globals().texts().set_text("lbl_device_prefix", "Rejestrator ");
        key(Qt::Key_Escape);
    }
}

// The failure dialog says why the batch failed: a lost link, a terminal that answered
// (it refused the read, its answer was too long; each reason once), events read but not
// stored (with the database's reason), or several of them when the batch's terminals
// failed differently; a new batch starts with none.
TEST_F(DeviceDialogs, DownloadFailureSaysWhetherTheLinkWasLostOrTheEventsWereNotStored) {
    auto& root = app->root();
    // The caller supplies the whole sentence, the database's reason included, and the dialog is
    // expected to show it unchanged.
    const QString not_stored = QString::fromUtf8(
        "Pobranych zdarzeń nie zapisano w bazie danych; pozostały w rejestratorze i można je "
        "pobrać ponownie. Brak miejsca na dysku (database or disk is full)");
    // Stands for the call the test makes to report how a terminal ended. In the switch below an
    // error of kind Other is what counts as a lost link.
    enum class Ending { LinkLost, Refused, TooLong, NotStored };
    struct Case {
        const char* name;
        std::vector<Ending> terminals;  // how each terminal of the batch ended
        bool link_lost;
        const char* answered;  // the line of the terminals' answers, if any
        bool not_stored;
    };
    const char* refused = "Rejestrator odmówił odczytu zdarzeń";
    const char* too_long = "Odpowiedź rejestratora była zbyt długa";
    const Case cases[] = {
        {"link lost", {Ending::LinkLost}, true, "", false},
        {"not stored", {Ending::NotStored}, false, "", true},
        {"both in one batch", {Ending::LinkLost, Ending::NotStored}, true, "", true},
        {"refused", {Ending::Refused}, false, refused, false},
        {"too long", {Ending::TooLong}, false, too_long, false},
        {"refused twice, too long and a link lost",
         {Ending::Refused, Ending::TooLong, Ending::Refused, Ending::LinkLost},
         true,
         "Rejestrator odmówił odczytu zdarzeń\nOdpowiedź rejestratora była zbyt długa",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // How many more terminals follow the first. For four endings it starts at 3: the callback
        // answers true at 3, 2 and 1, then false at 0, and with that the batch is over.
        int terminals_left = static_cast<int>(c.terminals.size()) - 1;
        root.fetch_next_device.set([&terminals_left] { return terminals_left-- > 0; });
        root.show_event_download();
        // One report for each terminal, in order. The failure dialog is looked for after the last
        // one, so it has to sum up the whole batch and not just its final ending.
        for (Ending ending : c.terminals) {
            switch (ending) {
                case Ending::LinkLost:
                    root.terminal_download_failed(ErrorKind::Other);
                    break;
                case Ending::Refused:
                    root.terminal_download_failed(ErrorKind::TerminalRefused);
                    break;
                case Ending::TooLong:
                    root.terminal_download_failed(ErrorKind::ReplyTooLong);
                    break;
                case Ending::NotStored:
                    root.event_download_not_stored(not_stored);
                    break;
            }
        }
        QObject* failed = dialog("EventDownloadFailedDialog");
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(text_of(failed, "failedMessage2"),
                  QString::fromUtf8("Pobranie zdarzeń nie powiodło się"));
        // The three explanations are separate lines, shown or hidden independently, so a batch
        // that failed in two ways shows both.
        EXPECT_EQ(inside(failed, "failedMessage")->isVisible(), c.link_lost);
        EXPECT_EQ(inside(failed, "answerFailedMessage")->isVisible(), *c.answered != '\0');
        EXPECT_EQ(inside(failed, "notStoredMessage")->isVisible(), c.not_stored);
        if (*c.answered != '\0') {
            // The refusal reported twice appears once, and the reasons stand in the order they
            // first came: Refused, TooLong, Refused gives the refusal and then the long answer.
            EXPECT_EQ(text_of(failed, "answerFailedMessage"), QString::fromUtf8(c.answered));
        }
        if (c.not_stored) {
            EXPECT_EQ(text_of(failed, "notStoredMessage"), not_stored);
        }
        key(Qt::Key_Escape);
    }
    // Replaces the callback from the loop, which refers to a counter that no longer exists. With
    // no further terminal, the next single failure ends its batch.
    root.fetch_next_device.set([] { return false; });
    EXPECT_TRUE(root.show_event_download());
    // Starting a batch must clear what the earlier ones collected; a leftover would be blamed on a
    // terminal of the new batch.
    EXPECT_FALSE(root.download_link_lost());
    EXPECT_EQ(root.download_store_failure(), QString());
    EXPECT_TRUE(root.download_answer_failure_keys().isEmpty());
    EXPECT_TRUE(root.download_failed_terminals().isEmpty());

    // The answer's line follows the language's texts while the dialog is open.
    root.terminal_download_failed(ErrorKind::TerminalRefused);
    QObject* failed = dialog("EventDownloadFailedDialog");
    ASSERT_NE(failed, nullptr);
    // The state keeps the keys of the reasons rather than finished sentences, which is why a
    // changed text can reach a dialog that is already open.
    app->globals().texts().set_text("lbl_events_refused_msg", "Terminal refused the read");
    settle();
    EXPECT_EQ(text_of(failed, "answerFailedMessage"), "Terminal refused the read");
    app->globals().texts().set_text("lbl_events_refused_msg", QString::fromUtf8(refused));
    key(Qt::Key_Escape);
}

// The download dialogs name one terminal by its label, several as such, and fall
// back to their own title without a label; the download counts the skipped
// invalid records while it reads and in its summary, in orange while there are any.
TEST_F(DeviceDialogs, DownloadDialogsNameTheBatchAndCountTheSkippedRecords) {
    auto& root = app->root();
    root.fetch_next_device.set([] { return false; });  // every batch ends with its terminal
    struct Title {
        // Several terminals win over a label: the second row has both and is still titled "Wiele
        // rejestratorów".
        bool several;
        const char* label;
        const char* running;
        const char* failed;
    };
    const Title titles[] = {
        {false, "K716W (Hala A)", "Rejestrator K716W (Hala A)", "Rejestrator K716W (Hala A)"},
        {true, "K716W (Hala A)", "Wiele rejestratorów", "Wiele rejestratorów"},
        {false, "", "Pobieranie zdarzeń", "Pobieranie zdarzeń zakończone niepowodzeniem"},
    };
    for (const Title& t : titles) {
        SCOPED_TRACE(t.label);
        // The batch is described before it starts, so the running dialog already has its title at
        // the first check.
        root.set_download_many_devices(t.several);
        root.set_download_device_name(QString::fromUtf8(t.label));
        root.show_event_download();
        EXPECT_EQ(dialog("EventDownloadDialog")->property("title").toString(),
                  QString::fromUtf8(t.running));
        // The failure dialog takes its title from the same description. Without a label the two
        // fall back to different titles.
        root.event_download_failed();
        QObject* failed = dialog("EventDownloadFailedDialog");
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->property("title").toString(), QString::fromUtf8(t.failed));
        EXPECT_EQ(text_of(failed, "failedMessage2"),
                  QString::fromUtf8("Pobranie zdarzeń nie powiodło się"));
        EXPECT_EQ(text_of(failed, "failedMessage"),
                  QString::fromUtf8("Utrata połączenia z urządzeniem"));
        key(Qt::Key_Escape);
    }

    const QColor orange("#FF5722");
    root.set_download_many_devices(true);
    root.show_event_download();
    QObject* running = dialog("EventDownloadDialog");
    ASSERT_NE(running, nullptr);
    // Gives the element only while it is visible, so null means hidden or absent. text_of does not
    // look at visibility, which is why the checks for hidden lines go through this.
    auto line = [&](const char* name) {
        QQuickItem* item = inside(running, name);
        return item != nullptr && item->isVisible() ? item : nullptr;
    };
    root.set_downloaded_events(12);
    settle();
    EXPECT_EQ(text_of(running, "countLine"), QString::fromUtf8("Pobrano 12 zdarzeń"));
    EXPECT_EQ(text_of(running, "skippedLine"),
              QString::fromUtf8("Pominięte nieprawidłowe zdarzenia: 0"));
    // A count of zero is shown too, in a colour other than the orange kept for skipped records.
    EXPECT_NE(line("skippedLine")->property("color").value<QColor>(), orange);
    EXPECT_EQ(line("summaryLine"), nullptr);
    root.set_skipped_events(3);
    settle();
    EXPECT_EQ(text_of(running, "skippedLine"),
              QString::fromUtf8("Pominięte nieprawidłowe zdarzenia: 3"));
    EXPECT_EQ(line("skippedLine")->property("color").value<QColor>(), orange);

    // The summary: the batch's totals.
    root.set_downloaded_events(150);
    root.set_skipped_events(4);
    root.set_download_device_count(2);
    root.set_download_done(true);
    settle();
    // The summary takes the place of the running count, while the line about skipped records stays
    // through both.
    EXPECT_EQ(line("countLine"), nullptr);
    ASSERT_NE(line("summaryLine"), nullptr);
    EXPECT_EQ(text_of(running, "summaryLine"),
              QString::fromUtf8("Pobrano 150 zdarzeń z 2 rejestratorów."));
    EXPECT_EQ(text_of(running, "skippedLine"),
              QString::fromUtf8("Pominięte nieprawidłowe zdarzenia: 4"));
    EXPECT_EQ(line("skippedLine")->property("color").value<QColor>(), orange);
    key(Qt::Key_Escape);
}

// Asks twice without answering. The second question replaces the first, and the replaced dialog
// must go without recording an answer; otherwise its no could be taken as the reply to the new
// question.
TEST_F(DeviceDialogs, AReplacedReaderQuestionAnswersNothingItself) {
    open_reader();
    // A QPointer turns null when its object is destroyed, so the first dialog can be examined
    // below even if it has been deleted by then.
    QPointer<QObject> first = dialog("RfidReaderFormatDialog");
    ASSERT_NE(first, nullptr);
    open_reader();  // the reader asks again: its older question is already a no there
    QObject* second = dialog("RfidReaderFormatDialog");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    // Both outcomes are accepted: the old dialog may be destroyed already or merely hidden.
    EXPECT_TRUE(first.isNull() || !first->property("visible").toBool());
    EXPECT_TRUE(take_calls().empty());
    key(Qt::Key_Escape);
    // Exactly one answer for two questions, and it comes from the dialog still open.
    EXPECT_EQ(take_calls(), std::vector<QString>{"answer:false"});
    EXPECT_EQ(dialog("RfidReaderFormatDialog"), nullptr);
}

}  // namespace
}  // namespace zud::ui
