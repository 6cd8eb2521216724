// Terminal rows: labels and look-ups, the firmware state of a row and its
// waiting queue, the flags over the rows, tag selection.
#include "ui/device_rows.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/fake/fakes.h"
#include "support/globals_fixture.h"
#include "ui/device_config_state.h"
#include "ui/model_checks.h"
#include "ui/qt_app.h"
#include "ui/root_state.h"

namespace zud::ui::devices {
namespace {

// The defaults describe a kind 2 terminal linked by USB and not by Wi-Fi, which the flag tests
// below count as connected. The firmware number stays at its default of 0, so a case about a
// firmware threshold has to set it itself.
DeviceInfos terminal(const char* key, int model = 716, int kind = 2, bool usb = true,
                     bool wifi = false) {
    DeviceInfos row;
    row.key = key;
    row.model_code = model;
    row.connection_kind = kind;
    row.usb_linked = usb;
    row.wifi_linked = wifi;
    return row;
}

class DeviceRowsTest : public test::GlobalsTest {};

// The expected labels show the order of the choices. A key without a row comes back unchanged, and
// so does the key of a kind 1 row. Otherwise the model name is followed by the alias, or by the
// MAC when there is no alias. USB-1, with its five characters, is too short to be shown as a MAC
// and gets the text for an unknown one.
TEST_F(DeviceRowsTest, LabelsOfTerminals) {
    auto variant6 = terminal("11:22:33:44:55:66");
    variant6.model_variant = 6;
    auto hid = terminal("AA:AA:AA:AA:AA:AA", 716, 1);
    auto hala = variant6;
    hala.key = "22:22:22:22:22:22";
    hala.alias = "Hala";
    auto provisional = terminal("USB-1", 715, 2);
    auto variant_mismatch = terminal("33:33:33:33:33:33", 715, 2);
    variant_mismatch.model_variant = 6;  // the variant gives the suffix, the model the name
    devices().device_infos()->reset_rows({variant6, hid, hala, provisional, variant_mismatch});
    struct Case {
        const char* key;
        const char* label;
    };
    const Case cases[] = {
        {"11:22:33:44:55:66", "K716WiFi (MAC:11:22:33:44:55:66)"},
        {"AA:AA:AA:AA:AA:AA", "AA:AA:AA:AA:AA:AA"},
        {"22:22:22:22:22:22", "K716WiFi (Hala)"},
        {"USB-1", "K715W (MAC: nieznany)"},
        {"33:33:33:33:33:33", "K715WiFi (MAC:33:33:33:33:33:33)"},
        {"99:99:99:99:99:99", "99:99:99:99:99:99"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(device_label(*globals, c.key), c.label) << c.key;
    // The same label as the row's, in the texts of the language now loaded.
    globals->texts().set_text("lbl_no_mac", "MAC: unknown");
    // The label is built from the texts at the moment of the call, so a changed text shows up
    // without touching the rows.
    EXPECT_EQ(device_label(*globals, "USB-1"), "K715W (MAC: unknown)");
}

// The three rows give a single MAC: the first two keys are the same address in two spellings,
// which are reduced to lower case without colons and then merged, and SHORT is not a MAC at all.
TEST_F(DeviceRowsTest, LookUpsByKey) {
    devices().set_usb_device_model(725);
    devices().device_infos()->reset_rows({terminal("AA:BB:CC:DD:EE:FF", 716, 2, true),
                                          terminal("aabbccddeeff", 715, 3, false, true),
                                          terminal("SHORT", 715)});
    EXPECT_EQ(device_model_for_key(devices(), "AA:BB:CC:DD:EE:FF"), 716);
    // A key that matches no row falls back to the model of the USB device, 725 here, and not to an
    // error value.
    EXPECT_EQ(device_model_for_key(devices(), "none"), 725);
    EXPECT_EQ(known_device_macs(devices()), QStringList{"aabbccddeeff"});
}

// A Wi-Fi search is made of MACs only: a row whose key would become a host or a URL
// is searched for nowhere and logged once; the identities of terminals without a MAC
// and the program's own keys (the rows kept apart by a model change or a rebuild, the
// keys of no MAC) are no news.
TEST_F(DeviceRowsTest, OnlyMacsAreSearchedForOverWifi) {
    // The capture has to exist before the first look-up, because each warning is given once and
    // the list is later compared as a whole. One line too many fails just as one missing does.
    fake::LogCapture log;
    // The keys come in near pairs. The two spellings of 0A:0B:0C:0D:0E:0F must merge into one
    // entry. A MAC followed by (2) or (3) is passed over in silence, while the same MAC followed
    // by (1) is logged, since that number is not taken for one of the program's own.
    devices().device_infos()->reset_rows(
        {terminal("@127.0.0.1/x"), terminal("0A:0B:0C:0D:0E:0F"), terminal("K715W-2"),
         terminal("K716"), terminal("evil.example.com"), terminal("00:00:00:00:00:00"),
         terminal("0a:0b:0c:0d:0e:0f"), terminal("24:0A:C4:12:AB:FE (2)"),
         terminal("24:0A:C4:12:AB:FE (3)"), terminal("K715W-2 (2)"), terminal("?brak adresu MAC"),
         terminal("?brak adresu MAC (2)"), terminal("00:00:00:00:00:00 (2)"),
         terminal("24:0A:C4:12:AB:FE (1)")});
    EXPECT_EQ(known_device_macs(devices()), QStringList{"0a0b0c0d0e0f"});
    // The repeated call must give the same list and add nothing to the log; it is what proves that
    // a key is reported once and not at each search.
    EXPECT_EQ(known_device_macs(devices()), QStringList{"0a0b0c0d0e0f"});
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "[WARN] Rejestrator \"@127.0.0.1/x\": klucz nie jest adresem MAC — bez "
                  "połączenia Wi-Fi",
                  "[WARN] Rejestrator \"evil.example.com\": klucz nie jest adresem MAC — bez "
                  "połączenia Wi-Fi",
                  "[WARN] Rejestrator \"00:00:00:00:00:00\": klucz nie jest adresem MAC — bez "
                  "połączenia Wi-Fi",
                  "[WARN] Rejestrator \"00:00:00:00:00:00 (2)\": klucz nie jest adresem MAC — "
                  "bez połączenia Wi-Fi",
                  "[WARN] Rejestrator \"24:0A:C4:12:AB:FE (1)\": klucz nie jest adresem MAC — "
                  "bez połączenia Wi-Fi"}));
}

// A retired key is dropped before either destination is chosen: its row is still in the list, yet
// the firmware number stays 0, and the change does not end up in the waiting queue or in the log
// either. Without this, late news of an old identity could bring it back.
TEST_F(DeviceRowsTest, RetiredIdentitiesDropTheirNews) {
    fake::LogCapture log;
    devices().device_infos()->reset_rows({terminal("OLD-ID")});
    retire_identity("OLD-ID");
    EXPECT_TRUE(is_identity_retired("OLD-ID"));
    EXPECT_FALSE(is_identity_retired("NEW-ID"));
    update_firmware_info(*globals, "OLD-ID", version_read("2.0", 20));
    EXPECT_EQ(devices().device_infos()->row(0)->firmware_number, 0);
    EXPECT_TRUE(devices().pending_device_infos()->empty());
    EXPECT_TRUE(log.lines().empty());
}

// Each change is a function applied straight to a row, so the cases need neither the list nor the
// queue. The checks name the fields a change must set, those it must clear and, for some, those it
// must leave alone.
TEST_F(DeviceRowsTest, FirmwareChangesOfARow) {
    // Every stage is on at once, with a different non-zero percentage for each (40, 50, 60). A
    // change that forgets to clear a field therefore leaves a visible trace, and one that clears
    // too much is caught as well.
    auto busy = terminal("AA");
    busy.downloading = busy.writing = busy.restarting = true;
    busy.download_percent = 40;
    busy.write_percent = 50;
    busy.restart_percent = 60;
    busy.update_done = true;
    busy.update_available = true;
    busy.manifest_fetched = true;
    busy.firmware_message = "x";
    struct Case {
        const char* name;
        DeviceChange change;
        std::function<void(const DeviceInfos&)> check;
    };
    const Case cases[] = {
        {"full reset", full_reset(),
         [](const DeviceInfos& r) {
             EXPECT_FALSE(r.downloading || r.writing || r.restarting || r.update_done);
             // The percentages start as positive numbers, so a sum of 0 stands for all three being
             // cleared.
             EXPECT_EQ(r.download_percent + r.write_percent + r.restart_percent, 0);
             EXPECT_EQ(r.firmware_message, "");
         }},
        {"reset keeps the download stage", reset(),
         [](const DeviceInfos& r) {
             EXPECT_TRUE(r.downloading);
             // The 40 set in the busy row survives, in contrast to the full reset above, so a
             // download under way is not shown as starting again.
             EXPECT_EQ(r.download_percent, 40);
             EXPECT_FALSE(r.writing || r.restarting || r.update_done);
             EXPECT_EQ(r.write_percent + r.restart_percent, 0);
         }},
        {"version read", version_read("1.2.3", 13),
         [](const DeviceInfos& r) {
             EXPECT_EQ(r.current_version_str, "1.2.3");
             EXPECT_EQ(r.firmware_number, 13);
             EXPECT_TRUE(r.version_known);
             // Both flags were true in the starting row. A freshly read version withdraws the
             // earlier offer and the earlier confirmation, because they were about the version
             // known before.
             EXPECT_FALSE(r.update_available || r.update_done);
             EXPECT_TRUE(r.writing);  // stages untouched
         }},
        {"update finished", update_finished("1.3.0", 14),
         [](const DeviceInfos& r) {
             // The restart stage ends with the confirmation: left set, the terminal
             // would count as busy for good.
             EXPECT_FALSE(r.writing || r.restarting);
             // The percentage is set to 100 from the 60 it started with, although the restart flag
             // itself is already down.
             EXPECT_EQ(r.restart_percent, 100);
             EXPECT_FALSE(r.update_available);
             EXPECT_TRUE(r.update_done);
             EXPECT_EQ(r.current_version_str, "1.3.0");
         }},
        {"old terminal N=3", old_terminal_finished(3),
         [](const DeviceInfos& r) {
             // The text is not simply made from the number: 3 gives 1.0.4 while the stored number
             // stays 3, and 7 in the next case gives 1.0.7.
             EXPECT_EQ(r.current_version_str, "1.0.4");
             EXPECT_EQ(r.firmware_number, 3);
         }},
        {"old terminal N=7", old_terminal_finished(7),
         [](const DeviceInfos& r) { EXPECT_EQ(r.current_version_str, "1.0.7"); }},
        {"manifest failed", manifest_failed(),
         [](const DeviceInfos& r) {
             // A failed manifest leaves no half-valid offer behind: the flags, the number and the
             // version text go together, and the message says why.
             EXPECT_FALSE(r.manifest_fetched || r.update_available);
             EXPECT_EQ(r.firmware_offer, 0);
             EXPECT_EQ(r.available_version_str, "");
             EXPECT_EQ(r.firmware_message, "Nie udało się pobrać manifestu");
         }},
        {"service result", service_result(3, "2.0.0"),
         [](const DeviceInfos& r) {
             EXPECT_TRUE(r.downloading);
             EXPECT_FALSE(r.writing || r.restarting || r.update_done);
             // The result opens a new download stage, so the percentage goes from 40 back to 0
             // while the offer, number 3 with its text, is stored in the same step.
             EXPECT_EQ(r.download_percent, 0);
             EXPECT_EQ(r.firmware_offer, 3);
             EXPECT_EQ(r.available_version_str, "2.0.0");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on its own copy, so the order of the table does not matter.
        DeviceInfos row = busy;
        c.change(row);
        c.check(row);
    }
}

// A change for a key without a row is applied to an entry in the queue, one entry per key. Entries
// are ordered by their latest change, which is why CC stands before BB although BB came first.
TEST_F(DeviceRowsTest, ChangesWithoutARowWaitInTheQueue) {
    devices().device_infos()->reset_rows({terminal("AA")});
    update_firmware_info(*globals, "BB", service_result(1, "2.0"));
    update_firmware_info(*globals, "CC", version_read("1.0", 10));
    update_firmware_info(*globals, "BB", version_read("1.5", 15));  // same entry, moved last
    const auto& queue = devices().pending_device_infos()->rows();
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].pending_key, "CC");
    EXPECT_EQ(queue[1].pending_key, "BB");
    EXPECT_EQ(queue[1].info.key, "BB");
    // The two changes of BB add up in one entry: 2.0 comes from the service result and 1.5 from
    // the version read after it. Replacing the entry instead of editing it would lose the 2.0.
    EXPECT_EQ(queue[1].info.available_version_str, "2.0");
    EXPECT_EQ(queue[1].info.current_version_str, "1.5");
    update_firmware_info(*globals, "AA", version_read("3.0", 30));
    EXPECT_EQ(devices().device_infos()->row(0)->current_version_str, "3.0");
    // AA has a row, so its change went there directly and the queue still holds the same two
    // entries.
    EXPECT_EQ(devices().pending_device_infos()->size(), 2u);
}

TEST_F(DeviceRowsTest, BusyFlagsCountOnlyConnectedTerminals) {
    auto idle = terminal("AA");
    // This row would raise both flags if it had a link: it is downloading and has an update on
    // offer.
    auto offline = terminal("BB", 716, 2, false, false);
    offline.downloading = true;
    offline.update_available = true;
    devices().device_infos()->reset_rows({idle, offline});
    // The rows were put in directly, so the flags are brought up to date by hand here. The later
    // changes go through update_firmware_info, after which the flags can be read at once.
    refresh_devices_busy_flags(*globals);
    EXPECT_FALSE(globals->firmware().terminal_busy());
    EXPECT_FALSE(globals->firmware().firmware_attention());
    // A connected terminal with an update started and not finished.
    update_firmware_info(*globals, "AA", [](DeviceInfos& row) { row.update_available = true; });
    EXPECT_TRUE(globals->firmware().firmware_attention());
    update_firmware_info(*globals, "AA", service_result(1, "2.0"));
    EXPECT_TRUE(globals->firmware().terminal_busy());
    update_firmware_info(*globals, "AA", update_finished("2.0", 20));
    EXPECT_FALSE(globals->firmware().firmware_attention());
}

// The dialog's state is a copy of the row whose key it holds. A change to BB leaves the write
// percentage at 0, while the numbers of AA, 100 and 30, arrive together.
TEST_F(DeviceRowsTest, TheFirmwareDialogFollowsItsTerminalOnly) {
    devices().device_infos()->reset_rows({terminal("AA"), terminal("BB")});
    auto& firmware = globals->firmware();
    firmware.set_device_key("AA");
    update_firmware_info(*globals, "BB", [](DeviceInfos& row) { row.write_percent = 70; });
    EXPECT_EQ(firmware.write_percent(), 0);
    update_firmware_info(*globals, "AA", [](DeviceInfos& row) {
        row.download_percent = 100;
        row.write_percent = 30;
    });
    EXPECT_EQ(firmware.download_percent(), 100);
    EXPECT_EQ(firmware.write_percent(), 30);
    // Progress alone does not fill in the installed version; it comes with the finished update
    // below, together with the restart percentage of 100.
    EXPECT_EQ(firmware.installed_version(), "");
    update_firmware_info(*globals, "AA", update_finished("4.0", 40));
    EXPECT_EQ(firmware.restart_percent(), 100);
    EXPECT_EQ(firmware.installed_version(), "4.0");
}

// Connected rows go first, and within them the higher connection number leads: C with 5, then B
// and D with 1 each, which stay in the order they came in. A has the highest number, 9, but no
// link, so it goes last. A Wi-Fi link counts like a USB one, which makes three connected
// terminals.
TEST_F(DeviceRowsTest, RefreshSortsConnectedFirstAndCountsThem) {
    RootState root;
    auto a = terminal("A", 716, 2, false, false);
    a.connection_number = 9;
    auto b = terminal("B");
    b.connection_number = 1;
    auto c = terminal("C", 716, 3, false, true);
    c.connection_number = 5;
    auto d = terminal("D");
    d.connection_number = 1;
    devices().device_infos()->reset_rows({a, b, c, d});
    refresh_device_globals(*globals, root);
    QStringList order;
    for (const auto& row : devices().device_infos()->rows())
        order.push_back(row.key);
    EXPECT_EQ(order, (QStringList{"C", "B", "D", "A"}));
    EXPECT_EQ(root.connected_devices(), 3);
}

TEST_F(DeviceRowsTest, AttentionFlags) {
    struct Case {
        const char* name;
        std::function<void(DeviceInfos&)> edit;
        bool battery;
        bool clock;
    };
    // A clock state of 1 keeps the clock warning down, so this edit raises the battery warning
    // alone. It is used again further on as a base for another case.
    auto weak_battery = [](DeviceInfos& r) {
        r.firmware_number = 13;
        r.battery_text = "2.1 V";
        r.battery_weak = true;
        r.clock_state = 1;
    };
    // The two warnings have different firmware thresholds: with clock state 0, firmware 13 raises
    // the clock warning and firmware 12 does not, while the battery warning is already raised at
    // 12. The cases expecting neither flag each start from values that would warn and take away
    // one condition.
    const Case cases[] = {
        {"weak battery, firmware 13", weak_battery, true, false},
        {"firmware 12: battery only",
         [](DeviceInfos& r) {
             r.firmware_number = 12;
             r.battery_text = "2.1 V";
             r.battery_weak = true;
             r.clock_state = 0;
         },
         true, false},
        {"clock in state 0, firmware 13",
         [](DeviceInfos& r) {
             r.firmware_number = 13;
             r.clock_state = 0;
         },
         false, true},
        {"clock while connecting",
         [](DeviceInfos& r) {
             r.firmware_number = 13;
             r.clock_state = 0;
             r.connecting = true;
         },
         false, false},
        {"USB HID without Wi-Fi has no link",
         [weak_battery](DeviceInfos& r) {
             // The row still has its USB flag set; kind 1 without Wi-Fi is enough to silence both
             // warnings.
             weak_battery(r);
             r.clock_state = 0;
             r.connection_kind = 1;
         },
         false, false},
        {"battery weak without its text",
         [](DeviceInfos& r) {
             // The weak flag needs a reading behind it, so without the battery text it does not
             // count.
             r.firmware_number = 13;
             r.battery_weak = true;
             r.clock_state = 1;
         },
         false, false},
        {"unknown model",
         [](DeviceInfos& r) {
             r.firmware_number = 13;
             r.clock_state = 0;
             r.model_code = 700;
         },
         false, false},
    };
    RootState root;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = terminal("AA");
        c.edit(row);
        devices().device_infos()->reset_rows({row});
        refresh_device_globals(*globals, root);
        EXPECT_EQ(devices().battery_warning(), c.battery);
        EXPECT_EQ(devices().clock_warning(), c.clock);
    }
    // With no rows there is nothing to warn about, so a refresh of an empty list must leave both
    // flags down.
    devices().device_infos()->clear();
    refresh_device_globals(*globals, root);
    EXPECT_FALSE(devices().battery_warning());
    EXPECT_FALSE(devices().clock_warning());
}

