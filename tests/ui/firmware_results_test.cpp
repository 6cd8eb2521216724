// The firmware news of the workers on the UI thread: every operation against a
// terminal with a row, one without a row yet (its news waits in the queue) and
// one whose key a merged identity retired (its row stays, its dialogs still
// open); the availability rule, the model-byte rule and the re-check filter.
#include "ui/firmware_results.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>
#include <set>

#include "platform/fake/fakes.h"
#include "ui/qt_app.h"
#include "ui/root_state.h"

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the global
// namespace, where QString itself lives. Moved into zud, it would no longer be found and failed
// comparisons would lose the quoted text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zud::ui::firmware {
namespace {

using Check = std::function<void(const DeviceInfos&)>;

// Builds a manifest whose only entry is k716w, so any other model finds nothing in it. The version
// is the one value that the tests vary. The firmware section has to be assigned before the arrow
// access below can reach into it.
update::UpdateManifest manifest_716(std::uint8_t version) {
    update::UpdateManifest m;
    m.firmware = update::FirmwareManifest{};
    m.firmware->k716w = update::FirmwareInfo{version, "u", "c", 1, "notes"};
    return m;
}

// GoogleTest builds a new fixture object for every test, so dialogs and registered start empty
// each time. The callbacks installed in SetUp write into these two vectors, and the tests compare
// them whole, which checks order and number as well as content.
class FirmwareResultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qt_app();
        globals = std::make_unique<SharedGlobals>();
        // The prefix records which of the two dialogs was asked for, so a single vector is enough:
        // "failed:AA" and "done:AA" can't be confused.
        root.show_firmware_update_failed_dialog.set(
            [this](const QString& key) { dialogs.push_back("failed:" + key); });
        root.show_firmware_update_done_dialog.set(
            [this](const QString& key) { dialogs.push_back("done:" + key); });
        // One registration becomes one string of key, model and kind, for example "HID/716/1". The
        // last test compares these strings.
        globals->devices().on_register_device([this](const QString& key, int model, int kind) {
            registered.push_back(key + "/" + QString::number(model) + "/" + QString::number(kind));
        });
    }
    // A connected terminal in the middle of everything.
    static DeviceInfos busy_row(const QString& key) {
        // The percentages 11, 22 and 33 differ from every value the operations are expected to
        // write, and the flags set here start true, so an operation that forgets to reset one of
        // them fails its check.
        DeviceInfos r;
        r.key = key;
        // Kind 2 with model 716 is a pair for which the model-byte rule accepts 6; the "model
        // byte" case below needs that on the present row.
        r.connection_kind = 2;
        r.model_code = 716;
        r.usb_linked = true;
        r.clock_text = "12:00";
        r.firmware_number = 7;
        r.current_version_str = "1.0.7";
        r.downloading = r.writing = r.restarting = true;
        r.download_percent = 11;
        r.write_percent = 22;
        r.restart_percent = 33;
        r.firmware_message = "old";
        r.update_available = true;
        r.firmware_checking = true;
        return r;
    }
    // Held by pointer so that construction waits until SetUp has called test::qt_app(). A plain
    // member, like root, would be built before SetUp runs.
    std::unique_ptr<SharedGlobals> globals;
    RootState root;
    std::vector<QString> dialogs;
    std::vector<QString> registered;
};

