#include "wifi/operations.h"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <chrono>

#include "platform/log.h"
#include "platform/utf8.h"
#include "terminals/display_rules.h"
#include "terminals/terminal_models.h"
#include "wifi/json_value.h"

namespace zud::wifi {
namespace {

using std::chrono::milliseconds;
using Kind = usb::DeviceConfigChange::Kind;

// The first `limit` characters (code points) of a text.
std::string_view first_characters(std::string_view text, std::size_t limit) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < limit && pos < text.size(); ++n)
        pos += utf8::decode(text, pos).length;
    return text.substr(0, pos);
}

usb::Configuration configuration_of(const ConfigurationRegisters& regs,
                                    const std::optional<usb::DeviceConfigChange>& applied) {
    usb::Configuration config;
    config.has_display = terminals::has_display(regs.hw_version);
    config.simple_model_name = terminals::simple_model_name(regs.hw_version);
    config.contrast = regs.lcd_contrast;
    if (regs.lcd_brightness && terminals::brightness_level(*regs.lcd_brightness))
        config.brightness = regs.lcd_brightness;
    config.idle_flags = regs.lcd_idle_flags;
    if (regs.lcd_idle_brightness && terminals::brightness_level(*regs.lcd_idle_brightness))
        config.idle_brightness = regs.lcd_idle_brightness;
    config.applied = applied;
    return config;
}

std::uint8_t flag_bit(Kind kind) {
    switch (kind) {
        case Kind::Idle:
            return 0x80;
        case Kind::Icons:
            return 0x40;
        case Kind::Reader:
            return 0x20;
        case Kind::Undifferentiated:
            return 0x10;
        case Kind::LastEventReminder:
            return 0x08;
        default:
            return 0;
    }
}

bool is_flag(Kind kind) {
    return flag_bit(kind) != 0;
}

// The register a setting writes, its byte now and the byte wanted; fails when
// the terminal cannot take the setting.
struct Write {
    std::uint8_t reg = 0;
    std::uint8_t present = 0;
    std::uint8_t wanted = 0;
};

Result<Write> plan_write(const ConfigurationRegisters& regs,
                         const usb::DeviceConfigChange& change) {
    const Kind kind = change.kind;
    const bool on = change.value != 0;
    if (!terminals::has_display(regs.hw_version) && kind != Kind::Reader)
        return fail("Display settings require an LCD");
    if ((kind == Kind::Undifferentiated || kind == Kind::LastEventReminder) &&
        !terminals::offers_event_selection(regs.hw_version))
        return fail("Event selection requires K716");

    Write w;
    if (kind == Kind::Contrast) {
        w.reg = kRegContrast;
        w.present = regs.lcd_contrast;
        w.wanted = terminals::contrast_raw_from_percent(change.value);
    } else if (kind == Kind::Brightness) {
        if (!regs.lcd_brightness || !terminals::brightness_level(*regs.lcd_brightness))
            return fail("Brightness unsupported: update firmware");
        w.reg = kRegBrightness;
        w.present = *regs.lcd_brightness;
        w.wanted = terminals::brightness_raw(change.value);
    } else if (kind == Kind::IdleBrightness) {
        int ceiling = 0;
        if (regs.lcd_brightness)
            ceiling = terminals::brightness_level(*regs.lcd_brightness).value_or(0);
        int level = std::min(std::clamp(change.value, 0, 10), ceiling);
        if (!regs.lcd_idle_brightness || !terminals::brightness_level(*regs.lcd_idle_brightness))
            return fail("Idle brightness unsupported: update firmware");
        w.reg = kRegIdleBrightness;
        w.present = *regs.lcd_idle_brightness;
        w.wanted = terminals::brightness_raw(level);
    } else if (is_flag(kind)) {
        if (kind == Kind::Idle && on && !regs.lcd_idle_brightness)
            return fail("Idle brightness unsupported: update firmware");
        if (!regs.lcd_idle_flags)
            return fail("Idle dimming unsupported: update firmware");
        std::uint8_t cleared = flag_bit(kind);
        if (kind == Kind::LastEventReminder)
            cleared |= flag_bit(Kind::Undifferentiated);
        w.reg = kRegIdleFlags;
        w.present = *regs.lcd_idle_flags;
        w.wanted = static_cast<std::uint8_t>(w.present & ~cleared);
        if (on)
            w.wanted |= flag_bit(kind);
    } else {
        return fail("Configuration unsupported");  // Reset is composite, never planned alone
    }
    return w;
}

std::string register_url(const std::string& address) {
    return device_base_url(address) + "/api/registers";
}

