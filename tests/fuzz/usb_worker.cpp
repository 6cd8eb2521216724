// The USB worker with a terminal on a serial port whose replies are the fuzz input
// (or, where the input says so, a sound simulated terminal's): discovery and the
// information poll, then the commands the input picks for the terminal found, among
// them the alias and Wi-Fi network writes, the network scan, the Wi-Fi reset and
// the firmware upload with the watch for the terminal's return. Every result goes
// to a sink that checks it.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_devices.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/temp_folder.h"
#include "fuzz/usb_link_fuzz.h"
#include "usb/worker.h"

namespace {

using namespace zud::usb;
using zud::fuzz::FuzzInput;
using zud::fuzz::FuzzPort;

// One terminal port; each open gives a port answering from the input.
class FuzzPorts : public zud::SerialPorts {
public:
    FuzzPorts(FuzzInput& in, zud::fuzz::SoundTerminal& terminal) : in_(in), terminal_(terminal) {}
    std::vector<zud::SerialPortInfo> list() override {
        return {{"/dev/ttyACM0", kCdcVendor, kCdcProduct}};
    }
    zud::Result<std::unique_ptr<zud::SerialPort>> open(const std::string&) override {
        if (in_.byte() == 255) {
            return zud::fail("Permission denied");
        }
        return std::unique_ptr<zud::SerialPort>(std::make_unique<FuzzPort>(in_, &terminal_));
    }

private:
    FuzzInput& in_;
    zud::fuzz::SoundTerminal& terminal_;
};

UsbCommand next_command(FuzzInput& in, const std::string& identity,
                        const zud::Sender<zud::time_sync::ClockReading>& clock) {
    switch (in.byte() % 15) {
        case 0:
            return SetAlias{identity, std::string(in.text_until(0))};
        case 1: {
            std::string ssid(in.text_until(0));
            return SetWifiNetwork{identity, std::move(ssid), std::string(in.text_until(0))};
        }
        case 2:
            return ScanWifiNetworks{identity};
        case 3:
            return ResetWifi{identity};
        case 4:
            return ReadWifiData{identity};
        case 5:
            return WifiStatusQuery{identity};
        case 6: {
            std::vector<std::uint8_t> image(in.byte() * 64u, 0xA5);
            std::optional<std::uint32_t> expected;
            if (const std::uint8_t v = in.byte(); v != 0) {
                expected = v;
            }
            return StartFirmwareUpdate{identity, std::move(image), expected};
        }
        case 7:
            return ReadEvents{identity};
        case 8: {
            zud::time_sync::TimeSyncContext c;
            c.reference.utc = std::chrono::sys_days(std::chrono::year(2025) / 6 / 10) +
                              std::chrono::seconds(in.u32());
            c.automatic = (in.byte() & 1) != 0;
            return SyncTime{identity, c};
        }
        case 9:
            return ReadBattery{identity, 1};
        case 10: {
            const std::uint8_t kind = in.byte();
            std::optional<DeviceConfigChange> change;
            if (kind < 9 * 16) {
                change =
                    DeviceConfigChange{static_cast<DeviceConfigChange::Kind>(kind % 9), in.byte()};
            }
            return ApplyDeviceConfig{identity, change, 2};
        }
        case 11:
            return EraseFlash{identity};
        case 12:
            return SetTimePolicy{identity, static_cast<std::uint8_t>(in.byte() % 2)};
        case 13:
            return ReadSdCardCsv{identity, zud::fuzz::temp_folder() / "sd.csv", 3};
        default:
            return ReadClock{clock, identity, 1, 4, in.byte(), false};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A length byte, the commands and their values in that many bytes, then what the
    // terminal answers.
    const std::size_t script_size = size == 0 ? 0 : std::min<std::size_t>(data[0], size - 1);
    FuzzInput script(data + 1, script_size);
    const std::size_t device_at = size == 0 ? 0 : 1 + script_size;
    FuzzInput in(data + device_at, size - device_at);
    zud::fuzz::SoundTerminal terminal;
    FuzzPorts ports(in, terminal);
    zud::fuzz::FuzzLinkEnv env;
    zud::fuzz::CheckingUsbSink sink;
    auto [db, db_inbox] = zud::make_channel<zud::db::DbCommand>();
    auto [self, self_inbox] = zud::make_channel<UsbCommand>();
    auto [clock, clock_inbox] = zud::make_channel<zud::time_sync::ClockReading>();
    auto [sender, inbox] = zud::make_channel<UsbCommand>();
    WorkerDeps deps;
    deps.ports = &ports;
    deps.env = &env.env;
    deps.sink = &sink;
    deps.db = db;
    deps.self = self;
    deps.sleeper = [](std::chrono::seconds) {};
    UsbWorker worker(std::move(inbox), deps);
    (void)worker.step();  // discovery and the first poll
    for (int i = 0; i < 6 && !script.empty(); ++i) {
        const auto& known = worker.state().port_identities;
        const std::string identity = known.empty() ? "AA:BB:CC:DD:EE:FF" : known.begin()->second;
        sender.send(next_command(script, identity, clock));
        (void)worker.step();
    }
    // The rounds that follow: the next scan, the poll, the watch of an upload.
    for (int i = 0; i < 4 && !in.empty(); ++i) {
        (void)worker.step();
    }
    std::error_code ec;
    std::filesystem::remove(zud::fuzz::temp_folder() / "sd.csv", ec);
    return 0;
}