// The table is run in two loops. The first takes each operation through the present and the
// pending situation with one key; the second repeats it with another key, after that key has been
// retired. A new operation needs only a new table entry to get all three.
TEST_F(FirmwareResultsTest, EveryOperationOnAPresentAPendingAndARetiredKey) {
    using Op = std::function<void(SharedGlobals&, RootState&, const QString&)>;
    // The op signature is the same for all entries, so those that don't touch the root state just
    // leave that parameter unnamed. A null dialog means that no dialog may open; otherwise the
    // text is the prefix recorded by SetUp.
    struct Case {
        const char* name;
        Op op;
        Check check;  // on the changed row (present key) and on the queued one
        const char* dialog;
    };
    const auto m6 = manifest_716(9);
    const Case cases[] = {
        {"check started", [](auto& g, auto&, auto& k) { on_firmware_check_started(g, k, 8); },
         [](const DeviceInfos& r) {
             EXPECT_TRUE(r.firmware_checking);
             EXPECT_EQ(r.firmware_message, "");
             EXPECT_EQ(r.firmware_number, 8);
         },
         nullptr},
        {"check failed", [](auto& g, auto&, auto& k) { on_firmware_check_failed(g, k); },
         [](const DeviceInfos& r) {
             EXPECT_FALSE(r.firmware_checking || r.update_available);
             EXPECT_EQ(r.firmware_offer, 0);
             EXPECT_EQ(r.firmware_message, "Nie udało się pobrać manifestu");
         },
         nullptr},
        {"check result",
         [m6](auto& g, auto&, auto& k) { on_firmware_check_result(g, k, m6, 716, 8); },
         [](const DeviceInfos& r) {
             // The terminal reports 8 and the manifest holds 9, so 9 is offered and shown as
             // "1.0.9". The reported 8 also replaces the 7 that the busy row started with.
             EXPECT_FALSE(r.firmware_checking);
             EXPECT_TRUE(r.update_available);
             EXPECT_EQ(r.firmware_offer, 9);
             EXPECT_EQ(r.available_version_str, "1.0.9");
             EXPECT_EQ(r.firmware_number, 8);
         },
         nullptr},
        {"download started",
         [](auto& g, auto&, auto& k) { on_firmware_download_started(g, k, "1.0.9", 9); },
         [](const DeviceInfos& r) {
             EXPECT_TRUE(r.downloading);
             EXPECT_FALSE(r.writing || r.restarting || r.update_done);
             // One sum covers three resets: the busy row starts at 11 + 22 + 33 = 66, and a single
             // percentage left behind keeps the total above 0.
             EXPECT_EQ(r.download_percent + r.write_percent + r.restart_percent, 0);
             EXPECT_EQ(r.firmware_offer, 9);
             EXPECT_EQ(r.available_version_str, "1.0.9");
         },
         nullptr},
        {"download progress",
         [](auto& g, auto&, auto& k) { on_firmware_download_progress(g, k, 45); },
         [](const DeviceInfos& r) { EXPECT_EQ(r.download_percent, 45); }, nullptr},
        {"downloaded", [](auto& g, auto&, auto& k) { on_firmware_downloaded(g, k); },
         [](const DeviceInfos& r) {
             EXPECT_FALSE(r.downloading);
             // The operation has to set 100 itself. No progress call comes before it here, and the
             // busy row stands at 11.
             EXPECT_EQ(r.download_percent, 100);
         },
         nullptr},
        {"download failed",
         [](auto& g, auto& root, auto& k) { on_firmware_download_failed(g, root, k, "net"); },
         [](const DeviceInfos& r) {
             EXPECT_FALSE(r.downloading);
             EXPECT_EQ(r.firmware_message, "net");
         },
         "failed"},
        {"upload started", [](auto& g, auto&, auto& k) { on_firmware_upload_started(g, k); },
         [](const DeviceInfos& r) {
             EXPECT_TRUE(r.writing);
             EXPECT_FALSE(r.restarting || r.update_done);
             EXPECT_EQ(r.write_percent + r.restart_percent, 0);
             EXPECT_EQ(r.firmware_message, "");
         },
         nullptr},
        {"write progress", [](auto& g, auto&, auto& k) { on_firmware_write_progress(g, k, 64); },
         [](const DeviceInfos& r) { EXPECT_EQ(r.write_percent, 64); }, nullptr},
        {"written", [](auto& g, auto&, auto& k) { on_firmware_written(g, k); },
         [](const DeviceInfos& r) {
             // This is the hand-over between two phases: writing ends at 100, restarting begins,
             // and its percentage goes back from 33 to 0 so that the new phase doesn't start with
             // an old value.
             EXPECT_EQ(r.write_percent, 100);
             EXPECT_TRUE(r.restarting);
             EXPECT_FALSE(r.writing);
             EXPECT_EQ(r.restart_percent, 0);
         },
         nullptr},
        {"start progress", [](auto& g, auto&, auto& k) { on_firmware_start_progress(g, k, 17); },
         [](const DeviceInfos& r) { EXPECT_EQ(r.restart_percent, 17); }, nullptr},
        {"Wi-Fi confirmed",
         [](auto& g, auto& root, auto& k) { on_wifi_firmware_confirmed(g, root, k, 4); },
         [](const DeviceInfos& r) {
             EXPECT_FALSE(r.restarting || r.update_available);
             EXPECT_TRUE(r.update_done);
             EXPECT_EQ(r.restart_percent, 100);
             // The number is kept as reported while the text follows the rule that 4 counts as 5:
             // input 4 gives firmware_number 4 but the version "1.0.5". The USB confirmation below
             // is handed its text ready made.
             EXPECT_EQ(r.firmware_number, 4);
             EXPECT_EQ(r.current_version_str, "1.0.5");
         },
         "done"},
        {"USB confirmed",
         [](auto& g, auto& root, auto& k) { on_usb_firmware_confirmed(g, root, k, "1.0.12", 12); },
         [](const DeviceInfos& r) {
             EXPECT_TRUE(r.update_done);
             EXPECT_FALSE(r.restarting);
             EXPECT_EQ(r.firmware_number, 12);
             EXPECT_EQ(r.current_version_str, "1.0.12");
         },
         "done"},
        {"not confirmed",
         [](auto& g, auto& root, auto& k) { on_firmware_not_confirmed(g, root, k, "merge"); },
         [](const DeviceInfos& r) {
             EXPECT_FALSE(r.restarting || r.writing || r.update_done);
             EXPECT_EQ(r.firmware_message, "merge");
         },
         "failed"},
        {"USB not confirmed",
         [](auto& g, auto& root, auto& k) { on_usb_firmware_not_confirmed(g, root, k); },
         [](const DeviceInfos& r) {
             EXPECT_FALSE(r.restarting || r.writing);
             // Unlike the general "not confirmed" operation, this one is given no reason, so the
             // row must receive this fixed text exactly.
             EXPECT_EQ(r.firmware_message,
                       "Nie potwierdzono uruchomienia firmware na rejestratorze. Sprawdź "
                       "połączenie i jego wersję.");
         },
         "failed"},
        {"Wi-Fi upload failed",
         [](auto& g, auto& root, auto& k) { on_wifi_firmware_upload_failed(g, root, k, "ota"); },
         [](const DeviceInfos& r) {
             EXPECT_FALSE(r.writing);
             EXPECT_EQ(r.firmware_message, "ota");
         },
         "failed"},
        {"USB upload failed",
         [](auto& g, auto& root, auto& k) { on_usb_firmware_upload_failed(g, root, k, "usb"); },
         [](const DeviceInfos& r) {
             EXPECT_FALSE(r.writing);
             EXPECT_EQ(r.firmware_message, "usb");
         },
         "failed"},
        {"model byte", [](auto& g, auto&, auto& k) { on_usb_model_variant_read(g, k, 6); },
         [](const DeviceInfos& r) { EXPECT_EQ(r.model_variant, 6); }, nullptr},
        {"CDC version", [](auto& g, auto&, auto& k) { on_cdc_firmware_read(g, k, "1.0.13", 13); },
         [](const DeviceInfos& r) {
             EXPECT_EQ(r.firmware_number, 13);
             EXPECT_EQ(r.current_version_str, "1.0.13");
             // The busy row begins with update_available true, so reading a version over CDC has
             // to withdraw the offer.
             EXPECT_FALSE(r.update_available || r.update_done);
         },
         nullptr},
        {"HID version",
         [](auto& g, auto&, auto& k) { on_hid_firmware_read(g, k, "1.0.3", 716, 1, 3); },
         [](const DeviceInfos& r) {
             EXPECT_EQ(r.firmware_number, 3);
             EXPECT_EQ(r.current_version_str, "1.0.3");
         },
         nullptr},
        {"Wi-Fi identity",
         [](auto& g, auto&, auto& k) { on_wifi_identity_read(g, k, "2.0.14", 716, 14); },
         [](const DeviceInfos& r) {
             EXPECT_EQ(r.firmware_number, 14);
             EXPECT_EQ(r.current_version_str, "2.0.14");
         },
         nullptr},
        {"Wi-Fi probed",
         [](auto& g, auto&, auto& k) {
             // Both callbacks are null here, and the version fields must still be written. The
             // fifth value ends up in model_variant; the fourth and sixth are both 15, so this
             // case doesn't tell them apart.
             on_wifi_device_probed(g, {k, "1.0.15", 716, 15, 6, 15}, nullptr, nullptr);
         },
         [](const DeviceInfos& r) {
             EXPECT_EQ(r.firmware_number, 15);
             EXPECT_EQ(r.current_version_str, "1.0.15");
             EXPECT_EQ(r.model_variant, 6);
         },
         nullptr},
    };
    // The manifest refresh re-checks rows only; it has its own test below.
    const QString key = "AA:BB:CC:DD:EE:FF";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected list holds one entry or none, so a dialog opened twice or for a wrong key
        // fails as surely as a missing one.
        const std::vector<QString> dialog =
            c.dialog ? std::vector<QString>{QString(c.dialog) + ":" + key} : std::vector<QString>{};
        auto& d = globals->devices();
        // Present: the row changes, nothing is queued.
        d.pending_device_infos()->clear();
        // The target is placed second on purpose: an operation that changed the first row instead
        // of searching by key would alter "OTHER", which is compared as a whole below.
        d.device_infos()->reset_rows({busy_row("OTHER"), busy_row(key)});
        dialogs.clear();
        c.op(*globals, root, key);
        c.check(*d.device_infos()->row(1));
        EXPECT_EQ(*d.device_infos()->row(0), busy_row("OTHER"));
        EXPECT_EQ(d.device_infos()->row(1)->clock_text, "12:00");  // only firmware fields
        EXPECT_TRUE(d.pending_device_infos()->empty());
        EXPECT_EQ(dialogs, dialog);
        // Pending: no row yet; the change waits, on a fresh row.
        d.device_infos()->reset_rows({busy_row("OTHER")});
        dialogs.clear();
        c.op(*globals, root, key);
        // ASSERT stops the test here if nothing was queued, because the next lines dereference
        // entry 0.
        ASSERT_EQ(d.pending_device_infos()->size(), 1u);
        EXPECT_EQ(d.pending_device_infos()->row(0)->pending_key, key);
        // The same check now runs on a row that lacks the busy values, so the operation must set
        // what the check expects by itself, for example writing to true on upload start.
        c.check(d.pending_device_infos()->row(0)->info);
        // The operation must not create a row of its own for the unknown key.
        EXPECT_EQ(d.device_infos()->size(), 1u);
        EXPECT_EQ(dialogs, dialog);
    }
    // Retired: rows and queue untouched, the dialogs still open.
    const QString old_key = "USB-RETIRED";
    // Retiring takes only the key and not the fixture's globals, so the key is one that no other
    // test here uses.
    devices::retire_identity(old_key);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& d = globals->devices();
        d.pending_device_infos()->clear();
        // A row with the retired key is present, so a lookup would succeed; it must stay unchanged
        // because of the retirement and not for want of a match.
        d.device_infos()->reset_rows({busy_row(old_key)});
        dialogs.clear();
        c.op(*globals, root, old_key);
        EXPECT_EQ(*d.device_infos()->row(0), busy_row(old_key));
        EXPECT_TRUE(d.pending_device_infos()->empty());
        EXPECT_EQ(dialogs, c.dialog ? std::vector<QString>{QString(c.dialog) + ":" + old_key}
                                    : std::vector<QString>{});
    }
}

