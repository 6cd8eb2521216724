// The USB worker's results applied to the real UI globals, offscreen.
#include "main/results/usb_results.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <set>

#include "db/fake/quiet_ui.h"
#include "main/results/db_results.h"
#include "platform/fake/fakes.h"
#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/device_rows.h"
#include "ui/qt_app.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::app {
namespace {

// Plays the USB worker and the database around a real window: a test calls the sink with a result
// and then reads the device rows, the root state and the commands left in the three channels. The
// sink and the handlers share one download state, so a batch started through a button's handler is
// moved on by the results given to the sink. In a batch the order is fixed: start it, take the
// read command, report progress, then events or a failure, and for events also the database's
// answer. Only that answer or the failure brings the next terminal or the end of the batch.
class UsbResultsTest : public ::testing::Test {
protected:
    // The window comes first because the sink and the handlers are built on references to its
    // globals and root. The ASSERT matters for the same reason: when it fails, SetUp returns and
    // gtest skips the test body, so nothing runs on a missing window.
    void SetUp() override {
        ASSERT_TRUE(test::open_window(window_));
        auto [db, inbox] = make_channel<db::DbCommand>();
        // The receiving end moves into the fixture because the local one dies with SetUp, and a
        // send to a channel without a receiver fails. The sending end is handed on to the sink and
        // the handlers below.
        db_inbox_ = std::move(inbox);
        auto [usb, usb_inbox] = make_channel<usb::UsbCommand>();
        usb_inbox_ = std::move(usb_inbox);
        // The tests assert right after a sink call and run no event loop in between, so they
        // depend on this poster doing the posted work within the call.
        sink_ = std::make_unique<MainUsbSink>(std::make_shared<fake::ImmediatePoster>(), globals(),
                                              root(), db, download_);
        auto [hid, hid_inbox] = make_channel<usb::LegacyHidCommand>();
        hid_inbox_ = std::move(hid_inbox);
        // The handlers get the same download_ object as the sink. With two separate states, a
        // batch queued by a button would be unknown to the sink, and its results would not start
        // the next terminal.
        register_usb_handlers(globals(), root(), db, usb, hid, download_);
    }
    ui::SharedGlobals& globals() { return window_->globals(); }
    ui::RootState& root() { return window_->root(); }
    // Replaces the whole device list, so links and connection numbers set earlier are gone. The
    // new rows are not linked yet; a test that needs connected terminals reports a presence
    // afterwards.
    void set_devices(const std::vector<QString>& keys) {
        std::vector<ui::DeviceInfos> rows;
        for (const auto& key : keys) {
            ui::DeviceInfos row;
            row.key = key;
            row.connection_kind = 2;
            row.model_code = 716;
            rows.push_back(row);
        }
        globals().devices().device_infos()->reset_rows(std::move(rows));
    }
    // The key must have a row. The reference points at what find_row found in the list, so a value
    // needed after a later sink call is copied first, as the tests do with a connection number or
    // with a whole row kept for comparison.
    const ui::DeviceInfos& row(const QString& key) {
        const ui::DeviceInfos* found = ui::devices::find_row(globals().devices(), key);
        EXPECT_TRUE(found) << key.toStdString();
        return *found;
    }

