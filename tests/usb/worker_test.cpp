// The USB worker on simulated terminals on pseudo-terminals: discovery with its
// identities, absences and incomplete answers, and the event download.
#include "usb/worker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "db/records.h"
#include "support/files.h"
#include "usb/hid_worker.h"
#include "usb/identity.h"
#include "usb_fixture.h"

namespace zud::usb {
namespace {

using sim::FaultAction;
using test::fault;

// A pty opened as the program opens a port, its read time-outs scaled to the pacer.
class OwnedScaledPort : public SerialPort {
public:
    // The initialiser reads the member inner_ and not the parameter, which is already moved from
    // and null at that point.
    OwnedScaledPort(std::unique_ptr<SerialPort> inner, sim::FakePacer& pacer)
        : inner_(std::move(inner)), scaled_(*inner_, pacer, std::chrono::milliseconds(50)) {}
    Status clear_input() override { return scaled_.clear_input(); }
    Status write(std::span<const std::uint8_t> b) override { return scaled_.write(b); }
    Status set_read_timeout(std::chrono::milliseconds t) override {
        return scaled_.set_read_timeout(t);
    }
    SerialRead read(std::span<std::uint8_t> b) override { return scaled_.read(b); }

private:
    // The order of these two members matters: scaled_ is built over *inner_, so inner_ has to be
    // constructed first and destroyed last.
    std::unique_ptr<SerialPort> inner_;
    sim::ScaledPort scaled_;
};

// The system's listed ports are set by the test; every port opens a real path.
class TestPorts : public SerialPorts {
public:
    explicit TestPorts(sim::FakePacer& pacer) : pacer_(pacer) {}
    std::vector<SerialPortInfo> list() override { return listed; }
    Result<std::unique_ptr<SerialPort>> open(const std::string& path) override {
        auto port = open_serial_port(path);
        if (!port) {
            // The failure is passed on as it came, so the scan still sees its kind, such as
            // PortBusy for a port held by another program.
            return port.failure();
        }
        return std::unique_ptr<SerialPort>(
            std::make_unique<OwnedScaledPort>(std::move(*port), pacer_));
    }
    std::vector<SerialPortInfo> listed;

private:
    // Held by reference and handed to each opened port, so the pacer must outlive this object and
    // the ports it gave out. In WorkerTest it is declared before ports_ for that reason.
    sim::FakePacer& pacer_;
};

// What the worker reported, as lines.
class RecordingSink : public UsbUiSink {
public:
    // Most callbacks add one line here in the order they arrive, so comparing this one list checks
    // the content of the reports and also their order across callbacks. Connecting rows, progress
    // counts and percentages are kept apart, because their number would disturb those comparisons.
    std::vector<std::string> lines;
    // One entry per call, from serial and HID scans alike. An empty inner list is a call that took
    // the rows away, which is different from no call at all.
    std::vector<std::vector<std::string>> connecting;
    std::vector<TerminalEventRow> rows;

    void update_firmware_info(const std::string& id, std::int32_t fw,
                              const std::string& text) override {
        lines.push_back("firmware " + id + " " + std::to_string(fw) + " " + text);
    }
    void on_usb_model_byte(const std::string& id, std::uint8_t b) override {
        lines.push_back("model_byte " + id + " " + std::to_string(b));
    }
    void on_usb_info_block(const std::string& id, const InfoBlock&) override {
        lines.push_back("info " + id);
    }
    void on_cdc_connecting_rows(const std::vector<std::string>& ports) override {
        connecting.push_back(ports);
    }
    void on_usb_device_added(const std::string& id, std::int32_t model,
                             std::int32_t connection) override {
        lines.push_back("added " + id + " " + std::to_string(model) + " " +
                        std::to_string(connection));
    }
    void on_hid_connecting_rows(const std::vector<std::string>& keys) override {
        connecting.push_back(keys);
    }
    void on_hid_device_added(const std::string& id, std::int32_t model, std::int32_t connection,
                             std::int32_t firmware, const std::string& text) override {
        // The text comes last, so a terminal recorded without firmware gives a line ending in a
        // space: "added K716 716 1 -1 ".
        lines.push_back("added " + id + " " + std::to_string(model) + " " +
                        std::to_string(connection) + " " + std::to_string(firmware) + " " + text);
    }
    void on_usb_presence(const std::vector<std::string>& current,
                         const std::vector<std::string>& vanished) override {
        // Present terminals come first with "+", then vanished ones with "-". When both lists are
        // empty the line is just "presence", so a scan that found nothing can still be told from a
        // scan that reported nothing.
        std::string line = "presence";
        for (const auto& c : current) {
            line += " +" + c;
        }
        for (const auto& v : vanished) {
            line += " -" + v;
        }
        lines.push_back(line);
    }
    void on_usb_alias_and_wifi(const std::string& id, const std::optional<WifiData>& wifi,
                               const std::optional<std::string>& alias) override {
        // A missing value is written as "-" and an empty one as nothing. "alias <id> Hala A " with
        // its final space therefore means that the network data was read and its name is empty,
        // while "alias <id> - " means that no alias was passed on.
        lines.push_back("alias " + id + " " + (alias ? *alias : "-") + " " +
                        (wifi ? wifi->ssid : "-"));
    }
    void on_usb_download_progress(std::uint32_t, std::uint32_t) override { ++progress; }
    bool on_usb_events_downloaded(const std::string& id, std::int32_t model,
                                  std::vector<TerminalEventRow> r) override {
        // The size is written before the rows are moved into the member, since r may be empty
        // after the move.
        lines.push_back("downloaded " + id + " " + std::to_string(model) + " " +
                        std::to_string(r.size()));
        rows = std::move(r);
        // The answer tells the worker whether the UI took the rows. Tests set ui_open to false to
        // play a window that has already closed; the line above is recorded even then.
        return ui_open;
    }
    void on_download_failed(const std::string& reason, ErrorKind kind) override {
        lines.push_back("download failed: " + reason);
        failure_kinds.push_back(kind);
    }
    void on_firmware_update_started(const std::string& id) override {
        lines.push_back("fw started " + id);
    }
    void on_firmware_progress(const std::string&, std::uint32_t p) override { last_percent = p; }
    void on_firmware_update_failed(const std::string& id, const std::string& m) override {
        lines.push_back("fw failed " + id + ": " + m);
    }
    void on_firmware_upload_unsupported(const std::string& id) override {
        lines.push_back("fw unsupported " + id);
    }
    void on_firmware_transfer_done(const std::string& id) override {
        lines.push_back("fw done " + id);
    }
    void on_ota_restart_wait(const std::string& id, std::uint32_t s) override {
        lines.push_back("wait " + id + " " + std::to_string(s));
    }
    void on_ota_restart_unconfirmed(const std::string& id) override {
        lines.push_back("unconfirmed " + id);
    }
    void on_ota_restart_confirmed(const std::string& id, std::int32_t fw,
                                  const std::string& text) override {
        lines.push_back("confirmed " + id + " " + std::to_string(fw) + " " + text);
    }
    void on_time_sync_result(const std::string& id, const std::string& key,
                             const std::optional<time_sync::RefusedNtpTime>& refused) override {
        lines.push_back(
            "sync " + id + " " + key +
            (refused ? " ntp " + refused->ntp_time + " pc " + refused->pc_time : std::string()));
    }
    void on_erase_flash_result(bool erased) override {
        lines.push_back(std::string("erased ") + (erased ? "yes" : "no"));
    }
    void on_device_config_result(const std::string& id, std::uint32_t request,
                                 const ConfigResult& result) override {
        // The result is a variant in which a string is the error text; the other alternative
        // counts as success and is written as "ok".
        const auto* error = std::get_if<std::string>(&result);
        lines.push_back("config " + id + " " + std::to_string(request) + " " +
                        (error ? *error : "ok"));
    }
    void on_battery_reading(const std::string& id, std::uint32_t request, bool read,
                            std::uint8_t value) override {
        lines.push_back("battery " + id + " " + std::to_string(request) + " " +
                        (read ? std::to_string(value) : "-"));
    }
    void on_sd_csv_result(const std::string& id, const std::string& message, std::uint32_t request,
                          bool error) override {
        lines.push_back("csv " + id + " " + std::to_string(request) + " " + message +
                        (error ? " (error)" : ""));
    }
    void on_usb_alias_saved(const std::string& id, const std::string& alias, bool saved) override {
        lines.push_back("alias saved " + id + " " + alias + " " + (saved ? "yes" : "no"));
    }
    void on_usb_wifi_network_saved(const std::string& id, WifiSaveOutcome outcome,
                                   const std::optional<WifiStatus>& status) override {
        // The save has three outcomes and not two: the name can be stored while the password is
        // refused. Each text ends with the space that parts it from the network name of the
        // status.
        const char* how = outcome == WifiSaveOutcome::Saved      ? "yes "
                          : outcome == WifiSaveOutcome::NameOnly ? "name only "
                                                                 : "no ";
        lines.push_back("network saved " + id + " " + how +
                        (status ? status->ssid : std::string("-")));
    }
    void on_usb_wifi_scan(const std::string& id, const WifiScanResult& result,
                          const std::optional<WifiStatus>& status) override {
        std::string line = "scan " + id;
        // Either the error text or the networks as name/signal follow the identity. The ending
        // tells whether a status came with the result: " status" or " -".
        if (const auto* error = std::get_if<std::string>(&result)) {
            line += " " + *error;
        } else {
            for (const auto& n : std::get<std::vector<WifiScanNetwork>>(result)) {
                line += " " + n.name + "/" + std::to_string(n.signal);
            }
        }
        lines.push_back(line + (status ? " status" : " -"));
    }
    void on_wifi_reset_result(bool reset) override {
        lines.push_back(std::string("wifi reset ") + (reset ? "yes" : "no"));
    }
    void on_usb_wifi_status(const std::string& id,
                            const std::optional<WifiStatus>& status) override {
        lines.push_back("wifi status " + id + " " + (status ? status->ssid : std::string("-")));
    }
    void on_usb_wifi_data(const std::string& id, const std::optional<WifiData>& data) override {
        lines.push_back("wifi data " + id + " " + (data ? data->ssid : std::string("-")));
    }

