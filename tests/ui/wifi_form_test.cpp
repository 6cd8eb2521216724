// The Wi-Fi form: the list with the terminal's network first, the choice that
// follows the terminal until the user chooses, the three-row window, the
// missing-network flag, the handlers on the real globals, and the limits of a
// network a terminal accepts.
#include "ui/wifi_form.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/globals_fixture.h"
#include "ui/model_checks.h"
#include "ui/qt_app.h"
#include "ui/shared_globals.h"

namespace zud::ui {
namespace {

using Rows = std::vector<QString>;

TEST(WifiForm, TheTerminalsNetworkComesFirstAndOnce) {
    struct Case {
        const char* name;
        Rows scan;
        bool connected;
        QString connected_ssid;
        Rows rows;
    };
    const Case cases[] = {
        {"connected to a listed network", {"A", "B", "C"}, true, "B", {"B", "A", "C"}},
        {"connected to one the scan missed", {"A", "B", "C"}, true, "D", {"D", "A", "B", "C"}},
        {"not connected", {"A", "B", "C"}, false, "B", {"A", "B", "C"}},
        {"connected without a name", {"A", "B"}, true, "", {"A", "B"}},
        {"only the first of a repeated name moves", {"A", "B", "B"}, true, "B", {"B", "A", "B"}},
        {"no scan yet", {}, true, "B", {"B"}},
    };
    for (const auto& c : cases) {
        WifiForm form;
        form.connected = c.connected;
        form.connected_ssid = c.connected_ssid;
        wifi_form_set_list_and_flags(form, c.scan);
        EXPECT_EQ(form.rows, c.rows) << c.name;
        EXPECT_EQ(form.scan_list, c.scan) << c.name;
        EXPECT_FALSE(form.scanning) << c.name;
        EXPECT_TRUE(form.scan_done) << c.name;
    }
}

TEST(WifiForm, TheChoiceFollowsTheTerminalUntilTheUserChooses) {
    WifiForm form;
    wifi_form_set_list_and_flags(form, {"A", "C", "E", "F", "B"});
    form.first_row = 2;
    // A status: the terminal is on B, which moves to the first row and is brought on screen.
    form.connected = true;
    form.connected_ssid = "B";
    wifi_form_refresh(form);
    EXPECT_EQ(form.rows, (Rows{"B", "A", "C", "E", "F"}));
    EXPECT_EQ(form.ssid, "B");
    EXPECT_EQ(form.highlighted, "B");
    EXPECT_EQ(form.first_row, 0);
    EXPECT_FALSE(form.user_choice);

    // Already highlighted: the window stays where the user scrolled it.
    form.first_row = 2;
    wifi_form_refresh(form);
    EXPECT_EQ(form.first_row, 2);

    // The user types X; a later status on C leaves X in place.
    wifi_form_set_texts(form, "X");
    form.connected_ssid = "C";
    wifi_form_refresh(form);
    EXPECT_EQ(form.ssid, "X");
    EXPECT_EQ(form.highlighted, "X");
    EXPECT_TRUE(form.user_choice);
    EXPECT_EQ(form.rows, (Rows{"C", "A", "E", "F", "B"}));
}

TEST(WifiForm, ChoosingARowKeepsItOnScreen) {
    struct Step {
        const char* choose;
        int first_row;
    };
    WifiForm form;
    wifi_form_set_list_and_flags(form, {"B", "A", "C", "E", "F"});
    const Step steps[] = {{"F", 2}, {"A", 1}, {"C", 1}, {"B", 0}, {"E", 1}, {"missing", 1}};
    for (const auto& s : steps) {
        wifi_form_select_network(form, s.choose);
        EXPECT_EQ(form.first_row, s.first_row) << s.choose;
    }
    EXPECT_EQ(form.ssid, "E");  // the unlisted name changed nothing

    // With two rows any stored window start becomes 0; a negative one too.
    for (int stored : {5, 1, -3}) {
        WifiForm small;
        wifi_form_set_list_and_flags(small, {"A", "B"});
        small.first_row = stored;
        wifi_form_refresh(small);
        EXPECT_EQ(small.first_row, 0) << stored;
    }
    // A start past the last full window is pulled back to it.
    WifiForm five;
    wifi_form_set_list_and_flags(five, {"A", "B", "C", "D", "E"});
    five.first_row = 4;
    wifi_form_refresh(five);
    EXPECT_EQ(five.first_row, 2);
}

TEST(WifiForm, ChoosingAnotherNetworkDropsThePassword) {
    struct Case {
        const char* name;
        QString field;
        QString choose;
        QString password_after;
    };
    const Case cases[] = {
        {"another network", "A", "B", ""},
        {"the same network", "B", "B", "secret12"},
        {"a network that is not listed", "A", "Z", "secret12"},
    };
    for (const auto& c : cases) {
        WifiForm form;
        wifi_form_set_list_and_flags(form, {"A", "B"});
        wifi_form_set_texts(form, c.field);
        form.password = "secret12";
        wifi_form_select_network(form, c.choose);
        EXPECT_EQ(form.password, c.password_after) << c.name;
    }
}

TEST(WifiForm, ANameTheScanDidNotListIsFlaggedOnlyAfterAScan) {
    WifiForm form;
    wifi_form_reset(form);
    wifi_form_set_texts(form, "X");
    EXPECT_FALSE(form.network_missing);  // no scan yet
    wifi_form_set_flags(form);
    EXPECT_FALSE(form.network_missing);  // the scan failed: no list to compare
    wifi_form_set_list_and_flags(form, {"A", "B"});
    EXPECT_TRUE(form.network_missing);
    wifi_form_set_texts(form, "B");
    EXPECT_FALSE(form.network_missing);
    wifi_form_set_texts(form, "");
    EXPECT_FALSE(form.network_missing);  // an empty field names nothing
    // The terminal's own network counts as listed although the scan missed it.
    form.connected = true;
    form.connected_ssid = "Home";
    wifi_form_set_texts(form, "Home");
    EXPECT_FALSE(form.network_missing);
}

TEST(WifiForm, AFailedScanKeepsTheLastListAndAResetClearsEverything) {
    WifiForm form;
    form.connected = true;
    form.connected_ssid = "B";
    wifi_form_set_list_and_flags(form, {"A", "B"});
    form.scanning = true;  // the next scan runs
    wifi_form_set_flags(form);
    EXPECT_FALSE(form.scanning);
    EXPECT_TRUE(form.scan_failed);
    EXPECT_TRUE(form.scan_done);
    EXPECT_EQ(form.scan_list, (Rows{"A", "B"}));
    EXPECT_EQ(form.rows, (Rows{"B", "A"}));
    wifi_form_set_list_and_flags(form, {"C"});
    EXPECT_FALSE(form.scan_failed);

    form.password = "secret12";
    form.first_row = 1;
    form.user_choice = true;
    form.network_missing = true;
    wifi_form_reset(form);
    WifiForm cleared;
    cleared.scanning = true;
    cleared.connected = true;  // the terminal's status is not the form's to clear
    cleared.connected_ssid = "B";
    EXPECT_EQ(form, cleared);
}

class WifiFormGlobalsTest : public test::GlobalsTest {
protected:
    void SetUp() override {
        GlobalsTest::SetUp();
        wifi_form_register_callbacks(devices());
    }
};

TEST_F(WifiFormGlobalsTest, TheSameRowsTwiceLeaveTheListAlone) {
    devices().set_wifi_connected(true);
    devices().set_wifi_connected_ssid("B");
    wifi_form_set_list_and_flags(devices(), {"A", "B", "C"});
    EXPECT_EQ(devices().wifi_form_model()->rows(), (Rows{"B", "A", "C"}));
    const auto shown = devices().wifi_form_model()->generation();
    const auto scanned = devices().wifi_scan_results()->generation();
    wifi_form_set_list_and_flags(devices(), {"A", "B", "C"});
    wifi_form_refresh(devices());
    EXPECT_EQ(devices().wifi_form_model()->generation(), shown);
    EXPECT_EQ(devices().wifi_scan_results()->generation(), scanned);
    // A real change replaces it.
    wifi_form_set_list_and_flags(devices(), {"A", "D"});
    EXPECT_EQ(devices().wifi_form_model()->generation(), shown + 1);
    EXPECT_EQ(devices().wifi_form_model()->rows(), (Rows{"B", "A", "D"}));
}

// The Wi-Fi tab shown: the worker's flag, the dialog's terminal as the Wi-Fi one,
// the form reset only on the first showing of each opening of the dialog, then the
// status and the scan of that terminal; hidden: the flag alone.
TEST_F(WifiFormGlobalsTest, TheTabShownResetsTheFormOncePerOpeningThenAsks) {
    QStringList calls;
    devices().on_wifi_tab_shown([&](bool shown) { calls << (shown ? "shown" : "hidden"); });
    devices().on_request_wifi_status([&](const QString& key) {
        calls << "status " + key + " " + devices().wifi_device_label() + " " +
                     QString::number(devices().wifi_form_model()->rows().size());
    });
    devices().on_scan_wifi_networks([&](const QString& key) { calls << "scan " + key; });
    auto open = [&](const QString& key) {
        devices().set_config_device_key(key);
        devices().set_config_device_label("K716 " + key);
        devices().set_config_dialog_request(devices().config_dialog_request() + 1);
    };
    const struct {
        const char* step;
        QString key;  // empty: the same opening
        bool shown;
        QStringList calls;
    } steps[] = {
        {"first showing", "A", true, {"shown", "status A K716 A 0", "scan A"}},
        {"hidden", {}, false, {"hidden"}},
        {"shown again, the form kept", {}, true, {"shown", "status A K716 A 2", "scan A"}},
        {"another opening", "B", true, {"shown", "status B K716 B 0", "scan B"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        if (!s.key.isEmpty()) {
            open(s.key);
        }
        wifi_form_set_list_and_flags(devices(), {"X", "Y"});
        calls.clear();
        devices().invoke_wifi_tab_changed(s.shown);
        EXPECT_EQ(calls, s.calls);
        EXPECT_EQ(devices().wifi_device_key(), s.shown ? devices().config_device_key() : "A");
    }
}

TEST_F(WifiFormGlobalsTest, TheCallbacksWorkTheForm) {
    wifi_form_set_list_and_flags(devices(), {"A", "B", "C", "D"});
    devices().invoke_wifi_ssid_changed("D");
    EXPECT_EQ(devices().wifi_ssid_input(), "D");
    EXPECT_EQ(devices().wifi_selected_ssid(), "D");
    EXPECT_TRUE(devices().wifi_ssid_edited());
    devices().set_wifi_password_input("secret12");
    devices().invoke_wifi_network_chosen("D");
    EXPECT_EQ(devices().wifi_password_input(), "secret12");
    EXPECT_EQ(devices().wifi_list_first_row(), 1);
    devices().invoke_wifi_network_chosen("A");
    EXPECT_EQ(devices().wifi_ssid_input(), "A");
    EXPECT_EQ(devices().wifi_password_input(), "");
    EXPECT_EQ(devices().wifi_list_first_row(), 0);
    devices().invoke_wifi_ssid_changed("Z");
    EXPECT_TRUE(devices().wifi_network_not_found());

    devices().invoke_reset_wifi_form();
    EXPECT_TRUE(devices().wifi_form_model()->rows().empty());
    EXPECT_TRUE(devices().wifi_scan_results()->rows().empty());
    EXPECT_TRUE(devices().wifi_scanning());
    EXPECT_FALSE(devices().wifi_scan_done());
    EXPECT_FALSE(devices().wifi_ssid_edited());
    EXPECT_FALSE(devices().wifi_network_not_found());
    EXPECT_EQ(devices().wifi_ssid_input(), "");
    EXPECT_EQ(devices().wifi_selected_ssid(), "");

    // The bound save and change flags follow the fields the form writes.
    devices().set_wifi_connected(true);
    devices().set_wifi_connected_ssid("Home");
    wifi_form_set_list_and_flags(devices(), {"Home", "Guest"});
    EXPECT_EQ(devices().wifi_ssid_input(), "Home");
    EXPECT_FALSE(devices().wifi_save_enabled());
    devices().invoke_wifi_network_chosen("Guest");
    EXPECT_TRUE(devices().wifi_save_enabled());
    EXPECT_TRUE(devices().wifi_change_drops_link());
}

// Each network a terminal refuses has its reason, the first one that applies: the
// name, then the password's length, then its characters, then the USB slot.
TEST(WifiLimits, NetworksATerminalAcceptsAndWhyItRefusesTheOthers) {
    struct Case {
        QString name;
        QString password;
        const char* wifi;  // over Wi-Fi: the refusal, "" when taken
        const char* usb;   // over USB
    };
    const QString z16 = QString(16, QChar(0x017C));  // "ż" is 2 bytes of UTF-8
    const QString z17 = QString(17, QChar(0x017C));  // 17 characters but 34 bytes
    const char* name_empty = kWifiNameEmpty;
    const char* name_long = kWifiNameTooLong;
    const char* short_pw = kWifiPasswordTooShort;
    const char* long_pw = kWifiPasswordTooLong;
    const char* not_ascii = kWifiPasswordNotAscii;
    const Case cases[] = {
        {"Dom", "", "", ""},
        {"", "", name_empty, name_empty},
        {"", "password1", name_empty, name_empty},
        {"", "p", name_empty, name_empty},
        {QString(32, 'n'), "", "", ""},
        {QString(33, 'n'), "", name_long, name_long},
        {z16, "", "", ""},
        {z17, "", name_long, name_long},
        {z17, "p", name_long, name_long},
        {"Dom", QString(7, 'p'), short_pw, short_pw},
        {"Dom", "hasło", short_pw, short_pw},  // too short before not ASCII
        {"Dom", QString(8, 'p'), "", ""},
        {"Dom", QString(60, 'p'), "", ""},
        {"Dom", QString(61, 'p'), "", kUsbWifiPasswordTooLong},
        {"Dom", QString(63, 'p'), "", kUsbWifiPasswordTooLong},
        {"Dom", QString(64, 'p'), long_pw, long_pw},
        {"Dom", "hasło1234", not_ascii, not_ascii},
        {"Dom", "tab\there12", not_ascii, not_ascii},               // a control character
        {"Dom", QString(61, QChar(0x0142)), not_ascii, not_ascii},  // not ASCII before the slot
        {"Dom", " ~!@#$%^&*()_+{}", "", ""},                        // every printable ASCII counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " / " + c.password.toStdString());
        EXPECT_EQ(wifi_network_refusal(c.name, c.password, false), QString::fromLatin1(c.wifi));
        EXPECT_EQ(wifi_network_refusal(c.name, c.password, true), QString::fromLatin1(c.usb));
        EXPECT_EQ(wifi_network_valid(c.name, c.password), QString(c.wifi).isEmpty());
    }
}

TEST(WifiLimits, TheNameFieldIsClippedBetweenCharacters) {
    struct Case {
        QString typed;
        QString kept;
    };
    const QString z = QString(QChar(0x017C));
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // 4 bytes, a surrogate pair
    const Case cases[] = {
        {"Dom", "Dom"},
        {QString(32, 'n'), QString(32, 'n')},
        {QString(40, 'n'), QString(32, 'n')},
        {z.repeated(17), z.repeated(16)},
        {QString(31, 'n') + z, QString(31, 'n')},  // the 2-byte letter would make 33
        {QString(29, 'n') + smile, QString(29, 'n')},
        {QString(28, 'n') + smile + "x", QString(28, 'n') + smile},
    };
    for (const auto& c : cases) {
        const QString kept = clip_wifi_network_name(c.typed);
        EXPECT_EQ(kept, c.kept) << c.typed.toStdString();
        EXPECT_TRUE(wifi_network_name_valid(kept)) << c.typed.toStdString();
    }
}

}  // namespace
}  // namespace zud::ui
