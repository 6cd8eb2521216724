#include "wifi/records.h"

#include <gtest/gtest.h>

#include <string>

namespace zud::wifi {
namespace {

// A body and the error it must give ("" when it must read).
struct Case {
    const char* body;
    const char* error;
};

template <class R>
void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        auto r = read_record_body<R>(c.body);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(r.ok()) << R::kName << " " << c.body << ": " << r.error();
        } else {
            ASSERT_FALSE(r.ok()) << R::kName << " " << c.body;
            EXPECT_EQ(r.error(), c.error) << R::kName << " " << c.body;
        }
    }
}

TEST(WifiJson, DocumentRules) {
    expect_cases<Written>({
        {"{\"written\":1}", ""},
        {" \t\r\n{\"written\":1}\n", ""},
        {"{\"written\":1} x", "trailing characters"},
        {"{\"written\":1}{}", "trailing characters"},
        {"{\"written\":1}\f", "trailing characters"},
    });
}

TEST(WifiJson, SyntaxErrorsCarryTheReadersText) {
    for (const char* body : {"", "oops", "{\"written\":01}", "{\"written\":1,}", "{'a':1}",
                             "{\"written\":1", "{\"w\":\"\xff\"}"}) {
        auto r = read_record_body<Written>(body);
        ASSERT_FALSE(r.ok()) << body;
        EXPECT_NE(r.error().find("parse error"), std::string::npos) << body << ": " << r.error();
    }
}

TEST(WifiJson, NestingDeeperThan128Fails) {
    auto nested = [](int depth) {
        return "{\"id\":\"x\",\"skip\":" + std::string(depth - 1, '[') +
               std::string(depth - 1, ']') + "}";
    };
    EXPECT_TRUE(read_record_body<IdResponse>(nested(128)).ok());
    auto r = read_record_body<IdResponse>(nested(129));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "recursion limit exceeded");
}

TEST(WifiJson, SystemInfo) {
    auto r = read_record_body<SystemInfo>("{\"hw_version\":2,\"sw_version\":14}");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->hw_version, 2);
    EXPECT_EQ(r->sw_version, 14);
    EXPECT_EQ(r->idf_version, "");
    EXPECT_EQ(r->device, "");
    EXPECT_EQ(r->cores, 0);

    auto full = read_record_body<SystemInfo>("[6,14,\"v5.1\",2,\"K716\"]");
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(full->idf_version, "v5.1");
    EXPECT_EQ(full->cores, 2);
    EXPECT_EQ(full->device, "K716");

    expect_cases<SystemInfo>({
        {"{\"hw_version\":2}", "missing field `sw_version`"},
        {"{\"sw_version\":2}", "missing field `hw_version`"},
        {"{\"hw_version\":256,\"sw_version\":1}",
         "invalid value: integer `256`, expected u8 at field `hw_version`"},
        {"{\"hw_version\":-1,\"sw_version\":1}",
         "invalid value: integer `-1`, expected u8 at field `hw_version`"},
        {"{\"hw_version\":2.0,\"sw_version\":1}",
         "invalid type: floating point `2.0`, expected u8 at field `hw_version`"},
        {"{\"hw_version\":2e0,\"sw_version\":1}",
         "invalid type: floating point `2e0`, expected u8 at field `hw_version`"},
        {"{\"hw_version\":\"2\",\"sw_version\":1}",
         "invalid type: string \"2\", expected u8 at field `hw_version`"},
        {"{\"hw_version\":2,\"sw_version\":1,\"cores\":null}",
         "invalid type: null, expected u8 at field `cores`"},
        {"{\"hw_version\":2,\"sw_version\":1,\"device\":7}",
         "invalid type: integer `7`, expected a string at field `device`"},
        {"{\"hw_version\":2,\"sw_version\":1,\"hw_version\":3}", "duplicate field `hw_version`"},
        {"[2,14]", ""},
        {"[-0,14]", ""},
        {"[2]", "invalid length 1, expected struct SystemInfo with 5 elements"},
        {"[]", "invalid length 0, expected struct SystemInfo with 5 elements"},
        {"[2,14,\"\",0,\"\",1]", "invalid length 6, expected fewer elements in array"},
        {"5", "invalid type: integer `5`, expected struct SystemInfo"},
        {"\"x\"", "invalid type: string \"x\", expected struct SystemInfo"},
        {"null", "invalid type: null, expected struct SystemInfo"},
        {"true", "invalid type: boolean `true`, expected struct SystemInfo"},
    });
}