    int progress = 0;
    std::vector<ErrorKind> failure_kinds;  // of the download failures, in order
    bool ui_open = true;                   // false: the UI takes no more results
    std::uint32_t last_percent = 0;
};

// Each test owns a set of simulated terminals, a recording sink and the channels. Discovery tests
// call cdc_scan with their own state; command tests build a UsbWorker and drive it one step() at a
// time in the test's own thread, so there is nothing to wait for or to lock. deps() hands out
// pointers to members of the fixture, so a worker must not outlive it.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test programs running side by side apart, and the counter does
        // the same for the tests within one process.
        dir_ = std::filesystem::temp_directory_path() /
               ("zud_usbw_" + std::to_string(::getpid()) + "_" + std::to_string(++counter_));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // The terminals go first because their links lie in this folder. The removal uses the
        // overload with an error code, so a leftover file cannot throw out of the teardown.
        terminals_.clear();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Terminal i on the pty link "ttyACM<i>".
    sim::TerminalModel& add_terminal() {
        // The models are held by pointer, so the references returned here stay valid when a later
        // call makes the vector grow. The path uses the number of terminals before the new one is
        // added: the first is ttyACM0, the second ttyACM1.
        models_.push_back(std::make_unique<sim::TerminalModel>());
        auto path = dir_ / ("ttyACM" + std::to_string(terminals_.size()));
        terminals_.push_back(std::make_unique<sim::PtyTerminal>(*models_.back(), path));
        return *models_.back();
    }
    std::string path(std::size_t i) const {
        return (dir_ / ("ttyACM" + std::to_string(i))).string();
    }
    // The extra ports are those of the terminals that exist at the time of the call, so
    // add_terminal() has to come before it. The paths stay in the list after an unplug, which is
    // how a scan finds a terminal that has come back.
    WorkerDeps deps() {
        WorkerDeps d;
        d.ports = &ports_;
        d.env = &env_;
        d.sink = &sink_;
        d.db = db_sender_;
        // This is the sender of the fixture's own channel and not of the worker's real inbox.
        // Delayed queries land where a test can count them, and they do not turn up as extra lines
        // in a later step().
        d.self = self_.first;
        // The pauses before delayed queries are skipped, so those queries arrive without real
        // waiting.
        d.sleeper = [](std::chrono::seconds) {};
        for (std::size_t i = 0; i < terminals_.size(); ++i) {
            d.extra_ports.push_back(path(i));
        }
        return d;
    }
    // Takes the lines and leaves the list empty, so each comparison covers only what was reported
    // since the previous call.
    std::vector<std::string> take_lines() { return std::exchange(sink_.lines, {}); }