    // Members are destroyed in reverse order, so the window, declared first, goes last. The sink
    // at the end of the list refers to the window's globals and root and must be gone before them.
    std::unique_ptr<ui::AppWindow> window_;
    Receiver<db::DbCommand> db_inbox_;
    Receiver<usb::UsbCommand> usb_inbox_;
    Receiver<usb::LegacyHidCommand> hid_inbox_;
    std::shared_ptr<UsbDownloadState> download_ = std::make_shared<UsbDownloadState>();
    std::unique_ptr<MainUsbSink> sink_;
};

// The first list of a presence report holds the connected keys and the second the ones that went
// away. A key missing from both is left unlinked here, as B is in the first report.
TEST_F(UsbResultsTest, PresenceMarksRowsAndNumbersEachNewConnection) {
    set_devices({"A", "B"});
    sink_->on_usb_presence({"A"}, {});
    const int first = row("A").connection_number;
    EXPECT_TRUE(row("A").usb_linked);
    EXPECT_FALSE(row("B").usb_linked);
    EXPECT_EQ(root().connected_devices(), 1);

    sink_->on_usb_presence({"A", "B"}, {});
    EXPECT_EQ(row("A").connection_number, first) << "a row that stays connected keeps its number";
    EXPECT_GT(row("B").connection_number, first);

    // B stands in both lists, which checks that the connected list wins. If the gone list were
    // applied last, B would lose its link while still plugged in.
    sink_->on_usb_presence({"B"}, {"A", "B"});
    EXPECT_FALSE(row("A").usb_linked);
    EXPECT_TRUE(row("B").usb_linked) << "a key in both lists counts as connected";
    sink_->on_usb_presence({"A", "B"}, {});
    // Numbers are drawn in rising order and not reused. If A drew 1 and B drew 2, A coming back
    // must draw 3 or more, so a result still carrying A's old number can be told from one of the
    // new connection.
    EXPECT_GT(row("A").connection_number, row("B").connection_number)
        << "reconnected: a new, higher number";
    EXPECT_EQ(root().connected_devices(), 2);
}

TEST_F(UsbResultsTest, ConnectingRowsAndNewTerminals) {
    // A report replaces the list of connecting ports and does not add to it: two ports give two
    // rows, and the empty report after it clears them. These rows are kept apart from the list of
    // known terminals.
    sink_->on_cdc_connecting_rows({"/dev/ttyACM0", "/dev/ttyACM1"});
    auto* connecting = globals().devices().usb_serial_devices();
    ASSERT_EQ(connecting->rows().size(), 2u);
    EXPECT_EQ(connecting->rows()[1].key, "/dev/ttyACM1");
    EXPECT_EQ(connecting->rows()[1].connection_kind, 2);
    sink_->on_cdc_connecting_rows({});
    EXPECT_TRUE(connecting->rows().empty());

    // There is no row for this key, and the sink adds none. It asks the database to insert the
    // terminal; the row comes later with a device list.
    sink_->on_usb_device_added("24:0A:C4:12:AB:FE", 716, 2);
    auto sent = db_inbox_.try_recv();
    ASSERT_TRUE(sent);
    auto* insert = std::get_if<db::InsertMac>(&*sent);
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->mac, "24:0A:C4:12:AB:FE");
    EXPECT_EQ(insert->model, 716);
    EXPECT_EQ(insert->connection, 2);
}

// A terminal seen for the first time is reported present before the database has
// registered it (its row comes with the next device list): the row shows it
// connected as soon as it comes, so its card's "Pobierz zdarzenia" reads it at
// once instead of waiting for the next scan. One unplugged before its row came is
// not shown connected.
TEST_F(UsbResultsTest, ANewTerminalReportedPresentBeforeItsRowCameIsConnectedInIt) {
    fake::RecordingMessageBox boxes;
    MainDbSink db_sink(globals(), root(), boxes);
    const std::string mac = "24:0A:C4:12:AB:FE";
    const QString key = QString::fromStdString(mac);
    sink_->on_usb_device_added(mac, 716, 2);
    sink_->on_usb_device_added("K716W", 716, 2);
    sink_->update_firmware_info(mac, 14, "1.0.14");
    // The two reports come in this order on purpose: both terminals are present, then K716W
    // leaves. The sink has to remember the presence of keys that have no row, and also forget it
    // again, or K716W would turn up connected in the list below.
    sink_->on_usb_presence({mac, "K716W"}, {});
    sink_->on_usb_presence({mac}, {"K716W"});
    // The count is taken from linked rows, so a terminal that is present but has no row yet adds
    // nothing to it.
    EXPECT_EQ(root().connected_devices(), 0) << "no row yet";
    // The list comes through the database sink, while the link and the firmware version were
    // reported to the USB sink earlier. Both must be carried into the new row: the version given
    // before the row existed shows up as 1.0.14.
    db_sink.apply_device_list({{1, mac, "Hala A", 716, 2}, {2, "K716W", "", 716, 2}});
    EXPECT_TRUE(row(key).usb_linked);
    EXPECT_GT(row(key).connection_number, 0);
    EXPECT_EQ(row(key).current_version_str, "1.0.14");
    EXPECT_FALSE(row("K716W").usb_linked) << "gone before its row came";
    EXPECT_EQ(root().connected_devices(), 1);
    // Nothing may stay pending once the list has given both terminals a row.
    EXPECT_TRUE(globals().devices().pending_device_infos()->rows().empty());

    // No presence report is made between the list and this click, so the read command proves that
    // the link taken over from before is enough to start a download.
    globals().devices().invoke_download_events(key);
    auto sent = usb_inbox_.try_recv();
    ASSERT_TRUE(sent);
    EXPECT_EQ(std::get<usb::ReadEvents>(*sent).identity, mac);

    // Later lists leave the link as the presence set it.
    const int number = row(key).connection_number;
    // A later list brings a changed text for the same terminal. The link and its number must
    // survive that: a new number would make results already on their way look as if they belonged
    // to an earlier connection.
    db_sink.apply_device_list({{1, mac, "Hala B", 716, 2}});
    EXPECT_TRUE(row(key).usb_linked);
    EXPECT_EQ(row(key).connection_number, number);
}