TEST(WifiJson, SingleKeyRecords) {
    auto id = read_record_body<IdResponse>("{\"id\":\"A1\",\"extra\":{\"nested\":[1,2,3]}}");
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(id->id, "A1");
    auto escaped = read_record_body<IdResponse>("[\"a\\u00f3\\n\"]");
    ASSERT_TRUE(escaped.ok()) << escaped.error();
    EXPECT_EQ(escaped->id, "a\xc3\xb3\n");

    expect_cases<IdResponse>({
        {"{\"id\":\"a\",\"id\":\"b\"}", "duplicate field `id`"},
        {"{\"ID\":\"a\"}", "missing field `id`"},
        {"[]", "invalid length 0, expected struct IdResponse with 1 element"},
        {"[\"a\",\"b\"]", "invalid length 2, expected fewer elements in array"},
        {"{\"id\":null}", "invalid type: null, expected a string at field `id`"},
    });
    expect_cases<LastRfidResponse>({
        {"{\"last_rfid\":\"00a1\"}", ""},
        {"[\"00a1\"]", ""},
        {"{}", "missing field `last_rfid`"},
        {"[]", "invalid length 0, expected struct LastRfidResponse with 1 element"},
    });
    expect_cases<Written>({
        {"{\"written\":true}", "invalid type: boolean `true`, expected u8 at field `written`"},
        {"[1]", ""},
        {"[]", "invalid length 0, expected struct Written with 1 element"},
    });
    expect_cases<OtaDataResponse>({
        {"{\"status\":\"ok\",\"received\":4096}", ""},
        {"[\"ok\",4294967295]", ""},
        {"[\"ok\",4294967296]",
         "invalid value: integer `4294967296`, expected u32 at field "
         "`received`"},
        {"[\"ok\"]", "invalid length 1, expected struct OtaDataResponse with 2 elements"},
        {"{\"status\":\"ok\"}", "missing field `received`"},
    });
}

TEST(WifiJson, StatusResponse) {
    auto plain = read_record_body<StatusResponse>("{\"status\":\"ok\",\"sync_result\":null}");
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_EQ(plain->status, "ok");
    EXPECT_FALSE(plain->sync_result.has_value());
    EXPECT_FALSE(plain->sync_difference_seconds.has_value());

    auto full = read_record_body<StatusResponse>(
        "{\"status\":\"ok\",\"sync_result\":2,\"sync_difference_seconds\":-9223372036854775808}");
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(full->sync_result, 2);
    EXPECT_EQ(full->sync_difference_seconds, INT64_MIN);

    expect_cases<StatusResponse>({
        {"[]", "invalid length 2, expected struct StatusResponse with 3 elements"},
        {"[null]", "invalid length 2, expected struct StatusResponse with 3 elements"},
        {"[null,null,\"ok\"]", ""},
        {"[\"ok\"]", "invalid type: string \"ok\", expected u8 at field `sync_result`"},
        {"{\"status\":\"ok\",\"sync_difference_seconds\":9223372036854775808}",
         "invalid value: integer `9223372036854775808`, expected i64 at field "
         "`sync_difference_seconds`"},
        {"{\"sync_result\":1}", "missing field `status`"},
    });
}

