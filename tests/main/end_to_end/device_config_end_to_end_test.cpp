// The configuration dialog end to end: a simulated terminal on a pseudo-terminal,
// the real USB worker and database thread, the configuration handlers and the
// dialog in the window. The alias reaches the terminal and zud.db, an alias of
// another terminal is saved after the question, a contrast step and a Wi-Fi
// network reach the terminal, a too short password is refused, an answer with
// garbage and the unplugged terminal show the communication error.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QQuickItem>

#include "main/end_to_end/terminal_threads.h"
#include "main/handlers/handlers_device_config.h"
#include "main/results/usb_results.h"
#include "sim/pty_terminal.h"
#include "ui/device_rows.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "ui/wifi_form.h"

namespace zud::app {
namespace {

using test::wait_until;

QString text_of(QQuickItem* item) {
    return item != nullptr ? item->property("text").toString() : QString();
}

using DeviceConfigEndToEnd = test::UsbTerminalTest;

TEST_F(DeviceConfigEndToEnd, AliasContrastAndNetworkReachTheTerminal) {
    auto& globals = this->globals();
    auto& devices = globals.devices();
    auto& database = start_database();
    const Sender<db::DbCommand>& db = database.sender();

    // Another terminal, known from an earlier run, named "Magazyn".
    const std::string other = "AA:BB:CC:00:00:02";
    ASSERT_TRUE(db.send(db::InsertMac{716, 3, other}));
    ASSERT_TRUE(db.send(db::UpdateAlias{other, "Magazyn"}));
    ASSERT_TRUE(wait_until([&] {
        const auto* row = ui::devices::find_row(devices, QString::fromStdString(other));
        return row != nullptr && row->alias == "Magazyn";
    }));

    // The terminal: on the office network, seeing three.
    sim::TerminalModel& model = plug();
    model.set_stored(0, "Hala A");
    model.set_stored(1, "Biuro");
    model.set_stored(2, "haslo-biuro");
    model.set_wifi(true, "Biuro");
    model.set_scan({{"Magazyn", -70}, {"Biuro", -50}, {"Hala", -80}});

    start_usb();
    register_device_config_handlers(globals, root(), db, {usb(), make_wifi_address_map(), {}});
    ui::wifi_form_register_callbacks(devices);
    window().window().show();

    const QString mac = "24:0A:C4:12:AB:FE";
    auto row = [&]() -> const ui::DeviceInfos* { return ui::devices::find_row(devices, mac); };
    ASSERT_TRUE(wait_until([&] {
        return row() && row()->usb_linked && row()->firmware_number && row()->alias == "Hala A";
    })) << "registered in zud.db with the terminal's alias";

    // "Konfiguruj" on its card: the dialog opens and the terminal's settings are read.
    QObject* dialog = open_config_dialog(mac, "K716 (MAC: " + mac + ")");
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(devices.config_error());
    EXPECT_EQ(devices.config_contrast(), 55) << "raw 18";
    EXPECT_EQ(devices.config_alias_input(), "Hala A") << "the terminal's alias to edit";
    auto in = [&](const char* name) { return test::inside(dialog, name); };

    // A new alias: in the terminal, then in zud.db, with the result line.
    auto* save = in("aliasSaveButton");
    QMetaObject::invokeMethod(in("aliasInput"), "edited", Q_ARG(QString, "Hala B"));
    QMetaObject::invokeMethod(save, "clicked");
    ASSERT_TRUE(wait_until([&] { return in("aliasResult")->isVisible(); }));
    EXPECT_EQ(text_of(in("aliasResult")), QString::fromUtf8("Alias urządzenia został zapisany."));
    EXPECT_EQ(model.stored(0), "Hala B");
    ASSERT_TRUE(wait_until([&] { return row()->alias == "Hala B"; })) << "read back from zud.db";

    // The other terminal's alias: the question, then saved after "Kontynuuj".
    QMetaObject::invokeMethod(in("aliasInput"), "edited", Q_ARG(QString, "Magazyn"));
    QMetaObject::invokeMethod(save, "clicked");
    ASSERT_TRUE(wait_until([&] { return in("aliasDuplicateQuestion")->isVisible(); }));
    EXPECT_EQ(model.stored(0), "Hala B") << "nothing sent before the answer";
    EXPECT_EQ(text_of(save), "Kontynuuj");
    QMetaObject::invokeMethod(save, "clicked");
    ASSERT_TRUE(wait_until([&] { return in("aliasResult")->isVisible(); }));
    EXPECT_EQ(model.stored(0), "Magazyn");
    ASSERT_TRUE(wait_until([&] { return row()->alias == "Magazyn"; }));

    // A contrast step on the display tab: 55 % up to 60 %, raw 19 in the terminal.
    devices.invoke_choose_config_tab(3);
    test::settle();
    QMetaObject::invokeMethod(test::find_item(in("contrastRow"), "upButton"), "clicked");
    ASSERT_TRUE(wait_until([&] { return model.reg(0x19) == 19 && !devices.config_waiting(); }));
    EXPECT_EQ(devices.config_contrast(), 60);
    EXPECT_FALSE(devices.config_error());

    // The Wi-Fi tab: the terminal's networks, its own first.
    devices.invoke_choose_config_tab(2);
    ASSERT_TRUE(wait_until([&] {
        return !devices.wifi_status_loading() && devices.wifi_scan_done() &&
               devices.wifi_form_model()->rows() ==
                   std::vector<QString>{"Biuro", "Magazyn", "Hala"};
    }));
    EXPECT_EQ(devices.wifi_status_state(), 1) << "read over USB";
    EXPECT_EQ(text_of(in("wifiStatusValue")), QString::fromUtf8("połączony z siecią Biuro"));
    auto result_message = [&]() -> QString {
        QObject* result = nullptr;
        if (!wait_until([&] {
                result = test::dialog(window().window(), "WifiConfigResultDialog");
                return result != nullptr;
            })) {
            return {};
        }
        const QString text = text_of(test::inside(result, "resultMessage"));
        QMetaObject::invokeMethod(result, "closeDialog");
        test::settle();
        return text;
    };
    // A chosen network with its password: stored by the terminal.
    devices.invoke_wifi_network_chosen("Magazyn");
    devices.set_wifi_password_input("magazyn-2024");
    QMetaObject::invokeMethod(in("wifiConnectButton"), "clicked");
    EXPECT_EQ(result_message(), QString::fromUtf8("Dane sieci WiFi zostały zapisane."));
    EXPECT_EQ(model.stored(1), "Magazyn");
    EXPECT_EQ(model.stored(2), "magazyn-2024");
    // Seven characters: refused for its length, the terminal keeps its network.
    devices.set_wifi_password_input("1234567");
    QMetaObject::invokeMethod(in("wifiConnectButton"), "clicked");
    EXPECT_EQ(result_message(),
              QString::fromUtf8("Hasło WiFi jest za krótkie: musi mieć co najmniej 8 znaków (sieć "
                                "otwarta: pozostaw hasło puste)."));
    EXPECT_EQ(model.stored(2), "magazyn-2024");
    // A Polish letter: refused for its characters.
    devices.set_wifi_password_input(QString::fromUtf8("magazyn-żółty"));
    QMetaObject::invokeMethod(in("wifiConnectButton"), "clicked");
    EXPECT_EQ(result_message(),
              QString::fromUtf8("Hasło WiFi może zawierać tylko drukowalne znaki ASCII: litery bez "
                                "polskich znaków, cyfry, spację i znaki interpunkcyjne."));
    EXPECT_EQ(model.stored(2), "magazyn-2024");

    // Garbage in the answer to a read (a contrast byte out of range): the error row;
    // "Wznów" reads again and the good answer clears it.
    sim::Fault garbage;
    garbage.prefix = sim::parse_hex("FC0B002000001B");
    garbage.action = sim::FaultAction::Patch;
    garbage.arg = 26;
    garbage.arg2 = 0xFF;
    garbage.times = 1;
    model.add_fault(garbage);
    devices.invoke_load_device_config(mac);
    ASSERT_TRUE(wait_until([&] { return devices.config_error() && !devices.config_waiting(); }));
    EXPECT_TRUE(in("configErrorRow")->isVisible());
    EXPECT_FALSE(devices.config_loaded());
    QMetaObject::invokeMethod(in("configResumeButton"), "clicked");
    ASSERT_TRUE(wait_until([&] { return devices.config_loaded() && !devices.config_waiting(); }));
    EXPECT_FALSE(devices.config_error());
    EXPECT_EQ(devices.config_contrast(), 60);
    test::settle();
    EXPECT_FALSE(in("configErrorRow")->isVisible());

    // Unplugged: the next poll shows the communication error.
    terminal().unplug();
    fs::remove(tty());
    ASSERT_TRUE(wait_until([&] { return in("configErrorRow")->isVisible(); }));
    EXPECT_FALSE(devices.config_device_available());
    bool error_text = false;
    for (QQuickItem* child : in("configErrorRow")->childItems())
        error_text = error_text || text_of(child) == QString::fromUtf8("Błąd komunikacji");
    EXPECT_TRUE(error_text);

    worker().stop();
    database.stop();
    EXPECT_TRUE(database.boxes.shown.empty());
    {
        SQLite::Database check(db_path().string(), SQLite::OPEN_READONLY);
        SQLite::Statement alias(check, "SELECT alias FROM devices WHERE mac=?");
        alias.bind(1, mac.toStdString());
        ASSERT_TRUE(alias.executeStep());
        EXPECT_EQ(alias.getColumn(0).getString(), "Magazyn");
    }
}

// The work-mode tab offers the choice for a tag used without an event type only to
// a terminal with event-type keys: a K716 answers with it, a K715 without.
TEST_F(DeviceConfigEndToEnd, OnlyATerminalWithEventTypeKeysOffersTheTagPolicy) {
    auto& globals = this->globals();
    auto& devices = globals.devices();
    auto& database = start_database();
    const Sender<db::DbCommand>& db = database.sender();

    sim::TerminalModel& k716 = plug("ttyACM0");
    k716.set_model(4, 14);
    k716.set_register(0x1B, 0x08);  // option flags: recall the tag's last event
    sim::TerminalModel& k715 = plug("ttyACM1");
    k715.set_model(3, 14);
    k715.set_mac(std::array<std::uint8_t, 6>{0x24, 0x0A, 0xC4, 0x00, 0x07, 0x15});

    start_usb();
    register_device_config_handlers(globals, root(), db, {usb(), make_wifi_address_map(), {}});
    window().window().show();

    struct Case {
        QString mac;
        bool offered;
    };
    const Case cases[] = {{"24:0A:C4:12:AB:FE", true}, {"24:0A:C4:00:07:15", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mac.toStdString());
        ASSERT_TRUE(wait_until([&] {
            const auto* row = ui::devices::find_row(devices, c.mac);
            return row != nullptr && row->usb_linked && row->firmware_number >= 14;
        }));
        // "Konfiguruj" on its card, then the work-mode tab once the settings are read.
        QObject* dialog = open_config_dialog(c.mac);
        ASSERT_TRUE(dialog);
        devices.invoke_choose_config_tab(1);
        test::settle();
        QQuickItem* row =
            test::find_item(qvariant_cast<QQuickItem*>(dialog->property("contentItem")),
                            "tagPolicyRow", test::Hidden::Skipped);
        EXPECT_EQ(row != nullptr, c.offered);
        if (row == nullptr)
            continue;
        QQuickItem* combo = test::find_item(row, "tagPolicyCombo");
        ASSERT_NE(combo, nullptr);
        EXPECT_TRUE(combo->isEnabled());
        EXPECT_EQ(combo->property("currentIndex").toInt(), 1) << "as the terminal holds it";
        // "przypomnij o wyborze zdarzenia": sent at once, the flag cleared in the terminal.
        QMetaObject::invokeMethod(combo, "chosen", Q_ARG(int, 0), Q_ARG(QString, QString()));
        ASSERT_TRUE(wait_until([&] { return (k716.reg(0x1B) & 0x08) == 0; }));
        EXPECT_FALSE(devices.config_error());
    }

    worker().stop();
    database.stop();
}

}  // namespace
}  // namespace zud::app