TEST_F(UsbResultsTest, WifiDataFillsTheFormOnlyForTheTerminalItShows) {
    auto& devices = globals().devices();
    devices.set_wifi_device_key("X");
    devices.set_wifi_ssid_input("Biuro");
    // The two halves of this result are handled apart. The Wi-Fi data are dropped because the form
    // shows X, but Y's alias still goes to the database, since storing it does not depend on the
    // form.
    sink_->on_usb_alias_and_wifi("Y", usb::WifiData{"Obca", "haslo-y"}, std::string("Hala"));
    EXPECT_EQ(devices.wifi_ssid_input(), "Biuro") << "another terminal's data leave the form";
    auto sent = db_inbox_.try_recv();
    ASSERT_TRUE(sent);
    // The alias the terminal holds is stored by the program itself, never as a rename the
    // user asked for.
    auto* alias = std::get_if<db::StoreReportedAlias>(&*sent);
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->mac, "Y");
    EXPECT_EQ(alias->alias, "Hala");

    sink_->on_usb_alias_and_wifi("X", usb::WifiData{"Magazyn", "haslo-x"}, std::nullopt);
    EXPECT_EQ(devices.wifi_ssid_input(), "Magazyn");
    EXPECT_EQ(devices.wifi_password_input(), "haslo-x");
    EXPECT_FALSE(db_inbox_.try_recv()) << "no alias, nothing sent";
}

TEST_F(UsbResultsTest, APresentedTagOpensTheNewTagDialogOnce) {
    set_devices({"24:0A:C4:12:AB:FE"});
    std::vector<std::pair<QString, QString>> dialogs;
    // The callback is replaced by one that records its arguments, so the test can count the calls
    // and see the texts without a dialog on screen.
    root().show_new_tag_dialog.set(
        [&](const QString& tag, const QString& label) { dialogs.emplace_back(tag, label); });
    // The braces zero the block, and a block whose tag bytes are zero counts as no tag. Without
    // that check a read with nothing presented would open the dialog.
    usb::InfoBlock block{};
    sink_->on_usb_info_block("24:0A:C4:12:AB:FE", block);
    EXPECT_TRUE(dialogs.empty()) << "no tag";
    // The tag is bytes 11 to 15, written as two upper-case hex digits each: 0A, 1B, 2C, 3D and 4E
    // give 0A1B2C3D4E. The leading zero must be kept, because the tag is compared and stored as
    // text.
    block[11] = 0x0A;
    block[12] = 0x1B;
    block[13] = 0x2C;
    block[14] = 0x3D;
    block[15] = 0x4E;
    sink_->on_usb_info_block("24:0A:C4:12:AB:FE", block);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].first, "0A1B2C3D4E");
    EXPECT_FALSE(dialogs[0].second.isEmpty());
}