// One setting (no composite), or a read with none.
Result<usb::Configuration> apply_one(HttpClient& client, const std::string& address,
                                     const std::optional<usb::DeviceConfigChange>& change,
                                     milliseconds timeout) {
    const std::string url = register_url(address);
    auto regs = read_wifi_display_registers(client, url, timeout);
    if (!regs)
        return regs.failure();
    if (!change)
        return configuration_of(*regs, std::nullopt);
    auto planned = plan_write(*regs, *change);
    if (!planned)
        return planned.failure();
    const auto [reg, present, wanted] = *planned;

    if (wanted == present)
        return configuration_of(*regs, change);

    auto reply =
        http_post(client, url, register_write_body(reg, wanted), kJsonContentType, timeout);
    if (!reply)
        return reply.failure();
    auto written = wifi_read_json<Written>(*reply, "display setting write");
    if (!written)
        return written.failure();
    if (written->written != 1)
        return fail("Display setting write rejected");

    auto after = read_wifi_display_registers(client, url, timeout);
    if (!after)
        return after.failure();
    std::optional<std::uint8_t> now;
    switch (reg) {
        case kRegContrast:
            now = after->lcd_contrast;
            break;
        case kRegBrightness:
            now = after->lcd_brightness;
            break;
        case kRegIdleBrightness:
            now = after->lcd_idle_brightness;
            break;
        default:
            now = after->lcd_idle_flags;
            break;
    }
    if (now != wanted)
        return fail("Display setting verification failed");
    return configuration_of(*after, change);
}

}  // namespace

spdlog::logger& wifi_log() {
    static auto logger = zud::log::module("wifi");
    return *logger;
}

std::string parse_error_text(std::string_view label, std::string_view why, std::string_view body) {
    return fmt::format("{} JSON parse error: {} — body: {}", label, why,
                       first_characters(body, 500));
}

void log_reply(std::string_view label, std::string_view body) {
    auto& log = wifi_log();
    if (log.should_log(spdlog::level::debug))
        log.debug("WiFi RX [{}]: {}", label, body);
}

Result<std::string> http_get(HttpClient& client, const std::string& url, milliseconds timeout) {
    HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    auto reply = client.send(request);
    if (!reply)
        return reply.failure();
    return std::move(reply->body);
}

Result<std::string> http_post(HttpClient& client, const std::string& url, std::string body,
                              const char* content_type, milliseconds timeout) {
    HttpRequest request;
    request.method = HttpRequest::Method::Post;
    request.url = url;
    request.body = std::move(body);
    request.content_type = content_type;
    request.timeout = timeout;
    auto reply = client.send(request);
    if (!reply)
        return reply.failure();
    return std::move(reply->body);
}

std::string register_write_body(std::uint8_t reg, std::uint8_t value) {
    return fmt::format(R"({{"addr":{},"data":[{}]}})", reg, value);
}

Result<ClockRegisters> verify_wifi_identity(HttpClient& client, const std::string& base_url,
                                            const std::string& terminal_id, milliseconds timeout) {
    auto regs = wifi_get_json<ClockRegisters>(client, base_url, "/api/registers",
                                              "time synchronization", timeout);
    if (!regs)
        return regs.failure();
    if (!same_terminal(regs->mac, terminal_id))
        return fail(ErrorKind::IdentityMismatch, kIdentityMismatch);
    return regs;
}

Result<ClockRegisters> read_wifi_device_clock(HttpClient& client, const std::string& address,
                                              const std::string& terminal_id,
                                              std::int32_t firmware_version, milliseconds timeout) {
    auto regs = wifi_get_json<ClockRegisters>(client, device_base_url(address), "/api/registers",
                                              "device clock", timeout);
    if (!regs)
        return regs.failure();
    if (regs->sw_version < 12 || static_cast<std::int32_t>(regs->sw_version) != firmware_version ||
        !same_terminal(regs->mac, terminal_id))
        return fail(kClockMismatch);
    return regs;
}

Result<bool> write_wifi_time_policy(HttpClient& client, const std::string& address,
                                    const std::string& terminal_id, std::uint8_t policy,
                                    milliseconds timeout) {
    const std::string base = device_base_url(address);
    auto regs = verify_wifi_identity(client, base, terminal_id, timeout);
    if (!regs)
        return regs.failure();
    if (regs->time_sync_capability != kTimePolicyCapable)
        return false;
    if (regs->time_sync_mode == policy)
        return true;
    auto reply = http_post(client, base + "/api/registers",
                           register_write_body(kRegTimePolicy, policy), kJsonContentType, timeout);
    if (!reply)
        return reply.failure();
    log_reply("time policy", *reply);
    auto value = parse_strict_json(*reply);
    if (!value)
        return fail(parse_error_text("time policy", value.error(), *reply));
    int written_ones = 0;
    int written_keys = 0;
    if (value->kind == JsonValue::Kind::Object) {
        for (const auto& [key, member] : value->members) {
            if (key != "written")
                continue;
            ++written_keys;
            if (member.kind == JsonValue::Kind::Unsigned && member.unsigned_ == 1)
                ++written_ones;
        }
    }
    // A repeated key counts as no answer: which of its values the terminal meant is unknown.
    if (written_keys != 1 || written_ones != 1)
        return fail("time policy rejected");
    auto again = verify_wifi_identity(client, base, terminal_id, timeout);
    if (!again)
        return again.failure();
    if (again->time_sync_mode != policy)
        return fail("time policy readback mismatch");
    return true;
}

