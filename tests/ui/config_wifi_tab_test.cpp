// The configuration dialog's Wi-Fi tab in the real window, offscreen, on the real
// configuration handlers and Wi-Fi form rules: the network list three rows at a
// time, a chosen row, the notices, the connect button's rule, the name and
// password limits, the change confirmation by the link the status came over, and
// Escape.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <variant>

#include <nlohmann/json.hpp>

#include "lang/language_texts.h"
#include "main/handlers/handlers_device_config.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/device_config_state.h"
#include "ui/qt_app.h"
#include "ui/quick_clicks.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "ui/ui_texts.h"
#include "ui/wifi_form.h"

namespace zud::ui {
namespace {

using device_config::StatusLink;
using device_config::WifiStatusReading;
using test::inside;
using test::settle;

// "A" is on a USB port, "B" reached over Wi-Fi at 10.0.0.2.
const QString kUsb = QStringLiteral("A");
const QString kWifi = QStringLiteral("B");

class ConfigWifiTabTest : public test::WindowTest {
protected:
    ConfigWifiTabTest() : WindowTest(test::QtWarnings::Allowed) {}
    void SetUp() override {
        ASSERT_TRUE(open());
        auto [db, db_inbox] = make_channel<db::DbCommand>();
        db_inbox_ = std::move(db_inbox);
        auto [usb, usb_inbox] = make_channel<usb::UsbCommand>();
        usb_inbox_ = std::move(usb_inbox);
        auto [wifi, wifi_inbox] = make_channel<wifi::WifiCommand>();
        wifi_inbox_ = std::move(wifi_inbox);
        app::DeviceConfigLinks links;
        links.usb = usb;
        links.wifi_addresses = make_wifi_address_map();
        links.wifi_addresses->set(kWifi.toStdString(), "10.0.0.2");
        links.wifi = app::wifi_config_commands(wifi);
        tab_shown_ = links.wifi_tab_shown;
        app::register_device_config_handlers(app->globals(), app->root(), db, std::move(links));
        wifi_form_register_callbacks(d());
        for (const QString& key : {kUsb, kWifi}) {
            DeviceInfos row;
            row.key = key;
            row.model_code = 716;
            row.firmware_number = 14;
            row.connection_kind = key == kUsb ? usb::kConnectionCdc : 3;
            row.usb_linked = key == kUsb;
            row.wifi_linked = key == kWifi;
            d().device_infos()->append_row(row);
        }
        app->window().resize(1280, 900);
        app->window().show();
    }

    DevicesState& d() { return app->globals().devices(); }
    QObject* shown() { return test::dialog(app->window(), "DeviceConfigDialog"); }
    QQuickItem* item(const char* name) { return inside(shown(), name); }

    // The dialog opened anew for `key` on its Wi-Fi tab; the status and scan
    // requests the tab made are taken from the workers' inboxes.
    void open_wifi_tab(const QString& key) {
        d().set_config_device_key(key);
        d().set_config_device_label("K716 " + key);
        d().set_config_tab(0);
        d().set_config_dialog_request(d().config_dialog_request() + 1);
        settle();
        d().invoke_choose_config_tab(2);
        settle_window();
        ASSERT_EQ(d().config_tab(), 2);
        const std::vector<std::string> asked =
            key == kUsb ? std::vector<std::string>{"usb status A", "usb scan A"}
                        : std::vector<std::string>{"wifi status 10.0.0.2", "wifi scan 10.0.0.2"};
        ASSERT_EQ(sent(), asked) << "every showing asks for the status and a scan";
    }

    // The terminal's answers, as the workers' results deliver them on the UI thread.
    void status(const QString& key, StatusLink link, bool connected, const QString& ssid) {
        device_config::on_wifi_status(d(), key, link, WifiStatusReading{connected, ssid});
        settle_window();
    }
    void scan(const QString& key, const std::optional<QStringList>& names) {
        device_config::on_wifi_scan(d(), key, names, std::nullopt);
        settle_window();
    }