// The configuration dialog's tests of a terminal: configurable at all (its
// alias, from firmware 4) and available for its settings (from firmware 12).
TEST_F(DeviceRowsTest, AvailabilityTest) {
    // This row passes both tests exactly at the threshold of 12. The failing cases change one
    // property of it, so each refusal has one cause.
    auto ok = terminal("AA", 716, 2);
    ok.firmware_number = 12;
    struct Case {
        const char* name;
        std::vector<DeviceInfos> rows;
        bool configurable;
        bool available;
    };
    // Returns a changed copy and leaves the base row as it was, so the cases cannot affect each
    // other.
    auto with = [&](std::function<void(DeviceInfos&)> edit) {
        auto row = ok;
        edit(row);
        return row;
    };
    const Case cases[] = {
        {"ready", {ok}, true, true},
        {"over Wi-Fi",
         {with([](auto& r) {
             r.usb_linked = false;
             r.wifi_linked = true;
         })},
         true,
         true},
        {"configuration needs 12", {with([](auto& r) { r.firmware_number = 11; })}, true, false},
        {"firmware 4 is enough for the alias",
         {with([](auto& r) { r.firmware_number = 4; })},
         true,
         false},
        {"firmware 3", {with([](auto& r) { r.firmware_number = 3; })}, false, false},
        {"USB HID", {with([](auto& r) { r.connection_kind = 1; })}, false, false},
        {"no link", {with([](auto& r) { r.usb_linked = false; })}, false, false},
        {"an operation under way", {with([](auto& r) { r.operation_flags = 1; })}, false, false},
        {"unknown model", {with([](auto& r) { r.model_code = 1; })}, false, false},
        {"a blocked row counts as absent",
         {with([](auto& r) { r.action_blocked = true; })},
         false,
         false},
        {"another terminal", {with([](auto& r) { r.key = "BB"; })}, false, false},
        {"no row", {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devices().device_infos()->reset_rows(c.rows);
        // The key asked for is AA in each case, so the row renamed to BB and the empty list both
        // check a terminal that is not found.
        EXPECT_EQ(device_config::configurable(devices(), "AA"), c.configurable);
        EXPECT_EQ(device_config::available(devices(), "AA"), c.available);
    }
}

TEST_F(DeviceRowsTest, SelectingAKnownTagSelectsItsWorkerById) {
    // The 9 is the id that links this tag to the worker row named owner below; the free tag has -1
    // there and belongs to nobody.
    globals::TagTableRow known{"AAAA000001", "Jan Kowalski", true, 9, 1};
    globals::TagTableRow free{"AAAA000002", "", false, -1, 2};
    globals->tags().tag_rows()->reset_rows({free, known});
    globals->tags().visible_tag_rows()->reset_rows({free, known});
    // Same name as the owner but id 4, and placed first in the list. A search by name would stop
    // here at index 0.
    globals::WorkerTableRow namesake{"", "Jan", "Jan Kowalski", "Kowalski", "", "", 1, 4};
    globals::WorkerTableRow owner{"", "Jan", "Jan Kowalski", "Kowalski", "", "", 1, 9};
    globals->workers().visible_worker_rows()->reset_rows({namesake, owner});

    // The result is true when the tag is not listed and false when it was found and selected. A
    // caller has to read it that way round.
    EXPECT_TRUE(select_tag_row_if_listed(*globals, "FFFF000000"));
    EXPECT_EQ(globals->tags().current_row_index(), -1);
    EXPECT_FALSE(select_tag_row_if_listed(*globals, "AAAA000001"));
    EXPECT_EQ(globals->tags().current_row_index(), 1);
    // Index 1 is the worker with id 9, so the match was made by id and not by name.
    EXPECT_EQ(globals->workers().current_row_index(), 1);
    globals->workers().set_current_row_index(-1);
    // The worker selection was cleared just before, and a tag without a worker leaves it at -1
    // while the tag itself is selected at index 0.
    EXPECT_FALSE(select_tag_row_if_listed(*globals, "AAAA000002"));
    EXPECT_EQ(globals->tags().current_row_index(), 0);
    EXPECT_EQ(globals->workers().current_row_index(), -1);
}

}  // namespace
}  // namespace zud::ui::devices
