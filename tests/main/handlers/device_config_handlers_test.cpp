// The configuration dialog's handlers on the window's globals: the setting gate
// (clamps, the change that waits for an outstanding request, the routes to the
// USB worker, the Wi-Fi worker or the unavailable state), the alias handlers and
// the Wi-Fi network handlers, and the workers' results, which are dropped when
// they belong to another terminal.
#include "main/handlers/handlers_device_config.h"

#include <gtest/gtest.h>

#include "db/fake/quiet_ui.h"
#include "main/results/usb_results.h"
#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/device_config_state.h"
#include "ui/qt_app.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {
namespace {

using time_sync::ConfigChange;
using Kind = time_sync::ConfigChange::Kind;

// What the Wi-Fi worker was asked, one line per command.
struct WifiRecord {
    std::vector<std::string> lines;
    bool accept = true;
};

enum class Link { Usb, Wifi, UsbAndWifi, None };

class DeviceConfigHandlersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::open_window(window_));
        auto [db, db_inbox] = make_channel<db::DbCommand>();
        db_inbox_ = std::move(db_inbox);
        db_ = db;
        auto [usb, usb_inbox] = make_channel<usb::UsbCommand>();
        usb_inbox_ = std::move(usb_inbox);
        DeviceConfigLinks links;
        links.usb = usb;
        links.wifi_addresses = addresses_;
        auto record = wifi_;
        links.wifi.apply_config = [record](const std::string& address, const std::string& key,
                                           const std::optional<ConfigChange>& change,
                                           std::int32_t request) {
            record->lines.push_back("config " + address + " " + key + " " +
                                    (change ? std::to_string(static_cast<int>(change->kind)) + "=" +
                                                  std::to_string(change->value)
                                            : std::string("read")) +
                                    " #" + std::to_string(request));
            return record->accept;
        };
        links.wifi.read_status = [record](const std::string& address, const std::string&) {
            record->lines.push_back("status " + address);
            return record->accept;
        };
        links.wifi.scan = [record](const std::string& address, const std::string&) {
            record->lines.push_back("scan " + address);
            return record->accept;
        };
        links.wifi.save_network = [record](const std::string& address, const std::string&,
                                           const std::string& name, const std::string&) {
            record->lines.push_back("network " + address + " " + name);
            return record->accept;
        };
        links.wifi.save_alias = [record](const std::string& address, const std::string&,
                                         const std::string& alias) {
            record->lines.push_back("alias " + address + " " + alias);
            return record->accept;
        };
        tab_shown_ = links.wifi_tab_shown;
        register_device_config_handlers(globals(), root(), db, std::move(links));
        sink_ = std::make_unique<MainUsbSink>(std::make_shared<fake::ImmediatePoster>(), globals(),
                                              root(), db, std::make_shared<UsbDownloadState>());
    }

    ui::SharedGlobals& globals() { return window_->globals(); }
    ui::DevicesState& d() { return globals().devices(); }
    ui::RootState& root() { return window_->root(); }

    // A terminal row: model 716, connected as `link` says, with its firmware.
    void add_terminal(const QString& key, Link link, int firmware = 12,
                      const QString& alias = QString()) {
        ui::DeviceInfos row;
        row.key = key;
        row.alias = alias;
        row.model_code = 716;
        row.firmware_number = firmware;
        row.connection_kind = link == Link::Wifi ? 3 : 2;
        row.usb_linked = link == Link::Usb || link == Link::UsbAndWifi;
        row.wifi_linked = link == Link::Wifi || link == Link::UsbAndWifi;
        d().device_infos()->append_row(row);
        if (link == Link::Wifi || link == Link::UsbAndWifi) {
            addresses_->set(key.toStdString(),
                            "10.0.0." + std::to_string(d().device_infos()->rowCount()));
        }
    }

    // The dialog shows `key` with its settings read: brightness 6, idle 3, flags known.
    void open_loaded(const QString& key) {
        d().set_config_device_key(key);
        d().set_config_dialog_open(true);
        d().set_config_loaded(true);
        d().set_config_waiting(false);
        d().set_config_error(false);
        d().set_config_brightness_supported(true);
        d().set_config_idle_supported(true);
        d().set_config_flags_supported(true);
        d().set_config_extra_options(true);
        d().set_config_brightness(6);
        d().set_config_idle_brightness(3);
    }

    // The change the USB worker was sent, or none.
    std::optional<usb::ApplyDeviceConfig> usb_change() {
        auto command = usb_inbox_.try_recv();
        if (!command) {
            return std::nullopt;
        }
        auto* apply = std::get_if<usb::ApplyDeviceConfig>(&*command);
        EXPECT_TRUE(apply) << "another command: " << command->index();
        return apply ? std::optional(*apply) : std::nullopt;
    }
    template <class T>
    std::optional<T> usb_command() {
        auto command = usb_inbox_.try_recv();
        if (!command) {
            return std::nullopt;
        }
        auto* found = std::get_if<T>(&*command);
        EXPECT_TRUE(found) << "another command: " << command->index();
        return found ? std::optional(*found) : std::nullopt;
    }
    std::optional<db::UpdateAlias> db_alias() {
        auto command = db_inbox_.try_recv();
        if (!command) {
            return std::nullopt;
        }
        auto* alias = std::get_if<db::UpdateAlias>(&*command);
        return alias ? std::optional(*alias) : std::nullopt;
    }
    // A reply of the terminal to the current request: the given brightness level
    // (raw byte from the terminals' table), contrast raw 16 (50 %), all flags off.
    void answer(const QString& key, std::uint8_t brightness_raw) {
        usb::Configuration reply;
        reply.has_display = true;
        reply.contrast = 16;
        reply.brightness = brightness_raw;
        reply.idle_flags = 0;
        reply.idle_brightness = 0;
        reply.simple_model_name = "K716";
        sink_->on_device_config_result(
            key.toStdString(), static_cast<std::uint32_t>(d().config_request_serial()), reply);
    }

    std::unique_ptr<ui::AppWindow> window_;
    Sender<db::DbCommand> db_;
    Receiver<db::DbCommand> db_inbox_;
    Receiver<usb::UsbCommand> usb_inbox_;
    WifiAddressMap addresses_ = make_wifi_address_map();
    std::shared_ptr<WifiRecord> wifi_ = std::make_shared<WifiRecord>();
    std::shared_ptr<std::atomic<bool>> tab_shown_;
    std::unique_ptr<MainUsbSink> sink_;
};

