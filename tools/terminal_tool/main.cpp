// terminal_tool --port PATH [--log FILE] [--debug] OP [ARGS]
//
// Opens a USB serial terminal's port as discovery does (raw, 1 000 000 8N1,
// then a 1 s wait), runs one operation and prints one JSON object. Exit code 0,
// or 1 with {"error": text}. --log writes the log lines to FILE in the
// program's format; --debug adds the frame dumps.
//
// OP: info | identity | events | erase | policy 0|1
//     | sync manual|auto [--master] [--reference YYYY-MM-DDTHH:MM:SSZ]
//     | display [SETTING [on|off|N]] | wifi-status | wifi-data | clear-password | sd-csv DEST
//     | firmware FILE [--expected N]
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/serial_port.h"
#include "time_sync/rules.h"
#include "usb/clock_write.h"
#include "usb/display.h"
#include "usb/events.h"
#include "usb/firmware.h"
#include "usb/frame.h"
#include "usb/identity.h"
#include "usb/sd_csv.h"
#include "usb/wifi_usb.h"

using nlohmann::json;
using namespace zud;
using namespace zud::usb;

namespace {

struct Finished {
    json object;
    int code = 0;
};

Finished error(const std::string& text) {
    return {json{{"error", text}}, 1};
}

std::optional<std::chrono::sys_seconds> parse_utc(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char z = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 ||
        z != 'Z') {
        return std::nullopt;
    }
    using namespace std::chrono;
    year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    if (!date.ok() || h > 23 || mi > 59 || s > 59) {
        return std::nullopt;
    }
    return sys_days(date) + hours(h) + minutes(mi) + seconds(s);
}

json optional_json(const std::optional<std::uint8_t>& v) {
    return v ? json(*v) : json(nullptr);
}

json configuration_json(const Configuration& c) {
    return json{
        {"has_display", c.has_display},
        {"simple_model_name", c.simple_model_name ? json(*c.simple_model_name) : json(nullptr)},
        {"contrast", c.contrast},
        {"brightness", optional_json(c.brightness)},
        {"idle_flags", optional_json(c.idle_flags)},
        {"idle_brightness", optional_json(c.idle_brightness)},
        {"applied", c.applied ? json(setting_name(c.applied->kind)) : json(nullptr)}};
}

Finished firmware(const UsbLink& link, const std::vector<std::string>& args);

Finished run(const UsbLink& link, const std::string& op, const std::vector<std::string>& args) {
    if (op == "info") {
        auto block = read_registers(link);
        if (!block) {
            return error(block.error());
        }
        auto tag = std::span<const std::uint8_t>(*block).subspan(11, 5);
        bool none = std::all_of(tag.begin(), tag.end(), [](auto b) { return b == 0; });
        return {json{{"block", hex_digits(*block)},
                     {"tag", none ? json(nullptr) : json(hex_digits(tag))}}};
    }
    if (op == "identity") {
        auto model = get_model_and_firmware(link);
        auto mac = read_mac(link);
        auto alias = read_alias_usb(link);
        json out{{"mac", mac ? json(*mac) : json(nullptr)},
                 {"model_code", model && model->model ? json(*model->model) : json(nullptr)},
                 {"firmware", model ? json(model->firmware) : json(nullptr)},
                 {"firmware_text", model ? json(firmware_text(model->firmware)) : json(nullptr)},
                 {"alias", alias ? json(*alias) : json(nullptr)}};
        return {out};
    }
    if (op == "events") {
        auto download = read_events_cdc(link, nullptr);
        if (!download) {
            return error(download.error());
        }
        json rows = json::array();
        for (const auto& e : download->events) {
            rows.push_back(json::array({e.occurred_at, terminals::event_kind_name(e.kind),
                                        terminals::event_type_name(e.type), e.tag}));
        }
        return {json{{"events", rows}, {"invalid", download->invalid}}};
    }
    if (op == "erase") {
        return {json{{"erased", erase_flash_usb(link)}}};
    }
    if (op == "policy") {
        if (args.size() != 1 || (args[0] != "0" && args[0] != "1")) {
            return error("policy 0|1");
        }
        auto has = ensure_time_policy(link, args[0] == "1" ? 1 : 0);
        if (!has) {
            return error(has.error());
        }
        return {json{{"has_policy", *has}}};
    }
    if (op == "sync") {
        if (args.empty() || (args[0] != "manual" && args[0] != "auto")) {
            return error("sync manual|auto [--master] [--reference YYYY-MM-DDTHH:MM:SSZ]");
        }
        bool master = false;
        time_sync::TimeSyncContext context;
        context.automatic = args[0] == "auto";
        context.terminal_key = "terminal";
        context.reference.instant = link.pacer().now();
        context.reference.utc = std::chrono::time_point_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now());
        context.reference.reference_source_pc = true;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--master") {
                master = true;
            } else if (args[i] == "--reference" && i + 1 < args.size()) {
                auto utc = parse_utc(args[++i]);
                if (!utc) {
                    return error("Nieprawidłowy czas wzorcowy: " + args[i]);
                }
                context.reference.utc = *utc;
            } else {
                return error("Nieznana opcja: " + args[i]);
            }
        }
        if (auto mac = read_mac(link)) {
            context.terminal_key = *mac;
        }
        auto result = sync_time_usb(link, context, master);
        time_sync::log_time_sync_result(context, context.terminal_key, "USB CDC", result);
        json out{{"difference", result ? result->difference : 0},
                 {"key", time_sync::time_sync_result_key(result)},
                 {"line", time_sync::time_sync_status_text(
                              context.terminal_key, "USB CDC", context.automatic,
                              time_sync::reference_source_text(context.reference), result)}};
        if (!result) {
            out["error"] = result.error();
            return {out, 1};
        }
        out["outcome"] = time_sync::outcome_name(result->kind);
        return {out};
    }
    if (op == "display") {
        std::optional<DeviceConfigChange> change;
        if (!args.empty()) {
            auto kind = setting_from_name(args[0]);
            if (!kind) {
                return error("Nieznane ustawienie: " + args[0]);
            }
            change = DeviceConfigChange{*kind, 0};
            if (*kind != DeviceConfigChange::Kind::Reset) {
                if (args.size() != 2) {
                    return error("Brak wartości ustawienia " + args[0]);
                }
                if (args[1] == "on" || args[1] == "off") {
                    change->value = args[1] == "on" ? 1 : 0;
                } else {
                    try {
                        change->value = std::stoi(args[1]);
                    } catch (const std::exception&) {
                        return error("Nieprawidłowa wartość: " + args[1]);
                    }
                }
            }
        }
        auto config = configure_display_usb(link, change);
        if (!config) {
            return error(config.error());
        }
        return {configuration_json(*config)};
    }
    if (op == "wifi-status") {
        auto status = wifi_status(link);
        return {json{{"connected", status ? json(status->connected) : json(nullptr)},
                     {"ssid", status ? json(status->ssid) : json(nullptr)}}};
    }
    if (op == "wifi-data") {
        auto data = read_wifi_data_usb(link);
        return {json{{"ssid", data ? json(data->ssid) : json(nullptr)},
                     {"password", data ? json(data->password) : json(nullptr)}}};
    }
    if (op == "clear-password") {
        clear_device_password_usb(link);
        return {json::object()};
    }
    if (op == "sd-csv") {
        if (args.size() != 1) {
            return error("sd-csv DEST");
        }
        auto bytes = save_device_csv(link, args[0]);
        if (!bytes) {
            return error(bytes.error());
        }
        return {json{{"bytes", *bytes}}};
    }
    if (op == "firmware") {
        return firmware(link, args);
    }
    return error("Nieznana operacja: " + op);
}