    static inline int counter_ = 0;
    // env_ and ports_ below are built from this pacer, so it must stay declared before them.
    sim::FakePacer pacer_{true};
    LinkEnv env_{&pacer_, Timing{}};
    TestPorts ports_{pacer_};
    RecordingSink sink_;
    std::pair<Sender<db::DbCommand>, Receiver<db::DbCommand>> db_ = make_channel<db::DbCommand>();
    // A reference into db_, so it has to be declared after the pair it names.
    Sender<db::DbCommand>& db_sender_ = db_.first;
    // The worker's own inbox as the delayed queries see it.
    std::pair<Sender<UsbCommand>, Receiver<UsbCommand>> self_ = make_channel<UsbCommand>();
    std::filesystem::path dir_;
    // Each terminal is built on a model from this list. Declared in this order, the terminals are
    // destroyed before the models they use, even if TearDown did not clear them.
    std::vector<std::unique_ptr<sim::TerminalModel>> models_;
    std::vector<std::unique_ptr<sim::PtyTerminal>> terminals_;
};

TEST(WorkerPorts, ListedTerminalsAndExistingExtraPathsSortedOnce) {
    sim::FakePacer pacer;
    TestPorts ports(pacer);
    // Only ports whose vendor and product both match are taken from the system's list. The adapter
    // with other numbers and the port without any are left out.
    ports.listed = {{"/dev/ttyUSB0", 0x0403, 0x6001},
                    {"/dev/ttyACM1", kCdcVendor, kCdcProduct},
                    {"/dev/ttyACM0", kCdcVendor, kCdcProduct},
                    {"/dev/ttyS0", std::nullopt, std::nullopt}};
    // Empty pieces between colons are dropped when the text is split, while a path that does not
    // exist is dropped only by terminal_ports. /dev/null stays because an extra path is not judged
    // by vendor or product. /dev/ttyACM1 comes from both sources and must appear once.
    auto extra = split_extra_ports("::/dev/null:/nonexistent/tty:/dev/ttyACM1:");
    EXPECT_EQ(extra, (std::vector<std::string>{"/dev/null", "/nonexistent/tty", "/dev/ttyACM1"}));
    EXPECT_EQ(terminal_ports(ports, extra),
              (std::vector<std::string>{"/dev/null", "/dev/ttyACM0", "/dev/ttyACM1"}));
}

TEST_F(WorkerTest, IdentitiesByMacAndPseudoIdentitiesNumberedByPortOrder) {
    add_terminal().set_stored(0, "Hala A");  // MAC 24:0A:C4:12:AB:FE, K716 Wi-Fi, firmware 14
    for (int i = 0; i < 2; ++i) {
        auto& m = add_terminal();
        m.set_mac(std::nullopt);
        // The version text is not simply "1.0." and the firmware number: the expected lines show 3
        // as 1.0.4 and 2 as 1.0.3, but 9 as 1.0.9 and 14 as 1.0.14. Keep this in mind when
        // changing the numbers passed to set_model.
        m.set_model(4, 3);  // K716, firmware 1.0.4: complete without the alias
    }
    DiscoveryState state;
    cdc_scan(state, deps());
    EXPECT_EQ(state.port_identities,
              (std::map<std::string, std::string>{
                  {path(0), "24:0A:C4:12:AB:FE"}, {path(1), "K716W"}, {path(2), "K716W-2"}}));
    // The scan reports in stages and not terminal by terminal: first the additions, then the
    // firmware versions, then the presence, and the alias last. The two terminals without a MAC
    // get no alias line.
    EXPECT_EQ(take_lines(), (std::vector<std::string>{
                                "added 24:0A:C4:12:AB:FE 716 2",
                                "added K716W 716 2",
                                "added K716W-2 716 2",
                                "firmware 24:0A:C4:12:AB:FE 14 1.0.14",
                                "firmware K716W 3 1.0.4",
                                "firmware K716W-2 3 1.0.4",
                                "presence +24:0A:C4:12:AB:FE +K716W +K716W-2",
                                "alias 24:0A:C4:12:AB:FE Hala A ",
                            }));
    // A scan posts the connecting rows twice: first the ports it is about to ask, then the ones
    // still unidentified when it ends. Here everything was identified, so the second list is
    // empty.
    ASSERT_EQ(sink_.connecting.size(), 2u);
    EXPECT_EQ(sink_.connecting[0], (std::vector<std::string>{path(0), path(1), path(2)}));
    EXPECT_TRUE(sink_.connecting[1].empty());

    // A second scan talks to nobody and reports them all as present.
    for (auto& m : models_) {
        // The requests of the first scan are dropped, so any request found after the second scan
        // must have been sent by it.
        m->clear_requests();
    }
    cdc_scan(state, deps());
    EXPECT_EQ(take_lines(),
              (std::vector<std::string>{"presence +24:0A:C4:12:AB:FE +K716W +K716W-2"}));
    for (auto& m : models_) {
        EXPECT_TRUE(m->requests().empty());
    }
}

TEST_F(WorkerTest, ASecondTerminalReportingAConnectedOnesMacIsRefused) {
    add_terminal().set_stored(0, "Hala A");  // MAC 24:0A:C4:12:AB:FE, K716, firmware 14
    auto& twin = add_terminal();             // the same MAC, another alias and model
    // The alias and model differ from those of the first terminal, so data taken from the wrong
    // one would show up in the lines below.
    twin.set_stored(0, "Brama");
    twin.set_model(4, 3);
    test::DebugLogCapture log;
    DiscoveryState state;
    cdc_scan(state, deps());
    EXPECT_EQ(state.port_identities,
              (std::map<std::string, std::string>{{path(0), "24:0A:C4:12:AB:FE"}}));
    // The refused port must be closed again and not merely left without an identity; otherwise it
    // would stay held although no command can reach it.
    EXPECT_EQ(state.open_ports.count(path(1)), 0u);
    EXPECT_EQ(take_lines(), (std::vector<std::string>{
                                "added 24:0A:C4:12:AB:FE 716 2",
                                "firmware 24:0A:C4:12:AB:FE 14 1.0.14",
                                "presence +24:0A:C4:12:AB:FE",
                                "alias 24:0A:C4:12:AB:FE Hala A ",
                            }));
    const std::string warning = "Terminal na porcie " + path(1) +
                                " zgłasza adres MAC 24:0A:C4:12:AB:FE terminala podłączonego do "
                                "portu " +
                                path(0) + "; pominięty";
    EXPECT_EQ(log.count_containing(warning), 1u);

    EXPECT_TRUE(sink_.connecting.back().empty()) << "no row of its own";

    // Later scans keep it out without asking it again or repeating the warning.
    twin.clear_requests();
    // The state remembers the refused port, and that is what keeps the twin from being asked
    // again. Both lists of connecting rows are empty this time, so the port does not even flash up
    // as connecting during the scan.
    cdc_scan(state, deps());
    EXPECT_EQ(take_lines(), (std::vector<std::string>{"presence +24:0A:C4:12:AB:FE"}));
    EXPECT_EQ(log.count_containing(warning), 1u);
    EXPECT_EQ(state.port_identities.size(), 1u);
    EXPECT_TRUE(twin.requests().empty());
    EXPECT_TRUE(sink_.connecting.back().empty());
    // Guards the index in the next line, which reaches back to the first of the two lists posted
    // by this scan.
    ASSERT_GE(sink_.connecting.size(), 2u);
    EXPECT_TRUE(sink_.connecting[sink_.connecting.size() - 2].empty());

    // Unplugged and plugged in again, it is asked again (and refused again).
    terminals_[1]->unplug();
    // The path has to be gone as well for the scan to see the port as absent. That scan then drops
    // the entry in duplicate_macs, so after the replug the terminal is asked afresh and the
    // warning is logged a second time.
    std::filesystem::remove(path(1));
    cdc_scan(state, deps());
    EXPECT_TRUE(state.duplicate_macs.empty());
    terminals_[1]->replug();
    cdc_scan(state, deps());
    EXPECT_FALSE(twin.requests().empty());
    EXPECT_EQ(log.count_containing(warning), 2u);
    EXPECT_EQ(state.port_identities.size(), 1u);
    EXPECT_TRUE(sink_.connecting.back().empty());
}

// A port another program holds, by the advisory lock or the tty's exclusive mode, is
// never asked and gets no row (not even a connecting one), with one warning naming
// why while it stays held; once freed, the terminal is found. The worker's own port
// is then held the same way, and given up when it closes.
TEST_F(WorkerTest, APortAnotherProgramHoldsIsLeftOutWithItsReasonUntilFreed) {
    // Both hold functions return 0 on success, so a single assertion covers them. Closing the
    // descriptor ends the advisory lock, but the exclusive mode is set on the tty itself and is
    // switched off explicitly before the close.
    const struct {
        const char* holder;
        int (*hold)(int fd);
        void (*release)(int fd);
    } cases[] = {
        {"advisory lock", [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); },
         [](int fd) { ::close(fd); }},
        {"exclusive mode", [](int fd) { return ::ioctl(fd, TIOCEXCL); },
         [](int fd) {
             ::ioctl(fd, TIOCNXCL);
             ::close(fd);
         }},
    };
    auto& m = add_terminal();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        const int other = ::open(path(0).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(c.hold(other), 0);
        // The previous case ended with a successful scan that did ask the terminal. Its requests
        // must not count against this case.
        m.clear_requests();
        sink_.connecting.clear();
        test::DebugLogCapture log;
        DiscoveryState state;
        const std::string warning = "[WARN] [cdc_scan] " + path(0) +
                                    ": port jest używany przez inny program; terminal "
                                    "pominięty";
        // Two scans with one state: the port is refused in both, but the warning may be logged
        // only once. The memory for this is busy_ports, which has to be empty again after the port
        // is freed.
        for (int scan = 0; scan < 2; ++scan) {
            cdc_scan(state, deps());
            EXPECT_TRUE(state.port_identities.empty());
            EXPECT_EQ(take_lines(), (std::vector<std::string>{"presence"}));
            for (const auto& rows : sink_.connecting) {
                EXPECT_TRUE(rows.empty()) << "no connecting row";
            }
        }
        EXPECT_TRUE(m.requests().empty());
        EXPECT_EQ(log.count_containing(warning), 1u);

        c.release(other);
        cdc_scan(state, deps());
        EXPECT_EQ(state.port_identities.at(path(0)), "24:0A:C4:12:AB:FE");
        EXPECT_TRUE(state.busy_ports.empty());

        // Held by the worker: the next program is refused, until the worker lets go.
        auto second = open_serial_port(path(0));
        ASSERT_FALSE(second);
        EXPECT_EQ(second.kind(), ErrorKind::PortBusy);
        const int probe = ::open(path(0).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        int exclusive = 0;
        ASSERT_EQ(::ioctl(probe, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
        // Replacing the state destroys the open ports it owned, and closing them gives up the lock
        // and the exclusive mode. The probe descriptor stays open across this, so the mode is read
        // from the same tty before and after: 1, then 0.
        state = DiscoveryState();
        ASSERT_EQ(::ioctl(probe, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0) << "the exclusive mode goes with the port";
        ::close(probe);
        EXPECT_TRUE(open_serial_port(path(0)));
        // The lines of the successful scan are dropped, because the next case expects its first
        // scan to report nothing but "presence".
        take_lines();
    }
}

TEST_F(WorkerTest, AnIncompleteAnswerKeepsThePortUnidentifiedUntilItIsComplete) {
    auto& m = add_terminal();
    m.add_fault(fault("F500", FaultAction::Status, 0xF1));  // the alias read is refused
    DiscoveryState state;
    test::DebugLogCapture log;
    cdc_scan(state, deps());
    EXPECT_TRUE(state.port_identities.empty());
    // The port is closed after the incomplete answer and not kept half identified, so the next
    // scan opens it and reads everything again.
    EXPECT_TRUE(state.open_ports.empty());
    EXPECT_EQ(take_lines(), (std::vector<std::string>{"presence"}));
    // The last list posted still names the port, so the user goes on seeing it as connecting until
    // an answer is complete.
    EXPECT_EQ(sink_.connecting.back(), (std::vector<std::string>{path(0)}));
    EXPECT_TRUE(log.any_contains("MAC ok ale model/firmware/alias niekompletne, port=" + path(0)));

    m.clear_faults();
    cdc_scan(state, deps());
    EXPECT_EQ(state.port_identities.at(path(0)), "24:0A:C4:12:AB:FE");
    EXPECT_TRUE(sink_.connecting.back().empty());
}

TEST_F(WorkerTest, APseudoTerminalReturnsWithinTwoScansAndIsForgottenAtTheThird) {
    auto& m = add_terminal();
    m.set_mac(std::nullopt);
    m.set_model(3, 2);  // K715
    DiscoveryState state;
    cdc_scan(state, deps());
    take_lines();

    // Both rounds use the same state. The return at the end of the first round starts the count of
    // missed scans anew, so the second round needs three more misses of its own before the
    // terminal is forgotten.
    for (int missed : {2, 3}) {
        for (int i = 0; i < missed; ++i) {
            terminals_[0]->unplug();
            // In the later rounds of this loop the path is already gone; remove() then just
            // returns false.
            std::filesystem::remove(path(0));
            cdc_scan(state, deps());
        }
        auto lines = take_lines();
        // Only the first missed scan names the vanished terminal, so its line is at the front. The
        // following scans do not report it as vanished again.
        EXPECT_EQ(lines.front(), "presence -K715W") << missed;
        // Read before the replug, so a message found here can only come from the missed scans.
        // After two misses there must be none; after the third the database is asked to delete the
        // device if it is unused.
        auto deleted = db_.second.try_recv();
        terminals_[0]->replug();
        cdc_scan(state, deps());
        lines = take_lines();
        if (missed == 2) {
            EXPECT_FALSE(deleted) << "still known";
            EXPECT_EQ(lines,
                      (std::vector<std::string>{"firmware K715W 2 1.0.3", "presence +K715W"}))
                << "returned: no new registration";
        } else {
            ASSERT_TRUE(deleted);
            EXPECT_EQ(std::get<db::DeleteDeviceIfUnused>(*deleted).mac, "K715W");
            EXPECT_EQ(lines.front(), "added K715W 715 2") << "new again";
        }
    }
}

// A terminal unplugged and plugged back under the same port name between two scans:
// the port the worker holds only hangs up. The next scan closes it and finds the
// terminal again under its own identity (not as a new one), and it answers again.
TEST_F(WorkerTest, APortThatHungUpIsClosedAndFoundAgainAtTheNextScan) {
    add_terminal();
    const std::string mac = "24:0A:C4:12:AB:FE";
    auto [sender, inbox] = make_channel<UsbCommand>();
    UsbWorker worker(std::move(inbox), deps());
    ASSERT_TRUE(worker.step());  // the first scan and poll
    take_lines();
    // The sender is a structured binding, which a plain [&] could not capture before C++20, hence
    // the capture with an initialiser. The lambda returns the value at the end of the battery
    // line: "-" means that the worker answered without a reading, "?" that no matching answer
    // came.
    auto battery = [&, &sender = sender](std::uint32_t request) {
        EXPECT_TRUE(sender.send(ReadBattery{mac, request}));
        EXPECT_TRUE(worker.step());
        auto lines = take_lines();
        const std::string head = "battery " + mac + " " + std::to_string(request) + " ";
        return !lines.empty() && lines.back().rfind(head, 0) == 0 ? lines.back().substr(head.size())
                                                                  : std::string("?");
    };
    const std::string value = battery(1);
    // A first reading that had already failed would make the comparisons further down meaningless,
    // so it must be a real value.
    ASSERT_NE(value, "-");
    ASSERT_NE(value, "?");

    // Only the terminal's side is renewed and the path is not removed. The worker's descriptor is
    // dead while the port name still exists, so looking at the names alone would not show the
    // change.
    terminals_[0]->replug();
    EXPECT_EQ(battery(2), "-") << "the held port hung up";
    // Scans are three seconds apart in the pacer's time, so idle steps are run until that much has
    // passed and one scan is sure to have taken place.
    const auto next_scan = pacer_.now() + std::chrono::seconds(3);
    while (pacer_.now() < next_scan) {
        ASSERT_TRUE(worker.step());
    }
    const auto lines = take_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "presence +" + mac), lines.end())
        << testing::PrintToString(lines);
    for (const auto& line : lines) {
        // Neither a new registration nor a disappearance may be reported: to the user the terminal
        // was there the whole time.
        EXPECT_EQ(line.find("added"), std::string::npos) << line;
        EXPECT_EQ(line.find("-" + mac), std::string::npos) << line;
    }
    EXPECT_EQ(battery(3), value) << "talked to again";
    EXPECT_EQ(worker.state().port_identities.at(path(0)), mac);
}

// A terminal whose port hangs up and that is back before the next scan reporting another
// model under the same MAC: that scan registers it again with the new model, as at its
// first detection (its alias and network read again), and its events are read as the new
// model's. Back with its own model it is only found again.
TEST_F(WorkerTest, ATerminalBackWithinOneScanAsAnotherModelIsRegisteredAgain) {
    auto& m = add_terminal();
    m.set_stored(0, "Brama");
    m.fill_records(3);
    const std::string mac = "24:0A:C4:12:AB:FE";
    auto [sender, inbox] = make_channel<UsbCommand>();
    UsbWorker worker(std::move(inbox), deps());
    ASSERT_TRUE(worker.step());  // the first scan and poll
    auto lines = take_lines();
    ASSERT_NE(std::find(lines.begin(), lines.end(), "added " + mac + " 716 2"), lines.end())
        << testing::PrintToString(lines);

    // Runs idle steps for one scan interval and returns what was reported. The lines on the model
    // byte and the info block are dropped: they do not come from the scan, as the tests calling
    // cdc_scan directly show, and how many there are would depend on the number of steps.
    auto next_scan = [&] {
        const auto until = pacer_.now() + std::chrono::seconds(3);
        while (pacer_.now() < until) {
            EXPECT_TRUE(worker.step());
        }
        auto taken = take_lines();
        std::erase_if(taken, [](const std::string& l) {
            return l.rfind("model_byte ", 0) == 0 || l.rfind("info ", 0) == 0;
        });
        return taken;
    };
    struct Case {
        std::uint8_t model_byte;
        std::uint8_t firmware;
        std::vector<std::string> expected;
    };
    // The cases build on each other and must stay in this order. The worker knows the terminal as
    // a 716; byte 5 turns it into a 715, which is registered again; the second case repeats byte 5
    // and only finds it; byte 4 makes it a 716 again.
    const Case cases[] = {
        {5,
         14,
         {"added " + mac + " 715 2", "firmware " + mac + " 14 1.0.14", "presence +" + mac,
          "alias " + mac + " Brama "}},
        {5, 14, {"presence +" + mac}},  // the same model: only found again
        {4,
         14,
         {"added " + mac + " 716 2", "firmware " + mac + " 14 1.0.14", "presence +" + mac,
          "alias " + mac + " Brama "}},
    };
    for (const auto& c : cases) {
        // The model is changed before the port hangs up, so the first answer after the
        // reconnection already carries it.
        m.set_model(c.model_byte, c.firmware);
        terminals_[0]->replug();  // the held port hangs up; the path is back at once
        EXPECT_EQ(next_scan(), c.expected) << int(c.model_byte);
        EXPECT_EQ(worker.state().port_identities.at(path(0)), mac);
    }

    // The last case left the terminal as a 716, so this is one more change. The download has to
    // name 715, the model of the latest scan and not that of the first detection.
    m.set_model(5, 14);
    terminals_[0]->replug();
    next_scan();
    ASSERT_TRUE(sender.send(ReadEvents{mac}));
    ASSERT_TRUE(worker.step());
    EXPECT_EQ(take_lines(), std::vector<std::string>{"downloaded " + mac + " 715 3"});
}

TEST_F(WorkerTest, EventsDownloadUnderTheTerminalAndItsModel) {
    auto& m = add_terminal();
    m.fill_records(5);
    auto [sender, inbox] = make_channel<UsbCommand>();
    UsbWorker worker(std::move(inbox), deps());
    ASSERT_TRUE(worker.step());  // the first scan and poll
    take_lines();

    // Both commands wait in the inbox and each step() serves one of them. The second names a
    // terminal that was never seen; it ends in a failure line and does not stop the worker.
    ASSERT_TRUE(sender.send(ReadEvents{"24:0A:C4:12:AB:FE"}));
    ASSERT_TRUE(sender.send(ReadEvents{"AA:BB:CC:DD:EE:FF"}));
    ASSERT_TRUE(worker.step());
    ASSERT_TRUE(worker.step());
    EXPECT_EQ(take_lines(),
              (std::vector<std::string>{"downloaded 24:0A:C4:12:AB:FE 716 5",
                                        "download failed: AA:BB:CC:DD:EE:FF nie znaleziony"}));
    EXPECT_GT(sink_.progress, 0);
    EXPECT_EQ(sink_.rows.size(), 5u);

    // A terminal that refuses the read: the download fails as refused, not as a link lost.
    m.add_fault(fault("FC", FaultAction::Status, 0xF1));
    ASSERT_TRUE(sender.send(ReadEvents{"24:0A:C4:12:AB:FE"}));
    ASSERT_TRUE(worker.step());
    EXPECT_EQ(take_lines(), (std::vector<std::string>{
                                "download failed: Odczyt USB @0x000000, len=48, nieudany po 3 "
                                "probach: Odrzucony odczyt CDC: status 0xF1"}));
    m.clear_faults();

    // A terminal unplugged during the download: the download fails, the worker goes on.
    m.add_fault(fault("FC", FaultAction::Unplug));
    ASSERT_TRUE(sender.send(ReadEvents{"24:0A:C4:12:AB:FE"}));
    ASSERT_TRUE(worker.step());
    // The failure names the read and its error.
    EXPECT_EQ(take_lines(), (std::vector<std::string>{
                                "download failed: Odczyt USB @0x000000, len=48, nieudany po 3 "
                                "probach: Port USB zostal zamkniety"}));
    // Only the refusal is the terminal's answer; a terminal not found and one unplugged
    // are links that went.
    EXPECT_EQ(
        sink_.failure_kinds,
        (std::vector<ErrorKind>{ErrorKind::Other, ErrorKind::TerminalRefused, ErrorKind::Other}));

    // For Stop the step returns false, which is what ends a loop built on step(). The failed
    // downloads before it left it at true.
    ASSERT_TRUE(sender.send(Stop{}));
    EXPECT_FALSE(worker.step());
}

// Each command on a connected terminal and on one that is not connected.
TEST_F(WorkerTest, TerminalCommandsReportTheirResults) {
    auto& m = add_terminal();
    m.set_wifi(true, "Biuro");
    m.set_stored(1, "Biuro");
    m.set_csv(std::string(70, 'c'));
    // The scan result checks several rules at once. The nameless network is dropped; of the two
    // entries named X the first is kept, with -70, although the second is stronger; the rest is
    // sorted from the strongest signal down, with Y before Z at the same -45. The expected text is
    // therefore "Y/-45 Z/-45 X/-70".
    m.set_scan({{"X", -70}, {"", -40}, {"X", -50}, {"Y", -45}, {"Z", -45}});
    auto [sender, inbox] = make_channel<UsbCommand>();
    UsbWorker worker(std::move(inbox), deps());
    ASSERT_TRUE(worker.step());
    take_lines();
    const std::string mac = "24:0A:C4:12:AB:FE";
    // A well-formed identity that no port has, so these commands fail for lack of a terminal and
    // not because of the form of the name.
    const std::string gone = "K715W";
    const auto csv = dir_ / "karta.csv";
    struct Case {
        UsbCommand command;
        std::string line;
    };
    // The order matters: the Wi-Fi reset and the erase come after the reads that need the stored
    // data. An empty expected line stands for a command that reports nothing at all, as the time
    // policy for an absent terminal does.
    const std::vector<Case> cases = {
        {ReadBattery{mac, 7}, "battery " + mac + " 7 170"},
        {ReadBattery{gone, 7}, "battery K715W 7 -"},
        {WifiStatusQuery{mac}, "wifi status " + mac + " Biuro"},
        {WifiStatusQuery{gone}, "wifi status K715W -"},
        {ReadWifiData{mac}, "wifi data " + mac + " Biuro"},
        {ReadWifiData{gone}, "wifi data K715W -"},
        {ApplyDeviceConfig{mac, std::nullopt, 4}, "config " + mac + " 4 ok"},
        {ApplyDeviceConfig{mac, DeviceConfigChange{DeviceConfigChange::Kind::Reader, 1}, 3},
         "config " + mac + " 3 ok"},
        {ApplyDeviceConfig{gone, DeviceConfigChange{DeviceConfigChange::Kind::Reader, 1}, 3},
         "config K715W 3 Device disconnected"},
        {ScanWifiNetworks{mac}, "scan " + mac + " Y/-45 Z/-45 X/-70 status"},
        {ScanWifiNetworks{gone}, "scan K715W Device disconnected -"},
        {ReadSdCardCsv{mac, csv, 5}, "csv " + mac + " 5 Zapisano CSV: " + csv.string()},
        {ReadSdCardCsv{gone, csv, 5}, "csv K715W 5 Błąd odczytu CSV: Brak połączenia USB (error)"},
        {SyncTime{gone, {}}, "sync K715W ERR_TIME_SYNC"},
        {SetTimePolicy{gone, 1}, ""},
        {ResetWifi{gone}, "wifi reset no"},
        {ResetWifi{mac}, "wifi reset yes"},
        {EraseFlash{gone}, "erased no"},
        {EraseFlash{mac}, "erased yes"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(sender.send(c.command));
        ASSERT_TRUE(worker.step());
        auto lines = take_lines();
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty()) << c.command.index();
        } else {
            // The whole step must give exactly this one line, so an additional report fails the
            // case too. The index in the message tells which kind of command it was.
            EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.command.index();
        }
    }
    EXPECT_EQ(test::read_file(csv), std::string(70, 'c'));
    EXPECT_EQ(m.stored(3), "") << "a Wi-Fi reset clears the terminal password";

    // A manual synchronisation whose reference refused its NTP time writes nothing and
    // names both times (local summer time: UTC + 2 h).
    const auto clock_before = m.clock_bytes();
    m.clear_requests();
    time_sync::TimeSyncContext refused;
    refused.terminal_key = mac;
    refused.reference.instant = pacer_.now();
    // The computer's time is 10:00 UTC, which is 12:00 local time in June, and the refused NTP
    // time is two hours earlier, 10:00 local time. The two times differ enough that swapping them
    // in the message would be noticed.
    refused.reference.utc =
        std::chrono::sys_days(std::chrono::year(2025) / 6 / 10) + std::chrono::hours(10);
    refused.reference.reference_source_pc = true;
    refused.reference.refused_ntp_utc = refused.reference.utc - std::chrono::hours(2);
    ASSERT_TRUE(sender.send(SyncTime{mac, refused}));
    ASSERT_TRUE(worker.step());
    auto synced = take_lines();
    ASSERT_EQ(synced.size(), 1u);
    const std::string& line = synced[0];
    EXPECT_EQ(line.rfind("sync " + mac + " ERR_TIME_SYNC ntp ", 0), 0u) << line;
    const auto ntp_at = line.find(" ntp "), pc_at = line.find(" pc ");
    ASSERT_NE(pc_at, std::string::npos) << line;
    // Only the hour and minute are compared, and each search starts at its own label. The later
    // comparison of positions makes sure that 10:00 stands in the NTP part and not after " pc ".
    EXPECT_NE(line.find("2025 10:00:", ntp_at), std::string::npos) << line;
    EXPECT_NE(line.find("2025 12:00:", pc_at), std::string::npos) << line;
    EXPECT_LT(line.find("2025 10:00:", ntp_at), pc_at) << line;
    EXPECT_TRUE(m.requests().empty()) << "the terminal was not even asked";
    EXPECT_EQ(m.clock_bytes(), clock_before);

    // The clock with its status values, and an invalid reading for a terminal not connected.
    auto [clock_sender, clocks] = make_channel<time_sync::ClockReading>();
    ASSERT_TRUE(sender.send(ReadClock{clock_sender, mac, 4, 9, 14, false}));
    ASSERT_TRUE(sender.send(ReadClock{clock_sender, gone, 4, 10, 14, false}));
    ASSERT_TRUE(worker.step());
    ASSERT_TRUE(worker.step());
    auto read = clocks.try_recv();
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->reading.valid);
    EXPECT_EQ(read->request_id, 9u);
    EXPECT_TRUE(read->sd_status_known);
    EXPECT_TRUE(read->sd_csv_capability);
    // An absent terminal gets an answer as well, marked as invalid. Without it the asker would
    // wait for a reply that never comes.
    auto missing = clocks.try_recv();
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->reading.valid);
    EXPECT_EQ(missing->terminal_time_policy, 2);
}