Result<ConfigurationRegisters> read_wifi_display_registers(HttpClient& client,
                                                           const std::string& register_url,
                                                           milliseconds timeout) {
    auto body = http_get(client, register_url, timeout);
    if (!body)
        return body.failure();
    auto regs = wifi_read_json<ConfigurationRegisters>(*body, "display configuration");
    if (!regs)
        return regs.failure();
    const std::uint8_t hw = regs->hw_version;
    bool usable =
        regs->sw_version >= 12 && terminals::is_current_model_byte(hw) &&
        (!terminals::has_display(hw) || terminals::is_contrast_raw_in_range(regs->lcd_contrast));
    if (!usable)
        return fail("Configuration unsupported");
    return regs;
}

Result<usb::Configuration> apply_wifi_display_setting(
    HttpClient& client, const std::string& address,
    const std::optional<usb::DeviceConfigChange>& change, milliseconds timeout) {
    using Change = usb::DeviceConfigChange;
    if (change && change->kind == Kind::Reset) {
        auto config = apply_one(client, address, std::nullopt, timeout);
        if (!config)
            return config.failure();
        if (config->has_display) {
            std::vector<Change> steps{
                {Kind::Contrast, 55}, {Kind::Brightness, 10}, {Kind::Idle, 0}};
            if (config->idle_brightness)
                steps.push_back({Kind::IdleBrightness, 0});
            steps.push_back({Kind::Icons, 0});
            if (config->simple_model_name) {
                steps.push_back({Kind::Undifferentiated, 0});
                steps.push_back({Kind::LastEventReminder, 0});
            }
            for (const auto& step : steps) {
                auto done = apply_wifi_display_setting(client, address, step, timeout);
                if (!done)
                    return done.failure();
            }
        }
        return apply_wifi_display_setting(client, address, Change{Kind::Reader, 1}, timeout);
    }
    if (change &&
        (change->kind == Kind::Brightness || (change->kind == Kind::Idle && change->value != 0))) {
        auto regs = read_wifi_display_registers(client, register_url(address), timeout);
        if (!regs)
            return regs.failure();
        // A terminal that cannot take the setting gets no idle brightness change either.
        if (auto planned = plan_write(*regs, *change); !planned)
            return planned.failure();
        auto config = configuration_of(*regs, std::nullopt);
        std::uint8_t target = change->kind == Kind::Brightness
                                  ? terminals::brightness_raw(change->value)
                                  : config.brightness.value_or(255);
        if (config.idle_brightness && *config.idle_brightness > target) {
            auto lowered = apply_one(
                client, address,
                Change{Kind::IdleBrightness, terminals::brightness_level(target).value_or(10)},
                timeout);
            if (!lowered)
                return lowered.failure();
        }
    }
    return apply_one(client, address, change, timeout);
}

Result<CheckedPage> check_events_page(std::vector<AllEventsItem> items, std::uint32_t start) {
    CheckedPage page;
    std::optional<EventsMeta> meta;
    for (auto& item : items) {
        if (auto* event = std::get_if<RfidEvent>(&item)) {
            page.events.push_back(std::move(*event));
        } else {
            if (meta)
                return fail(ErrorKind::WrongReply, "Powtorzone metadane zdarzen WiFi");
            meta = std::get<EventsMeta>(item);
        }
    }
    if (!meta)
        return fail(ErrorKind::WrongReply, "Brak metadanych zdarzen WiFi");
    if (meta->start != start || meta->sent != page.events.size())
        return fail(ErrorKind::WrongReply, "Niespojne metadane zdarzen WiFi");
    const std::uint64_t total = meta->total;
    std::optional<std::uint32_t> previous;
    for (const auto& event : page.events) {
        bool ordered = !previous || event.idx > *previous;
        if (!ordered || event.idx < start || event.idx >= total)
            return fail(ErrorKind::WrongReply, "Nieprawidlowy indeks zdarzenia WiFi");
        previous = event.idx;
    }
    std::uint64_t next = 0;
    if (meta->next) {
        next = *meta->next;
    } else if (page.events.empty()) {
        if (start < total)
            return fail(ErrorKind::WrongReply, "Brak wskaznika kontynuacji zdarzen WiFi");
        next = total;
    } else {
        next = std::uint64_t{page.events.back().idx} + 1;
    }
    if (next > total || (!page.events.empty() && next <= page.events.back().idx))
        return fail(ErrorKind::WrongReply, "Nieprawidlowy wskaznik kontynuacji WiFi");
    if (next < total && next <= start)
        return fail(ErrorKind::WrongReply, "Brak postepu odczytu WiFi");
    page.total = meta->total;
    page.next = static_cast<std::uint32_t>(next);
    page.more = next < total;
    return page;
}

std::optional<std::string> event_date_problem(const RfidEvent& event) {
    if (event.year < 2000 || event.year > 2099)
        return fmt::format("rok poza zakresem: {}", event.year);
    return terminals::recorded_time_problem(recorded_time(event));
}

}  // namespace zud::wifi
