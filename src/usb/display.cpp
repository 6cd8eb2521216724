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

constexpr std::uint8_t kBitIdle = 0x80;
constexpr std::uint8_t kBitIcons = 0x40;
constexpr std::uint8_t kBitReader = 0x20;
constexpr std::uint8_t kBitUndifferentiated = 0x10;
constexpr std::uint8_t kBitLastEvent = 0x08;

constexpr std::size_t kInfoModel = 1;
constexpr std::size_t kInfoFirmware = 2;
constexpr std::size_t kInfoContrast = 1 + reg::kLcdContrast;      // 26
constexpr std::size_t kInfoBrightness = 1 + reg::kLcdBrightness;  // 27

Configuration build(const DisplayRegisters& r, std::optional<DeviceConfigChange> applied) {
    Configuration c;
    std::uint8_t model = r.info[kInfoModel];
    c.has_display = terminals::has_display(model);
    c.simple_model_name = terminals::simple_model_name(model);
    c.contrast = r.info[kInfoContrast];
    std::uint8_t brightness = r.info[kInfoBrightness];
    if (terminals::brightness_level(brightness)) {
        c.brightness = brightness;
    }
    if (r.flags_read) {
        c.idle_flags = r.flags;
    }
    if (r.idle_has_level) {
        c.idle_brightness = r.idle_raw;
    }
    c.applied = applied;
    return c;
}

std::uint8_t command_of(Kind kind) {
    switch (kind) {
        case Kind::Contrast:
            return cmd::kLcdContrast;
        case Kind::Brightness:
            return cmd::kLcdBrightness;
        case Kind::IdleBrightness:
            return cmd::kLcdIdleBrightness;
        default:
            return cmd::kLcdIdleFlags;
    }
}

std::uint8_t flag_bit(Kind kind) {
    switch (kind) {
        case Kind::Idle:
            return kBitIdle;
        case Kind::Icons:
            return kBitIcons;
        case Kind::Reader:
            return kBitReader;
        case Kind::Undifferentiated:
            return kBitUndifferentiated;
        case Kind::LastEventReminder:
            return kBitLastEvent;
        default:
            return 0;
    }
}

// The register's current value and the new value the setting gives.
struct Target {
    std::uint8_t current = 0;
    std::uint8_t wanted = 0;
};

Target target_of(const DeviceConfigChange& change, const DisplayRegisters& r) {
    std::uint8_t brightness = r.info[kInfoBrightness];
    switch (change.kind) {
        case Kind::Contrast: {
            return {r.info[kInfoContrast], terminals::contrast_raw_from_percent(change.value)};
        }
        case Kind::Brightness:
            return {brightness, terminals::brightness_raw(change.value)};
        case Kind::IdleBrightness: {
            int current_level = terminals::brightness_level(brightness).value_or(0);
            return {static_cast<std::uint8_t>(r.idle_has_level ? r.idle_raw : 0),
                    terminals::brightness_raw(std::min(change.value, current_level))};
        }
        default: {
            std::uint8_t flags = r.flags_read ? r.flags : 0;
            std::uint8_t bit = flag_bit(change.kind);
            std::uint8_t wanted = change.value ? (flags | bit) : (flags & ~bit);
            if (change.kind == Kind::LastEventReminder) {
                wanted &= static_cast<std::uint8_t>(~kBitUndifferentiated);
            }
            return {flags, wanted};
        }
    }
}

// The register just written, as read back; nothing when it cannot be compared.
std::optional<std::uint8_t> read_back(Kind kind, const DisplayRegisters& r) {
    switch (kind) {
        case Kind::Contrast:
            return r.info[kInfoContrast];
        case Kind::Brightness:
            return r.info[kInfoBrightness];
        case Kind::IdleBrightness:
            return r.idle_has_level ? std::optional<std::uint8_t>(r.idle_raw) : std::nullopt;
        default:
            return r.flags_read ? std::optional<std::uint8_t>(r.flags) : std::nullopt;
    }
}