TEST_F(FirmwareResultsTest, AvailabilityAgainstTheManifest) {
    // An empty offered value leaves the manifest without a firmware section. In the first row 4
    // counts as 5, which equals the offered 5: no update, yet the offer is still recorded. In the
    // second, 6 is above 5, so the update is available.
    struct Case {
        int model;
        int number;
        std::optional<std::uint8_t> offered;
        bool available;
        int offer;
        const char* message;
    } cases[] = {
        {716, 4, 5, false, 5, ""},  // 4 counts as 5
        {716, 4, 6, true, 6, ""},
        {716, 5, 5, false, 5, ""},
        {716, 200, 255, true, 255, ""},
        {999, 4, 6, false, 0, "-brak firmware dla tego modelu"},
        {716, 4, std::nullopt, false, 0, "-brak firmware dla tego modelu"},
    };
    for (const auto& c : cases) {
        // The trace joins both inputs in one number: 716004 is model 716 with number 4.
        SCOPED_TRACE(c.model * 1000 + c.number);
        update::UpdateManifest m;
        if (c.offered)
            m = manifest_716(*c.offered);
        DeviceInfos row;
        row.firmware_checking = true;
        // A leftover message must be replaced in every outcome, by an empty text when the model
        // has an entry.
        row.firmware_message = "was";
        // availability returns a change to apply to a row, so it can be tested on a local row
        // without any globals.
        availability(m, c.model, static_cast<std::uint8_t>(c.number), "K")(row);
        EXPECT_FALSE(row.firmware_checking);
        // The stored number stays the reported one: 4 remains 4 even though it is compared as 5.
        EXPECT_EQ(row.firmware_number, c.number);
        EXPECT_EQ(row.update_available, c.available);
        EXPECT_EQ(row.firmware_offer, c.offer);
        EXPECT_EQ(row.firmware_message, c.message);
    }
    // The debug entry is never taken.
    update::UpdateManifest debug_only;
    // The firmware section exists here but lacks the k716w entry, so the result must be the same
    // message as for an unknown model.
    debug_only.firmware = update::FirmwareManifest{};
    debug_only.firmware->k716w_debug = update::FirmwareInfo{9, "u", "c", 1, ""};
    DeviceInfos row;
    availability(debug_only, 716, 4, "K")(row);
    EXPECT_EQ(row.firmware_message, "-brak firmware dla tego modelu");
}