// Each setting callback clamps its value; the idle brightness also to the
// dialog's brightness. The change is shown at once and sent with the request number.
TEST_F(DeviceConfigHandlersTest, SettingsAreClampedShownAndSentWithTheRequestNumber) {
    add_terminal("A", Link::Usb);
    struct Case {
        const char* what;
        std::function<void()> invoke;
        usb::DeviceConfigChange::Kind kind;
        int sent;
    };
    const Case cases[] = {
        {"contrast -3", [&] { d().invoke_set_contrast("A", -3); },
         usb::DeviceConfigChange::Kind::Contrast, 0},
        {"contrast 250", [&] { d().invoke_set_contrast("A", 250); },
         usb::DeviceConfigChange::Kind::Contrast, 100},
        {"contrast 45", [&] { d().invoke_set_contrast("A", 45); },
         usb::DeviceConfigChange::Kind::Contrast, 45},
        {"brightness 15", [&] { d().invoke_set_brightness("A", 15); },
         usb::DeviceConfigChange::Kind::Brightness, 10},
        {"idle 9 with brightness 6", [&] { d().invoke_set_idle_brightness("A", 9); },
         usb::DeviceConfigChange::Kind::IdleBrightness, 6},
        {"idle -1", [&] { d().invoke_set_idle_brightness("A", -1); },
         usb::DeviceConfigChange::Kind::IdleBrightness, 0},
        {"icons on", [&] { d().invoke_set_show_icons("A", true); },
         usb::DeviceConfigChange::Kind::Icons, 1},
        {"reader off", [&] { d().invoke_set_usb_reader_mode("A", false); },
         usb::DeviceConfigChange::Kind::Reader, 0},
        {"tag policy on", [&] { d().invoke_set_tag_without_type("A", true); },
         usb::DeviceConfigChange::Kind::LastEventReminder, 1},
        {"option 6 on", [&] { d().invoke_set_option_6("A", true); },
         usb::DeviceConfigChange::Kind::Undifferentiated, 1},
        {"idle dimming off", [&] { d().invoke_set_idle_dimming("A", false); },
         usb::DeviceConfigChange::Kind::Idle, 0},
        {"factory reset", [&] { d().invoke_reset_device_config("A"); },
         usb::DeviceConfigChange::Kind::Reset, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open_loaded("A");
        d().set_config_request_serial(7);
        c.invoke();
        auto sent = usb_change();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->identity, "A");
        ASSERT_TRUE(sent->change);
        EXPECT_EQ(sent->change->kind, c.kind);
        EXPECT_EQ(sent->change->value, c.sent);
        EXPECT_EQ(sent->request, 7u);
        EXPECT_TRUE(d().config_waiting());
    }
    open_loaded("A");
    d().invoke_set_contrast("A", 45);
    EXPECT_EQ(d().config_contrast(), 45) << "shown before the terminal answers";
    EXPECT_DOUBLE_EQ(d().config_contrast_slider(), 45);
}

