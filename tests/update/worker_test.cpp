/*
 * Drives the update worker without any server, checking what it reports to the sink, the firmware
 * handover and the log. Most tests call handle() directly with one command; the loop tests fill a
 * channel first and then call run() on the test's own thread, so no waiting or locking is needed.
 * Offline holds the recorders that the worker reports to and must outlive the worker made from it.
 */
#include "update/update_worker.h"

#include <gtest/gtest.h>

#include "platform/fake/fakes.h"
#include "update/recording_sink.h"
#include "update/temp_dir.h"

namespace zud::update {
namespace {

using testing::RecordingHandover;
using testing::RecordingSink;

// An update thread with no server configured: nothing is checked, and a download
// asked for all the same fails at once.
struct Offline {
    // The source is left at its default here. Tests that need another one set it, or another sink,
    // before calling make(), which hands the dependencies over.
    Offline() {
        deps.sink = &sink;
        deps.own_version = "4.1.20";
        deps.firmware = handover;
        deps.staging_dir = tmp.path() / "update";
        // Nothing here may reach a retry pause, so a call to the sleeper is itself a test failure.
        deps.sleeper = [](std::chrono::milliseconds) { FAIL() << "no retry expected"; };
    }
    // The default inbox has no sender and serves tests that only call handle(); tests of run()
    // pass a receiver from make_channel().
    UpdateWorker make(Receiver<UpdateCommand> inbox = {}) {
        return UpdateWorker(std::move(inbox), deps);
    }

