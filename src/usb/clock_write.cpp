/*
 * Writes terminal registers in two steps, filling a buffer and then saving it to an address, and
 * builds the clock synchronisation on top. A synchronisation first tests that the reference time
 * converts, then settles the time policy. With a policy an automatic call sends a synchronisation
 * request; without one it reads the clock and writes it only when needed. A call that is not
 * automatic writes the clock directly in both cases. The time is converted again before a write,
 * because the exchanges in between take time.
 */
#include "usb/clock_write.h"

#include "terminals/terminal_models.h"
#include "usb/firmware_levels.h"
#include "usb/frame.h"
#include "usb/transceive.h"

namespace zud::usb {

using time_sync::TimeSyncOutcome;

namespace {

// How a terminal generation acknowledges a buffer write: a first-generation
// terminal puts its status in byte 0 or 1 and gives no time-sync outcome, a
// current one puts it in byte 0 and its SAVEBUFFER reply may carry an outcome.
struct BufferAck {
    bool status_anywhere;  // else in byte 0
    bool gives_outcome;
    const char* fill_rejected;
    const char* save_rejected;
};

constexpr BufferAck kFirstGenerationAck{true, false, "Device rejected FILLBUFFER", "Device Error"};
constexpr BufferAck kCurrentAck{false, true, "Urządzenie odrzuciło zapis daty/czasu (FILLBUFFER)",
                                "Urządzenie odrzuciło zapis daty/czasu (SAVEBUFFER)"};

// One buffer request and its acknowledgement: the acknowledgement's bytes, or
// the failure (no reply, no status, the terminal's refusal).
Result<std::size_t> buffer_step(const UsbLink& link, bool status_anywhere, const Request& request,
                                const char* step, const char* rejected, Reply& ack) {
    auto& log = usb_log();
    auto n = link.stream()->exchange(request, ack, {link.timing().reply_deadline});
    if (!n) {
        log.warn("[write_datetime]{} brak odpowiedzi urządzenia na {}: {}", link.label(), step,
                 n.error());
        return n.failure();
    }
    log.debug("[write_datetime]{} RX {} ack: {}", link.label(), step,
              hex_list(std::span<const std::uint8_t>(ack.data(), *n)));
    std::uint8_t status = ack[0];
    if (status_anywhere) {
        // The search sees only the *n bytes received, so the unused rest of `ack` cannot pass for
        // a status.
        auto at = locate_status(std::span<const std::uint8_t>(ack.data(), *n));
        if (!at) {
            return fail("Invalid HID ACK");
        }
        status = at->status;
    }
    // Only the refusal status fails the step; otherwise the count goes back, so that the caller
    // parses no more than what arrived.
    if (status == kRejected) {
        log.warn("[write_datetime]{} urządzenie odrzuciło komendę {} (status 0xF1)", link.label(),
                 step);
        return fail(rejected);
    }
    return n;
}

}  // namespace

Result<std::optional<TimeSyncOutcome>> write_datetime(const UsbLink& link, std::uint8_t low,
                                                      std::span<const std::uint8_t> data) {
    if (link.stream() == nullptr) {
        return fail("No device connected");
    }
    auto& log = usb_log();
    const BufferAck& rules = link.first_generation() ? kFirstGenerationAck : kCurrentAck;
    Request fill = fill_buffer_request(data);
    log.debug("[write_datetime]{} TX FILLBUFFER datetime: {}", link.label(), hex_list(fill));
    Reply ack{};
    // The save request names the target but carries no data, so the data must already be in the
    // terminal's buffer: a failed fill returns before any SAVEBUFFER is sent.
    if (auto n =
            buffer_step(link, rules.status_anywhere, fill, "FILLBUFFER", rules.fill_rejected, ack);
        !n) {
        return n.failure();
    }
    Request save = save_buffer_request(low);
    log.debug("[write_datetime]{} TX SAVEBUFFER @0x200002: {}", link.label(),
              hex_list(frame_of(save)));
    // `ack` still holds the FILLBUFFER reply, whose bytes must not mix with the next one.
    ack.fill(0);
    auto n = buffer_step(link, rules.status_anywhere, save, "SAVEBUFFER", rules.save_rejected, ack);
    if (!n) {
        return n.failure();
    }
    // An empty optional is still a success: the write was acknowledged, with no outcome to report.
    if (!rules.gives_outcome) {
        return std::optional<TimeSyncOutcome>{};
    }
    return time_sync::parse_time_sync_reply(std::span<const std::uint8_t>(ack.data(), *n));
}

Result<bool> ensure_time_policy(const UsbLink& link, std::uint8_t wanted) {
    // `false` is an ordinary answer, which sends an automatic synchronisation down the direct
    // clock path.
    if (link.stream() == nullptr || link.first_generation()) {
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
    // A failed marker read counts as "no policy", unlike the other failed reads here, which end
    // the call.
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
    // The acknowledgement alone is not taken as proof; the register must read back as `wanted`.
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
    // Any successful write is Done; an outcome carried by the reply is not looked at.
    return TimeSyncOutcome{TimeSyncOutcome::Kind::Done, 0};
}

}  // namespace

time_sync::TimeSyncResult sync_time_usb(const UsbLink& link,
                                        const time_sync::TimeSyncContext& context, bool master) {
    // A trial conversion whose bytes go unused: a reference time that does not convert fails here,
    // before the policy or the clock is touched.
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
        // A master skips these tests and always sends its request. For others the order matters:
        // status 0x07 matches both tests and is deferred, 0x03 is skipped, and 0x01 goes on to the
        // request.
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
        // The outer optional is the result of the exchange, the inner one the outcome in the
        // reply; success without an outcome is reported as unconfirmed.
        if (!*written) {
            return TimeSyncOutcome{TimeSyncOutcome::Kind::AcceptedUnconfirmed, 0};
        }
        return **written;
    }
    // Without a policy the decision falls on this side, from the terminal's own clock.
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