    // What the workers were asked since the last call, one line per command.
    std::vector<std::string> sent() {
        std::vector<std::string> lines;
        while (auto command = usb_inbox_.try_recv()) {
            std::visit(
                [&](const auto& c) {
                    using T = std::decay_t<decltype(c)>;
                    if constexpr (std::is_same_v<T, usb::WifiStatusQuery>) {
                        lines.push_back("usb status " + c.identity);
                    } else if constexpr (std::is_same_v<T, usb::ScanWifiNetworks>) {
                        lines.push_back("usb scan " + c.identity);
                    } else if constexpr (std::is_same_v<T, usb::SetWifiNetwork>) {
                        lines.push_back("usb network " + c.identity + " " + c.ssid + "/" +
                                        c.password);
                    } else {
                        lines.push_back("usb other");
                    }
                },
                *command);
        }
        while (auto command = wifi_inbox_.try_recv()) {
            std::visit(
                [&](const auto& c) {
                    using T = std::decay_t<decltype(c)>;
                    if constexpr (std::is_same_v<T, wifi::WifiStatus>) {
                        lines.push_back("wifi status " + c.address);
                    } else if constexpr (std::is_same_v<T, wifi::ScanWifiNetworks>) {
                        lines.push_back("wifi scan " + c.address);
                    } else if constexpr (std::is_same_v<T, wifi::SetWifiNetwork>) {
                        lines.push_back("wifi network " + c.address + " " + c.ssid + "/" +
                                        c.password);
                    } else {
                        lines.push_back("wifi other");
                    }
                },
                *command);
        }
        return lines;
    }

    // The network row shown at `place` (0 to 2) of the window, or null.
    QQuickItem* row_at(int place) {
        const int count = static_cast<int>(d().wifi_form_model()->rows().size());
        for (int i = 0; i < count; ++i) {
            QQuickItem* row = item(("wifiNetwork" + std::to_string(i)).c_str());
            if (row != nullptr && row->isVisible() && row->property("place").toInt() == place)
                return row;
        }
        return nullptr;
    }
    // What the row at `place` shows: its network, or while the list is empty the
    // notice in the first row.
    QString row_text(int place) {
        if (QQuickItem* row = row_at(place))
            return row->property("name").toString();
        QQuickItem* notice = item("wifiListNotice");
        return place == 0 && notice->isVisible() ? notice->property("text").toString() : QString();
    }
    QStringList rows_on_screen() { return {row_text(0), row_text(1), row_text(2)}; }

    // Focuses a field by a click and types `text` key by key, as a keyboard or an
    // input method does (characters outside ASCII too).
    void type_into(const char* field, const QString& text) {
        test::click(app->window(), item(field));
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&app->window(), &press);
        }
        settle_window();
    }
    // Replaces a field's whole text as a paste does.
    void edit(const char* field, const QString& text) {
        QMetaObject::invokeMethod(item(field), "edited", Q_ARG(QString, text));
        settle_window();
    }
    QString text_of(const char* field) { return item(field)->property("text").toString(); }
    void key(Qt::Key k) {
        QTest::keyClick(&app->window(), k);
        settle_window();
    }
    // The Wi-Fi result dialog's message, or "" when none is shown; the dialog is closed.
    QString result_message() {
        QObject* result = test::dialog(app->window(), "WifiConfigResultDialog");
        if (result == nullptr)
            return {};
        const QString text = inside(result, "resultMessage")->property("text").toString();
        QMetaObject::invokeMethod(result, "closeDialog");
        settle();
        return text;
    }

    Receiver<db::DbCommand> db_inbox_;
    Receiver<usb::UsbCommand> usb_inbox_;
    Receiver<wifi::WifiCommand> wifi_inbox_;
    std::shared_ptr<std::atomic<bool>> tab_shown_;
};

QStringList networks(int count) {
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << QStringLiteral("Sieć %1").arg(i);
    return names;
}