    testing::TempDir tmp;
    RecordingSink sink;
    std::shared_ptr<RecordingHandover> handover = std::make_shared<RecordingHandover>();
    UpdateWorkerDeps deps;
};

// A server that is named but refused (not https, say).
const char* const kRefusedServer =
    "Nie udalo sie sprawdzic aktualizacji: adres serwera aktualizacji musi zaczynać się od "
    "https://";

// The rows separate three outcomes: a check without a server stays silent, a check with a refused
// server reports a start and a failure, and a download fails in either case. Only the Wi-Fi
// firmware row, which carries an address, expects discovery to be resumed; the USB row has no
// address and expects zero.
TEST(UpdateWorkerOffline, EachCommandReportsItsOwnOutcome) {
    const std::string refused = kRefusedServer;
    const struct {
        const char* name;
        UpdateCommand command;
        std::vector<std::string> events;
        int resumed;
        std::vector<std::string> log;
        // Rows that leave this out run with no server named; the others give the refused-server
        // error.
        zud::Failure source_error = no_update_server();
    } cases[] = {
        // Without a server there is nothing to check and nothing failed.
        {"check without a server", CheckAppUpdate{}, {}, 0, {}},
        {"firmware check without a server", CheckFirmware{"A4CF12000001", 716, 4}, {}, 0, {}},
        {"check with a refused server",
         CheckAppUpdate{},
         {"check_started", "check_failed: " + refused},
         0,
         {},
         zud::fail(kRefusedServer)},
        {"download before any check",
         DownloadAppUpdate{false},
         {"download_failed: Pobieranie nie powiodlo sie: brak informacji o aktualizacji"},
         0,
         {}},
        {"install with nothing downloaded", ApplyAppUpdate{}, {}, 0, {}},
        {"cancel", CancelAppUpdate{}, {"update_cancelled"}, 0, {}},
        {"firmware check with a refused server",
         CheckFirmware{"A4CF12000001", 716, 4},
         {"fw_check_started A4CF12000001 4", "fw_check_failed A4CF12000001"},
         0,
         {"[INFO] Sprawdzanie dostępności aktualizacji firmware dla A4CF12000001 (model=716, "
          "wersja=4)",
          "[WARN] Nie udało się pobrać manifestu aktualizacji dla A4CF12000001 — sprawdzanie "
          "wersji przerwane"},
         zud::fail(kRefusedServer)},
        {"Wi-Fi firmware download without a manifest resumes discovery",
         DownloadFirmware{"A4CF12000001", "192.168.1.20", 716},
         {"fw_download_failed A4CF12000001: Pobieranie firmware nie powiodlo sie: nie "
          "skonfigurowano serwera aktualizacji"},
         1,
         {}},
        {"USB firmware download without a manifest",
         DownloadFirmware{"A4CF12000002", std::nullopt, 725},
         {"fw_download_failed A4CF12000002: Pobieranie firmware nie powiodlo sie: nie "
          "skonfigurowano serwera aktualizacji"},
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps events and the resume count from adding up across rows.
        Offline offline;
        offline.deps.source = c.source_error;
        fake::LogCapture log;
        auto worker = offline.make();
        // True means that the loop should go on, so a failed check or download must not end the
        // thread.
        EXPECT_TRUE(worker.handle(c.command));
        EXPECT_EQ(offline.sink.events, c.events);
        EXPECT_EQ(offline.handover->resumed, c.resumed);
        EXPECT_TRUE(offline.handover->uploads.empty());
        EXPECT_EQ(log.lines(), c.log);
    }
}

TEST(UpdateWorkerOffline, CancelRaisesTheSharedFlag) {
    Offline offline;
    auto worker = offline.make();
    ASSERT_TRUE(worker.handle(CancelAppUpdate{}));
    // The flag is read through the test's own copy of the dependencies, which shows that the
    // worker sets the shared flag and not a private one.
    EXPECT_TRUE(offline.deps.cancel_flag->load());
}

// Throws from the first report of a program check.
class ThrowingSink : public RecordingSink {
public:
    void on_update_check_started() override {
        // The flag is set before the throw, so only the first report fails and later ones are
        // recorded as usual.
        if (!thrown) {
            thrown = true;
            throw std::runtime_error("brak pamięci");
        }
        RecordingSink::on_update_check_started();
    }
    bool thrown = false;
};

TEST(UpdateWorkerOffline, AnExceptionIsReportedAndTheLoopGoesOn) {
    Offline offline;
    // A refused server is needed here: with none configured a check reports nothing, and the
    // throwing method would not be reached.
    offline.deps.source = zud::fail(kRefusedServer);
    ThrowingSink sink;
    offline.deps.sink = &sink;
    auto [sender, receiver] = make_channel<UpdateCommand>();
    auto worker = offline.make(std::move(receiver));
    // All four commands are queued before run() starts, so their order is fixed. The first throws,
    // the second proves that the loop survived, and the third ends it.
    ASSERT_TRUE(sender.send(CheckAppUpdate{}));
    ASSERT_TRUE(sender.send(CancelAppUpdate{}));
    ASSERT_TRUE(sender.send(Stop{}));
    ASSERT_TRUE(sender.send(CancelAppUpdate{}));  // after Stop: not served
    fake::LogCapture log;
    worker.run();
    // The exception's text takes the place of the usual reason in check_failed, so the interface
    // is not left waiting for a check that has died.
    EXPECT_EQ(sink.events, (std::vector<std::string>{
                               "check_failed: Nie udalo sie sprawdzic aktualizacji: brak pamięci",
                               "update_cancelled"}));
    EXPECT_TRUE(log.contains("[ERROR] Błąd polecenia wątku aktualizacji: brak pamięci"));
}

TEST(UpdateWorkerOffline, LoopEndsWhenEverySenderIsGone) {
    Offline offline;
    auto [sender, receiver] = make_channel<UpdateCommand>();
    auto worker = offline.make(std::move(receiver));
    // Queued before the sender goes away, this command must still be served; closing the channel
    // ends the loop only once it is empty.
    ASSERT_TRUE(sender.send(CancelAppUpdate{}));
    { auto gone = std::move(sender); }
    worker.run();
    EXPECT_EQ(offline.sink.events, std::vector<std::string>{"update_cancelled"});
}

}  // namespace
}  // namespace zud::update
