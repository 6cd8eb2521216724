// The terminal devices of the USB fuzz targets, answering from the input: a serial
// port and a HID device whose every reply is the input's next piece, or, when the
// input says so, the reply a sound simulated terminal gives to what was sent (so a
// run gets past discovery and into the commands without the fuzzer having to find
// each sound reply); and a sink of the USB workers that checks what they report.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/hid_backend.h"
#include "platform/serial_port.h"
#include "sim/terminal_model.h"
#include "usb/ui_sink.h"

namespace zud::fuzz {

// The simulated terminal of one run, made at its first reply (it holds the whole
// event memory, which most runs never need).
class SoundTerminal {
public:
    sim::TerminalModel& model() {
        if (!model_) {
            model_ = std::make_unique<sim::TerminalModel>();
        }
        return *model_;
    }

private:
    std::unique_ptr<sim::TerminalModel> model_;
};

// The simulated terminal's reply to a written request (a frame, or a HID report
// whose first byte is the report number), or nothing.
inline std::vector<std::uint8_t> sound_reply(SoundTerminal* terminal,
                                             std::span<const std::uint8_t> written) {
    if (terminal == nullptr || (written.size() != 64 && written.size() != 65)) {
        return {};
    }
    sim::Frame frame{};
    std::copy(written.end() - 64, written.end(), frame.begin());
    const sim::Response response = terminal->model().respond(frame);
    std::vector<std::uint8_t> out;
    for (int i = 0; i < response.count; ++i) {
        out.insert(out.end(), response.frames[i].begin(), response.frames[i].end());
    }
    return out;
}

// Each write is answered by the input's next reply: a length byte (65 the port is
// gone, 66 a read error, 67 the simulated terminal's reply, above that a silent
// terminal), then the reply, handed over in reads of the sizes the input gives.
class FuzzPort : public SerialPort {
public:
    explicit FuzzPort(FuzzInput& in, SoundTerminal* terminal = nullptr)
        : in_(in), terminal_(terminal) {}
    Status clear_input() override {
        pending_.clear();
        return {};
    }
    Status write(std::span<const std::uint8_t> bytes) override {
        pending_.clear();
        failure_ = SerialRead::Kind::TimedOut;
        const std::uint8_t n = in_.byte();
        if (n <= 64) {
            auto reply = in_.bytes(n);
            pending_.assign(reply.begin(), reply.end());
        } else if (n == 65) {
            failure_ = SerialRead::Kind::Closed;
        } else if (n == 66) {
            failure_ = SerialRead::Kind::Failed;
        } else if (n == 67) {
            pending_ = sound_reply(terminal_, bytes);
        }
        return {};
    }
    Status set_read_timeout(std::chrono::milliseconds) override { return {}; }
    SerialRead read(std::span<std::uint8_t> buffer) override {
        if (pending_.empty()) {
            return {failure_, 0, failure_ == SerialRead::Kind::Failed ? "EIO" : ""};
        }
        std::size_t n = std::min<std::size_t>(
            {buffer.size(), pending_.size(), static_cast<std::size_t>(1 + in_.byte() % 64)});
        std::copy_n(pending_.begin(), n, buffer.begin());
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        return {SerialRead::Kind::Data, n, {}};
    }

private:
    FuzzInput& in_;
    SoundTerminal* terminal_;
    std::vector<std::uint8_t> pending_;
    SerialRead::Kind failure_ = SerialRead::Kind::TimedOut;
};

// Each read takes the input's next report: a length byte (0 no report within the
// wait, 255 a read error, 254 the simulated terminal's reply to the last report
// written), then the report.
class FuzzHid : public HidDevice {
public:
    explicit FuzzHid(FuzzInput& in, SoundTerminal* terminal = nullptr)
        : in_(in), terminal_(terminal) {}
    Result<std::size_t> write(std::span<const std::uint8_t> report) override {
        written_.assign(report.begin(), report.end());
        return report.size();
    }
    Result<std::size_t> read(std::span<std::uint8_t> buffer, std::chrono::milliseconds) override {
        return next(buffer);
    }
    Result<std::size_t> send_feature_report(std::span<const std::uint8_t> report) override {
        written_.assign(report.begin(), report.end());
        return report.size();
    }
    Result<std::size_t> get_feature_report(std::span<std::uint8_t> buffer) override {
        return next(buffer);
    }

private:
    Result<std::size_t> next(std::span<std::uint8_t> buffer) {
        if (in_.empty()) {
            return std::size_t{0};
        }
        const std::uint8_t n = in_.byte();
        if (n == 255) {
            return fail("hid read error");
        }
        if (n == 254) {
            const auto reply = sound_reply(terminal_, written_);
            const std::size_t count = std::min<std::size_t>({reply.size(), 64, buffer.size()});
            std::copy_n(reply.begin(), count, buffer.begin());
            return count;
        }
        auto report = in_.bytes(std::min<std::size_t>(n, buffer.size()));
        std::copy(report.begin(), report.end(), buffer.begin());
        return report.size();
    }

