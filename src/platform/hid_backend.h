// HID devices: enumeration by vendor and product, reports in and out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace zud {

struct HidDeviceInfo {
    std::string path;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    int interface_number = -1;
};

class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Writes one output report (report number first); the count the layer reports.
    virtual Result<std::size_t> write(std::span<const std::uint8_t> report) = 0;
    // Reads one input report, waiting up to `timeout`; 0 bytes when none came.
    virtual Result<std::size_t> read(std::span<std::uint8_t> buffer,
                                     std::chrono::milliseconds timeout) = 0;
    virtual Result<std::size_t> send_feature_report(std::span<const std::uint8_t> report) = 0;
    virtual Result<std::size_t> get_feature_report(std::span<std::uint8_t> buffer) = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Devices with that vendor and product, in the layer's order.
    virtual Result<std::vector<HidDeviceInfo>> enumerate(std::uint16_t vendor,
                                                         std::uint16_t product) = 0;
    virtual Result<std::unique_ptr<HidDevice>> open(const std::string& path) = 0;
};

// hidapi on hidraw (which opens devices close-on-exec).
class HidapiBackend : public HidBackend {
public:
    Result<std::vector<HidDeviceInfo>> enumerate(std::uint16_t vendor,
                                                 std::uint16_t product) override;
    Result<std::unique_ptr<HidDevice>> open(const std::string& path) override;
};

}  // namespace zud
