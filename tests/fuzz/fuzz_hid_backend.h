// HID devices listed by the fuzz input, for the targets that search for a device:
// a count byte (255 a failed enumeration), then one byte for each of at most three
// devices, from which the target tells the device's vendor, product and interface;
// an open fails on a byte of 255 and otherwise gives the device the target makes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/hid_backend.h"

namespace zud::fuzz {

class FuzzHidBackend : public HidBackend {
public:
    // The device at `path` of the listed byte, when `vendor` and `product` are looked for.
    using Describe = std::function<HidDeviceInfo(std::uint8_t listed, std::string path,
                                                 std::uint16_t vendor, std::uint16_t product)>;
    using Make = std::function<std::unique_ptr<HidDevice>()>;

    FuzzHidBackend(FuzzInput& in, Describe describe, Make make)
        : in_(in), describe_(std::move(describe)), make_(std::move(make)) {}
    Result<std::vector<HidDeviceInfo>> enumerate(std::uint16_t vendor,
                                                 std::uint16_t product) override {
        const std::uint8_t count = in_.byte();
        if (count == 255) {
            return fail("hid_init failed");
        }
        std::vector<HidDeviceInfo> devices;
        for (int i = 0; i < count % 4; ++i) {
            devices.push_back(
                describe_(in_.byte(), "/dev/hidraw" + std::to_string(i), vendor, product));
        }
        return devices;
    }
    Result<std::unique_ptr<HidDevice>> open(const std::string&) override {
        if (in_.byte() == 255) {
            return fail("Permission denied");
        }
        return make_();
    }

private:
    FuzzInput& in_;
    Describe describe_;
    Make make_;
};

}  // namespace zud::fuzz