// Changes made while a read is outstanding wait; only the last of each kind is
// sent after the answer, and only when it differs from the terminal's value.
// The reader mode and the factory reset are dropped meanwhile.
TEST_F(DeviceConfigHandlersTest, ChangesWhileBusyCoalesceIntoOneResend) {
    add_terminal("A", Link::Usb);
    open_loaded("A");
    d().set_pending_tag_without_type(-1);
    d().invoke_load_device_config("A");
    auto read = usb_change();
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->change) << "a read";
    EXPECT_TRUE(d().config_waiting());
    EXPECT_FALSE(d().config_loaded());

    // The settings are unread until the answer: a change now is ignored.
    d().invoke_set_brightness("A", 3);
    EXPECT_FALSE(usb_change());
    EXPECT_EQ(d().pending_brightness(), -1);

    answer("A", 114);  // level 6
    EXPECT_FALSE(d().config_waiting());
    EXPECT_TRUE(d().config_loaded());
    EXPECT_EQ(d().config_brightness(), 6);
    EXPECT_EQ(d().config_contrast(), 50);

    // A contrast change goes out; three brightness changes wait behind it.
    d().invoke_set_contrast("A", 55);
    ASSERT_TRUE(usb_change());
    d().invoke_set_brightness("A", 2);
    d().invoke_set_brightness("A", 8);
    d().invoke_set_brightness("A", 9);
    d().invoke_set_usb_reader_mode("A", true);
    d().invoke_reset_device_config("A");
    EXPECT_FALSE(usb_change()) << "nothing sent while busy";
    EXPECT_EQ(d().pending_brightness(), 9);
    EXPECT_EQ(d().config_brightness(), 9) << "the dialog shows the waiting value";
    EXPECT_FALSE(d().config_usb_reader_mode()) << "a dropped reader mode is not shown";

    answer("A", 114);  // still level 6: the waiting 9 is sent once
    auto resend = usb_change();
    ASSERT_TRUE(resend);
    ASSERT_TRUE(resend->change);
    EXPECT_EQ(resend->change->kind, usb::DeviceConfigChange::Kind::Brightness);
    EXPECT_EQ(resend->change->value, 9);
    EXPECT_FALSE(usb_change()) << "one re-send";
    EXPECT_EQ(d().pending_brightness(), -1);

    // A waiting value the terminal already has is simply dropped.
    d().invoke_set_brightness("A", 9);
    EXPECT_FALSE(usb_change()) << "waits behind the re-send";
    answer("A", 204);  // level 9
    EXPECT_FALSE(usb_change());
    EXPECT_EQ(d().pending_brightness(), -1);
    EXPECT_FALSE(d().config_waiting());
}