// The status line's label is a text of the language files: the shipped Polish file
// gives "Status:", a language file that says otherwise is shown.
TEST_F(ConfigWifiTabTest, TheStatusLabelIsTheLanguageFilesText) {
    std::ifstream in(std::filesystem::path(ZUD_TEST_BINARY_DIR) / "lang" / "pl.json");
    const nlohmann::json polish = nlohmann::json::parse(in);
    EXPECT_EQ(polish.value("wifi_status_label", ""), "Status:");
    UiTextsSink sink(app->globals().texts());
    nlohmann::json other = polish;
    other["wifi_status_label"] = "Stan:";
    lang::apply_language_texts(other, sink);
    open_wifi_tab(kUsb);
    EXPECT_EQ(item("wifiStatusLabel")->property("text").toString(), "Stan:");
    lang::apply_language_texts(polish, sink);
    settle();
    EXPECT_EQ(item("wifiStatusLabel")->property("text").toString(), "Status:");
}

TEST_F(ConfigWifiTabTest, TheListShowsThreeRowsAndScrollsByOne) {
    struct Case {
        int count;
        QStringList first;  // the rows on screen after the scan
        QStringList last;   // after scrolling down as far as it goes
        int steps;          // clicks the down button takes
    };
    const QString e;
    const Case cases[] = {
        {0, {e, e, e}, {e, e, e}, 0},
        {3, {"Sieć 1", "Sieć 2", "Sieć 3"}, {"Sieć 1", "Sieć 2", "Sieć 3"}, 0},
        {5, {"Sieć 1", "Sieć 2", "Sieć 3"}, {"Sieć 3", "Sieć 4", "Sieć 5"}, 2},
        {10, {"Sieć 1", "Sieć 2", "Sieć 3"}, {"Sieć 8", "Sieć 9", "Sieć 10"}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        open_wifi_tab(kUsb);
        EXPECT_TRUE(item("wifiLoading")->isVisible());
        EXPECT_FALSE(item("wifiForm")->isVisible());
        status(kUsb, StatusLink::Usb, false, "");
        EXPECT_FALSE(item("wifiLoading")->isVisible());
        EXPECT_EQ(rows_on_screen(), (QStringList{QString::fromUtf8("Skanowanie sieci…"), e, e}))
            << "the scan runs";
        scan(kUsb, networks(c.count));
        EXPECT_EQ(rows_on_screen(), c.first);
        auto* up = item("wifiScrollUp");
        auto* down = item("wifiScrollDown");
        EXPECT_FALSE(up->isEnabled());
        EXPECT_EQ(down->isEnabled(), c.steps > 0);
        for (int i = 0; i < c.steps; ++i)
            test::click(app->window(), down);
        EXPECT_EQ(rows_on_screen(), c.last);
        EXPECT_FALSE(down->isEnabled());
        EXPECT_EQ(up->isEnabled(), c.steps > 0);
        if (c.steps > 0) {
            test::click(app->window(), up);
            EXPECT_EQ(row_text(2), c.last[1]) << "up moves the window by one row";
        }
        // A later scan that fails keeps the list where it was; with none, the first
        // row tells.
        const QStringList before = rows_on_screen();
        scan(kUsb, std::nullopt);
        const QStringList failed{QString::fromUtf8("Skanowanie nie powiodło się"), e, e};
        EXPECT_EQ(rows_on_screen(), c.count == 0 ? failed : before);
    }
}

TEST_F(ConfigWifiTabTest, AChosenRowFillsTheNameAndEmptiesThePassword) {
    open_wifi_tab(kUsb);
    status(kUsb, StatusLink::Usb, true, "Biuro");
    scan(kUsb, QStringList{"Magazyn", "Biuro", "Hala"});
    EXPECT_EQ(rows_on_screen(), (QStringList{"Biuro", "Magazyn", "Hala"}))
        << "the terminal's network first";
    EXPECT_EQ(text_of("wifiSsidInput"), "Biuro");
    type_into("wifiPasswordInput", "tajne-haslo");
    EXPECT_EQ(d().wifi_password_input(), "tajne-haslo");

    test::click(app->window(), row_at(2));
    EXPECT_EQ(text_of("wifiSsidInput"), "Hala");
    EXPECT_EQ(text_of("wifiPasswordInput"), "");
    EXPECT_EQ(d().wifi_selected_ssid(), "Hala");
    EXPECT_TRUE(item("wifiPasswordInput")->hasActiveFocus()) << "the password comes next";

    // The keyboard: Down marks the rows from the top, Return chooses.
    type_into("wifiPasswordInput", "inne-haslo");
    item("wifiScanList")->forceActiveFocus();
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(text_of("wifiSsidInput"), "Magazyn");
    EXPECT_EQ(text_of("wifiPasswordInput"), "");
}

TEST_F(ConfigWifiTabTest, NoticesAndTheConnectButtonFollowTheTypedName) {
    struct Case {
        const char* what;
        bool connected;
        QString typed;
        bool not_found;
        bool drops_link;
        bool connect;
    };
    const Case cases[] = {
        {"the terminal's own network", true, "Biuro", false, false, false},
        {"another listed network", true, "Magazyn", false, true, true},
        {"a network the scan missed", true, "Piwnica", true, true, true},
        {"nothing typed", true, "", false, false, false},
        {"not connected, a listed network", false, "Magazyn", false, false, true},
        {"not connected, a missed network", false, "Piwnica", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open_wifi_tab(kUsb);
        status(kUsb, StatusLink::Usb, c.connected, c.connected ? "Biuro" : "");
        scan(kUsb, QStringList{"Magazyn", "Biuro"});
        edit("wifiSsidInput", c.typed);
        auto* not_found = item("wifiNotDetectedNotice");
        auto* drops = item("wifiWillDisconnectNotice");
        EXPECT_EQ(not_found->isVisible(), c.not_found);
        EXPECT_EQ(drops->isVisible(), c.drops_link);
        EXPECT_EQ(item("wifiConnectButton")->isEnabled(), c.connect);
        EXPECT_EQ(not_found->property("text").toString(),
                  QString::fromUtf8("Wybrana sieć nie została wykryta. Możesz jednak spróbować się "
                                    "z nią połączyć."));
        EXPECT_EQ(drops->property("text").toString(),
                  QString::fromUtf8("Próba połączenia z tą siecią spowoduje odłączenie od "
                                    "aktualnej sieci."));
        if (!c.connect) {
            test::click(app->window(), item("wifiConnectButton"));
            EXPECT_EQ(sent(), std::vector<std::string>{}) << "a disabled button sends nothing";
        }
    }

    // The terminal unplugged: the poll takes the form's controls away.
    auto row = d().device_infos()->rows()[0];
    row.usb_linked = false;
    d().device_infos()->set_row(0, row);
    d().invoke_config_unavailable();
    settle_window();
    EXPECT_FALSE(item("wifiConnectButton")->isEnabled());
    EXPECT_FALSE(item("wifiSsidInput")->isEnabled());
    test::click(app->window(), item("wifiConnectButton"));
    EXPECT_EQ(sent(), std::vector<std::string>{});
}

TEST_F(ConfigWifiTabTest, TheNameIsLimitedInBytesAndBadDataAreRefused) {
    open_wifi_tab(kUsb);
    status(kUsb, StatusLink::Usb, false, "");
    scan(kUsb, QStringList{"Dom"});

    // Typing: a character that would pass 32 bytes of UTF-8 is not taken.
    const QString z = QString(QChar(0x017C));  // "ż", 2 bytes
    struct Typed {
        QString keys;
        QString kept;
    };
    const Typed typed[] = {
        {QString(33, 'n'), QString(32, 'n')},
        {z.repeated(17), z.repeated(16)},
        {QString(31, 'n') + z + "x", QString(31, 'n') + "x"},
    };
    for (const auto& t : typed) {
        SCOPED_TRACE(t.keys.toStdString());
        edit("wifiSsidInput", "");
        type_into("wifiSsidInput", t.keys);
        EXPECT_EQ(text_of("wifiSsidInput"), t.kept);
        EXPECT_EQ(d().wifi_ssid_input(), t.kept);
    }
    // A paste is cut at the limit, between characters.
    edit("wifiSsidInput", z.repeated(20));
    EXPECT_EQ(text_of("wifiSsidInput"), z.repeated(16));
    EXPECT_EQ(d().wifi_ssid_input(), z.repeated(16));
    // The field still follows the form: a chosen row replaces the cut text.
    test::click(app->window(), row_at(0));
    EXPECT_EQ(text_of("wifiSsidInput"), "Dom");

    // "Połącz" with the password as typed; each refusal names its reason.
    const QString too_short = QString::fromUtf8(
        "Hasło WiFi jest za krótkie: musi mieć co najmniej 8 znaków (sieć otwarta: pozostaw "
        "hasło puste).");
    const QString too_long =
        QString::fromUtf8("Hasło WiFi jest za długie: może mieć najwyżej 63 znaki.");
    const QString not_ascii = QString::fromUtf8(
        "Hasło WiFi może zawierać tylko drukowalne znaki ASCII: litery bez polskich znaków, "
        "cyfry, spację i znaki interpunkcyjne.");
    const QString usb_slot = QString::fromUtf8(
        "Przez USB można zapisać w rejestratorze hasło WiFi o długości najwyżej 60 znaków. "
        "Dłuższe hasło (do 63 znaków) zapisz przez WiFi, gdy rejestrator nie jest podłączony do "
        "komputera.");
    struct Save {
        QString password;
        std::vector<std::string> sent;
        QString message;
    };
    const Save saves[] = {
        {"", {"usb network A Dom/"}, ""},
        {"1234567", {}, too_short},
        {"12345678", {"usb network A Dom/12345678"}, ""},
        {QString(60, 'p'), {"usb network A Dom/" + std::string(60, 'p')}, ""},
        {QString(61, 'p'), {}, usb_slot},
        {QString(63, 'p'), {}, usb_slot},
        {QString(64, 'p'), {}, too_long},
        {QString::fromUtf8("hasło-123"), {}, not_ascii},
        {QString::fromUtf8("zażółć-gęślą-jaźń"), {}, not_ascii},
    };
    for (const auto& s : saves) {
        SCOPED_TRACE(s.password.toStdString());
        edit("wifiSsidInput", "Dom");
        edit("wifiPasswordInput", s.password);
        test::click(app->window(), item("wifiConnectButton"));
        EXPECT_EQ(sent(), s.sent);
        EXPECT_EQ(result_message(), s.message);
    }
}

TEST_F(ConfigWifiTabTest, AStatusOverWifiAsksBeforeTheChangeAndOverUsbNot) {
    struct Case {
        QString key;
        StatusLink link;
        bool asks;
        std::string save;
    };
    const Case cases[] = {
        {kUsb, StatusLink::Usb, false, "usb network A Magazyn/12345678"},
        {kWifi, StatusLink::Wifi, true, "wifi network 10.0.0.2 Magazyn/12345678"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        open_wifi_tab(c.key);
        status(c.key, c.link, true, "Biuro");
        EXPECT_EQ(d().wifi_status_state(), static_cast<int>(c.link));
        scan(c.key, QStringList{"Biuro", "Magazyn"});
        test::click(app->window(), row_at(1));
        edit("wifiPasswordInput", "12345678");
        test::click(app->window(), item("wifiConnectButton"));
        EXPECT_EQ(item("wifiChangeConfirm")->isVisible(), c.asks);
        if (!c.asks) {
            EXPECT_EQ(sent(), std::vector<std::string>{c.save});
            continue;
        }
        EXPECT_EQ(sent(), std::vector<std::string>{}) << "nothing before the answer";
        test::click(app->window(), item("wifiCancelButton"));
        EXPECT_FALSE(item("wifiChangeConfirm")->isVisible());
        EXPECT_EQ(sent(), std::vector<std::string>{});
        test::click(app->window(), item("wifiConnectButton"));
        test::click(app->window(), item("wifiConfirmButton"));
        EXPECT_FALSE(item("wifiChangeConfirm")->isVisible());
        EXPECT_EQ(sent(), std::vector<std::string>{c.save});

        // An opening anew closes a shown confirmation without saving.
        test::click(app->window(), item("wifiConnectButton"));
        ASSERT_TRUE(item("wifiChangeConfirm")->isVisible());
        open_wifi_tab(c.key);
        EXPECT_FALSE(item("wifiChangeConfirm")->isVisible());
        EXPECT_EQ(sent(), std::vector<std::string>{});
    }
}

TEST_F(ConfigWifiTabTest, EscapeClosesTheConfirmationThenTheDialog) {
    open_wifi_tab(kWifi);
    status(kWifi, StatusLink::Wifi, true, "Biuro");
    scan(kWifi, QStringList{"Biuro", "Magazyn"});
    edit("wifiSsidInput", "Magazyn");
    type_into("wifiPasswordInput", "12345678");
    key(Qt::Key_Return);  // Return in the password field asks to connect
    ASSERT_TRUE(item("wifiChangeConfirm")->isVisible());
    EXPECT_TRUE(item("wifiConfirmButton")->hasActiveFocus());
    EXPECT_TRUE(tab_shown_->load());

    key(Qt::Key_Escape);
    EXPECT_FALSE(item("wifiChangeConfirm")->isVisible());
    ASSERT_NE(shown(), nullptr) << "the dialog stays";
    EXPECT_EQ(sent(), std::vector<std::string>{});

    key(Qt::Key_Escape);
    EXPECT_EQ(shown(), nullptr);
    EXPECT_FALSE(d().config_dialog_open());
    EXPECT_FALSE(tab_shown_->load()) << "the Wi-Fi worker is told the tab is gone";
    EXPECT_EQ(sent(), std::vector<std::string>{});
}

// A refused network shows its message over the dialog; once the message closes (by
// Escape or Return) the keyboard is back on the control of the tab that asked, with
// its focus ring, never on the dialog alone; the keys go on from there.
TEST_F(ConfigWifiTabTest, TheKeyboardIsBackOnItsControlWithItsRingAfterAResultMessage) {
    const struct {
        const char* asker;  // has the keyboard when the network is sent
        Qt::Key send;       // the key that sends it
    } cases[] = {
        {"wifiPasswordInput", Qt::Key_Return},
        {"wifiConnectButton", Qt::Key_Space},
    };
    for (const auto& c : cases) {
        for (Qt::Key close : {Qt::Key_Escape, Qt::Key_Return}) {
            SCOPED_TRACE(std::string(c.asker) + (close == Qt::Key_Escape ? " Escape" : " Return"));
            open_wifi_tab(kUsb);
            status(kUsb, StatusLink::Usb, true, "Biuro");
            scan(kUsb, QStringList{"Biuro", "Magazyn"});
            edit("wifiSsidInput", "Dom");
            type_into("wifiPasswordInput", "1234567");  // one character too short
            for (int i = 0; i < 6 && app->window().activeFocusItem() != item(c.asker); ++i)
                key(Qt::Key_Tab);
            ASSERT_EQ(app->window().activeFocusItem(), item(c.asker));
            key(c.send);
            QObject* message = test::dialog(app->window(), "WifiConfigResultDialog");
            ASSERT_NE(message, nullptr);
            key(close);
            ASSERT_EQ(test::dialog(app->window(), "WifiConfigResultDialog"), nullptr);
            ASSERT_NE(shown(), nullptr) << "the configuration stays open";
            QQuickItem* focused = app->window().activeFocusItem();
            EXPECT_EQ(focused, item(c.asker))
                << (focused != nullptr ? focused->objectName().toStdString() : "(none)");
            EXPECT_TRUE(test::shows_focus_ring(focused));
            // Tab goes on from it to the dialog's next control.
            key(Qt::Key_Tab);
            focused = app->window().activeFocusItem();
            ASSERT_NE(focused, nullptr);
            EXPECT_NE(focused, item(c.asker));
            EXPECT_TRUE(
                qvariant_cast<QQuickItem*>(shown()->property("contentItem"))->isAncestorOf(focused))
                << focused->objectName().toStdString();
            EXPECT_TRUE(test::shows_focus_ring(focused)) << focused->objectName().toStdString();
            key(Qt::Key_Escape);
            ASSERT_EQ(shown(), nullptr);
            sent();
        }
    }
}

}  // namespace
}  // namespace zud::ui
