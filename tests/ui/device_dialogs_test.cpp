// The devices screen's confirmations and the desk reader's format question,
// offscreen in the real window: every dialog against every key with and without
// a Cancel text (Escape never confirms), the terminal each acts on (captured
// when it opened), the delete dialog's count of the events that go, and the
// reader's answers (Return never answers; a replaced question answers nothing).
#include <gtest/gtest.h>

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main/db_results.h"
#include "platform/fake/fakes.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zud::ui {
namespace {

using test::centre_of;
using test::settle;
using test::Warnings;

constexpr const char* kKey = "24:0A:C4:12:AB:FE";

class DeviceDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        test::qt_app();
        std::string error;
        app = AppWindow::create(error);
        ASSERT_NE(app, nullptr) << error;
        auto& d = app->globals().devices();
        d.on_delete_device([this](const QString& k) { calls.push_back("delete:" + k); });
        d.on_count_device_events([this](const QString& k) { counts.push_back(k); });
        d.on_erase_event_memory([this](const QString& k) { calls.push_back("erase:" + k); });
        app->globals().firmware().on_start_firmware_update([this](const QString& k) {
            calls.push_back("firmware:" + k + "|" + app->globals().devices().action_device_label());
        });
        app->globals().keyboard_reader().on_answer_format_prompt(
            [this](bool allow) { calls.push_back(allow ? "answer:true" : "answer:false"); });
        app->window().resize(1280, 900);
        app->window().show();
        settle();
    }
    void TearDown() override {
        if (app)
            app->window().hide();
        app.reset();
        EXPECT_TRUE(warnings.messages.isEmpty()) << warnings.messages.join('\n').toStdString();
    }
    DevicesState& devices() { return app->globals().devices(); }
    QObject* dialog(const QString& name) {
        settle();
        (void)app->window().grabWindow();
        for (QObject* o : app->window().findChildren<QObject*>(name))
            if (o->inherits("QQuickPopup") && o->property("visible").toBool())
                return o;
        return nullptr;
    }
    static QQuickItem* find_item(QQuickItem* root, const QString& name) {
        if (root == nullptr)
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = find_item(child, name))
                return found;
        return nullptr;
    }
    QQuickItem* inside(QObject* popup, const char* name) {
        if (popup == nullptr)
            return nullptr;
        return find_item(qvariant_cast<QQuickItem*>(popup->property("contentItem")), name);
    }
    QString text_of(QObject* popup, const char* name) {
        QQuickItem* item = inside(popup, name);
        EXPECT_NE(item, nullptr) << name;
        return item ? item->property("text").toString() : QString();
    }
    void key(int k) {
        QTest::keyClick(&app->window(), static_cast<Qt::Key>(k));
        settle();
    }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(&app->window(), Qt::LeftButton, Qt::NoModifier, centre_of(target));
        settle();
    }
    std::vector<QString> take_calls() {
        auto out = calls;
        calls.clear();
        return out;
    }

public:
    // How each dialog is asked for, as the card, the service menu and the reader do.
    void open_delete() {
        devices().set_delete_device_key(kKey);
        devices().set_delete_dialog_title("K716 Hala");
        devices().set_delete_dialog_request(devices().delete_dialog_request() + 1);
    }
    void open_firmware() {
        devices().set_firmware_device_key(kKey);
        devices().set_firmware_dialog_title("K716 Hala");
        devices().set_firmware_dialog_request(devices().firmware_dialog_request() + 1);
    }
    void open_clear() {
        devices().set_clear_device_key(kKey);
        devices().set_action_device_label("K716 Hala");
        app->root().open(RootState::DeviceClearConfirmDialog);
    }
    void open_reader() {
        auto& reader = app->globals().keyboard_reader();
        reader.set_format_prompt_count(reader.format_prompt_count() + 1);
    }

    Warnings warnings;
    std::unique_ptr<AppWindow> app;
    std::vector<QString> calls;
    std::vector<QString> counts;
};

TEST_F(DeviceDialogs, KeysNeverLetEscapeConfirm) {
    const QString del = QString("delete:") + kKey;
    struct Case {
        const char* dialog;
        void (DeviceDialogs::*open)();
        const char* cancel_text;
        int key;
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
        app->globals().texts().set_text("btn_cancel", c.cancel_text);
        (this->*c.open)();
        QObject* d = dialog(c.dialog);
        ASSERT_NE(d, nullptr);
        key(c.key);
        EXPECT_EQ(take_calls(), c.calls);
        EXPECT_EQ(dialog(c.dialog) != nullptr, c.stays_open);
        if (QObject* left = dialog(c.dialog))
            QMetaObject::invokeMethod(left, "close");
        settle();
        EXPECT_TRUE(take_calls().empty()) << "closing from outside answers nothing";
    }
}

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
        devices().set_action_device_label("");
        (this->*c.open)();
        QObject* d = dialog(c.dialog);
        ASSERT_NE(d, nullptr);
        const QString title = d->property("title").toString();
        // Another card writes its terminal without asking: the open dialog keeps its own.
        devices().set_delete_device_key("AA:AA:AA:AA:AA:AA");
        devices().set_delete_dialog_title("Inny");
        devices().set_firmware_device_key("AA:AA:AA:AA:AA:AA");
        devices().set_firmware_dialog_title("Inny");
        devices().set_clear_device_key("AA:AA:AA:AA:AA:AA");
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
    for (const auto& [name, open] : cancellable) {
        (this->*open)();
        click(inside(dialog(name), "dialogCancelFooter"));
        EXPECT_EQ(dialog(name), nullptr) << name;
    }
    EXPECT_TRUE(take_calls().empty());
    open_reader();
    click(inside(dialog("RfidReaderFormatDialog"), "dialogCancelFooter"));
    EXPECT_EQ(take_calls(), std::vector<QString>{"answer:false"});
}