    FuzzInput& in_;
    SoundTerminal* terminal_;
    std::vector<std::uint8_t> written_;
};

// Whatever the workers report: a whole timestamp on every downloaded row, a
// percentage within 100, a network list without empty or repeated names,
// strongest first.
class CheckingUsbSink : public usb::UsbUiSink {
public:
    void update_firmware_info(const std::string&, std::int32_t, const std::string&) override {}
    void on_usb_model_byte(const std::string&, std::uint8_t) override {}
    void on_usb_info_block(const std::string&, const usb::InfoBlock&) override {}
    void on_cdc_connecting_rows(const std::vector<std::string>&) override {}
    void on_usb_device_added(const std::string&, std::int32_t, std::int32_t) override {}
    void on_usb_presence(const std::vector<std::string>&,
                         const std::vector<std::string>&) override {}
    void on_hid_connecting_rows(const std::vector<std::string>&) override {}
    void on_hid_device_added(const std::string&, std::int32_t, std::int32_t, std::int32_t,
                             const std::string&) override {}
    void on_usb_alias_and_wifi(const std::string&, const std::optional<usb::WifiData>&,
                               const std::optional<std::string>&) override {}
    void on_usb_download_progress(std::uint32_t, std::uint32_t) override {}
    bool on_usb_events_downloaded(const std::string&, std::int32_t,
                                  std::vector<usb::TerminalEventRow> rows) override {
        for (const auto& row : rows) {
            if (row.occurred_at.size() != 20) {
                __builtin_trap();
            }
        }
        return true;
    }
    void on_download_failed(const std::string&, ErrorKind) override {}
    void on_firmware_update_started(const std::string&) override {}
    void on_firmware_progress(const std::string&, std::uint32_t percent) override {
        if (percent > 100) {
            __builtin_trap();
        }
    }
    void on_firmware_update_failed(const std::string&, const std::string&) override {}
    void on_firmware_transfer_done(const std::string&) override {}
    void on_firmware_upload_unsupported(const std::string&) override {}
    void on_ota_restart_wait(const std::string&, std::uint32_t) override {}
    void on_ota_restart_unconfirmed(const std::string&) override {}
    void on_ota_restart_confirmed(const std::string&, std::int32_t, const std::string&) override {}
    void on_time_sync_result(const std::string&, const std::string&,
                             const std::optional<time_sync::RefusedNtpTime>&) override {}
    void on_erase_flash_result(bool) override {}
    void on_device_config_result(const std::string&, std::uint32_t,
                                 const usb::ConfigResult&) override {}
    void on_battery_reading(const std::string&, std::uint32_t, bool, std::uint8_t) override {}
    void on_sd_csv_result(const std::string&, const std::string&, std::uint32_t, bool) override {}
    void on_usb_alias_saved(const std::string&, const std::string&, bool) override {}
    void on_usb_wifi_network_saved(const std::string&, usb::WifiSaveOutcome,
                                   const std::optional<usb::WifiStatus>&) override {}
    void on_usb_wifi_scan(const std::string&, const usb::WifiScanResult& result,
                          const std::optional<usb::WifiStatus>&) override {
        const auto* networks = std::get_if<std::vector<usb::WifiScanNetwork>>(&result);
        if (networks == nullptr) {
            return;
        }
        std::set<std::string> names;
        for (std::size_t i = 0; i < networks->size(); ++i) {
            const auto& n = (*networks)[i];
            if (n.name.empty() || !names.insert(n.name).second ||
                (i > 0 && (*networks)[i - 1].signal < n.signal)) {
                __builtin_trap();
            }
        }
    }
    void on_wifi_reset_result(bool) override {}
    void on_usb_wifi_status(const std::string&, const std::optional<usb::WifiStatus>&) override {}
    void on_usb_wifi_data(const std::string&, const std::optional<usb::WifiData>&) override {}
};

}  // namespace zud::fuzz