// Stored values count only when the terminal confirms them, and are never cut.
TEST_F(WorkerTest, AliasAndNetworkWritesAreConfirmedAndNeverCut) {
    auto& m = add_terminal();
    auto [sender, inbox] = make_channel<UsbCommand>();
    UsbWorker worker(std::move(inbox), deps());
    ASSERT_TRUE(worker.step());
    take_lines();
    const std::string mac = "24:0A:C4:12:AB:FE";
    // Clears the recorded requests before it sends the command, so writes() and slots() describe
    // only the command served last.
    auto serve = [&, &sender = sender](UsbCommand command) {
        m.clear_requests();
        EXPECT_TRUE(sender.send(std::move(command)));
        EXPECT_TRUE(worker.step());
        return take_lines();
    };
    auto writes = [&] {
        auto requests = m.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const auto& q) { return q[0] == 0xF9; });
    };
    // The storage slots written, in order.
    auto slots = [&] {
        std::vector<int> written;
        for (const auto& q : m.requests()) {
            if (q[0] == 0xF9) {
                // A write request starts with 0xF9 and carries the slot in its third byte. The
                // order of the slots shows whether the name went before the password.
                written.push_back(q[2]);
            }
        }
        return written;
    };

    EXPECT_EQ(serve(SetAlias{mac, "Hala B"}),
              std::vector<std::string>{"alias saved " + mac + " Hala B yes"});
    EXPECT_EQ(m.stored(0), "Hala B");
    const std::string long_alias(61, 'a');
    // 61 characters are too many for an alias. It is refused before anything is sent, so the old
    // alias stays whole; a cut one would be a name that nobody typed.
    EXPECT_EQ(serve(SetAlias{mac, long_alias}),
              std::vector<std::string>{"alias saved " + mac + " " + long_alias + " no"});
    EXPECT_EQ(writes(), 0) << "nothing written";
    EXPECT_EQ(m.stored(0), "Hala B");
    m.add_fault(fault("F9", FaultAction::Status, 0xF1));
    EXPECT_EQ(serve(SetAlias{mac, "Hala C"}),
              std::vector<std::string>{"alias saved " + mac + " Hala C no"})
        << "a refused write is not done";
    m.clear_faults();

    test::DebugLogCapture log;
    m.set_wifi(true, "Biuro");
    m.set_stored(1, "Biuro");
    m.set_stored(2, "haslo-0");
    // A name of 33 bytes is one over the limit of 32. The password is held back as well, because
    // storing it alone would leave the old network with the password of the new one.
    auto lines = serve(SetWifiNetwork{mac, std::string(33, 'n'), "haslo-1"});
    EXPECT_EQ(lines, std::vector<std::string>{"network saved " + mac + " no Biuro"});
    EXPECT_EQ(writes(), 0) << "neither: the name is too long";
    EXPECT_EQ(m.stored(2), "haslo-0");
    EXPECT_TRUE(log.any_contains("slot 1 longer than 32 bytes"));
    // The third byte of the prefix is the slot, so only the write of the name is refused. The
    // password is then not sent at all.
    m.add_fault(fault("F90501", FaultAction::Status, 0xF1));  // the name
    EXPECT_EQ(serve(SetWifiNetwork{mac, "Siec", "haslo-2"}),
              std::vector<std::string>{"network saved " + mac + " no Biuro"});
    EXPECT_EQ(slots(), std::vector<int>{1}) << "no password after a refused name";
    m.clear_faults();
    // Slot 1 is set to the old name again, so that "Siec" in the next result can only come from
    // the new write.
    m.set_stored(1, "Biuro");
    // The name taken, the password refused: said so, and what the terminal holds now
    // follows at once.
    m.add_fault(fault("F90802", FaultAction::Status, 0xF1));  // the password
    // The two names come from different places. "Biuro" is the network in the terminal's status,
    // set by set_wifi, and "Siec" is the name just stored in slot 1.
    EXPECT_EQ(serve(SetWifiNetwork{mac, "Siec", "haslo-2"}),
              (std::vector<std::string>{"network saved " + mac + " name only Biuro",
                                        "wifi data " + mac + " Siec"}));
    EXPECT_EQ(slots(), (std::vector<int>{1, 2}));
    // The same while the terminal does not give its network: asked again later.
    m.add_fault(fault("F5", FaultAction::Status, 0xF1));  // every stored read
    EXPECT_EQ(serve(SetWifiNetwork{mac, "Siec", "haslo-2"}),
              std::vector<std::string>{"network saved " + mac + " name only Biuro"});
    m.clear_faults();
    lines = serve(SetWifiNetwork{mac, "Dom", "haslo-3"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("network saved " + mac + " yes ", 0), 0u) << lines[0];
    EXPECT_EQ(m.stored(2), "haslo-3");
    EXPECT_TRUE(log.any_contains("[save_wifi_network_usb] write failed for slot 2"));
    // Every password in this test begins with "haslo", so this single search covers them all, the
    // refused ones and the accepted one.
    EXPECT_FALSE(log.any_contains("haslo")) << "no password in the log";

    // Three delayed status queries per network save reach the worker's own inbox, and
    // three reads of the network after the save whose network was not read at once.
    int queries = 0;
    int reads = 0;
    // The 15 status queries are three for each of the five saves, the refused ones included. The
    // three reads belong to the one save whose network could not be read back.
    while (auto q = self_.second.recv_timeout(std::chrono::seconds(10))) {
        if (const auto* read = std::get_if<ReadWifiData>(&*q)) {
            EXPECT_EQ(read->identity, mac);
            ++reads;
        } else {
            EXPECT_EQ(std::get<WifiStatusQuery>(*q).identity, mac);
            ++queries;
        }
        // Stops as soon as all 18 messages are in. If some are missing, the loop ends by its 10
        // second time-out and the counts below fail.
        if (queries + reads == 18) {
            break;
        }
    }
    EXPECT_EQ(queries, 15);
    EXPECT_EQ(reads, 3);
}

