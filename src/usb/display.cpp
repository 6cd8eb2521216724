/*
 * Reads the display registers, turns them into a configuration record and changes one setting at a
 * time. A change runs as read, plan, write and read back, and the returned record comes from the
 * last read. Where a change could leave the idle brightness above the brightness, a separate
 * change lowers it first. A reset is a chain of such changes. No registers are kept between calls,
 * so each change is planned on values just read.
 */
#include "usb/display.h"

#include <algorithm>

#include "terminals/display_rules.h"
#include "terminals/terminal_models.h"
#include "usb/firmware_levels.h"
#include "usb/frame.h"
#include "usb/transceive.h"

namespace zud::usb {

using Kind = DeviceConfigChange::Kind;

namespace {

// Byte 0 of the reply is the status, so register n of the information read lies in byte 1 + n:
// contrast is register 25 and byte 26.
constexpr std::size_t kInfoModel = 1;
constexpr std::size_t kInfoFirmware = 2;
constexpr std::size_t kInfoContrast = 1 + reg::kLcdContrast;      // 26
constexpr std::size_t kInfoBrightness = 1 + reg::kLcdBrightness;  // 27

// The registers in the terms of the display rules: the USB link reads an idle
// brightness that is no level as none.
terminals::DisplayState state_of(const DisplayRegisters& r) {
    terminals::DisplayState state;
    state.model_byte = r.info[kInfoModel];
    state.contrast = r.info[kInfoContrast];
    state.brightness = r.info[kInfoBrightness];
    if (r.flags_read) {
        state.idle_flags = r.flags;
    }
    if (r.idle_has_level) {
        state.idle_brightness = r.idle_raw;
    }
    return state;
}

std::uint8_t command_of(terminals::DisplayRegister reg) {
    switch (reg) {
        case terminals::DisplayRegister::Contrast:
            return cmd::kLcdContrast;
        case terminals::DisplayRegister::Brightness:
            return cmd::kLcdBrightness;
        case terminals::DisplayRegister::IdleBrightness:
            return cmd::kLcdIdleBrightness;
        case terminals::DisplayRegister::IdleFlags:
            return cmd::kLcdIdleFlags;
    }
    return cmd::kLcdIdleFlags;
}

Result<Configuration> apply_one(const UsbLink& link, std::optional<DeviceConfigChange> change) {
    const ByteLink* stream = link.stream();
    if (stream == nullptr || link.first_generation()) {
        return fail("CDC required");
    }
    auto regs = read_display_configuration_usb(*stream, link.timing());
    if (!regs) {
        return regs.failure();
    }
    const terminals::DisplayState state = state_of(*regs);
    if (!change) {
        return configuration_of(state, std::nullopt);
    }
    // The plan names one register and the byte it should hold. Without a write it gives the
    // refusal text instead, and the terminal is left untouched.
    auto plan = terminals::plan_display_write(state, change->kind, change->value);
    if (!plan.write) {
        return fail(plan.refusal);
    }
    const terminals::DisplayWrite w = *plan.write;
    // The register already holds the byte: nothing is sent, yet the change is still reported as
    // applied.
    if (w.wanted == w.present) {
        return configuration_of(state, change);
    }
    std::array<std::uint8_t, 1> value{w.wanted};
    Request request = simple_request(command_of(w.reg), value);
    Reply reply{};
    if (auto s = stream->exchange(request, reply, {link.timing().reply_deadline}); !s) {
        return s.failure();
    }
    // The terminal echoes the written byte after the status, so an accepted reply with a different
    // echo fails too.
    if (reply[0] != kAccepted || reply[1] != w.wanted) {
        return fail("Display setting write rejected");
    }
    auto after = read_display_configuration_usb(*stream, link.timing());
    if (!after) {
        return after.failure();
    }
    const terminals::DisplayState now = state_of(*after);
    if (terminals::register_value(now, w.reg) != w.wanted) {
        return fail("Display setting verification failed");
    }
    return configuration_of(now, change);
}

}  // namespace

Configuration configuration_of(const terminals::DisplayState& state,
                               std::optional<DeviceConfigChange> applied) {
    Configuration c;
    c.has_display = terminals::has_display(state.model_byte);
    c.simple_model_name = terminals::simple_model_name(state.model_byte);
    // Passed on without a range test: for a model with a display, read_display_configuration_usb
    // has already refused a contrast out of range.
    c.contrast = state.contrast;
    if (state.brightness && terminals::brightness_level(*state.brightness)) {
        c.brightness = state.brightness;
    }
    c.idle_flags = state.idle_flags;
    if (state.idle_brightness && terminals::brightness_level(*state.idle_brightness)) {
        c.idle_brightness = state.idle_brightness;
    }
    c.applied = applied;
    return c;
}

std::vector<DeviceConfigChange> reset_steps(const Configuration& current) {
    if (!current.has_display) {
        return {};
    }
    std::vector<DeviceConfigChange> steps = {
        {Kind::Contrast, 55}, {Kind::Brightness, 10}, {Kind::Idle, 0}};
    // Left out when no idle brightness was read, because a single failed step ends the whole
    // reset.
    if (current.idle_brightness) {
        steps.push_back({Kind::IdleBrightness, 0});
    }
    steps.push_back({Kind::Icons, 0});
    if (current.simple_model_name) {
        steps.push_back({Kind::Undifferentiated, 0});
        steps.push_back({Kind::LastEventReminder, 0});
    }
    return steps;
}

bool may_lower_idle_brightness(const DeviceConfigChange& change) {
    // Switching idle off needs no lowering, so it also saves the caller an extra read.
    return change.kind == Kind::Brightness || (change.kind == Kind::Idle && change.value != 0);
}

std::optional<DeviceConfigChange> idle_brightness_first(const Configuration& current,
                                                        const DeviceConfigChange& change) {
    if (!may_lower_idle_brightness(change)) {
        return std::nullopt;
    }
    // The comparison is between raw register values, while a change carries a level, hence the
    // conversion. An unknown present brightness becomes 255; no register byte is higher, so the
    // test below then asks for no change.
    const std::uint8_t target = change.kind == Kind::Brightness
                                    ? terminals::brightness_raw(change.value)
                                    : current.brightness.value_or(255);
    if (!current.idle_brightness || target >= *current.idle_brightness) {
        return std::nullopt;
    }
    // Converted back from raw value to level, since that is what a change carries; a raw value
    // without a level becomes level 0.
    return DeviceConfigChange{Kind::IdleBrightness,
                              terminals::brightness_level(target).value_or(0)};
}

const char* setting_name(Kind kind) {
    switch (kind) {
        case Kind::Contrast:
            return "contrast";
        case Kind::Brightness:
            return "brightness";
        case Kind::IdleBrightness:
            return "idle-brightness";
        case Kind::Idle:
            return "idle";
        case Kind::Icons:
            return "icons";
        case Kind::Reader:
            return "reader";
        case Kind::Undifferentiated:
            return "undifferentiated";
        case Kind::LastEventReminder:
            return "last-event-reminder";
        case Kind::Reset:
            return "reset";
    }
    return "reset";
}

std::optional<Kind> setting_from_name(const std::string& name) {
    // Relies on the kinds being numbered 0 to 8. A new kind needs a case in setting_name and a
    // higher bound here, or its name is not found.
    for (int i = 0; i <= 8; ++i) {
        auto kind = static_cast<Kind>(i);
        if (name == setting_name(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

Result<DisplayRegisters> read_display_configuration_usb(const ByteLink& link,
                                                        const Timing& timing) {
    DisplayRegisters r;
    Reply reply{};
    const ExchangeRules rules{timing.reply_deadline};
    // 27 registers fill reply bytes 1 to 27, just enough to reach the brightness in the last one.
    if (auto s = link.exchange(register_read(reg::kModel, 27), reply, rules); !s) {
        return s.failure();
    }
    std::uint8_t model = reply[kInfoModel];
    if (reply[0] != kAccepted || reply[kInfoFirmware] < kFirmwareDisplay ||
        !terminals::is_current_model_byte(model)) {
        return fail("Configuration unsupported");
    }
    // A model without a display is not held to the contrast range, so its reader flag can still be
    // changed.
    if (terminals::has_display(model) &&
        !terminals::is_contrast_raw_in_range(reply[kInfoContrast])) {
        return fail("Configuration unsupported");
    }
    // Copied now because the next two exchanges overwrite `reply`.
    std::copy_n(reply.begin(), r.info.size(), r.info.begin());
    if (auto s = link.exchange(register_read(reg::kLcdIdleFlags, 1), reply, rules); !s) {
        return s.failure();
    }
    // A refused read is recorded, not treated as a failure; only a broken exchange ends the call.
    // `flags` has a meaning only while `flags_read` is true.
    r.flags_read = reply[0] == kAccepted;
    r.flags = reply[1];
    if (auto s = link.exchange(register_read(reg::kLcdIdleBrightness, 1), reply, rules); !s) {
        return s.failure();
    }
    if (reply[0] == kAccepted) {
        r.idle_raw = reply[1];
        r.idle_has_level = terminals::brightness_level(reply[1]).has_value();
    }
    return r;
}

Result<Configuration> configure_display_usb(const UsbLink& link,
                                            std::optional<DeviceConfigChange> change) {
    if (!change) {
        return apply_one(link, std::nullopt);
    }
    if (change->kind == Kind::Reset) {
        auto current = configure_display_usb(link, std::nullopt);
        if (!current) {
            return current;
        }
        // Every step passes through this function again, so the brightness step also gets the idle
        // brightness lowered first where needed. The first failure ends the reset, and the steps
        // already made stay in force.
        for (const auto& step : reset_steps(*current)) {
            if (auto r = configure_display_usb(link, step); !r) {
                return r;
            }
        }
        // Also reached without a display, where the list of steps is empty. The returned record
        // names this reader change as the one applied, not the reset.
        return configure_display_usb(link, DeviceConfigChange{Kind::Reader, 1});
    }
    if (may_lower_idle_brightness(*change)) {
        auto current = configure_display_usb(link, std::nullopt);
        if (!current) {
            return current;
        }
        if (auto first = idle_brightness_first(*current, *change)) {
            // This goes only one call deeper: an `IdleBrightness` change is not one that
            // may_lower_idle_brightness accepts, so it runs straight to apply_one.
            if (auto r = configure_display_usb(link, *first); !r) {
                return r;
            }
        }
    }
    return apply_one(link, change);
}

}  // namespace zud::usb
