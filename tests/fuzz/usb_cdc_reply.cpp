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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zud::usb;
    FuzzInput in(data, size);
    zud::fuzz::FuzzLinkEnv run;
    FuzzPort port(in);
    UsbLink link = UsbLink::cdc(port, run.env);
    // The first byte picks the operation, so each one is reached from a short input.
    switch (in.byte() % 10) {
        case 0:
            (void)read_registers(link);
            break;
        case 1:
            (void)read_mac(link);
            break;
        case 2:
            (void)read_alias_usb(link);
            break;
        case 3:
            (void)get_model_and_firmware(link);
            break;
        case 4:
            (void)wifi_status(link);
            (void)read_wifi_data_usb(link);
            break;
        case 5:
            (void)ensure_time_policy(link, in.byte() % 2);
            break;
        case 6: {
            const auto kind = static_cast<DeviceConfigChange::Kind>(in.byte() % 9);
            (void)configure_display_usb(link, DeviceConfigChange{kind, in.byte()});
            break;
        }
        case 7: {
            zud::time_sync::TimeSyncContext c;
            c.reference.instant = run.pacer.now();
            c.reference.utc = std::chrono::sys_days(std::chrono::year(2025) / 6 / 10) +
                              std::chrono::seconds(in.u32());
            const std::uint8_t flags = in.byte();
            c.automatic = (flags & 1) != 0;
            (void)sync_time_usb(link, c, (flags & 2) != 0);
            break;
        }
        case 8:
            zud::fuzz::check_download(read_events_cdc(link, nullptr));
            break;
        default:
            (void)erase_flash_usb(link);
            break;
    }
    return 0;
}
