// A first-generation HID terminal whose input reports are the fuzz input: the
// operations of the HID link read them and must end with a reading or an error.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "fuzz/usb_link_fuzz.h"
#include "usb/hid_worker.h"
#include "usb/identity.h"

namespace {

using zud::fuzz::FuzzInput;

// Each read takes the next report of the input: a length byte (0 no report
// within the wait, 255 a read error), then the report.
class FuzzHid : public zud::HidDevice {
public:
    explicit FuzzHid(FuzzInput& in) : in_(in) {}
    zud::Result<std::size_t> write(std::span<const std::uint8_t> report) override {
        return report.size();
    }
    zud::Result<std::size_t> read(std::span<std::uint8_t> buffer,
                                  std::chrono::milliseconds) override {
        return next(buffer);
    }
    zud::Result<std::size_t> send_feature_report(std::span<const std::uint8_t> report) override {
        return report.size();
    }
    zud::Result<std::size_t> get_feature_report(std::span<std::uint8_t> buffer) override {
        return next(buffer);
    }

private:
    zud::Result<std::size_t> next(std::span<std::uint8_t> buffer) {
        if (in_.empty()) {
            return std::size_t{0};
        }
        const std::uint8_t n = in_.byte();
        if (n == 255) {
            return zud::fail("hid read error");
        }
        auto report = in_.bytes(std::min<std::size_t>(n, buffer.size()));
        std::copy(report.begin(), report.end(), buffer.begin());
        return report.size();
    }

    FuzzInput& in_;
};

using Run = zud::fuzz::LinkRun<FuzzHid>;
using namespace zud::usb;

const zud::fuzz::LinkOperation<FuzzHid> kOperations[] = {
    [](Run& r) { (void)read_registers(r.link); },
    [](Run& r) { (void)get_firmware_version(r.link); },
    [](Run& r) { (void)read_mac(r.link); },
    [](Run& r) { (void)reset_last_rfid(r.device, r.env.env); },
    [](Run& r) { zud::fuzz::check_download(read_events_hid(r.link, nullptr)); },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return zud::fuzz::fuzz_link<FuzzHid>(
        data, size,
        [](FuzzHid& device, const LinkEnv& env) { return UsbLink::hid_old(device, env); },
        std::span(kOperations));
}
