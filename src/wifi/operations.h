// The requests of a Wi-Fi terminal built on the HTTP client: a reply read as
// its record (with the debug log of the body and the parse error text), the
// register operations (identity check, time policy, display settings) and
// the checks of one event page.
#pragma once

#include <spdlog/logger.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "usb/display.h"
#include "wifi/address.h"
#include "wifi/event_records.h"
#include "wifi/http_client.h"
#include "wifi/records.h"

namespace zud::wifi {

// The logger of the Wi-Fi terminals ("velmorandi_quintarok::wifi").
spdlog::logger& wifi_log();

// "<label> JSON parse error: <why> — body: <the body's first 500 characters>".
std::string parse_error_text(std::string_view label, std::string_view why, std::string_view body);

// The whole body at debug level as "WiFi RX [<label>]: <body>".
void log_reply(std::string_view label, std::string_view body);

// A reply body read as record R under `label` (logged first).
template <class R>
Result<R> wifi_read_json(std::string_view body, std::string_view label) {
    log_reply(label, body);
    auto record = read_record_body<R>(body);
    if (!record)
        return fail(parse_error_text(label, record.error(), body));
    return record;
}

// The body of a GET or a POST; a transport error or an error status fails.
Result<std::string> http_get(HttpClient& client, const std::string& url,
                             std::chrono::milliseconds timeout);
Result<std::string> http_post(HttpClient& client, const std::string& url, std::string body,
                              const char* content_type, std::chrono::milliseconds timeout);

// GET base URL + path, read as R under `label`.
template <class R>
Result<R> wifi_get_json(HttpClient& client, const std::string& base_url, std::string_view path,
                        std::string_view label, std::chrono::milliseconds timeout) {
    auto body = http_get(client, base_url + std::string(path), timeout);
    if (!body)
        return body.failure();
    return wifi_read_json<R>(*body, label);
}

// POST a JSON body to base URL + path, the reply read as R under `label`.
template <class R>
Result<R> wifi_post_json(HttpClient& client, const std::string& base_url, std::string_view path,
                         std::string body, std::string_view label,
                         std::chrono::milliseconds timeout) {
    auto reply =
        http_post(client, base_url + std::string(path), std::move(body), kJsonContentType, timeout);
    if (!reply)
        return reply.failure();
    return wifi_read_json<R>(*reply, label);
}

// {"addr":<register>,"data":[<byte>]}
std::string register_write_body(std::uint8_t reg, std::uint8_t value);

inline constexpr std::uint8_t kRegContrast = 25;
inline constexpr std::uint8_t kRegBrightness = 26;
inline constexpr std::uint8_t kRegIdleFlags = 27;
inline constexpr std::uint8_t kRegIdleBrightness = 28;
inline constexpr std::uint8_t kRegTimePolicy = 31;
inline constexpr std::uint8_t kTimePolicyCapable = 161;

inline constexpr const char* kIdentityMismatch = "TIME_SYNC_IDENTITY_MISMATCH";

// The clock registers, when they belong to the terminal.
Result<ClockRegisters> verify_wifi_identity(HttpClient& client, const std::string& base_url,
                                            const std::string& terminal_id,
                                            std::chrono::milliseconds timeout);

// The clock registers for the device clock monitor: only from the terminal
// asked for, on firmware 12 or later and on the firmware the monitor expects;
// anything else fails with kClockMismatch.
inline constexpr const char* kClockMismatch = "Device clock identity/version mismatch";
Result<ClockRegisters> read_wifi_device_clock(HttpClient& client, const std::string& address,
                                              const std::string& terminal_id,
                                              std::int32_t firmware_version,
                                              std::chrono::milliseconds timeout);

// Makes the terminal's time policy equal to `policy`; false for a terminal
// without a time policy.
Result<bool> write_wifi_time_policy(HttpClient& client, const std::string& address,
                                    const std::string& terminal_id, std::uint8_t policy,
                                    std::chrono::milliseconds timeout);

// The display registers of a terminal whose display can be configured.
Result<ConfigurationRegisters> read_wifi_display_registers(HttpClient& client,
                                                           const std::string& register_url,
                                                           std::chrono::milliseconds timeout);

// Applies one display setting (or only reads with none) and gives the
// configuration afterwards.
Result<usb::Configuration> apply_wifi_display_setting(
    HttpClient& client, const std::string& address,
    const std::optional<usb::DeviceConfigChange>& change, std::chrono::milliseconds timeout);

// One event page that passed its checks.
struct CheckedPage {
    std::vector<RfidEvent> events;
    std::uint32_t total = 0;  // the events the terminal says it holds
    std::uint32_t next = 0;
    bool more = false;
};

// The paging checks of a page asked for at `start`; the failure texts are the log's, and
// each failure is the terminal's wrong answer (ErrorKind::WrongReply).
Result<CheckedPage> check_events_page(std::vector<AllEventsItem> items, std::uint32_t start);

// Nothing for an event whose date and time exist, else why not: a year the
// terminal's clock holds (2000 to 2099), then the time rule of every link.
std::optional<std::string> event_date_problem(const RfidEvent& event);

}  // namespace zud::wifi