TEST_F(UsbResultsTest, DownloadedEventsAreRegisteredUnderTheTerminalTheyCameFrom) {
    set_devices({"A", "B"});
    sink_->on_usb_presence({"A", "B"}, {});
    root().fetch_all_clicked();
    auto first = usb_inbox_.try_recv();
    ASSERT_TRUE(first);
    // The key is taken from the command and not assumed, so the test holds whichever of the two
    // terminals the batch reads first.
    const std::string first_key = std::get<usb::ReadEvents>(*first).identity;

    sink_->on_usb_download_progress(3, 1);
    EXPECT_EQ(root().downloaded_events(), 3);
    EXPECT_EQ(root().skipped_events(), 1);
    // The sink is told which terminal the events came from, and that name must reach the database
    // unchanged. Events filed under the other terminal of the batch would be stored in the wrong
    // history.
    sink_->on_usb_events_downloaded(first_key, 716,
                                    {{"2024-03-01T08:00:00Z", terminals::EventKind::Start,
                                      terminals::EventType::Rfid, "0A1B2C3D4E"}});
    auto sent = db_inbox_.try_recv();
    ASSERT_TRUE(sent);
    auto* batch = std::get_if<db::RegisterEvents>(&*sent);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->terminal_name, first_key);
    EXPECT_EQ(batch->model, 716);
    ASSERT_EQ(batch->events.size(), 1u);
    EXPECT_EQ(batch->events[0].kind, terminals::EventKind::Start);
    EXPECT_EQ(batch->events[0].tag, "0A1B2C3D4E");

    // The next terminal starts when the first one's events are stored.
    root().event_download_finished();
    auto second = usb_inbox_.try_recv();
    ASSERT_TRUE(second);
    const std::string second_key = std::get<usb::ReadEvents>(*second).identity;
    EXPECT_NE(second_key, first_key);
    // The capture starts before the failure because the failure ends the batch, and the summary is
    // logged within that same call.
    fake::LogCapture log;
    // This is the last terminal, so the failure also closes the batch. One terminal stored and one
    // failed still gives a failed batch, reported in the log as 1 of 2.
    sink_->on_download_failed("Odczyt USB @0x000000, len=48, nieudany po 3 probach",
                              ErrorKind::TerminalRefused);
    EXPECT_TRUE(root().download_failed());
    // The terminal refused the read: its dialog says so, not that the link went.
    EXPECT_FALSE(root().download_link_lost());
    // The kind of error picks the text key. A refusal is an answer from the terminal, so it is
    // listed here and leaves the lost-link flag down, while ErrorKind::Other raises that flag in
    // the next test.
    EXPECT_EQ(root().download_answer_failure_keys(), QStringList{"lbl_events_refused_msg"});
    EXPECT_FALSE(usb_inbox_.try_recv()) << "no terminal left";
    // The batch's end names the terminal that failed and why.
    EXPECT_TRUE(log.contains("[WARN] Pobieranie zdarzeń: nieudane 1 z 2 rejestratorów (" +
                             second_key +
                             ": Odczyt USB @0x000000, len=48, nieudany po 3 probach)"));
}

