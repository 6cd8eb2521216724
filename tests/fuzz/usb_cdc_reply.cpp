// A USB serial terminal whose replies are the fuzz input: every operation of the
// link reads them and must end with a reading or an error, whatever arrives.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/usb_link_fuzz.h"
#include "usb/clock_write.h"
#include "usb/display.h"
#include "usb/identity.h"
#include "usb/transceive.h"
#include "usb/wifi_usb.h"

namespace {

using zud::fuzz::FuzzInput;

// Each write is answered by the next reply of the input: a length byte (65 the
// port is gone, 66 a read error, above that a silent terminal), then the reply,
// handed over in reads of the sizes the input gives.
class FuzzPort : public zud::SerialPort {
public:
    explicit FuzzPort(FuzzInput& in) : in_(in) {}
    zud::Status clear_input() override {
        pending_.clear();
        return {};
    }
    zud::Status write(std::span<const std::uint8_t>) override {
        pending_.clear();
        failure_ = zud::SerialRead::Kind::TimedOut;
        const std::uint8_t n = in_.byte();
        if (n <= 64) {
            auto reply = in_.bytes(n);
            pending_.assign(reply.begin(), reply.end());
        } else if (n == 65) {
            failure_ = zud::SerialRead::Kind::Closed;
        } else if (n == 66) {
            failure_ = zud::SerialRead::Kind::Failed;
        }
        return {};
    }
    zud::Status set_read_timeout(std::chrono::milliseconds) override { return {}; }
    zud::SerialRead read(std::span<std::uint8_t> buffer) override {
        if (pending_.empty()) {
            return {failure_, 0, failure_ == zud::SerialRead::Kind::Failed ? "EIO" : ""};
        }
        std::size_t n = std::min<std::size_t>(
            {buffer.size(), pending_.size(), static_cast<std::size_t>(1 + in_.byte() % 64)});
        std::copy_n(pending_.begin(), n, buffer.begin());
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        return {zud::SerialRead::Kind::Data, n, {}};
    }

private:
    FuzzInput& in_;
    std::vector<std::uint8_t> pending_;
    zud::SerialRead::Kind failure_ = zud::SerialRead::Kind::TimedOut;
};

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
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return zud::fuzz::fuzz_link<FuzzPort>(
        data, size, [](FuzzPort& port, const LinkEnv& env) { return UsbLink::cdc(port, env); },
        std::span(kOperations));
}