// First-generation terminals on the fake HID backend and a disk-mode drive in a
// temporary folder.
class TestVolumes : public Volumes {
public:
    std::vector<Volume> list() override { return volumes; }
    std::vector<Volume> volumes;
};

// Adds the HID side to the serial fixture: it reuses the models, the sink and the folder, but has
// its own pacer and environment. backend_ belongs to the derived class and is therefore destroyed
// before the models attached to it.
class HidWorkerTest : public WorkerTest {
protected:
    sim::TerminalModel& add_hid(const std::string& path, std::uint8_t model_byte) {
        // The model goes into the same list as those of the serial terminals, but no pty is made
        // for it, so path(i) and the extra ports are not affected.
        models_.push_back(std::make_unique<sim::TerminalModel>());
        models_.back()->set_model(model_byte, 9);
        backend_.attach(path, *models_.back());
        return *models_.back();
    }
    HidWorkerDeps hid_deps() {
        HidWorkerDeps d;
        d.backend = &backend_;
        d.volumes = &volumes_;
        d.env = &hid_env_;
        d.sink = &sink_;
        return d;
    }
    // hid_env_ and backend_ take the address of this pacer, so it is declared before them.
    sim::FakePacer hid_pacer_{false};
    LinkEnv hid_env_{&hid_pacer_, Timing{}};
    sim::FakeHidBackend backend_{&hid_pacer_};
    TestVolumes volumes_;
};

