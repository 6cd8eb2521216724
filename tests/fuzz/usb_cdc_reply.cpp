// A USB serial terminal whose replies are the fuzz input: every operation of the
// link reads them and must end with a reading or an error, whatever arrives.
// The firmware upload's start exchange and its transfer are among them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_devices.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/usb_link_fuzz.h"
#include "usb/clock_write.h"
#include "usb/display.h"
#include "usb/firmware.h"
#include "usb/identity.h"
#include "usb/transceive.h"
#include "usb/wifi_usb.h"

namespace {

using zud::fuzz::FuzzInput;
using zud::fuzz::FuzzPort;

using Run = zud::fuzz::LinkRun<FuzzPort>;
using namespace zud::usb;

const zud::fuzz::LinkOperation<FuzzPort> kOperations[] = {
    [](Run& r) { (void)read_registers(r.link); },
    [](Run& r) { (void)read_mac(r.link); },
    [](Run& r) { (void)read_alias_usb(r.link); },
    [](Run& r) { (void)get_model_and_firmware(r.link); },
    [](Run& r) {
        (void)wifi_status(r.link);
        (void)read_wifi_data_usb(r.link);
    },
    [](Run& r) { (void)ensure_time_policy(r.link, r.in.byte() % 2); },
    [](Run& r) {
        const auto kind = static_cast<DeviceConfigChange::Kind>(r.in.byte() % 9);
        (void)configure_display_usb(r.link, DeviceConfigChange{kind, r.in.byte()});
    },
    [](Run& r) {
        zud::time_sync::TimeSyncContext c;
        c.reference.instant = r.env.pacer.now();
        c.reference.utc = std::chrono::sys_days(std::chrono::year(2025) / 6 / 10) +
                          std::chrono::seconds(r.in.u32());
        const std::uint8_t flags = r.in.byte();
        c.automatic = (flags & 1) != 0;
        (void)sync_time_usb(r.link, c, (flags & 2) != 0);
    },
    [](Run& r) { zud::fuzz::check_download(read_events_cdc(r.link, nullptr)); },
    [](Run& r) { (void)erase_flash_usb(r.link); },
    [](Run& r) {
        // A firmware image of up to about 16 KB: the start exchange and the transfer,
        // its progress never falling and at most 100, ending at 100 when it is done.
        const std::vector<std::uint8_t> image(r.in.byte() * 64u, 0xA5);
        std::uint32_t last = 0;
        const auto uploaded = upload_firmware_cdc(
            r.device, image,
            [&last](std::uint32_t percent) {
                if (percent > 100 || percent < last) {
                    __builtin_trap();
                }
                last = percent;
            },
            r.env.env);
        if (uploaded && last != 100) {
            __builtin_trap();
        }
    },
    [](Run& r) { (void)read_display_configuration_usb(*r.link.stream(), r.link.timing()); },
    [](Run& r) { (void)reset_last_rfid(r.link); },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return zud::fuzz::fuzz_link<FuzzPort>(
        data, size, [](FuzzPort& port, const LinkEnv& env) { return open_link(port, env); },
        std::span(kOperations));
}
