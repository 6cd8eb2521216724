// The Wi-Fi worker's results applied to the real UI globals offscreen, the
// discovery handler and the Wi-Fi jobs of the event download.
#include "main/results/wifi_results.h"

#include <gtest/gtest.h>
#include "main/handlers/handlers_device_config.h"

#include "db/fake/quiet_ui.h"
#include "db/records.h"
#include "main/handlers/handlers_device_config.h"
#include "main/results/db_results.h"
#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/device_rows.h"
#include "ui/qt_app.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"
#include "ui/wifi_form.h"

// Plays the Wi-Fi worker, the USB worker and the database against a real window and checks what
// their results do to the device rows, the Wi-Fi form, the dialogs and the commands sent on. Both
// sinks and the handlers share one download state, so a batch can pass from a USB terminal to a
// Wi-Fi one; results carry the terminal's key, and those of a terminal that is not being read or
// shown are dropped. Tests set rows and network addresses first, start work through a button's
// handler, take the command from its channel and then give the sink the answer. The printer at the
// top stands in the global namespace, where gtest finds it for QString by argument lookup, so
// failed comparisons show readable text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zud::app {
namespace {

// Builds a row with its link flags already set, so a test can start from connected terminals
// without a presence report or a search. Kind 2 is used for USB rows and 3 for Wi-Fi ones. The
// firmware number of 13 differs from the numbers the results bring, so an update can be seen.
ui::DeviceInfos terminal(const char* key, int kind, bool usb, bool wifi, int model = 716) {
    ui::DeviceInfos row;
    row.key = key;
    row.connection_kind = kind;
    row.usb_linked = usb;
    row.wifi_linked = wifi;
    row.model_code = model;
    row.firmware_number = 13;
    return row;
}

// Adds to the USB results' setup a Wi-Fi channel, the map of terminal addresses and a second sink.
// The Wi-Fi sink is given the USB sink as well as the shared download state.
class WifiResultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::open_window(window_));
        auto [db, db_inbox] = make_channel<db::DbCommand>();
        db_inbox_ = std::move(db_inbox);
        auto [usb, usb_inbox] = make_channel<usb::UsbCommand>();
        usb_inbox_ = std::move(usb_inbox);
        auto [hid, hid_inbox] = make_channel<usb::LegacyHidCommand>();
        hid_inbox_ = std::move(hid_inbox);
        auto [wifi, wifi_inbox] = make_channel<wifi::WifiCommand>();
        wifi_inbox_ = std::move(wifi_inbox);
        auto poster = std::make_shared<fake::ImmediatePoster>();
        // The USB sink is built first because the Wi-Fi sink takes a share of it. The same poster
        // and the same download_ go to both, so their results work on one batch and take effect
        // within the call.
        usb_sink_ = std::make_shared<MainUsbSink>(poster, globals(), root(), db, download_);
        sink_ = std::make_unique<MainWifiSink>(poster, globals(), root(), download_, usb_sink_,
                                               wifi_form_panel_results(globals()));
        // The handlers receive the address map itself, not its contents. Tests fill it after
        // SetUp, and a download started later has to find those addresses.
        register_usb_handlers(globals(), root(), db, usb, hid, download_, {wifi, addresses_});
        register_wifi_discovery(globals(), root(), wifi);
        // A confirmed alias reaches zud.db through the alias handlers.
        register_device_config_handlers(globals(), root(), db, {usb, addresses_, {}});
        // Records the registrations that a found terminal asks for. The fixture is captured by
        // pointer, and the recorded values are copies, so they stay valid when the rows are
        // replaced.
        globals().devices().on_register_device([this](const QString& key, int model, int kind) {
            registered_.push_back({key.toStdString(), model, kind});
        });
    }
    ui::SharedGlobals& globals() { return window_->globals(); }
    ui::DevicesState& devices() { return globals().devices(); }
    ui::RootState& root() { return window_->root(); }
    const ui::DeviceInfos& row(const QString& key) {
        const ui::DeviceInfos* found = ui::devices::find_row(devices(), key);
        EXPECT_TRUE(found) << key.toStdString();
        // Gives the caller an empty row when the key is unknown, so the test goes on and reports
        // the missing key along with its other failures. It is static because a reference to it is
        // returned.
        static const ui::DeviceInfos none;
        return found ? *found : none;
    }

    struct Registered {
        std::string key;
        int model;
        int kind;
        // Needed by EXPECT_EQ, which compares whole vectors of registrations and so checks key,
        // model and kind, and their number, in one step.
        bool operator==(const Registered&) const = default;
    };
    std::unique_ptr<ui::AppWindow> window_;
    Receiver<db::DbCommand> db_inbox_;
    Receiver<usb::UsbCommand> usb_inbox_;
    Receiver<usb::LegacyHidCommand> hid_inbox_;
    Receiver<wifi::WifiCommand> wifi_inbox_;
    // Maps a terminal's key to its network address. A Wi-Fi link in the row is not enough to
    // download: the read command is sent to the address found here.
    WifiAddressMap addresses_ = make_wifi_address_map();
    std::shared_ptr<UsbDownloadState> download_ = std::make_shared<UsbDownloadState>();
    std::shared_ptr<MainUsbSink> usb_sink_;
    std::unique_ptr<MainWifiSink> sink_;
    std::vector<Registered> registered_;
};

