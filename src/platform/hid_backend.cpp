/*
 * Reaches HID devices through hidapi and turns its C results into Result values. HidapiBackend
 * initialises the library before each listing or opening, and open hands out a HidapiDevice that
 * owns the handle and closes it when destroyed. A negative count or a null handle becomes a
 * failure carrying hidapi's own error text.
 */
#include "platform/hid_backend.h"

#include <hidapi.h>

#include <climits>
#include <cwchar>
#include <mutex>

namespace zud {
namespace {

std::string narrow(const wchar_t* text) {
    if (text == nullptr) {
        return "HID error";
    }
    std::string out;
    for (; *text != L'\0'; ++text) {
        out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
    }
    return out;
}

class HidapiDevice : public HidDevice {
public:
    // Takes over the handle. Copying is deleted because two owners would close it twice.
    explicit HidapiDevice(hid_device* device) : device_(device) {}
    ~HidapiDevice() override { hid_close(device_); }
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    Result<std::size_t> write(std::span<const std::uint8_t> report) override {
        int n = hid_write(device_, report.data(), report.size());
        if (n < 0) {
            // Asked for straight after the failed call, as hidapi keeps only the last error of a
            // handle.
            return fail(narrow(hid_error(device_)));
        }
        return static_cast<std::size_t>(n);
    }
    Result<std::size_t> read(std::span<std::uint8_t> buffer,
                             std::chrono::milliseconds timeout) override {
        // Capped before narrowing: 3000000000 ms would not fit an int and becomes 2147483647. A
        // negative timeout passes through, and hidapi takes -1 as waiting without end.
        int ms = static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
        int n = hid_read_timeout(device_, buffer.data(), buffer.size(), ms);
        if (n < 0) {
            return fail(narrow(hid_error(device_)));
        }
        return static_cast<std::size_t>(n);
    }
    Result<std::size_t> send_feature_report(std::span<const std::uint8_t> report) override {
        int n = hid_send_feature_report(device_, report.data(), report.size());
        if (n < 0) {
            return fail(narrow(hid_error(device_)));
        }
        return static_cast<std::size_t>(n);
    }
    Result<std::size_t> get_feature_report(std::span<std::uint8_t> buffer) override {
        int n = hid_get_feature_report(device_, buffer.data(), buffer.size());
        if (n < 0) {
            return fail(narrow(hid_error(device_)));
        }
        return static_cast<std::size_t>(n);
    }

private:
    hid_device* device_;
};

// Repeated calls are harmless, as hid_init returns 0 once the library is set up; the mutex keeps
// two threads from initialising it at the same time.
bool init_hidapi() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    return hid_init() == 0;
}

}  // namespace

Result<std::vector<HidDeviceInfo>> HidapiBackend::enumerate(std::uint16_t vendor,
                                                            std::uint16_t product) {
    if (!init_hidapi()) {
        return fail(narrow(hid_error(nullptr)));
    }
    std::vector<HidDeviceInfo> devices;
    // hidapi takes a zero vendor or product as matching any. A null list skips the loop and gives
    // an empty vector, not a failure.
    hid_device_info* list = hid_enumerate(vendor, product);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
        // The path is copied into a string here, because freeing the list below releases the
        // original.
        devices.push_back(
            {d->path ? d->path : "", d->vendor_id, d->product_id, d->interface_number});
    }
    hid_free_enumeration(list);
    return devices;
}

Result<std::unique_ptr<HidDevice>> HidapiBackend::open(const std::string& path) {
    if (!init_hidapi()) {
        return fail(narrow(hid_error(nullptr)));
    }
    hid_device* device = hid_open_path(path.c_str());
    if (device == nullptr) {
        // There is no device handle yet, so the error comes from hidapi's global state.
        return fail(narrow(hid_error(nullptr)));
    }
    return std::unique_ptr<HidDevice>(std::make_unique<HidapiDevice>(device));
}

}  // namespace zud