TEST_F(FirmwareResultsTest, ModelByteRule) {
    // Only kind 2 takes a byte: 4 is refused for kinds 1 and 3. Within kind 2 the accepted samples
    // lie from 4 to 8, while 2, 3 and 9 are refused. Model 0 follows the same limits.
    struct Case {
        int kind, model, byte;
        bool taken;
    } cases[] = {
        {2, 716, 3, false}, {2, 716, 4, true},  {2, 716, 6, true}, {2, 715, 5, true},
        {2, 725, 8, true},  {2, 0, 7, true},    {2, 0, 9, false},  {2, 0, 2, false},
        {1, 0, 4, false},   {3, 725, 4, false},
    };
    for (const auto& c : cases) {
        DeviceInfos row;
        row.connection_kind = c.kind;
        row.model_code = c.model;
        EXPECT_EQ(model_variant_fits(row, static_cast<std::uint8_t>(c.byte)), c.taken)
            << c.kind << "/" << c.model << "/" << c.byte;
    }
    // The byte already stored: nothing at all happens, not even the refresh.
    DeviceInfos row = busy_row("K");
    row.model_variant = 6;
    globals->devices().device_infos()->reset_rows({row});
    // The spy is created after the row is stored, so it counts only signals caused by the call
    // that follows.
    QSignalSpy busy(&globals->firmware(), &FirmwareUpdateState::terminal_busyChanged);
    on_usb_model_variant_read(*globals, "K", 6);
    EXPECT_EQ(busy.size(), 0);
    EXPECT_FALSE(globals->firmware().terminal_busy());  // never refreshed
    // No row has this key, and 9 is outside the accepted values, so the byte is refused before it
    // reaches the queue, unlike the 6 in the operation table.
    on_usb_model_variant_read(*globals, "NEW", 9);
    EXPECT_TRUE(globals->devices().pending_device_infos()->empty());
}

