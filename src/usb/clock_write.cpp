#include "usb/clock_write.h"

#include "terminals/terminal_models.h"
#include "usb/firmware_levels.h"
#include "usb/frame.h"
#include "usb/transceive.h"

namespace zud::usb {

using time_sync::TimeSyncOutcome;

namespace {

Result<std::optional<TimeSyncOutcome>> write_datetime_hid(const UsbLink& link, std::uint8_t low,
                                                          std::span<const std::uint8_t> data) {
    auto& log = usb_log();
    const LinkEnv& env = link.env();
    Request fill = fill_buffer_request(data);
    log.debug("[write_datetime][HID Old] TX FILLBUFFER datetime: {}", hex_list(fill));
    std::array<std::uint8_t, kReportSize> ack{};
    auto n = hid_exchange(link.hid(), fill, ack, true, env.timing.reply_deadline, env);
    if (!n) {
        return n.failure();
    }
    log.debug("[write_datetime][HID Old] RX FILLBUFFER ack: {}", hex_list(ack));
    auto at = locate_status(std::span<const std::uint8_t>(ack.data(), *n));
    if (!at) {
        return fail("Invalid HID ACK");
    }
    if (at->status == kRejected) {
        log.debug("[write_datetime][HID Old] device returned error on FILLBUFFER");
        return fail("Device rejected FILLBUFFER");
    }
    Request save = save_buffer_request(low);
    log.debug("[write_datetime][HID Old] TX SAVEBUFFER @0x200002: {}", hex_list(save));
    ack.fill(0);
    n = hid_exchange(link.hid(), save, ack, true, env.timing.reply_deadline, env);
    if (!n) {
        return n.failure();
    }
    log.debug("[write_datetime][HID Old] RX SAVEBUFFER ack: {}", hex_list(ack));
    at = locate_status(std::span<const std::uint8_t>(ack.data(), *n));
    if (!at) {
        return fail("Invalid HID ACK");
    }
    if (at->status == kRejected) {
        return fail("Device Error");
    }
    return std::optional<TimeSyncOutcome>{};
}

Result<std::optional<TimeSyncOutcome>> write_datetime_cdc(const UsbLink& link, std::uint8_t low,
                                                          std::span<const std::uint8_t> data) {
    auto& log = usb_log();
    const LinkEnv& env = link.env();
    SerialPort& port = link.port();
    Request fill = fill_buffer_request(data);
    log.debug("[write_datetime][CDC] TX FILLBUFFER datetime: {}", hex_list(fill));
    settle_input(port, env, true);
    if (auto w = cdc_write_request(port, fill); !w) {
        log.warn("[write_datetime][CDC] urządzenie odrzuciło zapis FILLBUFFER (błąd I/O): {}",
                 w.error());
        return w.failure();
    }
    Frame ack{};
    if (auto r = cdc_read_frame(port, ack, env.pacer->now() + env.timing.reply_deadline, env); !r) {
        log.warn("[write_datetime][CDC] brak odpowiedzi urządzenia na FILLBUFFER: {}", r.error());
        return r.failure();
    }
    log.debug("[write_datetime][CDC] RX FILLBUFFER ack: {}", hex_list(ack));
    if (ack[0] == kRejected) {
        log.warn("[write_datetime][CDC] urządzenie odrzuciło komendę FILLBUFFER (status 0xF1)");
        return fail("Urządzenie odrzuciło zapis daty/czasu (FILLBUFFER)");
    }
    Request save = save_buffer_request(low);
    log.debug("[write_datetime][CDC] TX SAVEBUFFER @0x200002: {}", hex_list(frame_of(save)));
    settle_input(port, env, true);
    if (auto w = cdc_write_request(port, save); !w) {
        log.warn("[write_datetime][CDC] urządzenie odrzuciło zapis SAVEBUFFER (błąd I/O): {}",
                 w.error());
        return w.failure();
    }
    if (auto r = cdc_read_frame(port, ack, env.pacer->now() + env.timing.reply_deadline, env); !r) {
        log.warn("[write_datetime][CDC] brak odpowiedzi urządzenia na SAVEBUFFER: {}", r.error());
        return r.failure();
    }
    log.debug("[write_datetime][CDC] RX SAVEBUFFER ack: {}", hex_list(ack));
    if (ack[0] == kRejected) {
        log.warn("[write_datetime][CDC] urządzenie odrzuciło komendę SAVEBUFFER (status 0xF1)");
        return fail("Urządzenie odrzuciło zapis daty/czasu (SAVEBUFFER)");
    }
    return time_sync::parse_time_sync_reply(ack);
}

}  // namespace

Result<std::optional<TimeSyncOutcome>> write_datetime(const UsbLink& link, std::uint8_t low,
                                                      std::span<const std::uint8_t> data) {
    switch (link.kind()) {
        case UsbLink::Kind::HidOld:
            return write_datetime_hid(link, low, data);
        case UsbLink::Kind::Cdc:
            return write_datetime_cdc(link, low, data);
        case UsbLink::Kind::None:
            break;
    }
    return fail("No device connected");
}

Result<bool> ensure_time_policy(const UsbLink& link, std::uint8_t wanted) {
    if (link.kind() != UsbLink::Kind::Cdc) {
        return false;
    }
    auto head = read_sync_register(link, reg::kModel, 2);
    if (!head) {
        return head.failure();
    }
    if ((*head)[1] < kFirmwarePolicy || !terminals::is_current_model_byte((*head)[0])) {
        return false;
    }
    auto marker = read_sync_register(link, reg::kPolicyMarker, 1);
    if (!marker || (*marker)[0] != 0xA1) {
        return false;
    }
    auto value = read_sync_register(link, reg::kPolicy, 1);
    if (!value) {
        return value.failure();
    }
    if ((*value)[0] == wanted) {
        return true;
    }
    std::array<std::uint8_t, 1> data{wanted};
    if (auto w = write_datetime(link, reg::kPolicy, data); !w) {
        return w.failure();
    }
    auto again = read_sync_register(link, reg::kPolicy, 1);
    if (!again) {
        return again.failure();
    }
    if ((*again)[0] == wanted) {
        return true;
    }
    return fail("time policy readback mismatch");
}

namespace {

time_sync::TimeSyncResult write_clock(const UsbLink& link,
                                      const time_sync::TimeSyncContext& context) {
    auto bytes = time_sync::reference_to_device_datetime(context, link.pacer().now());
    if (!bytes) {
        return bytes.failure();
    }
    auto written = write_datetime(link, reg::kClock, *bytes);
    if (!written) {
        return written.failure();
    }
    return TimeSyncOutcome{TimeSyncOutcome::Kind::Done, 0};
}

}  // namespace

time_sync::TimeSyncResult sync_time_usb(const UsbLink& link,
                                        const time_sync::TimeSyncContext& context, bool master) {
    auto first = time_sync::reference_to_device_datetime(context, link.pacer().now());
    if (!first) {
        return first.failure();
    }
    auto policy = ensure_time_policy(link, master ? 1 : 0);
    if (!policy) {
        return policy.failure();
    }
    if (!context.automatic) {
        return write_clock(link, context);
    }
    if (*policy) {
        auto status = read_sync_register(link, reg::kSyncStatus, 1);
        if (!status) {
            return status.failure();
        }
        if (!master) {
            if ((*status)[0] & 0x04) {
                return TimeSyncOutcome{TimeSyncOutcome::Kind::DeferredTerminalNtp, 0};
            }
            if (((*status)[0] & 0x03) == 0x03) {
                return TimeSyncOutcome{TimeSyncOutcome::Kind::SkippedTerminalNtp, 0};
            }
        }
        auto bytes = time_sync::reference_to_device_datetime(context, link.pacer().now());
        if (!bytes) {
            return bytes.failure();
        }
        auto written = write_datetime(link, reg::kSyncRequest, *bytes);
        if (!written) {
            return written.failure();
        }
        if (!*written) {
            return TimeSyncOutcome{TimeSyncOutcome::Kind::AcceptedUnconfirmed, 0};
        }
        return **written;
    }
    auto clock = read_sync_register(link, reg::kClock, 6);
    if (!clock) {
        return clock.failure();
    }
    auto reading = time_sync::make_reading(std::span<const std::uint8_t, 6>(clock->data.data(), 6));
    if (!time_sync::needs_time_sync(context, reading, link.pacer().now())) {
        return time_sync::time_difference_seconds(context, reading, link.pacer().now());
    }
    return write_clock(link, context);
}

}  // namespace zud::usb
