// Register writes through the terminal's write buffer (clock, time policy,
// time-sync request), the time policy and one clock synchronisation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/result.h"
#include "time_sync/rules.h"
#include "usb/link.h"

namespace zud::usb {

// FILLBUFFER with `data`, then SAVEBUFFER to 0x200000 + low. Over the serial
// link the SAVEBUFFER reply may carry a time-sync outcome.
Result<std::optional<time_sync::TimeSyncOutcome>> write_datetime(
    const UsbLink& link, std::uint8_t low, std::span<const std::uint8_t> data);

// Whether the terminal has a time policy (and then holds `wanted`).
Result<bool> ensure_time_policy(const UsbLink& link, std::uint8_t wanted);

// One synchronisation of the terminal clock. `master` is the program's
// application_time_master flag as read by the caller.
time_sync::TimeSyncResult sync_time_usb(const UsbLink& link,
                                        const time_sync::TimeSyncContext& context, bool master);

}  // namespace zud::usb