TEST_F(FirmwareResultsTest, ManifestRefreshRechecksOnlyIdleConnectedTerminals) {
    auto ok = busy_row("OK");
    // busy_row sets all three activity flags, and they have to be cleared or this row would be
    // skipped too. Every other row is a copy with one condition changed, so a failure points to
    // that condition. firmware_checking stays true and doesn't prevent the re-check.
    ok.downloading = ok.writing = ok.restarting = false;
    auto writing = ok;
    writing.key = "WRITING";
    writing.writing = true;
    auto offline = ok;
    offline.key = "OFFLINE";
    offline.usb_linked = false;
    auto no_version = ok;
    no_version.key = "NOVERSION";
    no_version.current_version_str.clear();
    auto old = ok;
    old.key = "OLD";
    old.connection_kind = 1;
    auto other_model = ok;
    other_model.key = "MODEL";
    other_model.model_code = 999;
    auto excluded = ok;
    excluded.key = "EXCLUDED";
    excluded.clock_excluded = true;
    globals->devices().device_infos()->reset_rows(
        {ok, writing, offline, no_version, old, other_model, excluded});
    on_manifest_firmware_refresh(*globals, manifest_716(9));
    // The idle row has number 7, below 9, so it gets the offer 9. The others keep 0, which
    // busy_row leaves unset. For "MODEL" 0 would also be the result of a check, since 999 has no
    // entry.
    for (const auto& row : globals->devices().device_infos()->rows())
        EXPECT_EQ(row.firmware_offer, row.key == "OK" ? 9 : 0) << row.key.toStdString();
}