TEST_F(WifiResultsTest, ASearchMarksTheTerminalsThatAnsweredAndNumbersEachReturn) {
    devices().device_infos()->reset_rows({terminal("AA:00:00:00:00:01", 3, false, false),
                                          terminal("AA:00:00:00:00:02", 3, false, false),
                                          terminal("AA:00:00:00:00:03", 2, true, false)});
    // The list is the complete answer of one search, so terminals left out of it count as lost.
    // The last key has no row and must neither add one nor be counted: two found over Wi-Fi and
    // one on USB make 3.
    sink_->on_wifi_devices_found({"AA:00:00:00:00:01", "AA:00:00:00:00:02", "ZZ:NO:ROW"});
    EXPECT_TRUE(row("AA:00:00:00:00:01").wifi_linked);
    EXPECT_TRUE(row("AA:00:00:00:00:02").wifi_linked);
    EXPECT_FALSE(row("AA:00:00:00:00:03").wifi_linked);
    EXPECT_EQ(root().connected_devices(), 3);
    const int first = row("AA:00:00:00:00:01").connection_number;
    const int second = row("AA:00:00:00:00:02").connection_number;
    // Two terminals found by the same search still get numbers of their own.
    EXPECT_NE(first, second);

    // The next search: 01 stays (keeps its number), 02 is lost (keeps its number too).
    sink_->on_wifi_devices_found({"AA:00:00:00:00:01"});
    EXPECT_EQ(row("AA:00:00:00:00:01").connection_number, first);
    EXPECT_FALSE(row("AA:00:00:00:00:02").wifi_linked);
    // Losing the link does not touch the number; a new one is drawn only on return. The count
    // falls to 2, terminal 01 over Wi-Fi and terminal 03 on USB.
    EXPECT_EQ(row("AA:00:00:00:00:02").connection_number, second);
    EXPECT_EQ(root().connected_devices(), 2);
    // 02 comes back with a higher number than any drawn before; nobody answers at last.
    sink_->on_wifi_devices_found({"AA:00:00:00:00:01", "AA:00:00:00:00:02"});
    // The number must exceed both earlier ones, not just its own old one. If 01 drew 1 and 02 drew
    // 2, the return of 02 gives 3 or more, and results from its former connection can be
    // recognised.
    EXPECT_GT(row("AA:00:00:00:00:02").connection_number, std::max(first, second));
    // An empty answer is a valid result and unlinks both Wi-Fi terminals. The USB terminal was not
    // part of the search and stays, which leaves 1.
    sink_->on_wifi_devices_found({});
    EXPECT_FALSE(row("AA:00:00:00:00:01").wifi_linked);
    EXPECT_FALSE(row("AA:00:00:00:00:02").wifi_linked);
    EXPECT_EQ(root().connected_devices(), 1);
}

TEST_F(WifiResultsTest, AFoundTerminalIsRegisteredWithItsFirmwareAndModelByte) {
    struct Case {
        const char* name;
        int row_model;
        std::uint8_t hw_version;
        int variant_after;
    };
    // The reported model byte is kept only when it lies in 3 to 8 and the row's model is the
    // reported 716 or still unknown. So 6 is kept for a 716 row and 8 for a row of model 0, while
    // 6 on a 715 row and 9 on a 716 row both give 0.
    const Case cases[] = {
        {"model byte of its model", 716, 6, 6},
        {"model byte of another model", 715, 6, 0},
        {"row of an unknown model", 0, 8, 8},
        {"model byte outside 3-8", 716, 9, 0},
    };
    for (const auto& c : cases) {
        // A fresh row for each case, so a variant stored by the one before cannot be taken for
        // this one's result. The recorded registrations are cleared for the same reason.
        devices().device_infos()->reset_rows(
            {terminal("AA:00:00:00:00:01", 3, false, false, c.row_model)});
        registered_.clear();
        sink_->on_wifi_device_found({"AA:00:00:00:00:01", "1.0.21", 716, c.hw_version, 21},
                                    std::make_shared<wifi::AnnouncedDevicesSet>());
        // The registration carries the model the terminal reported, not the one in its row: the
        // case with a 715 row still registers 716. The firmware is also taken over when the model
        // byte is not.
        EXPECT_EQ(registered_, (std::vector<Registered>{{"AA:00:00:00:00:01", 716, 3}})) << c.name;
        const auto& found = row("AA:00:00:00:00:01");
        EXPECT_EQ(found.firmware_number, 21) << c.name;
        EXPECT_EQ(found.current_version_str, "1.0.21") << c.name;
        EXPECT_EQ(found.model_variant, c.variant_after) << c.name;
    }
}