TEST_F(HidWorkerTest, ScanNumbersTerminalsOfOneModelAndSendsDiskModeDrivesBack) {
    // The order of attaching matters: the numbers follow the order in which the backend lists the
    // devices and not the sorted paths. /dev/hidraw3 becomes K715 and /dev/hidraw1 becomes K715-2,
    // unlike serial ports, which are numbered by sorted path.
    add_hid("/dev/hidraw3", 1);
    add_hid("/dev/hidraw1", 1);
    add_hid("/dev/hidraw2", 2);
    const auto drive = dir_ / "media" / "ZUD";
    std::filesystem::create_directories(drive);
    // The word "enterhid" replaces the first eight bytes in place and the rest stays, so
    // "0123456789-stays" becomes "enterhid89-stays". A file rewritten from scratch would lose its
    // ending.
    test::write_file(drive / "Readme.txt", "0123456789-stays");
    // The drives are told apart by their label: "Pendrive" is passed over, and "ZUD Disk 2" counts
    // although it has a number at the end.
    volumes_.volumes = {{dir_ / "media" / "USB", "Pendrive"}, {drive, "ZUD Disk 2"}};

    HidScanState state;
    hid_scan(state, hid_deps());
    EXPECT_EQ(test::read_file(drive / "Readme.txt"), "enterhid89-stays");
    EXPECT_EQ(state.path_identities,
              (std::map<std::string, std::string>{
                  {"/dev/hidraw3", "K715"}, {"/dev/hidraw1", "K715-2"}, {"/dev/hidraw2", "K716"}}));
    EXPECT_EQ(take_lines(), (std::vector<std::string>{
                                "added K715 715 1 9 1.0.9",
                                "added K715-2 715 1 9 1.0.9",
                                "added K716 716 1 9 1.0.9",
                                "presence +K715 +K715-2 +K716",
                            }));
    // A drive in disk mode has no identity yet and is shown under a key made from its path. Its
    // row remains after the scan, since it becomes a terminal only when it comes back as a HID
    // device.
    const std::string disk = "diskmode:" + drive.string();
    ASSERT_EQ(sink_.connecting.size(), 2u);
    EXPECT_EQ(sink_.connecting[0],
              (std::vector<std::string>{disk, "/dev/hidraw3", "/dev/hidraw1", "/dev/hidraw2"}));
    EXPECT_EQ(sink_.connecting[1], std::vector<std::string>{disk});

    // The first one unplugged: gone; plugged back, it is new again under a free name.
    backend_.knobs("/dev/hidraw3").gone = true;
    volumes_.volumes.clear();
    hid_scan(state, hid_deps());
    EXPECT_EQ(take_lines(), (std::vector<std::string>{"presence +K715-2 +K716 -K715"}));
    backend_.knobs("/dev/hidraw3").gone = false;
    hid_scan(state, hid_deps());
    EXPECT_EQ(take_lines(), (std::vector<std::string>{"added K715 715 1 9 1.0.9",
                                                      "presence +K715 +K715-2 +K716"}));

    // A HID layer that cannot start: the drives are still sent back, nothing is posted.
    backend_.enumerate_fails = true;
    volumes_.volumes = {{drive, "ZUD Disk"}};
    // The drive was absent in the scans since its first appearance, so it counts as a new one and
    // is written again. An empty file simply receives the eight bytes.
    test::write_file(drive / "Readme.txt", "");
    sink_.connecting.clear();
    hid_scan(state, hid_deps());
    EXPECT_EQ(test::read_file(drive / "Readme.txt"), "enterhid");
    EXPECT_TRUE(take_lines().empty());
    EXPECT_TRUE(sink_.connecting.empty());
}

// A drive labelled as a terminal whose Readme.txt is not the terminal's own file:
// nothing outside the drive is written or created, nothing there is truncated,
// and the refusal is logged once while the drive stays.
TEST_F(HidWorkerTest, DiskModeWritesOnlyTheDrivesOwnRegularFileOncePerAppearance) {
    const auto outside = dir_ / "home";
    std::filesystem::create_directories(outside);
    const std::string precious = "SQLite format 3 and the rest";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& drive)> make;
        const char* refusal;  // part of the logged error
    };
    // Each case puts something under the name Readme.txt that a careless write would follow, block
    // on or damage. The last one is 4097 bytes, one over the accepted size, and the exact limit of
    // 4096 is tried further down.
    const Case cases[] = {
        {"a link to a user's file",
         [&](const auto& d) {
             std::filesystem::create_symlink(outside / "zud.db", d / "Readme.txt");
         },
         "plik jest dowiązaniem"},
        {"a link to a missing file",
         [&](const auto& d) {
             std::filesystem::create_symlink(outside / "created.txt", d / "Readme.txt");
         },
         "plik jest dowiązaniem"},
        {"a second name of a user's file",
         [&](const auto& d) {
             std::filesystem::create_hard_link(outside / "zud.db", d / "Readme.txt");
         },
         "plik ma inne dowiązania"},
        {"a folder", [](const auto& d) { std::filesystem::create_directory(d / "Readme.txt"); },
         "Readme.txt: "},
        {"a FIFO with no reader",
         [](const auto& d) { ASSERT_EQ(::mkfifo((d / "Readme.txt").c_str(), 0600), 0); },
         "Readme.txt: "},
        {"a file larger than the terminal's",
         [](const auto& d) { test::write_file(d / "Readme.txt", std::string(4097, 'x')); },
         "plik jest większy niż 4096 bajtów"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so damage done in one case cannot hide or cause a failure in
        // the next.
        test::write_file(outside / "zud.db", precious);
        const auto drive = dir_ / "media" / c.name;
        std::filesystem::create_directories(drive);
        c.make(drive);
        volumes_.volumes = {{drive, "ZUD Disk"}};
        test::DebugLogCapture log;
        HidScanState state;
        hid_scan(state, hid_deps());
        // The second scan sees the same drive with the same state and must not try again. That is
        // why the error is counted once, while the connecting rows, posted twice per scan, add up
        // to four.
        hid_scan(state, hid_deps());
        EXPECT_EQ(test::read_file(outside / "zud.db"), precious);
        EXPECT_FALSE(std::filesystem::exists(outside / "created.txt"));
        // The check follows links, so for a link it looks at the target. It also keeps the test
        // away from the FIFO, where opening the file to read would wait for a writer.
        if (std::filesystem::is_regular_file(drive / "Readme.txt")) {
            EXPECT_NE(test::read_file(drive / "Readme.txt").substr(0, 8), "enterhid");
        }
        EXPECT_EQ(log.count_containing("Błąd przełączania urządzenia w tryb HID: "), 1u);
        EXPECT_TRUE(log.any_contains(c.refusal)) << ::testing::PrintToString(log.lines());
        ASSERT_EQ(sink_.connecting.size(), 4u);
        EXPECT_EQ(sink_.connecting[3], std::vector<std::string>{"diskmode:" + drive.string()})
            << "the drive is shown all the same";
        sink_.connecting.clear();
    }

    // The mount point itself a link to a folder.
    const auto elsewhere = dir_ / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // Here the folder itself is the link, and a file created through it would appear in
    // "elsewhere".
    std::filesystem::create_symlink(elsewhere, dir_ / "media" / "linked");
    volumes_.volumes = {{dir_ / "media" / "linked", "ZUD Disk"}};
    HidScanState state;
    hid_scan(state, hid_deps());
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "Readme.txt"));

    // The terminal's own file is written once while its drive stays, and again when
    // the drive comes back.
    const auto drive = dir_ / "media" / "ZUD";
    std::filesystem::create_directories(drive);
    // Exactly 4096 bytes are still accepted. Eight of them are replaced and 4088 stay, so the size
    // does not change.
    test::write_file(drive / "Readme.txt", std::string(4096, '-'));
    volumes_.volumes = {{drive, "ZUD Disk"}};
    hid_scan(state, hid_deps());
    EXPECT_EQ(test::read_file(drive / "Readme.txt"), "enterhid" + std::string(4088, '-'));
    // The test overwrites the file itself, so that a second write during the same appearance would
    // be visible.
    test::write_file(drive / "Readme.txt", "terminal");
    hid_scan(state, hid_deps());
    EXPECT_EQ(test::read_file(drive / "Readme.txt"), "terminal") << "written once per appearance";
    volumes_.volumes.clear();
    // A scan without the drive makes the state forget it. Without this step the next scan would
    // take it for the drive already written to.
    hid_scan(state, hid_deps());
    volumes_.volumes = {{drive, "ZUD Disk"}};
    hid_scan(state, hid_deps());
    EXPECT_EQ(test::read_file(drive / "Readme.txt"), "enterhid");
}