TEST_F(DeviceDialogs, TitlesNameTheTerminalOrFallBack) {
    struct Case {
        const char* dialog;
        void (DeviceDialogs::*open)();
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
        c.unnamed(devices());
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

TEST_F(DeviceDialogs, TheDeleteDialogSaysHowManyStoredEventsGo) {
    fake::RecordingMessageBox boxes;
    app::MainDbSink sink(app->globals(), app->root(), boxes);
    devices().set_delete_dialog_event_count(7);  // left from an earlier dialog
    open_delete();
    QObject* d = dialog("DeleteDeviceDialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(counts, std::vector<QString>{kKey}) << "the count is asked for as it opens";
    struct Step {
        const char* mac;  // the database's answer
        std::int64_t events;
        const char* shown;
    };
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
    settle();
    EXPECT_EQ(text_of(d, "eventsText"),
              QString::fromUtf8("Sprawdzanie liczby zapisanych zdarzeń…"));
    EXPECT_EQ(text_of(d, "reconnectNote"),
              QString::fromUtf8("Po usunięciu będzie można je przywrócić wyłącznie przez "
                                "ponowne podłączenie do komputera przez USB."));
}

TEST_F(DeviceDialogs, TheTimeSyncResultNamesTheTerminalAndTheOutcome) {
    struct Case {
        const char* code;
        const char* label;
        const char* title;
        const char* line;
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
    const QColor good = app->globals().theme_colors().success_text();
    const QColor bad = app->globals().theme_colors().failure_text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        app->root().invoke_show_time_sync_result_dialog(c.code, c.label);
        QObject* d = dialog("TimeSyncResultDialog");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->property("title").toString(), QString::fromUtf8(c.title));
        EXPECT_EQ(text_of(d, "resultCode"), QString::fromUtf8(c.line));
        EXPECT_EQ(inside(d, "resultCode")->property("color").value<QColor>(),
                  c.success ? good : bad);
    }
    // Escape and Return close it.
    for (int k : {Qt::Key_Escape, Qt::Key_Return}) {
        app->root().invoke_show_time_sync_result_dialog("OK_TIME_SYNC", "K1");
        ASSERT_NE(dialog("TimeSyncResultDialog"), nullptr);
        key(k);
        EXPECT_EQ(dialog("TimeSyncResultDialog"), nullptr) << k;
    }
}

// Result dialogs close on Escape and Return; the download dialog only once its
// batch is done.
TEST_F(DeviceDialogs, ResultDialogsCloseOnTheirKeysTheRunningDownloadDoesNot) {
    struct Case {
        const char* dialog;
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
        for (int k : {Qt::Key_Escape, Qt::Key_Return}) {
            SCOPED_TRACE(testing::Message() << c.dialog << " " << k);
            c.open();
            ASSERT_NE(dialog(c.dialog), nullptr);
            key(Qt::Key_A);
            ASSERT_NE(dialog(c.dialog), nullptr);
            key(k);
            EXPECT_EQ(dialog(c.dialog), nullptr);
        }
    }
    root.show_event_download();
    for (int k : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        key(k);
        EXPECT_NE(dialog("EventDownloadDialog"), nullptr) << "running: " << k;
    }
    root.set_download_done(true);
    key(Qt::Key_Escape);
    EXPECT_EQ(dialog("EventDownloadDialog"), nullptr);
    root.open(RootState::FirmwareUpdateProgressDialog);
    for (int k : {Qt::Key_Escape, Qt::Key_Return}) {
        key(k);
        EXPECT_NE(dialog("FirmwareUpdateProgressDialog"), nullptr) << k;
    }
}

TEST_F(DeviceDialogs, AReplacedReaderQuestionAnswersNothingItself) {
    open_reader();
    QPointer<QObject> first = dialog("RfidReaderFormatDialog");
    ASSERT_NE(first, nullptr);
    open_reader();  // the reader asks again: its older question is already a no there
    QObject* second = dialog("RfidReaderFormatDialog");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    EXPECT_TRUE(first.isNull() || !first->property("visible").toBool());
    EXPECT_TRUE(take_calls().empty());
    key(Qt::Key_Escape);
    EXPECT_EQ(take_calls(), std::vector<QString>{"answer:false"});
    EXPECT_EQ(dialog("RfidReaderFormatDialog"), nullptr);
}

}  // namespace
}  // namespace zud::ui