// With the update thread running, a terminal's firmware is checked when it is
// first found, not at every discovery round.
TEST_F(WifiResultsTest, AFoundTerminalsFirmwareIsCheckedOnce) {
    devices().device_infos()->reset_rows({terminal("AA:00:00:00:00:01", 3, false, false)});
    auto announced = std::make_shared<wifi::AnnouncedDevicesSet>();
    const wifi::FoundWifiDevice device{"AA:00:00:00:00:01", "1.0.21", 725, 7, 21};
    sink_->on_wifi_device_found(device, announced);
    // With no update thread to ask, the terminal must not be noted as announced. Otherwise it
    // would be skipped once the thread is there, and its firmware would stay unchecked.
    EXPECT_TRUE(announced->identifiers.empty()) << "no update thread: nothing checked";

    auto [update, update_inbox] = make_channel<update::UpdateCommand>();
    // From here on the sink can send checks. The same device is then found twice with the same
    // announced set, as in two discovery rounds, and only the first may send a command.
    sink_->set_update_inbox(update);
    sink_->on_wifi_device_found(device, announced);
    sink_->on_wifi_device_found(device, announced);
    auto check = update_inbox.try_recv();
    ASSERT_TRUE(check);
    const auto& firmware = std::get<update::CheckFirmware>(*check);
    EXPECT_EQ(firmware.key, "AA:00:00:00:00:01");
    EXPECT_EQ(firmware.model_code, 725u);
    EXPECT_EQ(firmware.firmware, 21);
    EXPECT_FALSE(update_inbox.try_recv()) << "checked once";
    EXPECT_EQ(announced->identifiers, (std::set<std::string>{"AA:00:00:00:00:01"}));
}

TEST_F(WifiResultsTest, DiscoveryAsksForTheTerminalsOfTheList) {
    // The first and third keys are one address in different letter case, the second is no hardware
    // address, and the last is on USB. The search gets lower-case names without colons: the pair
    // becomes one candidate, K715W is left out, and the USB terminal is still searched for.
    devices().device_infos()->reset_rows({terminal("02:00:00:A1:B2:C3", 3, false, false),
                                          terminal("K715W", 2, true, false),
                                          terminal("02:00:00:a1:b2:c3", 3, false, false),
                                          terminal("24:0A:C4:00:00:09", 2, true, false)});
    root().discover_devices.invoke();
    auto sent = wifi_inbox_.try_recv();
    ASSERT_TRUE(sent);
    EXPECT_EQ(std::get<wifi::SearchDevices>(*sent).candidates,
              (std::vector<std::string>{"020000a1b2c3", "240ac4000009"}));
    // The worker gone: the send fails and is only logged.
    { auto gone = std::move(wifi_inbox_); }
    // There is no check after this call because returning from it is the check: with the receiver
    // destroyed in the block above, a search request must not throw or stop the program.
    root().discover_devices.invoke();
}

