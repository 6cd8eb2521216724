// A simulated terminal on a real pseudo-terminal, reached through the real
// serial code, with a clock that never sleeps; plus a log capture at debug level.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fakes.h"
#include "platform/serial_port.h"
#include "sim/fake_hid.h"
#include "sim/fake_pacer.h"
#include "sim/pty_terminal.h"
#include "sim/terminal_model.h"
#include "usb/link.h"

namespace zud::test {

// Every line of every module at debug level, as "[LEVEL] message", while it lives.
class DebugLogCapture : public fake::LogCapture {
public:
    DebugLogCapture() : LogCapture(spdlog::level::debug) { usb::enable_debug_log(); }

    bool any_contains(const std::string& part) const {
        for (const auto& l : lines()) {
            if (l.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::size_t count_containing(const std::string& part) const {
        std::size_t n = 0;
        for (const auto& l : lines()) {
            n += l.find(part) != std::string::npos;
        }
        return n;
    }
};

// A terminal model on a pseudo-terminal in a fresh folder, the program's end
// opened like a real port, and the link over it.
class PtyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("zud_usb_" + std::to_string(::getpid()) + "_" + std::to_string(++counter()));
        std::filesystem::create_directories(dir_);
        terminal_ = std::make_unique<sim::PtyTerminal>(model_, dir_ / "ttySIM0");
        open_port();
    }
    void TearDown() override {
        scaled_.reset();
        port_.reset();
        terminal_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void open_port() {
        scaled_.reset();
        port_.reset();
        auto port = open_serial_port(terminal_->link().string());
        ASSERT_TRUE(port) << port.error();
        port_ = std::move(*port);
        scaled_ = std::make_unique<sim::ScaledPort>(*port_, pacer_, std::chrono::milliseconds(50));
    }
    usb::UsbLink link() { return usb::open_link(*scaled_, env_); }
    const std::filesystem::path& dir() const { return dir_; }

    static int& counter() {
        static int n = 0;
        return n;
    }

    sim::TerminalModel model_;
    sim::FakePacer pacer_{true};
    usb::LinkEnv env_{&pacer_, usb::Timing{}};
    std::filesystem::path dir_;
    std::unique_ptr<sim::PtyTerminal> terminal_;
    std::unique_ptr<SerialPort> port_;
    std::unique_ptr<sim::ScaledPort> scaled_;
};

// The same model behind the fake HID backend, on a clock that stands still.
class HidFixture : public ::testing::Test {
protected:
    void SetUp() override {
        model_.set_model(1, 9);
        backend_.attach("/dev/hidraw0", model_);
        auto device = backend_.open("/dev/hidraw0");
        ASSERT_TRUE(device);
        device_ = std::move(*device);
    }
    usb::UsbLink link() { return usb::open_link(*device_, env_); }
    sim::HidKnobs& knobs() { return backend_.knobs("/dev/hidraw0"); }

    sim::TerminalModel model_;
    sim::FakePacer pacer_{false};
    usb::LinkEnv env_{&pacer_, usb::Timing{}};
    sim::FakeHidBackend backend_{&pacer_};
    std::unique_ptr<HidDevice> device_;
};

// A terminal model answering on a line of its own with no pseudo-terminal between:
// every reply byte is there at once, so a read takes a reply and whatever follows
// it together; a read with nothing there moves the clock on by the read time-out.
class InstantPort : public SerialPort {
public:
    InstantPort(sim::TerminalModel& model, sim::FakePacer& pacer) : model_(model), pacer_(pacer) {}
    Status clear_input() override {
        ++clears;
        input_.clear();
        return {};
    }
    Status write(std::span<const std::uint8_t> bytes) override {
        sim::Frame request{};
        std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 64), request.begin());
        auto response = model_.respond(request);
        for (int i = 0; i < response.count; ++i) {
            const auto& frame = response.frames[static_cast<std::size_t>(i)];
            input_.insert(input_.end(), frame.begin(), frame.end());
        }
        return {};
    }
    Status set_read_timeout(std::chrono::milliseconds timeout) override {
        timeout_ = timeout;
        return {};
    }
    SerialRead read(std::span<std::uint8_t> buffer) override {
        if (input_.empty()) {
            pacer_.advance(timeout_);
            return {SerialRead::Kind::TimedOut, 0, {}};
        }
        std::size_t n = std::min(buffer.size(), input_.size());
        std::copy_n(input_.begin(), n, buffer.begin());
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
        return {SerialRead::Kind::Data, n, {}};
    }
    int clears = 0;

private:
    sim::TerminalModel& model_;
    sim::FakePacer& pacer_;
    std::vector<std::uint8_t> input_;
    std::chrono::milliseconds timeout_{1000};
};

// The link's port to a terminal that holds back the tail of a reply (LateTail):
// the tail goes out `deadline` plus `late` after the first request starting with
// `request` (any request when empty) was written, when the link has given up
// waiting for that reply: in the first read whose wait reaches that moment, the
// clock moved on to it.
class LateTailPort : public SerialPort {
public:
    LateTailPort(SerialPort& inner, sim::PtyTerminal& terminal, sim::FakePacer& pacer,
                 std::chrono::milliseconds deadline,
                 std::chrono::milliseconds late = std::chrono::milliseconds(100),
                 std::vector<std::uint8_t> request = {})
        : inner_(inner),
          terminal_(terminal),
          pacer_(pacer),
          deadline_(deadline),
          late_(late),
          request_(std::move(request)) {}
    Status clear_input() override { return inner_.clear_input(); }
    Status write(std::span<const std::uint8_t> bytes) override {
        if (!first_write_ && bytes.size() >= request_.size() &&
            std::equal(request_.begin(), request_.end(), bytes.begin())) {
            first_write_ = pacer_.now();
        }
        return inner_.write(bytes);
    }
    Status set_read_timeout(std::chrono::milliseconds timeout) override {
        timeout_ = timeout;
        return inner_.set_read_timeout(timeout);
    }
    SerialRead read(std::span<std::uint8_t> buffer) override {
        if (!released_ && first_write_) {
            const usb::SteadyTime at = *first_write_ + deadline_ + late_;
            const usb::SteadyTime now = pacer_.now();
            if (now >= *first_write_ + deadline_ && now + timeout_ >= at) {
                if (at > now) {
                    pacer_.advance(at - now);
                }
                released_ = terminal_.release_tail();
            }
        }
        return inner_.read(buffer);
    }
    bool released() const { return released_; }

private:
    SerialPort& inner_;
    sim::PtyTerminal& terminal_;
    sim::FakePacer& pacer_;
    std::chrono::milliseconds deadline_;
    std::chrono::milliseconds late_;
    std::vector<std::uint8_t> request_;
    std::chrono::milliseconds timeout_{1000};
    std::optional<usb::SteadyTime> first_write_;
    bool released_ = false;
};

using sim::fault;

}  // namespace zud::test