// Identification, the start frame and the paced data frames of one upload.
Finished firmware(const UsbLink& link, const std::vector<std::string>& args) {
    std::optional<std::uint32_t> expected;
    std::string file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--expected" && i + 1 < args.size()) {
            try {
                expected = static_cast<std::uint32_t>(std::stoul(args[++i]));
            } catch (const std::exception&) {
                return error("firmware FILE [--expected N]");
            }
        } else if (file.empty()) {
            file = args[i];
        } else {
            return error("firmware FILE [--expected N]");
        }
    }
    if (file.empty()) {
        return error("firmware FILE [--expected N]");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return error("Nie można otworzyć pliku firmware: " + file);
    }
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (image.empty()) {
        return error(std::string("Blad podczas aktualizacji: ") + kEmptyFirmwareText);
    }
    auto identified = get_model_and_firmware(link);
    if (!identified || !identified->model) {
        return error(
            "Nie potwierdzono uruchomienia firmware na rejestratorze. Sprawdź połączenie i jego "
            "wersję.");
    }
    auto uploaded = upload_firmware_cdc(*link.serial(), image, [](std::uint32_t) {});
    if (!uploaded) {
        return error("Blad podczas aktualizacji: " + uploaded.error());
    }
    return {json{{"bytes", image.size()},
                 {"frames", firmware_data_frames(image).size()},
                 {"model", *identified->model},
                 {"expected", expected ? json(*expected) : json(nullptr)}}};
}

}  // namespace

int main(int argc, char** argv) {
    std::string port_path, log_path, op;
    bool debug = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (op.empty() && a == "--port" && i + 1 < argc) {
            port_path = argv[++i];
        } else if (op.empty() && a == "--log" && i + 1 < argc) {
            log_path = argv[++i];
        } else if (op.empty() && a == "--debug") {
            debug = true;
        } else if (op.empty()) {
            op = a;
        } else {
            args.push_back(a);
        }
    }
    auto print = [](const Finished& f) {
        std::cout << f.object.dump() << std::endl;
        return f.code;
    };
    if (port_path.empty() || op.empty()) {
        return print(error("terminal_tool --port PATH [--log FILE] [--debug] OP [ARGS]"));
    }
    std::shared_ptr<spdlog::sinks::sink> sink;
    if (!log_path.empty()) {
        try {
            sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(log_path, true);
        } catch (const std::exception& e) {
            return print(error(std::string("Nie można utworzyć pliku logu: ") + e.what()));
        }
    } else if (debug) {
        sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    }
    if (sink) {
        zud::log::add_sink(sink);
    }
    if (debug) {
        enable_debug_log();
        if (sink) {
            sink->set_level(spdlog::level::debug);
        }
    }
    auto port = open_serial_port(port_path);
    if (!port) {
        usb_log().debug("Failed to open port: {}", port.error());
        return print(error("Failed to open port: " + port.error()));
    }
    const LinkEnv& env = system_env();
    env.pacer->sleep(env.timing.port_open_wait);
    UsbLink link = open_link(**port, env);
    return print(run(link, op, args));
}