TEST(WifiJson, WifiStatusAndScan) {
    auto status = read_record_body<WifiStatusResponse>("{}");
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(status->ssid, "");
    EXPECT_FALSE(status->net_connected);
    auto connected =
        read_record_body<WifiStatusResponse>("{\"ssid\":\"Office\",\"net_connected\":true}");
    ASSERT_TRUE(connected.ok());
    EXPECT_EQ(connected->ssid, "Office");
    EXPECT_TRUE(connected->net_connected);

    auto empty = read_record_body<WifiScanResponse>("{}");
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_TRUE(empty->networks.empty());

    auto scan =
        read_record_body<WifiScanResponse>("{\"networks\":[{\"ssid\":\"Office\"},{\"rssi\":-70}]}");
    ASSERT_TRUE(scan.ok()) << scan.error();
    ASSERT_EQ(scan->networks.size(), 2u);
    EXPECT_EQ(scan->networks[0].ssid, "Office");
    EXPECT_EQ(scan->networks[0].rssi, 0);
    EXPECT_EQ(scan->networks[1].ssid, "");
    EXPECT_EQ(scan->networks[1].rssi, -70);

    auto arrays = read_record_body<WifiScanResponse>("[[[\"A\",-50],[]]]");
    ASSERT_TRUE(arrays.ok()) << arrays.error();
    ASSERT_EQ(arrays->networks.size(), 2u);
    EXPECT_EQ(arrays->networks[0].rssi, -50);

    expect_cases<WifiStatusResponse>({
        {"[]", "invalid type: sequence, expected struct WifiStatusResponse"},
        {"{\"net_connected\":1}",
         "invalid type: integer `1`, expected a boolean at field `net_connected`"},
        {"{\"ssid\":\"a\",\"ssid\":\"a\"}", "duplicate field `ssid`"},
    });
    expect_cases<WifiScanResponse>({
        {"[]", ""},
        {"{\"networks\":null}", "invalid type: null, expected a sequence at field `networks`"},
        {"{\"networks\":[{\"rssi\":-2147483649}]}",
         "invalid value: integer `-2147483649`, expected i32 at field `rssi` at field `networks`"},
        {"{\"networks\":[5]}",
         "invalid type: integer `5`, expected struct WifiScanNetwork at field `networks`"},
        {"[[],1]", "invalid length 2, expected fewer elements in array"},
    });
}

constexpr const char* kRegisters =
    "{\"mac\":\"A1B2C3D4E5F6\",\"hw_version\":6,\"sw_version\":14,\"year\":25,\"month\":3,"
    "\"day\":9,\"hour\":7,\"minute\":5,\"second\":0,\"time_sync_capability\":161,"
    "\"time_sync_mode\":1,\"time_sync_status\":1,\"sd_card_status\":0,\"sd_csv_capability\":193,"
    "\"lcd_contrast\":12,\"lcd_brightness\":80,\"lcd_idle_flags\":1,\"lcd_idle_brightness\":10,"
    "\"rtc_battery_voltage\":190}";

TEST(WifiJson, OneRegisterObjectReadsAsEachView) {
    auto clock = read_record_body<ClockRegisters>(kRegisters);
    ASSERT_TRUE(clock.ok()) << clock.error();
    EXPECT_EQ(clock->mac, "A1B2C3D4E5F6");
    EXPECT_EQ(clock->time_sync_capability, 161);
    EXPECT_EQ(clock->sd_csv_capability, 193);
    EXPECT_EQ(clock->year, 25);
    auto config = read_record_body<ConfigurationRegisters>(kRegisters);
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config->lcd_contrast, 12);
    EXPECT_EQ(config->lcd_brightness, 80);
    EXPECT_EQ(config->lcd_idle_brightness, 10);
    auto battery = read_record_body<BatteryRegisters>(kRegisters);
    ASSERT_TRUE(battery.ok()) << battery.error();
    EXPECT_EQ(battery->sw_version, 14);
    EXPECT_EQ(battery->rtc_battery_voltage, 190);
}

TEST(WifiJson, ClockRegisters) {
    const std::string fields =
        "\"mac\":\"m\",\"sw_version\":14,\"month\":3,\"day\":9,\"hour\":7,\"minute\":5,"
        "\"second\":0";
    auto clock = read_record_body<ClockRegisters>("{" + fields + ",\"year\":125}");
    ASSERT_TRUE(clock.ok()) << clock.error();
    EXPECT_EQ(clock->year, 125);
    EXPECT_FALSE(clock->time_sync_capability.has_value());

    expect_cases<ClockRegisters>({
        {("{" + fields + ",\"year\":2025}").c_str(),
         "invalid value: integer `2025`, expected u8 at field `year`"},
        {("{" + fields + "}").c_str(), "missing field `year`"},
        {"[null,null,null,null,null,\"m\",14,25,3,9,7,5,0]", ""},
        {"[161,1,1,0,193,\"m\",14,25,3,9,7,5,0]", ""},
        {"[null,null,null,null,null]",
         "invalid length 5, expected struct ClockRegisters with 13 elements"},
        {"[null,null,null,null,null,\"m\",14,25,3,9,7,5]",
         "invalid length 12, expected struct ClockRegisters with 13 elements"},
    });
}