// The firmware is read with the same request as the identity just before it: a
// terminal that answers the first and not the second is still recorded, with
// firmware -1 and no firmware text.
TEST_F(HidWorkerTest, AFailedFirmwareReadRecordsTheTerminalWithoutFirmware) {
    struct Case {
        const char* name;
        FaultAction action;
        int arg;
        const char* logged;  // the debug line of the refused reply, if any
    };
    const Case cases[] = {
        {"no reply", FaultAction::NoReply, 0, nullptr},
        {"refused", FaultAction::Status, 0xF1,
         "[get_firmware_version][HID Old] unexpected response byte[0]=0xF1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The model and the backend are local to each case, so the scan finds this one terminal
        // only and no fault carries over.
        sim::TerminalModel model;
        model.set_model(2, 9);
        sim::FakeHidBackend backend(&hid_pacer_);
        backend.attach("/dev/hidraw0", model);
        // The fault lets the first matching request pass and then strikes once. The identity read
        // succeeds, the firmware read fails, and the read in the next scan succeeds again.
        auto f = fault("FC0B0020000010", c.action, c.arg, 1);
        f.after = 1;  // the identity read goes through
        model.add_fault(f);
        HidWorkerDeps deps = hid_deps();
        deps.backend = &backend;
        test::DebugLogCapture log;

        HidScanState state;
        hid_scan(state, deps);
        EXPECT_EQ(take_lines(),
                  (std::vector<std::string>{"added K716 716 1 -1 ", "presence +K716"}));
        EXPECT_EQ(state.path_identities.at("/dev/hidraw0"), "K716");
        if (c.logged != nullptr) {
            EXPECT_EQ(log.count_containing(c.logged), 1u);
        }

        // The next scan reads the firmware; the terminal stays, added once.
        hid_scan(state, deps);
        // The firmware that was missing is read without a new "added" line. The terminal keeps its
        // identity and is not registered a second time.
        EXPECT_EQ(take_lines(), (std::vector<std::string>{"presence +K716"}));
    }
}

TEST_F(HidWorkerTest, DownloadsSyncsErasesAndPollsTags) {
    auto& m = add_hid("/dev/hidraw0", 2);
    m.fill_records(40);
    auto [sender, inbox] = make_channel<LegacyHidCommand>();
    LegacyHidWorker worker(std::move(inbox), hid_deps());
    ASSERT_TRUE(worker.step());  // the first scan and poll
    auto lines = take_lines();
    EXPECT_EQ(lines.back(), "info K716");

    // Six commands wait in the inbox and each step serves one, so the expected lines below stand
    // in the order of sending. K715 is not connected and shows how each kind of command fails
    // without its terminal.
    ASSERT_TRUE(sender.send(hid::ReadEvents{"K716"}));
    ASSERT_TRUE(sender.send(hid::ReadEvents{"K715"}));
    ASSERT_TRUE(sender.send(hid::SyncTime{"K715", {}}));
    ASSERT_TRUE(sender.send(hid::EraseFlash{"K715"}));
    ASSERT_TRUE(sender.send(hid::EraseFlash{"K716"}));
    ASSERT_TRUE(sender.send(hid::FirmwareUpload{"K716"}));
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(worker.step());
    }
    // A firmware upload is refused: these terminals take none.
    EXPECT_EQ(take_lines(),
              (std::vector<std::string>{
                  "downloaded K716 716 40", "download failed: stare urządzenie nie znalezione",
                  "sync K715 ERR_TIME_SYNC", "erased no", "erased yes", "fw unsupported K716"}));

    // A read that times out once is retried at the same address; nothing is lost.
    m.fill_records(3);
    // The fault hits the first read, at address 0 with a length of 0x20 = 32, and only once. The
    // second attempt gets through, so all three records arrive and the log shows a single failed
    // attempt.
    m.add_fault(fault("FC0B0000000020", FaultAction::NoReply, 0, 1));
    test::DebugLogCapture log;
    ASSERT_TRUE(sender.send(hid::ReadEvents{"K716"}));
    ASSERT_TRUE(worker.step());
    EXPECT_EQ(take_lines(), std::vector<std::string>{"downloaded K716 716 3"});
    EXPECT_EQ(log.count_containing("USB: blad odczytu @0x000000, len=32, proba 1/3"), 1u);

    // A write that reports fewer bytes than the report fails each attempt at once:
    // no reply is waited for, only the pauses between the attempts pass.
    backend_.knobs("/dev/hidraw0").write_count = 64;
    // The time is taken from the simulated clock, so the check measures the waits the worker asked
    // for and not the speed of the computer.
    const auto before = hid_pacer_.now();
    ASSERT_TRUE(sender.send(hid::ReadEvents{"K716"}));
    ASSERT_TRUE(worker.step());
    EXPECT_EQ(take_lines(),
              std::vector<std::string>{"download failed: Odczyt USB @0x000000, len=32, nieudany "
                                       "po 3 probach: Niepelny zapis HID"});
    EXPECT_LT(hid_pacer_.now() - before, std::chrono::seconds(1)) << "no 5 s reply wait";
    EXPECT_EQ(log.count_containing("proba 2/3: Niepelny zapis HID; ponawiam"), 1u);
    EXPECT_EQ(log.count_containing("hid ReadEvents failed for K716: Odczyt USB @0x000000, len=32, "
                                   "nieudany po 3 probach: Niepelny zapis HID"),
              1u);
    backend_.knobs("/dev/hidraw0").write_count.reset();

    // Events read after the UI has gone: logged, nothing else.
    sink_.ui_open = false;
    ASSERT_TRUE(sender.send(hid::ReadEvents{"K716"}));
    ASSERT_TRUE(worker.step());
    EXPECT_EQ(take_lines(), std::vector<std::string>{"downloaded K716 716 3"});
    EXPECT_EQ(log.count_containing("[ERROR] hid ReadEvents UI update error: event loop closed"),
              1u);

    ASSERT_TRUE(sender.send(hid::Stop{}));
    EXPECT_FALSE(worker.step());
}

TEST(WorkerReconcile, AwaitedTerminalsAreConfirmedMergedOrAwaitedByTheirWindow) {
    using Kind = Reconcile::Kind;
    // All times are counted from this one point, so the cases give plain seconds since the upload
    // and do not depend on a clock.
    const SteadyTime t0{};
    const std::string mac = "24:0A:C4:12:AB:FE";
    auto at = [&](int seconds) { return t0 + std::chrono::seconds(seconds); };
    struct Case {
        const char* name;
        std::map<std::string, PendingOta> pending;
        std::string mac;
        int seconds;
        Kind kind;
        std::string old_identity;
    };
    // The entry says on which port the terminal is awaited, which firmware is expected, if any,
    // since when, and which model it was. The variants below each change one field, so a case
    // fails for that single reason.
    const PendingOta here{"/dev/ttyACM0", std::nullopt, t0, 716};
    const PendingOta elsewhere{"/dev/ttyACM1", std::nullopt, t0, 716};
    PendingOta expecting_14 = here;
    expecting_14.expected_firmware = 14;
    PendingOta expecting_15 = here;
    expecting_15.expected_firmware = 15;
    PendingOta other_model = here;
    other_model.model = 715;
    // The window runs from 5 seconds up to, but not including, 90: at 4 and at 90 the terminal
    // waits, at 5 and at 89 it is accepted. A pseudo identity is merged only if its form is right
    // and it is the only one awaited on this port. An entry awaited on another port does not hold
    // this terminal back, and an unusable MAC waits even when nothing is awaited.
    const std::vector<Case> cases = {
        {"nothing awaited", {}, mac, 0, Kind::Proceed, ""},
        {"all zero", {}, "00:00:00:00:00:00", 0, Kind::Wait, ""},
        {"all FF", {}, "ff:FF:ff:FF:ff:FF", 0, Kind::Wait, ""},
        {"not a MAC", {}, "24:0A:C4:12:AB", 0, Kind::Wait, ""},
        {"own at 4 s", {{mac, here}}, mac, 4, Kind::Wait, ""},
        {"own at 5 s", {{mac, here}}, mac, 5, Kind::Confirmed, ""},
        {"own at 89 s", {{mac, here}}, mac, 89, Kind::Confirmed, ""},
        {"own at 90 s", {{mac, here}}, mac, 90, Kind::Wait, ""},
        {"own, other model", {{mac, other_model}}, mac, 10, Kind::Wait, ""},
        {"own, expected 1.0.14", {{mac, expecting_14}}, mac, 10, Kind::Confirmed, ""},
        {"own, expected 1.0.15", {{mac, expecting_15}}, mac, 10, Kind::Wait, ""},
        {"pseudo on the port", {{"K716W", here}}, mac, 5, Kind::Merge, "K716W"},
        {"numbered pseudo", {{"K716W-2", here}}, mac, 89, Kind::Merge, "K716W-2"},
        {"pseudo too early", {{"K716W", here}}, mac, 4, Kind::Wait, ""},
        {"not a pseudo form", {{"K716X", here}}, mac, 10, Kind::Wait, ""},
        {"bad number", {{"K716W-x", here}}, mac, 10, Kind::Wait, ""},
        {"two on the port", {{"K716W", here}, {"K716W-2", here}}, mac, 10, Kind::Wait, ""},
        {"only elsewhere", {{"K716W", elsewhere}}, mac, 10, Kind::Proceed, ""},
    };
    for (const auto& c : cases) {
        // The terminal found always reports model 716 and firmware 14. Only the awaited entries,
        // the MAC and the time vary.
        Reconcile r =
            reconcile_usb_identity(c.pending, "/dev/ttyACM0", c.mac, 716, 14, at(c.seconds));
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_EQ(r.old_identity, c.old_identity) << c.name;
    }
}