TEST_F(WifiResultsTest, ABatchReadsTheUsbTerminalsThenTheWifiOnes) {
    // The Wi-Fi terminal stands between the two USB ones in the list, so reading in plain list
    // order would fail the checks below. It is also the only one of model 715, which shows later
    // where the stored batch takes its model from.
    devices().device_infos()->reset_rows({terminal("AA:00:00:00:00:01", 2, true, false),
                                          terminal("AA:00:00:00:00:02", 3, false, true, 715),
                                          terminal("AA:00:00:00:00:03", 2, true, true)});
    addresses_->set("AA:00:00:00:00:02", "020000000002.local");
    addresses_->set("AA:00:00:00:00:03", "020000000003.local");  // read once, over USB
    // The rows were put in directly, so the connected count and the other values derived from them
    // are brought up to date before the button is used.
    ui::devices::refresh_device_globals(globals(), root());
    fake::RecordingMessageBox boxes;
    MainDbSink db_sink(globals(), root(), boxes);
    root().fetch_all_clicked();

    auto first = usb_inbox_.try_recv();
    ASSERT_TRUE(first);
    EXPECT_EQ(std::get<usb::ReadEvents>(*first).identity, "AA:00:00:00:00:01");
    // The next terminal waits for the end of the current one, whichever worker it belongs to. Two
    // downloads at once would mix their counts.
    EXPECT_FALSE(wifi_inbox_.try_recv()) << "one terminal at a time";
    // A terminal with no events still needs the database's answer to be finished. Zero stored and
    // zero refused is a normal end and lets the queue move on.
    db_sink.apply_events_registered(0, 0, 0);  // nothing on it
    auto second = usb_inbox_.try_recv();
    ASSERT_TRUE(second);
    EXPECT_EQ(std::get<usb::ReadEvents>(*second).identity, "AA:00:00:00:00:03");
    db_sink.apply_events_registered(0, 0, 0);

    auto third = wifi_inbox_.try_recv();
    ASSERT_TRUE(third);
    const auto& read = std::get<wifi::ReadEvents>(*third);
    // The command carries both the address to connect to and the terminal's key. The key is what
    // comes back with the results and decides whether they are accepted.
    EXPECT_EQ(read.address, "020000000002.local");
    EXPECT_EQ(read.terminal_id, "AA:00:00:00:00:02");
    EXPECT_TRUE(root().download_many_devices());

    // A late result of another terminal is dropped; the terminal being read counts.
    sink_->on_wifi_events_progress("AA:00:00:00:00:01", 50, 5);
    // The first terminal was finished long ago, so its 50 and 5 are ignored. Added in, they would
    // be shown as the progress of the terminal now being read.
    EXPECT_EQ(root().downloaded_events(), 0);
    sink_->on_wifi_events_progress("AA:00:00:00:00:02", 2, 1);
    EXPECT_EQ(root().downloaded_events(), 2);
    EXPECT_EQ(root().skipped_events(), 1);
    // The same test of the key guards the events. Accepted here, they would be stored under the
    // wrong terminal and would end its download early.
    sink_->on_wifi_events_read(
        "AA:00:00:00:00:01",
        {{"2024-03-01T08:00:00Z", terminals::EventKind::Na, terminals::EventType::Rfid, "1"}});
    EXPECT_FALSE(db_inbox_.try_recv()) << "not the terminal being read";
    sink_->on_wifi_events_read("AA:00:00:00:00:02",
                               {{"2024-03-01T08:00:00Z", terminals::EventKind::Na,
                                 terminals::EventType::Rfid, "0A1B2C3D4E"},
                                {"2024-03-01T16:00:00Z", terminals::EventKind::Stop,
                                 terminals::EventType::Rfid, "0A1B2C3D4E"}});
    auto stored = db_inbox_.try_recv();
    ASSERT_TRUE(stored);
    const auto& batch = std::get<db::RegisterEvents>(*stored);
    EXPECT_EQ(batch.terminal_name, "AA:00:00:00:00:02");
    // The result brings no model, so it comes from the terminal's row: 715. The database needs it
    // to decide which kinds of event fit the terminal.
    EXPECT_EQ(batch.model, 715);
    ASSERT_EQ(batch.events.size(), 2u);
    // The Stop event is sent on although this model has no use for it. Refusing it is left to the
    // database, whose answer follows below.
    EXPECT_EQ(batch.events[1].kind, terminals::EventKind::Stop);
    EXPECT_EQ(batch.events[1].type, terminals::EventType::Rfid);
    // Of the two events one is stored and one refused. Together with the one record skipped while
    // reading, that gives 1 downloaded and 2 skipped; the two USB terminals added nothing, but
    // they count among the 3 devices.
    db_sink.apply_events_registered(1, 1, 1);  // the Stop does not fit a K715
    EXPECT_EQ(root().downloaded_events(), 1);
    EXPECT_EQ(root().skipped_events(), 2);
    EXPECT_EQ(root().download_device_count(), 3);
    EXPECT_TRUE(root().download_done());
    EXPECT_FALSE(download_->running());
}

TEST_F(WifiResultsTest, AFailedWifiDownloadStoresNothing) {
    devices().device_infos()->reset_rows({terminal("AA:00:00:00:00:02", 3, false, true)});
    addresses_->set("AA:00:00:00:00:02", "10.0.0.2");
    // Starts a batch of one terminal from its card. The Wi-Fi link and the address are both set,
    // so the command goes to the Wi-Fi worker's channel and not to the USB one.
    devices().invoke_download_events("AA:00:00:00:00:02");
    auto asked = wifi_inbox_.try_recv();
    ASSERT_TRUE(asked);
    EXPECT_EQ(std::get<wifi::ReadEvents>(*asked).address, "10.0.0.2");
    // A failure is matched by key just like progress and events. Taken as the current terminal's,
    // it would end a download that is still running.
    sink_->on_wifi_download_failed("AA:00:00:00:00:09", "strona start=0: blad", ErrorKind::Other);
    EXPECT_FALSE(root().download_failed()) << "another terminal's failure";
    // These 200 events were read but not handed over, and the failure that follows has to take
    // them off the display again: the count at the end is 0.
    sink_->on_wifi_events_progress("AA:00:00:00:00:02", 200, 0);
    sink_->on_wifi_download_failed("AA:00:00:00:00:02", "strona start=0: odpowiedź za długa",
                                   ErrorKind::ReplyTooLong);
    EXPECT_TRUE(root().download_failed());
    // The terminal answered, too long: the dialog says so, not that the link went.
    EXPECT_FALSE(root().download_link_lost());
    // The kind of error chooses this key, while the error text given with it is not what decides.
    // The lost-link flag stays down because an answer did arrive.
    EXPECT_EQ(root().download_answer_failure_keys(), QStringList{"lbl_events_reply_too_long_msg"});
    EXPECT_EQ(root().downloaded_events(), 0);
    EXPECT_FALSE(download_->running());
    EXPECT_FALSE(db_inbox_.try_recv()) << "nothing stored";
    // Its events arriving after the failure are not stored either.
    sink_->on_wifi_events_read(
        "AA:00:00:00:00:02",
        {{"2024-03-01T08:00:00Z", terminals::EventKind::Na, terminals::EventType::Rfid, "1"}});
    // The failure ended the batch, so no terminal is being read when the events come. Storing them
    // would contradict the dialog, which has already reported the download as failed.
    EXPECT_FALSE(db_inbox_.try_recv());
}

