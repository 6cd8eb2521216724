/*
 * Plays HID terminals in memory: the terminal model answers a write at once, and the reply waits
 * as input reports until reads take them out in order. The backend keeps a slot for each attached
 * terminal, and an opened device works directly on that slot. Knobs changed after opening
 * therefore act on the next call, and reports queued before opening are still there to be read.
 */
#include "sim/fake_hid.h"

#include <algorithm>
#include <stdexcept>

namespace zud::sim {
namespace {

// Refers to the backend's slot without owning it, so the backend has to outlive the device. The
// pacer may be null.
class FakeHidDevice : public HidDevice {
public:
    FakeHidDevice(FakeHidBackend::Slot& slot, FakePacer* pacer) : slot_(slot), pacer_(pacer) {}

    Result<std::size_t> write(std::span<const std::uint8_t> report) override {
        if (slot_.knobs.gone) {
            return fail("Device gone");
        }
        Frame frame{};
        // The first byte of a HID write is the report id and is not part of the frame, so the
        // report needs at least that byte. After a shorter report the rest of the frame stays
        // zero.
        std::copy_n(report.begin() + 1, std::min<std::size_t>(64, report.size() - 1),
                    frame.begin());
        Response response = slot_.model->respond(frame);
        for (int i = 0; i < response.count; ++i) {
            const Frame& f = response.frames[static_cast<std::size_t>(i)];
            // Runs for each frame, not once per write: two frames with zero_first at 1 queue four
            // reports.
            for (int z = 0; z < slot_.knobs.zero_first; ++z) {
                slot_.input.push_back(std::vector<std::uint8_t>(slot_.knobs.report_size, 0));
            }
            std::vector<std::uint8_t> out;
            if (slot_.knobs.lead_byte) {
                out.push_back(*slot_.knobs.lead_byte);
            }
            out.insert(out.end(), f.begin(), f.end());
            // Pads or cuts to the report size. With a lead byte, a 64-byte frame needs a size of
            // 65; at 64 its last byte is cut off.
            out.resize(slot_.knobs.report_size, 0);
            if (slot_.knobs.short_length) {
                // The minimum lets this only shorten a report, as resize() would otherwise
                // lengthen it with zeros.
                out.resize(std::min(out.size(), *slot_.knobs.short_length));
            }
            slot_.input.push_back(std::move(out));
        }
        // Only the count is altered: the reply is already queued, even when a short write is
        // reported.
        return slot_.knobs.write_count.value_or(report.size());
    }

    Result<std::size_t> read(std::span<std::uint8_t> buffer,
                             std::chrono::milliseconds timeout) override {
        if (slot_.knobs.gone) {
            return fail("Device gone");
        }
        if (slot_.input.empty()) {
            if (pacer_) {
                // Nothing really waits here. Moving the clock on by the whole time-out lets a
                // caller that measures its deadline with this pacer reach it.
                pacer_->advance(timeout);
            }
            return std::size_t{0};
        }
        auto report = std::move(slot_.input.front());
        slot_.input.pop_front();
        // The report has left the queue whole, so bytes that don't fit the buffer are lost and not
        // kept for the next read.
        std::size_t n = std::min(report.size(), buffer.size());
        std::copy_n(report.begin(), n, buffer.begin());
        return n;
    }

    Result<std::size_t> send_feature_report(std::span<const std::uint8_t>) override {
        return fail("not supported");
    }
    Result<std::size_t> get_feature_report(std::span<std::uint8_t>) override {
        return fail("not supported");
    }

private:
    FakeHidBackend::Slot& slot_;
    FakePacer* pacer_;
};

}  // namespace

void FakeHidBackend::attach(const std::string& path, TerminalModel& model, HidKnobs knobs,
                            std::uint16_t vendor, std::uint16_t product) {
    // Each slot has its own allocation, so the references held by devices and given out by knobs()
    // stay valid when the vector grows. The model is only pointed to and has to outlive its use
    // here.
    auto s = std::make_unique<Slot>();
    s->path = path;
    s->model = &model;
    s->knobs = knobs;
    s->vendor = vendor;
    s->product = product;
    slots_.push_back(std::move(s));
}

FakeHidBackend::Slot& FakeHidBackend::slot(const std::string& path) {
    for (auto& s : slots_) {
        if (s->path == path) {
            return *s;
        }
    }
    // A path that was never attached throws, in open() too, instead of giving a failed Result.
    throw std::out_of_range(path);
}

HidKnobs& FakeHidBackend::knobs(const std::string& path) {
    return slot(path).knobs;
}

void FakeHidBackend::queue_stale(const std::string& path, std::vector<std::uint8_t> report) {
    slot(path).input.push_back(std::move(report));
}

std::size_t FakeHidBackend::queued(const std::string& path) {
    return slot(path).input.size();
}

Result<std::vector<HidDeviceInfo>> FakeHidBackend::enumerate(std::uint16_t vendor,
                                                             std::uint16_t product) {
    if (enumerate_fails) {
        return fail("enumeration failed");
    }
    std::vector<HidDeviceInfo> out;
    for (auto& s : slots_) {
        if (s->vendor == vendor && s->product == product) {
            out.push_back({s->path, s->vendor, s->product, 0});
        }
    }
    return out;
}

Result<std::unique_ptr<HidDevice>> FakeHidBackend::open(const std::string& path) {
    Slot& s = slot(path);
    if (s.knobs.open_fails) {
        return fail("Permission denied");
    }
    // Reached only by an open that succeeds, so refused attempts are not listed.
    opened.push_back(path);
    return std::unique_ptr<HidDevice>(std::make_unique<FakeHidDevice>(s, pacer_));
}

}  // namespace zud::sim