class WorkerUploadTest : public WorkerTest {
protected:
    void start_worker() {
        auto [sender, inbox] = make_channel<UsbCommand>();
        // Kept in a member, since the local one ends with this function while the tests go on
        // sending.
        sender_ = sender;
        worker_ = std::make_unique<UsbWorker>(std::move(inbox), deps());
        // The ports were collected by deps() just before this, so terminals have to be added
        // before start_worker() is called.
        ASSERT_TRUE(worker_->step());  // the first scan
        take_lines();
    }
    // Serves what waits, then one idle round at `seconds` after the upload.
    void round_at(int seconds) {
        // Moves the clock to an absolute point and not by a fixed step: if 4.2 seconds have passed
        // since the upload, round_at(5) adds 0.8 seconds and one millisecond. Calls must therefore
        // come in rising order. The extra millisecond puts the round just past the full second
        // without changing the whole seconds reported.
        pacer_.advance(uploaded_ + std::chrono::seconds(seconds) - pacer_.now() +
                       std::chrono::milliseconds(1));
        ASSERT_TRUE(worker_->step());
    }
    void upload(const std::string& identity, std::optional<std::uint32_t> expected) {
        ASSERT_TRUE(sender_.send(StartFirmwareUpdate{identity, image_, expected}));
        ASSERT_TRUE(worker_->step());
        // One step carries out the complete transfer, so this is the time at its end, and the
        // rounds are counted from there.
        uploaded_ = pacer_.now();
    }
    bool has_line(const std::string& line) {
        return std::find(sink_.lines.begin(), sink_.lines.end(), line) != sink_.lines.end();
    }
    // A terminal reporting no MAC and no alias, known under its pseudo identity.
    sim::TerminalModel& start_with_a_terminal_without_mac() {
        auto& m = add_terminal();
        m.set_mac(std::nullopt);
        m.set_stored(0, "");
        start_worker();
        const auto& identities = worker_->state().port_identities;
        // An EXPECT and not an ASSERT, because the function returns a value and a fatal assertion
        // needs a void function. The check for an empty map comes first, so begin() is not read
        // without an entry.
        EXPECT_TRUE(!identities.empty() && identities.begin()->second == "K716W");
        return m;
    }

    std::vector<std::uint8_t> image_ = std::vector<std::uint8_t>(62 * 70 + 9, 0x5A);
    Sender<UsbCommand> sender_;
    std::unique_ptr<UsbWorker> worker_;
    SteadyTime uploaded_{};
};

TEST_F(WorkerUploadTest, TheTerminalIsLeftAloneFor5SecondsThenConfirmed) {
    auto& m = add_terminal();
    const std::string mac = "24:0A:C4:12:AB:FE";
    start_worker();
    // The simulated terminal reports firmware 14, so this expectation is met as soon as it may be
    // asked.
    upload(mac, 14);
    EXPECT_EQ(take_lines(), (std::vector<std::string>{"fw started " + mac, "fw done " + mac}));
    EXPECT_EQ(sink_.last_percent, 100u);
    EXPECT_TRUE(worker_->state().open_ports.empty()) << "the port is closed and forgotten";
    EXPECT_EQ(worker_->state().pending_ota.count(mac), 1u);

    // A command for it now finds no terminal.
    ASSERT_TRUE(sender_.send(ReadEvents{mac}));
    ASSERT_TRUE(worker_->step());
    EXPECT_EQ(take_lines(),
              (std::vector<std::string>{"download failed: 24:0A:C4:12:AB:FE nie znaleziony"}));

    m.clear_requests();
    round_at(4);
    // (The simulator may still be reading the last data frames.)
    for (const auto& q : m.requests()) {
        EXPECT_EQ(q[0], 0xFB) << "not opened within 5 s";
    }
    EXPECT_TRUE(has_line("wait " + mac + " 4"));
    take_lines();
    round_at(5);
    EXPECT_TRUE(worker_->state().pending_ota.empty());
    // The version arrives with the confirmation itself, so a separate firmware line would report
    // the same thing twice.
    EXPECT_TRUE(has_line("confirmed " + mac + " 14 1.0.14")) << "the confirmed version is shown";
    EXPECT_FALSE(has_line("firmware " + mac + " 14 1.0.14"))
        << "no plain version read after the confirmation";
    EXPECT_EQ(m.firmware_image(), image_);
}

// A terminal without a MAC comes back on its port under its pseudo identity: the
// same confirmation, once, and not as a plain version read.
TEST_F(WorkerUploadTest, APseudoTerminalBackOnItsPortIsConfirmed) {
    start_with_a_terminal_without_mac();
    upload("K716W", 14);
    take_lines();
    // The terminal is already back on its port with the right version, but it is left alone until
    // 5 seconds have passed.
    round_at(4);
    EXPECT_FALSE(has_line("confirmed K716W 14 1.0.14")) << "not within 5 s";
    round_at(6);
    auto lines = take_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "confirmed K716W 14 1.0.14"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "firmware K716W 14 1.0.14"), 0);
    EXPECT_TRUE(worker_->state().pending_ota.empty());
    // A later round with nothing awaited any more must not confirm the same restart again.
    round_at(12);
    EXPECT_FALSE(has_line("confirmed K716W 14 1.0.14")) << "confirmed once";
}

TEST_F(WorkerUploadTest, AnUnexpectedVersionWaitsUntil90SecondsThenIsAcceptedAsItIs) {
    add_terminal();
    const std::string mac = "24:0A:C4:12:AB:FE";
    start_worker();
    // The terminal goes on reporting 14, so the expected 15 is never met. This plays an update
    // that did not take effect.
    upload(mac, 15);
    // Back at 5 s with another version than expected: it waits.
    round_at(5);
    EXPECT_TRUE(worker_->state().port_identities.empty());
    EXPECT_EQ(worker_->state().pending_ota.count(mac), 1u);

    // The restart watch, while the terminal is away, counts whole seconds to 89.
    terminals_[0]->unplug();
    std::filesystem::remove(path(0));
    for (int s : {30, 89}) {
        take_lines();
        round_at(s);
        EXPECT_TRUE(has_line("wait " + mac + " " + std::to_string(s))) << s;
    }
    take_lines();
    // Two rounds at and after the limit: the restart is given up at 90 seconds, and the second
    // round must not report it again.
    round_at(90);
    round_at(91);
    auto lines = take_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "unconfirmed " + mac), 1);
    EXPECT_TRUE(worker_->state().pending_ota.empty());

    terminals_[0]->replug();
    // Nothing is awaited now, so the version is no longer compared and the terminal is registered
    // with whatever it reports.
    round_at(95);  // the next scan: every 3 s again, nothing being awaited
    ASSERT_FALSE(worker_->state().port_identities.empty());
    EXPECT_EQ(worker_->state().port_identities.begin()->second, mac) << "accepted as it reports";
}

TEST_F(WorkerUploadTest, APseudoTerminalThatNowReportsAMacIsMerged) {
    auto& m = start_with_a_terminal_without_mac();
    upload("K716W", std::nullopt);
    // The MAC appears only after the upload, as if the new firmware had brought it. The terminal
    // was awaited as K716W on this port and now answers there under a real address.
    m.set_mac(std::array<std::uint8_t, 6>{0x24, 0x0A, 0xC4, 0x12, 0xAB, 0xFE});
    take_lines();
    round_at(6);
    const std::string mac = "24:0A:C4:12:AB:FE";
    // The merge goes to the database as a message, which moves the record from the old identity to
    // the new one and carries the model and the version text. This is why no firmware line follows
    // in the UI.
    auto sent = db_.second.try_recv();
    ASSERT_TRUE(sent);
    auto* merge = std::get_if<db::MergeUsbOtaIdentity>(&*sent);
    ASSERT_TRUE(merge);
    EXPECT_EQ(merge->old_identity, "K716W");
    EXPECT_EQ(merge->new_identity, mac);
    EXPECT_EQ(merge->model, 716);
    EXPECT_EQ(merge->firmware_version_text, "1.0.14");
    // The old name is kept among the retired ones, so the worker still knows that it no longer
    // stands for a connected terminal.
    EXPECT_TRUE(worker_->state().retired_identities.count("K716W"));
    EXPECT_FALSE(has_line("firmware " + mac + " 14 1.0.14")) << "no firmware info after a merge";
    EXPECT_TRUE(has_line("alias " + mac + " - ")) << "an empty alias is not passed on";
}

TEST_F(WorkerUploadTest, AnEmptyImageIsRefusedBeforeAnythingIsSent) {
    auto& m = add_terminal();
    start_worker();
    m.clear_requests();
    // Emptied only after the worker has started, so the terminal is connected and the refusal can
    // come from nothing but the image.
    image_.clear();
    upload("24:0A:C4:12:AB:FE", std::nullopt);
    EXPECT_EQ(take_lines(), (std::vector<std::string>{
                                "fw failed 24:0A:C4:12:AB:FE: Blad podczas aktualizacji: Pusty "
                                "plik firmware"}));
    EXPECT_TRUE(m.requests().empty());
    // After a real transfer the port is closed and forgotten. Here nothing was sent, so there is
    // no restart to wait for and the port has to stay open.
    EXPECT_EQ(worker_->state().open_ports.size(), 1u) << "the terminal stays connected";
}

}  // namespace
}  // namespace zud::usb