// A batch over several terminals (serial and HID): each terminal's counts join
// the running totals when it is done, and the window shows the batch's totals at
// the end; the next batch starts from nothing.
TEST_F(UsbResultsTest, ABatchOverSeveralTerminalsEndsWithItsRunningTotals) {
    enum class Outcome { stored, download_failed, store_failed };
    // How one terminal ends and what it counts. For a stored one, rows minus inconsistent are its
    // events and invalid plus inconsistent are its skipped records: 5, 1 and 2 give 3 events and 3
    // skipped. One that fails adds nothing to either total.
    struct Terminal {
        Outcome outcome;
        std::uint32_t rows;          // events decoded
        std::uint32_t invalid;       // records skipped while decoding
        std::uint32_t inconsistent;  // refused by the database for the model
    };
    struct Case {
        const char* name;
        std::vector<Terminal> terminals;
        int events;
        int skipped;
        bool failed;
    };
    // The order of the cases matters, since they run in one window with nothing reset between
    // them. The fourth follows two failed batches and expects no failure and totals of 3 and 1,
    // which shows that nothing of the earlier batches is left. In the second, the 4 events and 1
    // invalid record of the failed download are left out of both sums.
    const Case cases[] = {
        {"three stored",
         {{Outcome::stored, 5, 1, 2}, {Outcome::stored, 3, 0, 0}, {Outcome::stored, 10, 2, 1}},
         3 + 3 + 9,
         3 + 0 + 3,
         false},
        {"the middle download fails",
         {{Outcome::stored, 5, 1, 2},
          {Outcome::download_failed, 4, 1, 0},
          {Outcome::stored, 2, 0, 0}},
         3 + 0 + 2,
         3 + 0 + 0,
         true},
        {"the last store fails",
         {{Outcome::stored, 6, 0, 1}, {Outcome::store_failed, 4, 1, 0}},
         5,
         1,
         true},
        {"two stored after a failed batch",
         {{Outcome::stored, 1, 0, 0}, {Outcome::stored, 2, 1, 0}},
         3,
         1,
         false},
        {"one terminal", {{Outcome::stored, 7, 2, 0}}, 7, 2, false},
    };
    fake::RecordingMessageBox boxes;
    MainDbSink db_sink(globals(), root(), boxes);
    // The middle terminal is the HID one, with connection kind 1 and model 715. Batches of two or
    // three terminals therefore have to change from one worker's channel to the other on their
    // way.
    const QString keys[] = {"24:0A:C4:00:00:01", "K715", "24:0A:C4:00:00:03"};
    std::vector<ui::DeviceInfos> rows;
    for (const auto& key : keys) {
        ui::DeviceInfos row;
        row.key = key;
        row.connection_kind = key == "K715" ? 1 : 2;
        row.model_code = key == "K715" ? 715 : 716;
        rows.push_back(row);
    }
    globals().devices().device_infos()->reset_rows(std::move(rows));
    sink_->on_usb_presence({"24:0A:C4:00:00:01", "K715", "24:0A:C4:00:00:03"}, {});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = c.terminals.size();
        if (n == 1) {
            // The card's button: its handler starts the batch (and its dialog).
            globals().devices().invoke_download_events(keys[0]);
        } else {
            // The sidebar's button reads every connected terminal; a shorter batch
            // has its last terminals unplugged first.
            std::vector<std::string> present;
            std::vector<std::string> gone;
            // The first n keys are present and the rest are reported gone. With n = 2 the third
            // terminal loses its link, so a batch that still read it would leave a command behind
            // and fail the checks after the loop.
            for (std::size_t i = 0; i < 3; ++i) {
                (i < n ? present : gone).push_back(keys[i].toStdString());
            }
            sink_->on_usb_presence(present, gone);
            root().fetch_all_clicked();
        }
        // The keys are collected in a set because the order of reading is not part of the check.
        // The loop takes exactly n commands, so a set equal to the n connected keys also means
        // that none was read twice.
        std::set<std::string> asked;
        for (std::size_t i = 0; i < n; ++i) {
            const Terminal& t = c.terminals[i];
            // Each terminal is read on its own link's worker.
            std::string key;
            // Either channel may hold the next command, so both are tried. Finding neither means
            // that the previous terminal's end did not start the next one, and FAIL leaves the
            // test there.
            if (auto sent = usb_inbox_.try_recv()) {
                key = std::get<usb::ReadEvents>(*sent).identity;
                EXPECT_NE(key, "K715");
            } else if (auto old = hid_inbox_.try_recv()) {
                key = std::get<usb::hid::ReadEvents>(*old).identity;
                EXPECT_EQ(key, "K715");
            } else {
                FAIL() << "terminal " << i << " not started";
            }
            asked.insert(key);
            EXPECT_TRUE(download_->running());
            EXPECT_EQ(root().download_many_devices(), n > 1);
            EXPECT_FALSE(root().download_device_name().isEmpty());
            // While a batch runs the window shows the current terminal's count, not the sum so
            // far. In the first case the second terminal starts at 0 although the first has
            // already left 3 skipped records in the running total.
            EXPECT_EQ(root().skipped_events(), 0) << "each terminal counts from nothing";

            sink_->on_usb_download_progress(t.rows, t.invalid);
            if (t.outcome == Outcome::download_failed) {
                // A failed download does not reach the database, so the loop goes straight on:
                // this call alone has to start the next terminal or end the batch.
                sink_->on_download_failed("Odczyt USB @0x000000, len=48, nieudany po 3 probach",
                                          ErrorKind::Other);
                EXPECT_TRUE(root().download_link_lost());
                continue;
            }
            std::vector<usb::TerminalEventRow> events(
                t.rows, {"2024-03-01T08:00:00Z", terminals::EventKind::Start,
                         terminals::EventType::Rfid, "0A1B2C3D4E"});
            sink_->on_usb_events_downloaded(key, 716, std::move(events));
            auto sent = db_inbox_.try_recv();
            ASSERT_TRUE(sent);
            auto* batch = std::get_if<db::RegisterEvents>(&*sent);
            ASSERT_TRUE(batch);
            EXPECT_EQ(batch->terminal_name, key);
            // The whole set of decoded events is sent, including those the database is going to
            // refuse for the model. Only its answer tells how many were stored.
            EXPECT_EQ(batch->events.size(), t.rows);
            if (t.outcome == Outcome::stored) {
                // The answer splits the rows into stored and refused: 5 rows with 2 inconsistent
                // give 3 and 2. The refused ones join the records already skipped while decoding.
                db_sink.apply_events_registered(t.rows - t.inconsistent, t.inconsistent,
                                                t.rows - t.inconsistent);
            } else {
                db_sink.apply_events_register_failed("Brak miejsca na dysku");
            }
        }
        std::set<std::string> connected;
        for (std::size_t i = 0; i < n; ++i) {
            connected.insert(keys[i].toStdString());
        }
        EXPECT_EQ(asked, connected) << "each connected terminal once";
        EXPECT_FALSE(usb_inbox_.try_recv()) << "no terminal left";
        EXPECT_FALSE(hid_inbox_.try_recv()) << "no terminal left";
        // The end is reached without any call to close the batch. The last terminal's result did
        // it, and with the same step the totals replace that terminal's own counts.
        EXPECT_FALSE(download_->running()) << "the batch has ended";
        EXPECT_EQ(root().downloaded_events(), c.events);
        EXPECT_EQ(root().skipped_events(), c.skipped);
        EXPECT_EQ(root().download_device_count(), static_cast<int>(n));
        EXPECT_EQ(root().download_failed(), c.failed);
        EXPECT_EQ(root().download_done(), !c.failed);
    }
}