// The texts the failure dialog shows, in its order.
std::vector<QString> shown_lines(QObject* dialog) {
    std::vector<QString> lines;
    // The dialog is known only as a QObject, so its content is reached through the property. The
    // search for the lines starts from that item.
    auto* content = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
    // The order of these names is the order of the result. A name that is not found fails the test
    // but is then passed over, so the remaining lines are still reported.
    for (const char* name : {"failedMessage2", "failedMessage", "answerFailedMessage",
                             "notStoredMessage", "failedTerminalsMessage", "storedEventsMessage"}) {
        QQuickItem* line = test::find_item(content, name);
        EXPECT_NE(line, nullptr) << name;
        // Qt calls an item visible only if its parents are visible too, so the caller has to show
        // the window before the dialog's lines can be collected. Hidden lines are left out, which
        // makes a line too many as noticeable as one missing.
        if (line != nullptr && line->isVisible())
            lines.push_back(line->property("text").toString());
    }
    return lines;
}

// A batch of a USB and a Wi-Fi terminal, each ending as its worker and the database tell
// it: when one fails, the failure dialog names each terminal that failed (its alias,
// else its MAC) with its reason, and how many events the others stored; a Wi-Fi
// terminal that answered with pages that do not agree answered wrongly, its link stayed.
TEST_F(WifiResultsTest, ABatchFailureNamesEachFailedTerminalAndTheEventsStored) {
    const QString usb_key = "24:0A:C4:00:00:01";
    const QString wifi_key = "AA:00:00:00:00:02";
    // Only the USB terminal gets an alias. The expected lines therefore cover both ways of naming
    // one: by the alias in brackets, or by the MAC when there is none.
    auto usb_row = terminal("24:0A:C4:00:00:01", 2, true, false);
    usb_row.alias = "Hala A";
    devices().device_infos()->reset_rows({usb_row, terminal("AA:00:00:00:00:02", 3, false, true)});
    addresses_->set(wifi_key.toStdString(), "020000000002.local");
    ui::devices::refresh_device_globals(globals(), root());
    fake::RecordingMessageBox boxes;
    MainDbSink db_sink(globals(), root(), boxes);
    // The window has to be shown, because the dialog is looked for among the shown ones and its
    // lines are read by their visibility.
    window_->window().show();

    // The ways a terminal can end. LinkLost is used for the USB terminal and NotStored for the
    // Wi-Fi one; each is handled by the default branch of its switch.
    enum class End { Stored, Refused, LinkLost, WrongReply, NotStored };
    struct Case {
        const char* name;
        End usb;
        End wifi;
        const char* terminals;  // the line of the terminals that failed
        const char* stored;
    };
    // The database's failure text is passed on whole. In the dialog it follows the terminal's name
    // unchanged, so this string appears again inside the third case's expected line.
    const std::string not_stored =
        "Pobranych zdarzeń nie zapisano w bazie danych; pozostały w rejestratorze i można je "
        "pobrać ponownie. Brak miejsca na dysku";
    // The stored count includes only the terminals that succeeded: 2 from the Wi-Fi one, 3 from
    // the USB one, or 0 when both fail. The line is shown even at 0. Failed terminals come in the
    // order of reading, one to a line.
    const Case cases[] = {
        {"the USB terminal refuses, the Wi-Fi one is stored", End::Refused, End::Stored,
         "K716W (Hala A): Rejestrator odmówił odczytu zdarzeń",
         "Zapisane zdarzenia z pozostałych rejestratorów: 2"},
        {"the USB terminal is stored, the Wi-Fi one answers with inconsistent pages", End::Stored,
         End::WrongReply,
         "K716WiFi (MAC:AA:00:00:00:00:02): Odpowiedź rejestratora była nieprawidłowa",
         "Zapisane zdarzenia z pozostałych rejestratorów: 3"},
        {"both fail", End::LinkLost, End::NotStored,
         "K716W (Hala A): Utrata połączenia z urządzeniem\n"
         "K716WiFi (MAC:AA:00:00:00:00:02): Pobranych zdarzeń nie zapisano w bazie danych; "
         "pozostały w rejestratorze i można je pobrać ponownie. Brak miejsca na dysku",
         "Zapisane zdarzenia z pozostałych rejestratorów: 0"},
    };
    const usb::TerminalEventRow start{"2024-03-01T08:00:00Z", terminals::EventKind::Start,
                                      terminals::EventType::Rfid, "0A1B2C3D4E"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root().fetch_all_clicked();
        auto first = usb_inbox_.try_recv();
        ASSERT_TRUE(first);
        EXPECT_EQ(std::get<usb::ReadEvents>(*first).identity, usb_key.toStdString());
        switch (c.usb) {
            case End::Stored:
                usb_sink_->on_usb_events_downloaded(usb_key.toStdString(), 716,
                                                    {start, start, start});
                // Takes the store command out of the channel, which checks that it was sent and
                // leaves the channel empty for the Wi-Fi terminal's own command.
                ASSERT_TRUE(db_inbox_.try_recv());
                db_sink.apply_events_registered(3, 0, 3);
                break;
            case End::Refused:
                usb_sink_->on_download_failed("Odczyt USB @0x000000, len=48, nieudany po 3 probach",
                                              ErrorKind::TerminalRefused);
                break;
            default:
                // An error of the general kind is reported as a lost connection, and the text
                // given here does not appear in the dialog.
                usb_sink_->on_download_failed("Port USB zamknięty", ErrorKind::Other);
                break;
        }
        // The Wi-Fi terminal must be started whatever became of the USB one: after a stored batch
        // by the database's answer, after a failure by the failure itself.
        auto second = wifi_inbox_.try_recv();
        ASSERT_TRUE(second);
        EXPECT_EQ(std::get<wifi::ReadEvents>(*second).terminal_id, wifi_key.toStdString());
        const std::string id = wifi_key.toStdString();
        switch (c.wifi) {
            case End::Stored:
                sink_->on_wifi_events_read(id, {start, start});
                ASSERT_TRUE(db_inbox_.try_recv());
                db_sink.apply_events_registered(2, 0, 2);
                break;
            case End::WrongReply:
                sink_->on_wifi_download_failed(
                    id,
                    "strona start=0: 3 prob nieudanych, ostatni blad: Niespojne metadane "
                    "zdarzen WiFi",
                    ErrorKind::WrongReply);
                break;
            default:
                // The download itself succeeds here and the loss comes later, when the database
                // refuses the batch. The terminal still counts as failed, and its event is not
                // part of the stored number.
                sink_->on_wifi_events_read(id, {start});
                ASSERT_TRUE(db_inbox_.try_recv());
                db_sink.apply_events_register_failed(not_stored);
                break;
        }
        EXPECT_FALSE(download_->running());
        // The dialog is opened by the end of the batch, after the second terminal. A failure of
        // the first one alone has no dialog yet, since the batch is still going on.
        QObject* failed = test::shown_dialog(window_->window(), "EventDownloadFailedDialog");
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->property("title").toString(), QString::fromUtf8("Wiele rejestratorów"));
        EXPECT_EQ(
            shown_lines(failed),
            (std::vector<QString>{QString::fromUtf8("Pobranie zdarzeń nie powiodło się"),
                                  QString::fromUtf8(c.terminals), QString::fromUtf8(c.stored)}));
        // Closed so that the next case finds a dialog opened by its own batch. The call goes by
        // name because only a QObject is at hand.
        QMetaObject::invokeMethod(failed, "close");
    }

    // One Wi-Fi terminal answering with inconsistent pages: it answered wrongly.
    devices().invoke_download_events(wifi_key);
    // With one terminal the title names it, so the dialog leaves out both the list of failed
    // terminals and the stored count: two lines remain instead of three.
    ASSERT_TRUE(wifi_inbox_.try_recv());
    sink_->on_wifi_download_failed(
        wifi_key.toStdString(),
        "strona start=200: 3 prob nieudanych, ostatni blad: Niespojne metadane zdarzen WiFi",
        ErrorKind::WrongReply);
    QObject* failed = test::shown_dialog(window_->window(), "EventDownloadFailedDialog");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->property("title").toString(),
              QString::fromUtf8("Rejestrator K716WiFi (MAC:AA:00:00:00:00:02)"));
    EXPECT_EQ(
        shown_lines(failed),
        (std::vector<QString>{QString::fromUtf8("Pobranie zdarzeń nie powiodło się"),
                              QString::fromUtf8("Odpowiedź rejestratora była nieprawidłowa")}));
    // The failures were told in the dialog alone; a message box as well would report the same
    // thing twice.
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(WifiResultsTest, StatusAndScanReachOnlyTheFormOfTheirTerminal) {
    devices().set_wifi_device_key("AA:00:00:00:00:02");
    // The reset leaves the form in its scanning state, which the checks below rely on. The loading
    // flag is raised after it, so both waits are open when the other terminal's results arrive.
    ui::wifi_form_reset(devices());
    devices().set_wifi_status_loading(true);

    // Three results of a terminal the form does not show. They must not end the waits, set a
    // network name or fill the list, or the user would see one terminal's networks under another's
    // name.
    sink_->on_wifi_status("AA:00:00:00:00:07", {"Obca", true});
    sink_->on_wifi_scan("AA:00:00:00:00:07", std::vector<wifi::WifiNetwork>{{"Obca", -40}},
                        wifi::WifiLinkStatus{"Obca", true});
    sink_->on_wifi_status_failed("AA:00:00:00:00:07");
    EXPECT_TRUE(devices().wifi_status_loading());
    EXPECT_TRUE(devices().wifi_scanning());
    EXPECT_EQ(devices().wifi_connected_ssid(), "");
    EXPECT_TRUE(devices().wifi_form_model()->rows().empty());

    sink_->on_wifi_status("AA:00:00:00:00:02", {"Biuro", true});
    EXPECT_EQ(devices().wifi_status_state(), 2);
    EXPECT_TRUE(devices().wifi_connected());
    EXPECT_EQ(devices().wifi_connected_ssid(), "Biuro");
    EXPECT_FALSE(devices().wifi_status_loading());
    // The connected network is put into the list already by the status, before any scan has
    // answered.
    EXPECT_EQ(devices().wifi_form_model()->rows(), (std::vector<QString>{"Biuro"}));

    sink_->on_wifi_scan("AA:00:00:00:00:02",
                        std::vector<wifi::WifiNetwork>{{"Magazyn", -40}, {"Biuro", -60}},
                        wifi::WifiLinkStatus{"Biuro", true});
    EXPECT_FALSE(devices().wifi_scanning());
    // Biuro is in the list from the status and in the scan as well, but appears once. It stays
    // first although the scan names it second and with the weaker signal, -60 against -40.
    EXPECT_EQ(devices().wifi_form_model()->rows(), (std::vector<QString>{"Biuro", "Magazyn"}));
    EXPECT_EQ(devices().wifi_ssid_input(), "Biuro");
    devices().set_wifi_scanning(true);
    // No network list means that the scan failed, which differs from a scan that found nothing.
    // The wait ends and the failure is flagged, but the networks found before remain to choose
    // from.
    sink_->on_wifi_scan("AA:00:00:00:00:02", std::nullopt, std::nullopt);
    EXPECT_FALSE(devices().wifi_scanning());
    EXPECT_TRUE(devices().wifi_scan_failed());
    EXPECT_EQ(devices().wifi_form_model()->rows(), (std::vector<QString>{"Biuro", "Magazyn"}));

    devices().set_wifi_status_loading(true);
    // Only the wait is ended. A failed query says nothing about the network, so the name from the
    // last good answer is kept.
    sink_->on_wifi_status_failed("AA:00:00:00:00:02");
    EXPECT_FALSE(devices().wifi_status_loading());
    EXPECT_EQ(devices().wifi_connected_ssid(), "Biuro") << "the last status stays";
}