Status check_supported(const DeviceConfigChange& change, const DisplayRegisters& r) {
    std::uint8_t model = r.info[kInfoModel];
    if (change.kind != Kind::Reader && !terminals::has_display(model)) {
        return fail("Display settings require an LCD");
    }
    switch (change.kind) {
        case Kind::Contrast:
            return {};
        case Kind::Brightness:
            if (!terminals::brightness_level(r.info[kInfoBrightness])) {
                return fail("Brightness unsupported: update firmware");
            }
            return {};
        case Kind::IdleBrightness:
            if (!r.idle_has_level) {
                return fail("Idle brightness unsupported: update firmware");
            }
            return {};
        case Kind::Idle:
            if (change.value && !r.idle_has_level) {
                return fail("Idle brightness unsupported: update firmware");
            }
            break;
        case Kind::Undifferentiated:
        case Kind::LastEventReminder:
            if (!terminals::offers_event_selection(model)) {
                return fail("Event selection requires K716");
            }
            break;
        default:
            break;
    }
    if (!r.flags_read) {
        return fail("Idle dimming unsupported: update firmware");
    }
    return {};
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
    if (!change) {
        return build(*regs, std::nullopt);
    }
    if (auto s = check_supported(*change, *regs); !s) {
        return s.failure();
    }
    Target t = target_of(*change, *regs);
    if (t.wanted == t.current) {
        return build(*regs, change);
    }
    std::array<std::uint8_t, 1> value{t.wanted};
    Request request = simple_request(command_of(change->kind), value);
    Reply reply{};
    if (auto s = stream->exchange(request, reply, {link.timing().reply_deadline}); !s) {
        return s.failure();
    }
    if (reply[0] != kAccepted || reply[1] != t.wanted) {
        return fail("Display setting write rejected");
    }
    auto after = read_display_configuration_usb(*stream, link.timing());
    if (!after) {
        return after.failure();
    }
    auto back = read_back(change->kind, *after);
    if (!back || *back != t.wanted) {
        return fail("Display setting verification failed");
    }
    return build(*after, change);
}

}  // namespace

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
    if (auto s = link.exchange(register_read(reg::kModel, 27), reply, rules); !s) {
        return s.failure();
    }
    std::uint8_t model = reply[kInfoModel];
    if (reply[0] != kAccepted || reply[kInfoFirmware] < kFirmwareDisplay ||
        !terminals::is_current_model_byte(model)) {
        return fail("Configuration unsupported");
    }
    if (terminals::has_display(model) &&
        !terminals::is_contrast_raw_in_range(reply[kInfoContrast])) {
        return fail("Configuration unsupported");
    }
    std::copy_n(reply.begin(), r.info.size(), r.info.begin());
    if (auto s = link.exchange(register_read(reg::kLcdIdleFlags, 1), reply, rules); !s) {
        return s.failure();
    }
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
        if (current->has_display) {
            std::vector<DeviceConfigChange> steps = {
                {Kind::Contrast, 55}, {Kind::Brightness, 10}, {Kind::Idle, 0}};
            if (current->idle_brightness) {
                steps.push_back({Kind::IdleBrightness, 0});
            }
            steps.push_back({Kind::Icons, 0});
            if (current->simple_model_name) {
                steps.push_back({Kind::Undifferentiated, 0});
                steps.push_back({Kind::LastEventReminder, 0});
            }
            for (const auto& step : steps) {
                if (auto r = configure_display_usb(link, step); !r) {
                    return r;
                }
            }
        }
        return configure_display_usb(link, DeviceConfigChange{Kind::Reader, 1});
    }
    bool raises_floor =
        change->kind == Kind::Brightness || (change->kind == Kind::Idle && change->value != 0);
    if (raises_floor) {
        auto current = configure_display_usb(link, std::nullopt);
        if (!current) {
            return current;
        }
        std::uint8_t target = 0;
        if (change->kind == Kind::Brightness) {
            target = terminals::brightness_raw(change->value);
        } else {
            target = current->brightness.value_or(255);
        }
        if (current->idle_brightness && target < *current->idle_brightness) {
            int level = terminals::brightness_level(target).value_or(0);
            if (auto r =
                    configure_display_usb(link, DeviceConfigChange{Kind::IdleBrightness, level});
                !r) {
                return r;
            }
        }
    }
    return apply_one(link, change);
}

}  // namespace zud::usb