// A terminal's card asks for a download of a terminal that nothing can read:
// the batch ends at once as failed, its progress dialog giving way to the failure.
TEST_F(UsbResultsTest, ADownloadWithoutALinkEndsAsFailed) {
    set_devices({"A", "W"});
    sink_->on_usb_presence({"A"}, {});
    auto list = globals().devices().device_infos();
    for (int i = 0; i < static_cast<int>(list->rows().size()); ++i) {
        // The row is copied, changed and put back with set_row, which is how a change reaches the
        // list; the rows read from it are not edited in place.
        ui::DeviceInfos r = list->rows()[static_cast<std::size_t>(i)];
        if (r.key == "W") {
            r.connection_kind = 3;  // on the network only
            // The Wi-Fi link is set so that the row looks connected. The handlers in this fixture
            // were registered without a Wi-Fi sender or address map, so the flag alone gives the
            // batch nothing to read.
            r.wifi_linked = true;
            list->set_row(i, r);
        }
    }
    sink_->on_usb_presence({}, {"A"});  // unplugged
    QSignalSpy opened(&root(), &ui::RootState::open_dialog);
    QSignalSpy closed(&root(), &ui::RootState::close_dialog);
    // Three different reasons for having no link: A has a row but is unplugged, W is linked over
    // Wi-Fi only and has no known address, and the last key has no row at all. They must end
    // alike.
    for (const char* key : {"A", "W", "NIEZNANY"}) {
        SCOPED_TRACE(key);
        opened.clear();
        closed.clear();
        // The flag is lowered first because the previous key left it raised; otherwise the check
        // below would pass without this click doing anything.
        root().set_download_failed(false);
        globals().devices().invoke_download_events(key);
        EXPECT_FALSE(usb_inbox_.try_recv());
        EXPECT_FALSE(hid_inbox_.try_recv());
        EXPECT_FALSE(download_->running());
        EXPECT_TRUE(root().download_failed());
        EXPECT_FALSE(root().download_done());
        EXPECT_TRUE(root().polling_enabled());
        // The progress dialog is opened first and then closed again as the failure dialog takes
        // its place. One left open would wait for a batch that has already ended. Polling must be
        // on again too, or the terminals would no longer be looked for.
        ASSERT_EQ(opened.size(), 2);
        EXPECT_EQ(opened.at(0).at(0).toString(), "EventDownloadDialog");
        EXPECT_EQ(opened.at(1).at(0).toString(), "EventDownloadFailedDialog");
        ASSERT_EQ(closed.size(), 1);
        EXPECT_EQ(closed.at(0).at(0).toString(), "EventDownloadDialog");
    }
    // Plugged in again, it is read.
    sink_->on_usb_presence({"A"}, {});
    globals().devices().invoke_download_events("A");
    auto sent = usb_inbox_.try_recv();
    ASSERT_TRUE(sent);
    EXPECT_EQ(std::get<usb::ReadEvents>(*sent).identity, "A");
    EXPECT_TRUE(download_->running());
    EXPECT_FALSE(root().download_failed()) << "a new batch starts clean";
}

// A synchronisation refused because the NTP time and the PC clock lay too far apart
// says so in its dialog, with both times; any other says nothing more than its outcome.
TEST_F(UsbResultsTest, ATimeSyncResultNamesTheRefusedNtpTimeAndThePcTime) {
    set_devices({"AA:00:00:00:00:01"});
    QSignalSpy opened(&root(), &ui::RootState::open_dialog);
    // The first time is the NTP server's and the second the computer's, and the note prints them
    // in that order. Here they lie 1 hour, 59 minutes and 55 seconds apart. Swapped, the note
    // would blame the wrong clock.
    sink_->on_time_sync_result(
        "AA:00:00:00:00:01", "ERR_TIME_SYNC",
        time_sync::RefusedNtpTime{"10-06-2025 10:00:08", "10-06-2025 12:00:03"});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), "TimeSyncResultDialog");
    EXPECT_EQ(root().time_sync_result_code(), "ERR_TIME_SYNC");
    EXPECT_EQ(root().time_sync_note(),
              QString::fromUtf8(
                  "Czas serwera NTP (10-06-2025 10:00:08) różni się od zegara komputera "
                  "(10-06-2025 12:00:03) o ponad godzinę, więc do rejestratora nie zapisano "
                  "żadnego z nich. Sprawdź, czy zegar komputera jest ustawiony poprawnie."));
    // The note is kept in the root state between results, so a result without refused times has to
    // clear it. Otherwise the success would be shown with the earlier warning.
    sink_->on_time_sync_result("AA:00:00:00:00:01", "OK_TIME_SYNC", std::nullopt);
    EXPECT_EQ(root().time_sync_note(), "") << "the next result has no such line";
}

