// The JSON records a Wi-Fi terminal answers with, and the request bodies the
// program sends it. Readers take a whole reply body and either give the record
// or an error text (for the log); writers give a compact JSON object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "wifi/record_reader.h"

namespace zud::wifi {

struct SystemInfo {
    std::uint8_t hw_version = 0;
    std::uint8_t sw_version = 0;
    std::string idf_version;
    std::uint8_t cores = 0;
    std::string device;

    static constexpr const char* kName = "SystemInfo";
    static constexpr bool kArrayForm = true;
    static constexpr std::size_t kArrayMin = 0;
    static const std::vector<FieldSpec<SystemInfo>>& fields();
};

struct IdResponse {
    std::string id;

    static constexpr const char* kName = "IdResponse";
    static constexpr bool kArrayForm = true;
    static constexpr std::size_t kArrayMin = 0;
    static const std::vector<FieldSpec<IdResponse>>& fields();
};

struct LastRfidResponse {
    std::string last_rfid;

    static constexpr const char* kName = "LastRfidResponse";
    static constexpr bool kArrayForm = true;
    static constexpr std::size_t kArrayMin = 0;
    static const std::vector<FieldSpec<LastRfidResponse>>& fields();
};

// Only the object form: every key has a default, so {} reads.
struct WifiStatusResponse {
    std::string ssid;
    bool net_connected = false;

    static constexpr const char* kName = "WifiStatusResponse";
    static constexpr bool kArrayForm = false;
    static constexpr std::size_t kArrayMin = 0;
    static const std::vector<FieldSpec<WifiStatusResponse>>& fields();
};

struct WifiScanNetwork {
    std::string ssid;
    std::int32_t rssi = 0;

    static constexpr const char* kName = "WifiScanNetwork";
    static constexpr bool kArrayForm = true;
    static constexpr std::size_t kArrayMin = 0;
    static const std::vector<FieldSpec<WifiScanNetwork>>& fields();
};

struct WifiScanResponse {
    std::vector<WifiScanNetwork> networks;

    static constexpr const char* kName = "WifiScanResponse";
    static constexpr bool kArrayForm = true;
    static constexpr std::size_t kArrayMin = 0;
    static const std::vector<FieldSpec<WifiScanResponse>>& fields();
};

struct StatusResponse {
    std::optional<std::uint8_t> sync_result;
    std::optional<std::int64_t> sync_difference_seconds;
    std::string status;

    static constexpr const char* kName = "StatusResponse";
    static constexpr bool kArrayForm = true;
    static constexpr std::size_t kArrayMin = 0;
    static const std::vector<FieldSpec<StatusResponse>>& fields();
};

struct OtaDataResponse {
    std::string status;
    std::uint32_t received = 0;

    static constexpr const char* kName = "OtaDataResponse";
    static constexpr bool kArrayForm = true;
    static constexpr std::size_t kArrayMin = 0;
    static const std::vector<FieldSpec<OtaDataResponse>>& fields();
};

struct Written {
    std::uint8_t written = 0;

    static constexpr const char* kName = "Written";
    static constexpr bool kArrayForm = true;
    static constexpr std::size_t kArrayMin = 0;
    static const std::vector<FieldSpec<Written>>& fields();
};

// Clock, time-policy and SD-card view of the register object. Only types and
// widths are checked here; the calendar checks belong to the users.
struct ClockRegisters {
    std::optional<std::uint8_t> time_sync_capability;
    std::optional<std::uint8_t> time_sync_mode;
    std::optional<std::uint8_t> time_sync_status;
    std::optional<std::uint8_t> sd_card_status;
    std::optional<std::uint8_t> sd_csv_capability;
    std::string mac;
    std::uint8_t sw_version = 0;
    std::uint8_t year = 0;  // year minus 2000
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;

    static constexpr const char* kName = "ClockRegisters";
    static constexpr bool kArrayForm = true;
    static constexpr std::size_t kArrayMin = 0;
    static const std::vector<FieldSpec<ClockRegisters>>& fields();
};

// Display view of the register object; older firmware names the first three
// keys config_reserved0..2.
struct ConfigurationRegisters {
    std::uint8_t hw_version = 0;
    std::uint8_t sw_version = 0;
    std::uint8_t lcd_contrast = 0;
    std::optional<std::uint8_t> lcd_brightness;
    std::optional<std::uint8_t> lcd_idle_flags;
    std::optional<std::uint8_t> lcd_idle_brightness;

    static constexpr const char* kName = "ConfigurationRegisters";
    static constexpr bool kArrayForm = true;
    static constexpr std::size_t kArrayMin = 0;
    static const std::vector<FieldSpec<ConfigurationRegisters>>& fields();
};

struct BatteryRegisters {
    std::uint8_t sw_version = 0;
    std::optional<std::uint8_t> rtc_battery_voltage;

    static constexpr const char* kName = "BatteryRegisters";
    static constexpr bool kArrayForm = true;
    static constexpr std::size_t kArrayMin = 0;
    static const std::vector<FieldSpec<BatteryRegisters>>& fields();
};

// Request bodies.
struct OtaStartRequest {
    std::uint32_t size = 0;
    std::uint8_t version = 0;
};

struct WifiCredentials {
    std::string ssid;
    std::string password;
};

struct DateTimeRequest {
    std::optional<bool> automatic;  // left out of the body when unset
    std::uint8_t year = 0;          // year minus 2000
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
};

struct TimeRequest {
    std::int64_t time = 0;  // seconds since 1970-01-01 00:00:00 UTC
};

struct AliasRequest {
    std::string alias;
};

std::string write_json(const OtaStartRequest& request);
std::string write_json(const WifiCredentials& request);
std::string write_json(const DateTimeRequest& request);
std::string write_json(const TimeRequest& request);
std::string write_json(const AliasRequest& request);

}  // namespace zud::wifi
