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

terminals::DisplayState state_of(const ConfigurationRegisters& regs) {
    return {regs.hw_version, regs.lcd_contrast, regs.lcd_brightness, regs.lcd_idle_flags,
            regs.lcd_idle_brightness};
}

std::uint8_t register_of(terminals::DisplayRegister reg) {
    switch (reg) {
        case terminals::DisplayRegister::Contrast:
            return kRegContrast;
        case terminals::DisplayRegister::Brightness:
            return kRegBrightness;
        case terminals::DisplayRegister::IdleBrightness:
            return kRegIdleBrightness;
        case terminals::DisplayRegister::IdleFlags:
            return kRegIdleFlags;
    }
    return kRegIdleFlags;
}

Result<terminals::DisplayWrite> plan_write(const ConfigurationRegisters& regs,
                                           const usb::DeviceConfigChange& change) {
    auto plan = terminals::plan_display_write(state_of(regs), change.kind, change.value);
    if (!plan.write)
        return fail(plan.refusal);
    return *plan.write;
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
        return usb::configuration_of(state_of(*regs), std::nullopt);
    auto planned = plan_write(*regs, *change);
    if (!planned)
        return planned.failure();
    const terminals::DisplayWrite w = *planned;

    if (w.wanted == w.present)
        return usb::configuration_of(state_of(*regs), change);

    auto reply = http_post(client, url, register_write_body(register_of(w.reg), w.wanted),
                           kJsonContentType, timeout);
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
    const terminals::DisplayState now = state_of(*after);
    if (terminals::register_value(now, w.reg) != w.wanted)
        return fail("Display setting verification failed");
    return usb::configuration_of(now, change);
}

}  // namespace

spdlog::logger& wifi_log() {
    static auto logger = zud::log::module("wifi");
    return *logger;
}

std::string parse_error_text(std::string_view label, std::string_view why, std::string_view body) {
    return fmt::format("{} JSON parse error: {} — body: {}", label, why,
                       utf8::first_characters(body, 500));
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
        for (const auto& step : usb::reset_steps(*config)) {
            auto done = apply_wifi_display_setting(client, address, step, timeout);
            if (!done)
                return done.failure();
        }
        return apply_wifi_display_setting(client, address, Change{Kind::Reader, 1}, timeout);
    }
    if (change && usb::may_lower_idle_brightness(*change)) {
        auto regs = read_wifi_display_registers(client, register_url(address), timeout);
        if (!regs)
            return regs.failure();
        // A terminal that cannot take the setting gets no idle brightness change either.
        if (auto planned = plan_write(*regs, *change); !planned)
            return planned.failure();
        auto config = usb::configuration_of(state_of(*regs), std::nullopt);
        if (auto first = usb::idle_brightness_first(config, *change)) {
            auto lowered = apply_one(client, address, *first, timeout);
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