TEST_F(FirmwareResultsTest, RegistrationsAndTheOneCheckPerProbedTerminal) {
    // An empty version with -1 changes no row, but HID still registers the terminal, as the list
    // at the end shows. The CDC read on the next line registers nothing.
    on_hid_firmware_read(*globals, "HID", "", 716, 1, -1);
    on_cdc_firmware_read(*globals, "CDC", "", -1);
    EXPECT_TRUE(globals->devices().pending_device_infos()->empty());  // negative: no change
    on_wifi_identity_read(*globals, "WIFI", "2.0.3", 725, 3);
    // Reading an identity over Wi-Fi also sets the current device key and model, in spite of the
    // usb in their names.
    EXPECT_EQ(globals->devices().usb_device_key(), "WIFI");
    EXPECT_EQ(globals->devices().usb_device_model(), 725);
    std::set<QString> checked;
    int sends = 0;
    // insert().second is true only the first time a key is seen, so claim grants each terminal one
    // check. The probe must ask it before resetting the offer and calling send.
    auto claim = [&](const QString& k) { return checked.insert(k).second; };
    auto send = [&] { ++sends; };
    DeviceInfos row;
    row.key = "PROBED";
    row.update_available = true;
    globals->devices().device_infos()->reset_rows({row});
    on_wifi_device_probed(*globals, {"PROBED", "1.0.4", 716, 4, 4, 4}, claim, send);
    EXPECT_FALSE(globals->devices().device_infos()->row(0)->update_available);
    EXPECT_EQ(sends, 1);
    // The first probe cleared the flag. It is set again through a copy and set_row, so that the
    // second probe has something it could wrongly reset.
    row = *globals->devices().device_infos()->row(0);
    row.update_available = true;
    globals->devices().device_infos()->set_row(0, row);
    // The claim is refused this time: the new version is still stored, but the flag stays and
    // sends remains 1.
    on_wifi_device_probed(*globals, {"PROBED", "1.0.5", 716, 5, 4, 5}, claim, send);
    EXPECT_TRUE(globals->devices().device_infos()->row(0)->update_available);  // no reset again
    EXPECT_EQ(globals->devices().device_infos()->row(0)->current_version_str, "1.0.5");
    EXPECT_EQ(sends, 1);
    // Both probes register the terminal, since registration doesn't depend on the claim. The
    // entries follow the order of the calls.
    EXPECT_EQ(registered,
              (std::vector<QString>{"HID/716/1", "WIFI/725/3", "PROBED/716/3", "PROBED/716/3"}));
}

TEST_F(FirmwareResultsTest, DownloadStartNamesTheTargetOnlyForTheDialogsTerminal) {
    // No rows exist in this test, so the target version is decided by comparing keys alone, and
    // the start for "OTHER" must leave it empty.
    globals->firmware().set_device_key("SHOWN");
    on_firmware_download_started(*globals, "OTHER", "1.0.9", 9);
    EXPECT_EQ(globals->firmware().target_version(), "");
    on_firmware_download_started(*globals, "SHOWN", "1.0.9", 9);
    EXPECT_EQ(globals->firmware().target_version(), "1.0.9");
}

}  // namespace
}  // namespace zud::ui::firmware