TEST_F(UsbResultsTest, EraseAndWifiResetResultsOpenTheirDialogs) {
    QSignalSpy opened(&root(), &ui::RootState::open_dialog);
    // The erase and the Wi-Fi reset keep their result codes in different properties, so a case
    // carries both the call to make and the way to read its code. The readers are functions
    // because the code must be read after the call.
    struct Case {
        std::function<void()> result;
        const char* dialog;
        std::function<QString()> code;
        const char* expected;
    } cases[] = {
        {[&] { sink_->on_erase_flash_result(true); }, "DeviceClearDialog",
         [&] { return root().device_clear_result_code(); }, "OK_ERASE_FLASH"},
        {[&] { sink_->on_erase_flash_result(false); }, "DeviceClearDialog",
         [&] { return root().device_clear_result_code(); }, "ERR_ERASE_FLASH"},
        {[&] { sink_->on_wifi_reset_result(true); }, "WifiConfigResultDialog",
         [&] { return root().wifi_result_code(); }, "OK_WIFI_RESET"},
        {[&] { sink_->on_wifi_reset_result(false); }, "WifiConfigResultDialog",
         [&] { return root().wifi_result_code(); }, "ERR_WIFI_RESET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        opened.clear();
        c.result();
        EXPECT_EQ(c.code(), c.expected);
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.at(0).at(0).toString(), c.dialog);
    }
}