// Where a change goes: the USB worker first, else the Wi-Fi worker at the
// terminal's address, else "Device unavailable" and the dialog's error.
TEST_F(DeviceConfigHandlersTest, ChangesGoOverUsbBeforeWifiOrReportTheTerminalUnavailable) {
    struct Case {
        const char* what;
        Link link;
        int firmware;
        bool wifi_address;
        bool usb_closed;
        const char* usb;   // "sent" or ""
        const char* wifi;  // the Wi-Fi line or ""
        bool error;
        bool waiting;
    };
    const Case cases[] = {
        {"USB", Link::Usb, 12, false, false, "sent", "", false, true},
        {"USB and Wi-Fi: USB", Link::UsbAndWifi, 12, true, false, "sent", "", false, true},
        {"Wi-Fi", Link::Wifi, 12, true, false, "", "config 10.0.0.1 A 0=40 #3", false, true},
        {"Wi-Fi row without an address", Link::Wifi, 12, false, false, "", "", true, false},
        {"USB worker gone", Link::Usb, 12, false, true, "", "", true, false},
        {"not connected", Link::None, 12, false, false, "", "", true, false},
        {"firmware 8: configurable, no display settings", Link::Usb, 8, false, false, "", "", false,
         false},
        {"firmware 3: nothing", Link::Usb, 3, false, false, "", "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        d().device_infos()->clear();
        addresses_->clear();
        wifi_->lines.clear();
        add_terminal("A", c.link, c.firmware);
        if (!c.wifi_address) {
            addresses_->clear();
        }
        if (c.usb_closed) {
            usb_inbox_ = Receiver<usb::UsbCommand>();  // the worker has ended
        }
        open_loaded("A");
        d().set_config_request_serial(3);
        d().invoke_set_contrast("A", 40);
        const bool usb_sent = !c.usb_closed && usb_change().has_value();
        EXPECT_EQ(usb_sent, std::string(c.usb) == "sent");
        EXPECT_EQ(wifi_->lines, std::string(c.wifi).empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{c.wifi});
        EXPECT_EQ(d().config_error(), c.error);
        EXPECT_EQ(d().config_waiting(), c.waiting);
        if (c.usb_closed) {
            auto [usb, inbox] = make_channel<usb::UsbCommand>();
            (void)usb;
            usb_inbox_ = std::move(inbox);
        }
    }
}

// The alias: a duplicate asks first, a confirmed one goes to the terminal, an
// unreachable terminal's alias goes to the database at once, one above 60 bytes
// is refused.
TEST_F(DeviceConfigHandlersTest, AliasSavesAskOnDuplicatesAndReachTheTerminalOrTheDatabase) {
    add_terminal("A", Link::Usb, 12, "Hala");
    add_terminal("B", Link::Usb, 12, "Biuro");
    add_terminal("C", Link::None, 12, "");
    add_terminal("W", Link::Wifi, 12, "");
    struct Case {
        const char* what;
        QString key;
        QString alias;
        bool force;
        int duplicates;      // raise of alias_duplicate_count
        const char* usb;     // the alias sent over USB, or nullptr
        const char* wifi;    // the Wi-Fi line, or ""
        const char* db;      // the alias stored at once, or ""
        const char* result;  // the code published at once, or ""
    };
    const QString long_alias = QString(31, QChar(0x0105));  // 62 bytes
    const Case cases[] = {
        {"another terminal's alias", "A", "Biuro", false, 1, nullptr, "", "", ""},
        {"the same, confirmed", "A", "Biuro", true, 0, "Biuro", "", "", ""},
        {"its own alias again", "A", "Hala", false, 0, "Hala", "", "", ""},
        {"empty: no check", "A", "", false, 0, "", "", "", ""},
        {"over Wi-Fi", "W", "Magazyn", false, 0, nullptr, "alias 10.0.0.4 Magazyn", "", ""},
        {"unreachable: the database", "C", "Brama", false, 0, nullptr, "", "Brama", "OK_ALIAS"},
        {"above 60 bytes", "A", long_alias, false, 0, nullptr, "", "", "ERR_ALIAS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wifi_->lines.clear();
        const int duplicates = d().alias_duplicate_count();
        const int results = d().alias_result_count();
        d().invoke_save_alias(c.key, c.alias, c.force);
        EXPECT_EQ(d().alias_duplicate_count() - duplicates, c.duplicates);
        auto sent = usb_command<usb::SetAlias>();
        EXPECT_EQ(sent.has_value(), c.usb != nullptr);
        if (sent && c.usb) {
            EXPECT_EQ(sent->alias, c.usb);
            EXPECT_EQ(sent->identity, c.key.toStdString());
        }
        EXPECT_EQ(wifi_->lines, std::string(c.wifi).empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{c.wifi});
        auto stored = db_alias();
        EXPECT_EQ(stored.has_value(), !std::string(c.db).empty());
        if (stored) {
            EXPECT_EQ(stored->alias, c.db);
        }
        if (std::string(c.result).empty()) {
            EXPECT_EQ(d().alias_result_count(), results);
        } else {
            EXPECT_EQ(d().alias_result_count(), results + 1);
            EXPECT_EQ(d().alias_result_code(), c.result);
            EXPECT_EQ(d().alias_result_device_key(), c.key);
        }
    }

    // The dialog's terminal that cannot be configured gets "ERR_ALIAS" and nothing is sent.
    d().set_config_dialog_open(true);
    d().set_config_device_key("C");
    d().invoke_save_alias("C", "Nowy", false);
    EXPECT_EQ(d().alias_result_code(), "ERR_ALIAS");
    EXPECT_FALSE(db_alias());
}

// The terminal took the alias: stored in zud.db; the dialog shows it only for its terminal.
TEST_F(DeviceConfigHandlersTest, AConfirmedAliasIsStoredAndShownForTheDialogsTerminalOnly) {
    add_terminal("A", Link::Usb);
    d().set_config_device_key("A");
    d().set_config_alias("Stary");
    struct Case {
        const char* key;
        bool saved;
        const char* shown;
        const char* code;
        bool stored;
    };
    const Case cases[] = {
        {"B", true, "Stary", "OK_ALIAS", true},
        {"A", false, "Stary", "ERR_ALIAS", false},
        {"A", true, "Nowy", "OK_ALIAS", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const int results = d().alias_result_count();
        sink_->on_usb_alias_saved(c.key, "Nowy", c.saved);
        EXPECT_EQ(d().config_alias(), c.shown);
        EXPECT_EQ(d().alias_result_code(), c.code);
        EXPECT_EQ(d().alias_result_device_key(), c.key);
        EXPECT_EQ(d().alias_result_count(), results + 1);
        auto stored = db_alias();
        EXPECT_EQ(stored.has_value(), c.stored);
        if (stored) {
            EXPECT_EQ(stored->mac, c.key);
        }
    }
}

// A network's data: a name of 1-32 bytes of UTF-8 and a password empty or 8-63
// printable ASCII characters; invalid data are refused with their reason before the
// link is looked at. Over USB the terminal takes at most 60 characters of password.
TEST_F(DeviceConfigHandlersTest, NetworkDataOutsideTheLimitsAreRefusedWithTheirReason) {
    add_terminal("A", Link::Usb);
    add_terminal("W", Link::Wifi);
    add_terminal("N", Link::None);
    struct Case {
        const char* what;
        QString key;
        QString name;
        QString password;
        const char* code;  // shown at once, or "" when sent
    };
    const Case cases[] = {
        {"32-byte name", "A", QString(32, 'n'), "haslo123", ""},
        {"33-byte name", "A", QString(33, 'n'), "haslo123", "INVALID_WIFI_NAME_TOO_LONG"},
        {"16 two-byte characters", "A", QString(16, QChar(0x0142)), "", ""},
        {"17 two-byte characters (34 bytes)", "A", QString(17, QChar(0x0142)), "",
         "INVALID_WIFI_NAME_TOO_LONG"},
        {"empty name", "A", "", "haslo123", "INVALID_WIFI_NAME_EMPTY"},
        {"empty name, short password", "W", "", "haslo", "INVALID_WIFI_NAME_EMPTY"},
        {"open network", "A", "Dom", "", ""},
        {"7-character password", "A", "Dom", "haslo12", "INVALID_WIFI_PASSWORD_TOO_SHORT"},
        {"8-character password", "A", "Dom", "haslo123", ""},
        {"60-character password", "A", "Dom", QString(60, 'p'), ""},
        {"61-character password over USB", "A", "Dom", QString(61, 'p'),
         "USB_WIFI_PASSWORD_TOO_LONG"},
        {"63-character password over USB", "A", "Dom", QString(63, 'p'),
         "USB_WIFI_PASSWORD_TOO_LONG"},
        {"63-character password over Wi-Fi", "W", "Dom", QString(63, 'p'), ""},
        {"64-character password", "W", "Dom", QString(64, 'p'), "INVALID_WIFI_PASSWORD_TOO_LONG"},
        {"64-character password over USB", "A", "Dom", QString(64, 'p'),
         "INVALID_WIFI_PASSWORD_TOO_LONG"},
        {"non-ASCII password", "A", "Dom", QString::fromUtf8("hasło1234"),
         "INVALID_WIFI_PASSWORD_NOT_ASCII"},
        {"non-ASCII password over Wi-Fi", "W", "Dom", QString::fromUtf8("zażółć123"),
         "INVALID_WIFI_PASSWORD_NOT_ASCII"},
        {"control character", "A", "Dom", QString("haslo12\t3"), "INVALID_WIFI_PASSWORD_NOT_ASCII"},
        {"no link", "N", "Dom", "haslo123", "MUST_CONN_SAVE"},
        {"no link, invalid", "N", "Dom", "haslo12", "INVALID_WIFI_PASSWORD_TOO_SHORT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        root().store_wifi_result_code(QString());
        wifi_->lines.clear();
        d().invoke_save_wifi_network(c.key, c.name, c.password);
        auto sent = usb_command<usb::SetWifiNetwork>();
        const bool accepted = std::string(c.code).empty();
        EXPECT_EQ(root().wifi_result_code(), c.code);
        EXPECT_EQ(sent.has_value(), accepted && c.key == "A");
        EXPECT_EQ(wifi_->lines.size(), accepted && c.key == "W" ? 1u : 0u);
        if (sent) {
            EXPECT_EQ(sent->ssid, c.name.toStdString());
            EXPECT_EQ(sent->password, c.password.toStdString());
        }
    }
}

// Status and scan requests: over USB, over Wi-Fi, or, without a link, the
// loading and scanning states end at once.
TEST_F(DeviceConfigHandlersTest, StatusAndScanRequestsEndTheirStatesWithoutALink) {
    add_terminal("U", Link::Usb);
    add_terminal("W", Link::Wifi);
    add_terminal("N", Link::None);
    struct Case {
        QString key;
        const char* wifi_lines;
        bool loading;
        int state;
        bool scanning;
    };
    const Case cases[] = {
        {"U", "", true, 1, true},
        {"W", "status 10.0.0.2,scan 10.0.0.2", true, 0, true},
        {"N", "", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        wifi_->lines.clear();
        d().set_wifi_connected(true);
        d().invoke_request_wifi_status(c.key);
        d().invoke_scan_wifi_networks(c.key);
        EXPECT_EQ(d().wifi_status_loading(), c.loading);
        EXPECT_EQ(d().wifi_status_state(), c.state);
        EXPECT_EQ(d().wifi_scanning(), c.scanning);
        EXPECT_FALSE(d().wifi_connected()) << "the old status is cleared";
        std::string joined;
        for (const auto& line : wifi_->lines)
            joined += (joined.empty() ? "" : ",") + line;
        EXPECT_EQ(joined, c.wifi_lines);
        if (c.key == "U") {
            EXPECT_TRUE(usb_command<usb::WifiStatusQuery>());
            EXPECT_TRUE(usb_command<usb::ScanWifiNetworks>());
        }
        EXPECT_FALSE(usb_inbox_.try_recv());
    }
    d().invoke_wifi_tab_shown(true);
    EXPECT_TRUE(tab_shown_->load());
    d().invoke_wifi_tab_shown(false);
    EXPECT_FALSE(tab_shown_->load());
}

// Every result names its terminal: one for a terminal the dialog or the form does
// not show changes nothing there; a USB network save reports its outcome.
TEST_F(DeviceConfigHandlersTest, ResultsOfAnotherTerminalAreDropped) {
    add_terminal("A", Link::Usb);
    add_terminal("B", Link::Usb);
    open_loaded("A");
    d().set_config_request_serial(4);
    d().set_wifi_device_key("A");
    d().set_wifi_status_loading(true);
    d().set_wifi_scanning(true);
    d().set_wifi_ssid_input("Moja");
    d().set_wifi_password_input("moje-haslo");

    sink_->on_device_config_result("B", 4, std::string("Device disconnected"));
    sink_->on_usb_wifi_status("B", usb::WifiStatus{true, "Obca"});
    sink_->on_usb_wifi_scan("B", std::vector<usb::WifiScanNetwork>{{"Obca", -40}},
                            usb::WifiStatus{true, "Obca"});
    sink_->on_usb_wifi_data("B", usb::WifiData{"Obca", "obce-haslo"});
    EXPECT_FALSE(d().config_error());
    EXPECT_TRUE(d().config_loaded());
    EXPECT_TRUE(d().wifi_status_loading());
    EXPECT_TRUE(d().wifi_scanning());
    EXPECT_FALSE(d().wifi_connected());
    EXPECT_EQ(d().wifi_form_model()->rowCount(), 0);
    EXPECT_EQ(d().wifi_ssid_input(), "Moja");
    EXPECT_EQ(d().wifi_password_input(), "moje-haslo");

    // An older request of the same terminal is dropped as well.
    sink_->on_device_config_result("A", 3, std::string("Device disconnected"));
    EXPECT_FALSE(d().config_error());

    // The dialog's own terminal.
    sink_->on_usb_wifi_status("A", usb::WifiStatus{true, "Dom"});
    EXPECT_FALSE(d().wifi_status_loading());
    EXPECT_EQ(d().wifi_status_state(), 1);
    EXPECT_TRUE(d().wifi_connected());
    EXPECT_EQ(d().wifi_connected_ssid(), "Dom");
    sink_->on_usb_wifi_scan("A", std::vector<usb::WifiScanNetwork>{{"Dom", -40}, {"Sasiad", -70}},
                            std::nullopt);
    EXPECT_FALSE(d().wifi_scanning());
    EXPECT_EQ(d().wifi_form_model()->rowCount(), 2);
    sink_->on_usb_wifi_scan("A", std::string("No response to Wi-Fi scan"), std::nullopt);
    EXPECT_TRUE(d().wifi_scan_failed());
    sink_->on_usb_wifi_data("A", usb::WifiData{"Dom", "haslo-dom"});
    EXPECT_EQ(d().wifi_ssid_input(), "Dom");
    EXPECT_EQ(d().wifi_password_input(), "haslo-dom");
    sink_->on_device_config_result("A", 4, std::string("Device disconnected"));
    EXPECT_TRUE(d().config_error());
    EXPECT_FALSE(d().config_loaded());

    // A network saved over USB shows its outcome, whichever terminal the form shows.
    struct Save {
        usb::WifiSaveOutcome outcome;
        const char* code;
    };
    const Save saves[] = {
        {usb::WifiSaveOutcome::Saved, "OK_WIFI_DATA_SAVED"},
        {usb::WifiSaveOutcome::NotSaved, "ERR_WIFI_DATA_SAVE"},
        {usb::WifiSaveOutcome::NameOnly, "ERR_WIFI_PASSWORD_SAVE"},
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.code);
        sink_->on_usb_wifi_network_saved("B", save.outcome, usb::WifiStatus{false, ""});
        EXPECT_EQ(root().wifi_result_code(), save.code);
        EXPECT_TRUE(d().wifi_connected()) << "B's status is not A's";
        EXPECT_EQ(d().wifi_connected_ssid(), "Dom");
    }
    // The form's terminal without a status read afterwards: a save that wrote nothing
    // leaves its network shown; one that changed only the name no longer shows the
    // earlier network as connected, and the network the terminal then holds fills
    // the form.
    sink_->on_usb_wifi_network_saved("A", usb::WifiSaveOutcome::NotSaved, std::nullopt);
    EXPECT_TRUE(d().wifi_connected());
    EXPECT_EQ(d().wifi_connected_ssid(), "Dom");
    sink_->on_usb_wifi_network_saved("A", usb::WifiSaveOutcome::NameOnly, std::nullopt);
    EXPECT_EQ(root().wifi_result_code(), "ERR_WIFI_PASSWORD_SAVE");
    EXPECT_FALSE(d().wifi_connected());
    EXPECT_EQ(d().wifi_connected_ssid(), "");
    sink_->on_usb_wifi_data("A", usb::WifiData{"Nowa", "haslo-dom"});
    EXPECT_EQ(d().wifi_ssid_input(), "Nowa");
    EXPECT_EQ(d().wifi_password_input(), "haslo-dom");
    sink_->on_usb_wifi_network_saved("A", usb::WifiSaveOutcome::NameOnly,
                                     usb::WifiStatus{true, "Dom"});
    EXPECT_TRUE(d().wifi_connected()) << "what the terminal says";
    EXPECT_EQ(d().wifi_connected_ssid(), "Dom");
}

// The dialog's poll: an unplugged or blocked terminal shows the error at once
// (its settings count as unread); one restricted to the alias tab needs only to
// be configurable.
TEST_F(DeviceConfigHandlersTest, ThePollShowsTheErrorForATerminalThatIsGone) {
    struct Case {
        const char* what;
        Link link;
        int firmware;
        bool blocked;
        bool alias_only;
        bool available;
        bool supported;
    };
    const Case cases[] = {
        {"connected", Link::Usb, 12, false, false, true, true},
        {"unplugged", Link::None, 12, false, false, false, false},
        {"busy with another operation", Link::Usb, 12, true, false, false, false},
        {"firmware 8", Link::Usb, 8, false, false, false, true},
        {"firmware 8, alias tab only", Link::Usb, 8, false, true, true, true},
        {"over Wi-Fi", Link::Wifi, 12, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        d().device_infos()->clear();
        add_terminal("A", c.link, c.firmware);
        if (c.blocked) {
            auto row = d().device_infos()->rows()[0];
            row.action_blocked = true;
            d().device_infos()->set_row(0, row);
        }
        open_loaded("A");
        d().set_config_alias_only(c.alias_only);
        d().invoke_config_unavailable();
        EXPECT_EQ(d().config_device_available(), c.available);
        EXPECT_EQ(d().config_supported(), c.supported);
        EXPECT_EQ(d().config_error(), !c.available);
        EXPECT_EQ(d().config_loaded(), c.available);
        EXPECT_EQ(d().config_flags_supported(), c.available);
    }
}

}  // namespace
}  // namespace zud::app
