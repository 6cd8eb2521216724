// A first-generation HID terminal whose input reports are the fuzz input: the
// operations of the HID link read them and must end with a reading or an error.
// Among them the clock synchronisation and the time policy, the search for a
// terminal by its identity over the devices the input lists, the scan of the HID
// worker and the worker's commands.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_devices.h"
#include "fuzz/fuzz_hid_backend.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/usb_link_fuzz.h"
#include "usb/clock_write.h"
#include "usb/hid_worker.h"
#include "usb/identity.h"

namespace {

using zud::fuzz::FuzzHid;
using zud::fuzz::FuzzInput;

using Run = zud::fuzz::LinkRun<FuzzHid>;
using namespace zud::usb;

// The HID devices of the input, each with the terminals' vendor and product or
// another's by its byte; an open gives a device answering from the input.
zud::fuzz::FuzzHidBackend terminal_devices(FuzzInput& in, zud::fuzz::SoundTerminal& terminal) {
    return zud::fuzz::FuzzHidBackend(
        in,
        [](std::uint8_t listed, std::string path, std::uint16_t vendor, std::uint16_t product) {
            const bool terminal = (listed & 1) == 0;
            const std::uint16_t v = terminal ? vendor : std::uint16_t{0x1234};
            const std::uint16_t p = terminal ? product : std::uint16_t{0x0001};
            return zud::HidDeviceInfo{std::move(path), v, p, 0};
        },
        [input = &in, sound = &terminal] { return std::make_unique<FuzzHid>(*input, sound); });
}

class NoVolumes : public Volumes {
public:
    std::vector<Volume> list() override { return {}; }
};

zud::time_sync::TimeSyncContext sync_context(Run& r) {
    zud::time_sync::TimeSyncContext c;
    c.reference.instant = r.env.pacer.now();
    c.reference.utc =
        std::chrono::sys_days(std::chrono::year(2025) / 6 / 10) + std::chrono::seconds(r.in.u32());
    c.automatic = (r.in.byte() & 1) != 0;
    return c;
}

// The HID worker over the input's devices: a scan, then up to four commands for the
// terminal it found (or for any identity), each served by a step.
void run_worker(Run& r) {
    zud::fuzz::SoundTerminal terminal;
    zud::fuzz::FuzzHidBackend backend = terminal_devices(r.in, terminal);
    NoVolumes volumes;
    zud::fuzz::CheckingUsbSink sink;
    HidWorkerDeps deps{&backend, &volumes, &r.env.env, &sink, [] { return false; }};
    auto [sender, inbox] = zud::make_channel<LegacyHidCommand>();
    LegacyHidWorker worker(std::move(inbox), deps);
    (void)worker.step();
    for (int i = 0; i < 4 && !r.in.empty(); ++i) {
        const auto& known = worker.state().path_identities;
        const std::string identity = known.empty() ? "K715" : known.begin()->second;
        switch (r.in.byte() % 3) {
            case 0:
                sender.send(hid::ReadEvents{identity});
                break;
            case 1:
                sender.send(hid::SyncTime{identity, sync_context(r)});
                break;
            default:
                sender.send(hid::EraseFlash{identity});
                break;
        }
        (void)worker.step();
    }
}

const zud::fuzz::LinkOperation<FuzzHid> kOperations[] = {
    [](Run& r) { (void)read_registers(r.link); },
    [](Run& r) { (void)get_firmware_version(r.link); },
    [](Run& r) { (void)read_mac(r.link); },
    [](Run& r) { (void)reset_last_rfid(r.link); },
    [](Run& r) { zud::fuzz::check_download(read_events_hid(r.link, nullptr)); },
    [](Run& r) { (void)sync_time_usb(r.link, sync_context(r), (r.in.byte() & 1) != 0); },
    [](Run& r) { (void)ensure_time_policy(r.link, r.in.byte() % 2); },
    [](Run& r) {
        // The terminal looked for by its identity, its path remembered or not.
        zud::fuzz::SoundTerminal terminal;
        zud::fuzz::FuzzHidBackend backend = terminal_devices(r.in, terminal);
        std::map<std::string, std::string> remembered;
        const std::string identity(r.in.text_until(0));
        if ((r.in.byte() & 1) != 0) {
            remembered["/dev/hidraw1"] = identity;
        }
        (void)hid_open_by_mac(backend, remembered, identity, r.env.env);
    },
    [](Run& r) {
        zud::fuzz::SoundTerminal terminal;
        zud::fuzz::FuzzHidBackend backend = terminal_devices(r.in, terminal);
        NoVolumes volumes;
        zud::fuzz::CheckingUsbSink sink;
        HidScanState state;
        const HidWorkerDeps deps{&backend, &volumes, &r.env.env, &sink, [] { return false; }};
        hid_scan(state, deps);
        hid_scan(state, deps);
    },
    run_worker,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return zud::fuzz::fuzz_link<FuzzHid>(
        data, size, [](FuzzHid& device, const LinkEnv& env) { return open_link(device, env); },
        std::span(kOperations));
}