TEST(WifiJson, ConfigurationRegistersAliases) {
    auto old = read_record_body<ConfigurationRegisters>(
        "{\"hw_version\":1,\"sw_version\":13,\"config_reserved1\":40}");
    ASSERT_TRUE(old.ok()) << old.error();
    EXPECT_EQ(old->lcd_brightness, 40);
    EXPECT_EQ(old->lcd_contrast, 0);
    EXPECT_FALSE(old->lcd_idle_flags.has_value());
    EXPECT_FALSE(old->lcd_idle_brightness.has_value());

    auto aliases = read_record_body<ConfigurationRegisters>(
        "{\"hw_version\":1,\"sw_version\":13,\"config_reserved0\":7,\"config_reserved2\":3}");
    ASSERT_TRUE(aliases.ok()) << aliases.error();
    EXPECT_EQ(aliases->lcd_contrast, 7);
    EXPECT_EQ(aliases->lcd_idle_flags, 3);

    expect_cases<ConfigurationRegisters>({
        {"{\"hw_version\":1,\"sw_version\":13,\"config_reserved1\":40,\"lcd_brightness\":50}",
         "duplicate field `lcd_brightness`"},
        {"{\"hw_version\":1,\"sw_version\":13,\"lcd_contrast\":4,\"config_reserved0\":5}",
         "duplicate field `lcd_contrast`"},
        {"{\"hw_version\":1,\"sw_version\":13,\"config_reserved0\":null}",
         "invalid type: null, expected u8 at field `lcd_contrast`"},
        {"{\"hw_version\":1,\"sw_version\":13,\"lcd_brightness\":null}", ""},
        {"{\"hw_version\":1,\"sw_version\":13,\"Config_reserved0\":5,\"config_reserved3\":5}", ""},
        {"[1,13]", ""},
        {"[1,13,4,null,null,null]", ""},
        {"[1]", "invalid length 1, expected struct ConfigurationRegisters with 6 elements"},
    });
    expect_cases<BatteryRegisters>({
        {"[14]", ""},
        {"[14,null]", ""},
        {"[]", "invalid length 0, expected struct BatteryRegisters with 2 elements"},
        {"{\"rtc_battery_voltage\":161}", "missing field `sw_version`"},
    });
}

TEST(WifiJson, RequestBodies) {
    DateTimeRequest date{std::nullopt, 25, 3, 9, 7, 5, 0};
    EXPECT_EQ(write_json(date),
              "{\"year\":25,\"month\":3,\"day\":9,\"hour\":7,\"minute\":5,\"second\":0}");
    date.automatic = true;
    EXPECT_EQ(write_json(date).rfind("{\"automatic\":true,\"year\":25,", 0), 0u)
        << write_json(date);
    date.automatic = false;
    EXPECT_EQ(write_json(date).rfind("{\"automatic\":false,\"year\":25,", 0), 0u);
    EXPECT_EQ(write_json(TimeRequest{0}), "{\"time\":0}");
    EXPECT_EQ(write_json(TimeRequest{-5}), "{\"time\":-5}");
    EXPECT_EQ(write_json(OtaStartRequest{65536, 14}), "{\"size\":65536,\"version\":14}");
    EXPECT_EQ(write_json(WifiCredentials{"Biuro \"2\"", "p\\w\n"}),
              "{\"ssid\":\"Biuro \\\"2\\\"\",\"password\":\"p\\\\w\\n\"}");
    EXPECT_EQ(write_json(AliasRequest{"Wejście"}), "{\"alias\":\"Wejście\"}");
    // Bytes that are not UTF-8 are replaced, never thrown on.
    EXPECT_EQ(write_json(AliasRequest{"a\xff"}), "{\"alias\":\"a\xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace zud::wifi