TEST_F(WifiResultsTest, SharedResultsAreShownAsForUsbTerminals) {
    auto wifi_row = terminal("AA:00:00:00:00:02", 3, false, true, 725);
    // The number is set by hand because no search has drawn one for this row. The readings below
    // are accepted or dropped by comparing with it.
    wifi_row.connection_number = 8;
    devices().device_infos()->reset_rows({wifi_row});
    sink_->on_wifi_battery_reading("AA:00:00:00:00:02", 8, true, 199);
    EXPECT_EQ(row("AA:00:00:00:00:02").battery_text, "2.995 V");
    // Connection 7 is not the row's 8, so the reading of 0 is dropped and the text from the first
    // one stays. Accepted, a late answer would overwrite the newer value.
    sink_->on_wifi_battery_reading("AA:00:00:00:00:02", 7, true, 0);
    EXPECT_EQ(row("AA:00:00:00:00:02").battery_text, "2.995 V") << "an older connection";

    // The last argument tells whether the terminal took the alias. A refusal shows an error code
    // and sends nothing, because the database must not hold a name that the terminal does not
    // have.
    sink_->on_wifi_alias_saved("AA:00:00:00:00:02", "Hala", false);
    EXPECT_EQ(devices().alias_result_code(), "ERR_ALIAS");
    EXPECT_FALSE(db_inbox_.try_recv()) << "a refused alias is not stored";
    sink_->on_wifi_alias_saved("AA:00:00:00:00:02", "Hala", true);
    EXPECT_EQ(devices().alias_result_code(), "OK_ALIAS");
    EXPECT_EQ(devices().alias_result_device_key(), "AA:00:00:00:00:02");
    auto alias = db_inbox_.try_recv();
    ASSERT_TRUE(alias);
    // An alias the user asked for is sent as UpdateAlias. The USB worker's report of a name that a
    // terminal already holds goes out as StoreReportedAlias instead.
    EXPECT_EQ(std::get<db::UpdateAlias>(*alias).alias, "Hala");

    std::vector<std::pair<QString, QString>> dialogs;
    root().show_time_sync_result_dialog.set(
        [&](const QString& code, const QString& label, const QString&) {
            dialogs.emplace_back(code, label);
        });
    sink_->on_wifi_time_sync_result("AA:00:00:00:00:02", "OK_TIME_SYNC", std::nullopt);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].first, "OK_TIME_SYNC");
    // The dialog gets the row's label, not the bare key that the result carried.
    EXPECT_EQ(dialogs[0].second, ui::devices::device_label(globals(), "AA:00:00:00:00:02"));

    std::vector<std::pair<QString, QString>> tags;
    root().show_new_tag_dialog.set(
        [&](const QString& tag, const QString& label) { tags.emplace_back(tag, label); });
    sink_->on_wifi_last_tag("AA:00:00:00:00:02", "0A1B2C3D4E", "10.0.0.2");
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].first, "0A1B2C3D4E");

    std::vector<QString> done;
    root().show_firmware_update_done_dialog.set([&](const QString& key) { done.push_back(key); });
    // The result carries the number alone, and the version text is made from it: 22 becomes
    // 1.0.22. The row had firmware 13 before, so both checks show a real change.
    sink_->on_wifi_ota_done("AA:00:00:00:00:02", 22);
    EXPECT_EQ(done, (std::vector<QString>{"AA:00:00:00:00:02"}));
    EXPECT_EQ(row("AA:00:00:00:00:02").firmware_number, 22);
    EXPECT_EQ(row("AA:00:00:00:00:02").current_version_str, "1.0.22");
    EXPECT_TRUE(row("AA:00:00:00:00:02").update_done);
}

