#include "wifi/records.h"

#include <nlohmann/json.hpp>

namespace zud::wifi {

namespace {

constexpr Presence kRequired = Presence::Required;
constexpr Presence kDefault = Presence::Default;
constexpr Presence kOptional = Presence::Optional;

// A JSON string with the standard escapes; bytes that are not UTF-8 become U+FFFD.
std::string quoted(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

const std::vector<FieldSpec<SystemInfo>>& SystemInfo::fields() {
    using R = SystemInfo;
    static const std::vector<FieldSpec<R>> table{
        field("hw_version", &R::hw_version, kRequired),
        field("sw_version", &R::sw_version, kRequired),
        field("idf_version", &R::idf_version, kDefault),
        field("cores", &R::cores, kDefault),
        field("device", &R::device, kDefault),
    };
    return table;
}

const std::vector<FieldSpec<IdResponse>>& IdResponse::fields() {
    static const std::vector<FieldSpec<IdResponse>> table{field("id", &IdResponse::id, kRequired)};
    return table;
}

const std::vector<FieldSpec<LastRfidResponse>>& LastRfidResponse::fields() {
    static const std::vector<FieldSpec<LastRfidResponse>> table{
        field("last_rfid", &LastRfidResponse::last_rfid, kRequired)};
    return table;
}

const std::vector<FieldSpec<WifiStatusResponse>>& WifiStatusResponse::fields() {
    using R = WifiStatusResponse;
    static const std::vector<FieldSpec<R>> table{
        field("ssid", &R::ssid, kDefault),
        field("net_connected", &R::net_connected, kDefault),
    };
    return table;
}

const std::vector<FieldSpec<WifiScanNetwork>>& WifiScanNetwork::fields() {
    using R = WifiScanNetwork;
    static const std::vector<FieldSpec<R>> table{
        field("ssid", &R::ssid, kDefault),
        field("rssi", &R::rssi, kDefault),
    };
    return table;
}

const std::vector<FieldSpec<WifiScanResponse>>& WifiScanResponse::fields() {
    static const std::vector<FieldSpec<WifiScanResponse>> table{
        field("networks", &WifiScanResponse::networks, kDefault)};
    return table;
}

const std::vector<FieldSpec<StatusResponse>>& StatusResponse::fields() {
    using R = StatusResponse;
    static const std::vector<FieldSpec<R>> table{
        field("sync_result", &R::sync_result, kOptional),
        field("sync_difference_seconds", &R::sync_difference_seconds, kOptional),
        field("status", &R::status, kRequired),
    };
    return table;
}

const std::vector<FieldSpec<OtaDataResponse>>& OtaDataResponse::fields() {
    using R = OtaDataResponse;
    static const std::vector<FieldSpec<R>> table{
        field("status", &R::status, kRequired),
        field("received", &R::received, kRequired),
    };
    return table;
}

const std::vector<FieldSpec<Written>>& Written::fields() {
    static const std::vector<FieldSpec<Written>> table{
        field("written", &Written::written, kRequired)};
    return table;
}

const std::vector<FieldSpec<ClockRegisters>>& ClockRegisters::fields() {
    using R = ClockRegisters;
    static const std::vector<FieldSpec<R>> table{
        field("time_sync_capability", &R::time_sync_capability, kOptional),
        field("time_sync_mode", &R::time_sync_mode, kOptional),
        field("time_sync_status", &R::time_sync_status, kOptional),
        field("sd_card_status", &R::sd_card_status, kOptional),
        field("sd_csv_capability", &R::sd_csv_capability, kOptional),
        field("mac", &R::mac, kRequired),
        field("sw_version", &R::sw_version, kRequired),
        field("year", &R::year, kRequired),
        field("month", &R::month, kRequired),
        field("day", &R::day, kRequired),
        field("hour", &R::hour, kRequired),
        field("minute", &R::minute, kRequired),
        field("second", &R::second, kRequired),
    };
    return table;
}

const std::vector<FieldSpec<ConfigurationRegisters>>& ConfigurationRegisters::fields() {
    using R = ConfigurationRegisters;
    static const std::vector<FieldSpec<R>> table{
        field("hw_version", &R::hw_version, kRequired),
        field("sw_version", &R::sw_version, kRequired),
        field("lcd_contrast", &R::lcd_contrast, kDefault, "config_reserved0"),
        field("lcd_brightness", &R::lcd_brightness, kOptional, "config_reserved1"),
        field("lcd_idle_flags", &R::lcd_idle_flags, kOptional, "config_reserved2"),
        field("lcd_idle_brightness", &R::lcd_idle_brightness, kOptional),
    };
    return table;
}

const std::vector<FieldSpec<BatteryRegisters>>& BatteryRegisters::fields() {
    using R = BatteryRegisters;
    static const std::vector<FieldSpec<R>> table{
        field("sw_version", &R::sw_version, kRequired),
        field("rtc_battery_voltage", &R::rtc_battery_voltage, kOptional),
    };
    return table;
}

std::string write_json(const OtaStartRequest& r) {
    return "{\"size\":" + std::to_string(r.size) + ",\"version\":" + std::to_string(r.version) +
           "}";
}

std::string write_json(const WifiCredentials& r) {
    return "{\"ssid\":" + quoted(r.ssid) + ",\"password\":" + quoted(r.password) + "}";
}

std::string write_json(const DateTimeRequest& r) {
    std::string out = "{";
    if (r.automatic)
        out += *r.automatic ? "\"automatic\":true," : "\"automatic\":false,";
    out += "\"year\":" + std::to_string(r.year) + ",\"month\":" + std::to_string(r.month) +
           ",\"day\":" + std::to_string(r.day) + ",\"hour\":" + std::to_string(r.hour) +
           ",\"minute\":" + std::to_string(r.minute) + ",\"second\":" + std::to_string(r.second) +
           "}";
    return out;
}

std::string write_json(const TimeRequest& r) {
    return "{\"time\":" + std::to_string(r.time) + "}";
}

std::string write_json(const AliasRequest& r) {
    return "{\"alias\":" + quoted(r.alias) + "}";
}

}  // namespace zud::wifi
