// The fake HID backend: first-generation terminals served from TerminalModel,
// with knobs for the report layouts and faults a real HID layer shows.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid_backend.h"
#include "sim/fake_pacer.h"
#include "sim/terminal_model.h"

namespace zud::sim {

struct HidKnobs {
    std::size_t report_size = 64;             // 64 or 65 bytes per input report
    std::optional<std::uint8_t> lead_byte;    // a byte before the frame (status then in byte 1)
    std::optional<std::size_t> short_length;  // deliver only this many bytes of a reply
    int zero_first = 0;                       // reports starting with 0 before each reply
    std::optional<std::size_t> write_count;   // what a write reports (default: all)
    bool open_fails = false;
    bool gone = false;  // every write and read fails
};

class FakeHidBackend : public HidBackend {
public:
    explicit FakeHidBackend(FakePacer* pacer = nullptr) : pacer_(pacer) {}

    // A terminal under `path` (vendor 0x1FC9, product 0x0004 unless given).
    void attach(const std::string& path, TerminalModel& model, HidKnobs knobs = {},
                std::uint16_t vendor = 0x1FC9, std::uint16_t product = 0x0004);
    HidKnobs& knobs(const std::string& path);
    // An input report waiting before the next request (a stale reply).
    void queue_stale(const std::string& path, std::vector<std::uint8_t> report);
    std::size_t queued(const std::string& path);
    bool enumerate_fails = false;
    std::vector<std::string> opened;  // paths in open order

    Result<std::vector<HidDeviceInfo>> enumerate(std::uint16_t vendor,
                                                 std::uint16_t product) override;
    Result<std::unique_ptr<HidDevice>> open(const std::string& path) override;

    struct Slot {
        std::string path;
        TerminalModel* model = nullptr;
        HidKnobs knobs;
        std::uint16_t vendor = 0;
        std::uint16_t product = 0;
        std::deque<std::vector<std::uint8_t>> input;
    };

private:
    Slot& slot(const std::string& path);
    FakePacer* pacer_;
    std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace zud::sim