// The end of a copy of the events from the SD card is shown in the row of the
// terminal on the connection it was asked on; a terminal that reconnected since,
// another terminal or an unknown one keeps its row as it was.
TEST_F(UsbResultsTest, AnSdCardCopyResultIsShownInTheRowOfItsConnection) {
    // Which connection number goes with the result: the one row A has now, one from before, or the
    // number of row B. Only the first may change the row, even though the identity says A in the
    // other two as well.
    enum class On { Own, Earlier, OtherRows };
    struct Case {
        const char* name;
        const char* identity;
        On connection;
        const char* message;
        bool failed;
        const char* shown;  // row A's message afterwards
        bool error;
        bool loading;
    };
    const Case cases[] = {
        {"copied", "A", On::Own, "Zapisano CSV: /home/u/A.csv", false,
         "Zapisano CSV: /home/u/A.csv", false, false},
        {"failed", "A", On::Own, "Błąd odczytu CSV: Karta SD nie jest dostępna", true,
         "Błąd odczytu CSV: Karta SD nie jest dostępna", true, false},
        {"an earlier connection", "A", On::Earlier, "Zapisano CSV: /tmp/x.csv", false,
         "Wczytywanie", false, true},
        {"another row's connection", "A", On::OtherRows, "Zapisano CSV: /tmp/x.csv", false,
         "Wczytywanie", false, true},
        {"a terminal without a row", "C", On::Own, "Zapisano CSV: /tmp/x.csv", false, "Wczytywanie",
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_devices({"A", "B"});
        // The rows were just replaced, so this report is what gives them their links and numbers.
        // It has to come before the numbers are read below.
        sink_->on_usb_presence({"A", "B"}, {});
        // Both rows are put into the loading state first. A dropped result must then leave the
        // loading text and flag standing, which tells it apart from a result that was shown.
        for (const QString key : {"A", "B"}) {
            int index = -1;
            ui::DeviceInfos edited = *ui::devices::find_row(globals().devices(), key, &index);
            edited.csv_message = "Wczytywanie";
            edited.csv_loading = true;
            globals().devices().device_infos()->set_row(index, std::move(edited));
        }
        // One less than A's current number is a connection that A no longer has, the case of a
        // copy asked for before the terminal was plugged in again.
        const std::int32_t connection = c.connection == On::Own ? row("A").connection_number
                                        : c.connection == On::Earlier
                                            ? row("A").connection_number - 1
                                            : row("B").connection_number;
        // This is a copy, not a reference, so the comparison at the end sees any field of B that
        // the result might have changed.
        const ui::DeviceInfos b_before = row("B");
        sink_->on_sd_csv_result(c.identity, c.message, static_cast<std::uint32_t>(connection),
                                c.failed);
        EXPECT_EQ(row("A").csv_message, QString::fromUtf8(c.shown));
        EXPECT_EQ(row("A").csv_error, c.error);
        EXPECT_EQ(row("A").csv_loading, c.loading);
        EXPECT_TRUE(row("B") == b_before) << "the other terminal's row is left alone";
    }
}

// The batch's totals are what the terminals read and the database stored, whatever
// else writes the window's counters meanwhile; events that arrive with no batch
// running are registered all the same.
TEST_F(UsbResultsTest, TotalsComeFromTheQueueAndEveryArrivalIsRegistered) {
    set_devices({"A"});
    sink_->on_usb_presence({"A"}, {});
    fake::RecordingMessageBox boxes;
    MainDbSink db_sink(globals(), root(), boxes);
    const usb::TerminalEventRow start{"2024-03-01T08:00:00Z", terminals::EventKind::Start,
                                      terminals::EventType::Rfid, "0A1B2C3D4E"};
    root().fetch_all_clicked();
    ASSERT_TRUE(usb_inbox_.try_recv());
    sink_->on_usb_download_progress(5, 1);
    sink_->on_usb_events_downloaded("A", 716, {start, start, start, start, start});
    ASSERT_TRUE(db_inbox_.try_recv());
    // Other values are written into the window's counters between the download and the database's
    // answer. A total built from them would come to 8 skipped, 7 plus 1, instead of the 2 expected
    // below.
    root().set_downloaded_events(40);
    root().set_skipped_events(7);
    db_sink.apply_events_registered(3, 1, 3);
    EXPECT_FALSE(download_->running());
    EXPECT_EQ(root().downloaded_events(), 3);
    EXPECT_EQ(root().skipped_events(), 2) << "one invalid read, one inconsistent";

    // The batch is over, so these events belong to no download. They are still sent on, once per
    // arrival: dropping them would lose events that the terminal has already handed over.
    for (int i = 0; i < 2; ++i) {
        sink_->on_usb_events_downloaded("A", 716, {start});
        auto sent = db_inbox_.try_recv();
        ASSERT_TRUE(sent) << i;
        EXPECT_EQ(std::get<db::RegisterEvents>(*sent).terminal_name, "A");
    }
    EXPECT_FALSE(db_inbox_.try_recv()) << "each arrival once";
}

// With no terminal to read the batch ends at once with nothing counted.
TEST_F(UsbResultsTest, ABatchWithoutTerminalsEndsAtOnce) {
    set_devices({"A"});
    sink_->on_usb_presence({"A"}, {});
    // A count left from earlier, so that the 0 at the end shows the batch resetting it.
    root().set_downloaded_events(9);
    auto list = globals().devices().device_infos();
    ui::DeviceInfos row = list->rows()[0];
    // Shown on Wi-Fi only, and the Wi-Fi worker has no address for it.
    row.connection_kind = 3;
    row.usb_linked = false;
    row.wifi_linked = true;
    list->set_row(0, row);
    // The row was changed directly in the list, so the values derived from it are refreshed by
    // hand. The count of 1 then shows that the batch ends for want of a readable link and not for
    // want of a connected terminal.
    ui::devices::refresh_device_globals(globals(), root());
    ASSERT_EQ(root().connected_devices(), 1);
    root().fetch_all_clicked();
    EXPECT_FALSE(usb_inbox_.try_recv());
    EXPECT_FALSE(download_->running());
    // An empty batch from the sidebar's button ends as done. The card's button, which asks for one
    // named terminal, ends as failed in the same situation.
    EXPECT_TRUE(root().download_done());
    EXPECT_EQ(root().downloaded_events(), 0);
}

// A new firmware that runs while the database could not join the terminal's
// history to its new identity: the row says both.
TEST_F(UsbResultsTest, AFirmwareWhoseHistoryWasNotJoinedSaysSo) {
    set_devices({"USB-1"});
    fake::RecordingMessageBox boxes;
    MainDbSink db_sink(globals(), root(), boxes);
    // The failure is about the history only, so it is written into the terminal's own row and the
    // update is no longer offered. No message box may appear for it.
    db_sink.apply_identity_merge_failure("USB-1", "Brak starego urządzenia dla USB OTA");
    EXPECT_EQ(row("USB-1").firmware_message,
              QString::fromUtf8("Firmware uruchomione, ale nie połączono historii urządzenia: "
                                "Brak starego urządzenia dla USB OTA"));
    EXPECT_FALSE(row("USB-1").update_available);
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
}  // namespace zud::app