// A tag presented at a Wi-Fi terminal: a listed tag is selected on the tags page and
// opens nothing; an unknown one opens the new-tag dialog naming the terminal, by
// its row's label or, without a row, by the terminal text the result carried.
TEST_F(WifiResultsTest, ALastTagSelectsAKnownTagOrOpensTheNewTagDialog) {
    devices().device_infos()->reset_rows({terminal("AA:00:00:00:00:02", 3, false, true)});
    globals().tags().tag_rows()->reset_rows(
        {{"1111111111", "", false, -1, 1}, {"0A1B2C3D4E", "", true, -1, 2}});
    // The selected index counts the visible rows, so these are filled as well. Here they equal the
    // full list, and the known tag stands second, at index 1.
    globals().tags().visible_tag_rows()->reset_rows(globals().tags().tag_rows()->rows());
    std::vector<std::pair<QString, QString>> dialogs;
    root().show_new_tag_dialog.set(
        [&](const QString& tag, const QString& label) { dialogs.emplace_back(tag, label); });
    struct Case {
        const char* terminal;
        const char* tag;
        bool dialog;
        QString label;
        int selected;
    };
    // A known tag selects its row and opens nothing; an unknown one leaves the selection at -1 and
    // opens the dialog. The last terminal has no row, so its label is the text that came with the
    // result.
    const Case cases[] = {
        {"AA:00:00:00:00:02", "0A1B2C3D4E", false, {}, 1},
        {"AA:00:00:00:00:02", "FFEE000001", true,
         ui::devices::device_label(globals(), "AA:00:00:00:00:02"), -1},
        {"AA:00:00:00:00:09", "FFEE000002", true, "AA:00:00:00:00:09", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        dialogs.clear();
        // The selection is cleared each time, because the first case leaves it at 1 and the later
        // ones expect it untouched.
        globals().tags().set_current_row_index(-1);
        sink_->on_wifi_last_tag(c.terminal, c.tag, "10.0.0.2");
        EXPECT_EQ(globals().tags().current_row_index(), c.selected);
        if (c.dialog) {
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].first, c.tag);
            EXPECT_EQ(dialogs[0].second, c.label);
        } else {
            EXPECT_TRUE(dialogs.empty());
        }
    }
    // Guards the second case: if the label were the same as the key, that case could not tell a
    // name looked up in the row from the plain text of the result.
    EXPECT_NE(cases[1].label, "AA:00:00:00:00:02") << "a terminal with a row is named by its label";
}

}  // namespace
}  // namespace zud::app
