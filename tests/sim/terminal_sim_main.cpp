// A simulated USB terminal on a pseudo-terminal, for trying the link by hand
// and for the command-line tests:
//
//   terminal_sim --link /tmp/ttySIM0 [--model 6] [--fw 14] [--mac 24:0A:C4:12:AB:FE|none]
//                [--alias TEXT] [--ssid TEXT] [--password TEXT] [--connected 0|1]
//                [--scan NAME[:RSSI]]...
//                [--events N] [--csv-bytes N] [--clock YYYY-MM-DDTHH:MM:SS|now]
//                [--sync-reply HEX] [--register LOW=VALUE]...
//                [--fault PREFIX:ACTION[:ARG[:ARG2]][*TIMES]]...
//
// ACTION: no-reply, delay, status, zero-first, pieces, stale, wrong-echo,
// succeed-from, unplug, patch, late-tail. Prints "ready LINK" when serving; ends on
// SIGINT or SIGTERM and removes the link.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "sim/pty_terminal.h"
#include "sim/terminal_model.h"

using namespace zud::sim;

namespace {

// Goes to standard output for --help and to standard error after a bad option. The action names
// here have to agree with the table in action_of().
constexpr const char* kUsage =
    "usage: terminal_sim --link PATH [--model BYTE] [--fw N] [--mac MAC|none]\n"
    "                    [--alias TEXT] [--ssid TEXT] [--password TEXT] [--connected 0|1]\n"
    "                    [--scan NAME[:RSSI]]...\n"
    "                    [--events N] [--csv-bytes N] [--clock YYYY-MM-DDTHH:MM:SS|now]\n"
    "                    [--sync-reply HEX] [--register LOW=VALUE]... [--firmware-out FILE]\n"
    "                    [--fault PREFIX:ACTION[:ARG[:ARG2]][*TIMES]]...\n"
    "  --model BYTE       model byte: 3 K715, 4 K716, 7 K725 on USB; 5, 6, 8 with Wi-Fi (6)\n"
    "  --fw N             firmware version number (14)\n"
    "  --scan NAME[:RSSI] a network the terminal detects (signal in dBm, -60)\n"
    "  --register LOW=V   a register 0x2000LOW, e.g. 0x1D=150 for a weak backup battery\n"
    "                     (readings below 161 are weak; 170 by default)\n"
    "  ACTION: no-reply, delay, status, zero-first, pieces, stale, wrong-echo,\n"
    "          succeed-from, unplug, patch, late-tail (BYTES:MS)\n"
    "Prints \"ready LINK\" when serving; ends on SIGINT or SIGTERM and removes the link.\n";

// Exits with status 2, apart from the 1 that main returns when the firmware file cannot be opened.
// Being [[noreturn]], it lets callers carry on below a failed check without a return of their own.
[[noreturn]] void usage(const std::string& why) {
    std::cerr << "terminal_sim: " << why << "\n" << kUsage;
    std::exit(2);
}

// Names must match exactly, in lower case with hyphens. A new FaultAction needs an entry here
// before --fault can reach it.
FaultAction action_of(const std::string& name) {
    static const std::map<std::string, FaultAction> names = {
        {"no-reply", FaultAction::NoReply},     {"delay", FaultAction::Delay},
        {"status", FaultAction::Status},        {"zero-first", FaultAction::ZeroFirst},
        {"pieces", FaultAction::Pieces},        {"stale", FaultAction::StaleExtra},
        {"wrong-echo", FaultAction::WrongEcho}, {"succeed-from", FaultAction::SucceedFrom},
        {"unplug", FaultAction::Unplug},        {"patch", FaultAction::Patch},
        {"late-tail", FaultAction::LateTail}};
    auto it = names.find(name);
    if (it == names.end()) {
        usage("unknown fault action " + name);
    }
    return it->second;
}

// "F9:delay:200*3" gives prefix F9, a delay of 200 ms and three affected requests. `after` stays
// 0, so a fault from the command line applies from the first match.
Fault parse_fault(std::string text) {
    Fault f;
    // The count is cut off first because it ends the whole text, whichever part comes last. Left
    // in place, it would spoil the action name in "F9:no-reply*2", and std::stoi would read
    // "200*3" as 200 and drop the count.
    if (auto star = text.find('*'); star != std::string::npos) {
        f.times = std::stoi(text.substr(star + 1));
        text = text.substr(0, star);
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t colon; (colon = text.find(':', start)) != std::string::npos;) {
        parts.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    // The last part has no colon after it, so the loop leaves it over; text without any colon
    // yields one part and is refused below.
    parts.push_back(text.substr(start));
    if (parts.size() < 2) {
        usage("fault needs PREFIX:ACTION");
    }
    f.prefix = parse_hex(parts[0]);
    f.action = action_of(parts[1]);
    // Base 0 takes decimal and hex alike, so a status can be written 241 or 0xF1. The count after
    // the star is decimal only.
    if (parts.size() > 2) {
        f.arg = std::stoi(parts[2], nullptr, 0);
    }
    if (parts.size() > 3) {
        f.arg2 = std::stoi(parts[3], nullptr, 0);
    }
    return f;
}

// Returns the bytes in the model's order, seconds first and the year since 2000 last:
// 2024-03-15T08:30:00 gives 0 30 8 15 3 24.
std::array<std::uint8_t, 6> clock_of(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (text == "now") {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        // tm_mon starts at 0 and tm_year counts from 1900, so March 2024 arrives as 2 and 124 and
        // leaves as 3 and 24.
        return {static_cast<std::uint8_t>(local.tm_sec),
                static_cast<std::uint8_t>(local.tm_min),
                static_cast<std::uint8_t>(local.tm_hour),
                static_cast<std::uint8_t>(local.tm_mday),
                static_cast<std::uint8_t>(local.tm_mon + 1),
                static_cast<std::uint8_t>(local.tm_year + 1900 - 2000)};
    }
    // Only the presence of six numbers is checked, not their ranges. Month 13 passes, and the
    // model then reports those bytes unchanged, which lets a client be tried against an invalid
    // clock.
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) {
        usage("bad --clock " + text);
    }
    return {static_cast<std::uint8_t>(s),  static_cast<std::uint8_t>(mi),
            static_cast<std::uint8_t>(h),  static_cast<std::uint8_t>(d),
            static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(y - 2000)};
}

}  // namespace

// Options act on the model as they are read, except those that depend on each other or have
// defaults, which wait until after the loop. The main thread then only waits for a signal while
// the terminal serves.
int main(int argc, char** argv) {
    TerminalModel model;
    std::string link;
    std::string firmware_out;
    std::uint8_t model_byte = 6, firmware = 14;
    // Stays empty unless --connected is given, so that an explicit 0 can be told from no option at
    // all.
    std::optional<bool> connected;
    std::vector<ScanEntry> scan;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves `i` onto the value, and the loop's own ++i then steps past it. Each call consumes
        // an argument, so a branch that needs the value twice keeps it in a variable.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--link") {
            link = value();
        } else if (arg == "--model") {
            model_byte = static_cast<std::uint8_t>(std::stoi(value(), nullptr, 0));
        } else if (arg == "--fw") {
            firmware = static_cast<std::uint8_t>(std::stoi(value(), nullptr, 0));
        } else if (arg == "--mac") {
            std::string v = value();
            if (v == "none") {
                model.set_mac(std::nullopt);
            } else {
                auto bytes = parse_hex(v);
                if (bytes.size() != 6) {
                    usage("bad --mac");
                }
                std::array<std::uint8_t, 6> mac{};
                std::copy(bytes.begin(), bytes.end(), mac.begin());
                model.set_mac(mac);
            }
        } else if (arg == "--alias") {
            // Keys 0 to 2 are the slots that F5 frames read and F9 frames overwrite, so a client
            // can change these values later.
            model.set_stored(0, value());
        } else if (arg == "--ssid") {
            model.set_stored(1, value());
        } else if (arg == "--password") {
            model.set_stored(2, value());
        } else if (arg == "--scan") {
            // One network the terminal detects (the signal in dBm, -60 by default).
            std::string v = value();
            ScanEntry entry{v, -60};
            // Splits at the last colon, so "cafe:5:-70" is the network "cafe:5" at -70 dBm. A name
            // that contains a colon therefore needs its signal written out.
            if (auto colon = v.rfind(':'); colon != std::string::npos) {
                entry.name = v.substr(0, colon);
                entry.rssi = static_cast<std::int8_t>(std::stoi(v.substr(colon + 1)));
            }
            scan.push_back(entry);
        } else if (arg == "--connected") {
            connected = value() == "1";
        } else if (arg == "--events") {
            model.fill_records(static_cast<std::uint32_t>(std::stoul(value())));
        } else if (arg == "--csv-bytes") {
            std::size_t n = std::stoul(value());
            std::string csv;
            // Every 20th byte is a newline, while the letters repeat every 26 bytes. Neighbouring
            // lines so begin differently (a, u, o), and a chunk read from the wrong offset shows
            // up.
            for (std::size_t k = 0; k < n; ++k) {
                csv.push_back(k % 20 == 19 ? '\n' : static_cast<char>('a' + k % 26));
            }
            model.set_csv(csv);
        } else if (arg == "--clock") {
            model.set_clock_bytes(clock_of(value()), true);
        } else if (arg == "--sync-reply") {
            auto bytes = parse_hex(value());
            std::array<std::uint8_t, 10> block{};
            // Missing bytes stay zero and those beyond ten are dropped.
            std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 10), block.begin());
            model.set_sync_reply(block);
        } else if (arg == "--register") {
            std::string v = value();
            auto eq = v.find('=');
            if (eq == std::string::npos) {
                usage("--register LOW=VALUE");
            }
            model.set_register(static_cast<std::uint8_t>(std::stoi(v.substr(0, eq), nullptr, 0)),
                               static_cast<std::uint8_t>(std::stoi(v.substr(eq + 1), nullptr, 0)));
        } else if (arg == "--firmware-out") {
            firmware_out = value();
        } else if (arg == "--fault") {
            model.add_fault(parse_fault(value()));
        } else {
            usage("unknown option " + arg);
        }
    }
    if (link.empty()) {
        usage("--link PATH is required");
    }
    // Comes after the loop, so --model and --fw or their defaults win over a --register for 0 or
    // 1.
    model.set_model(model_byte, firmware);
    // Waits for the loop because --ssid may come after --connected. An SSID alone means connected
    // to that network; with --connected 0 the name is kept but reported as not connected.
    model.set_wifi(connected.value_or(!model.stored(1).empty()), model.stored(1));
    if (!scan.empty()) {
        model.set_scan(std::move(scan));
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads inherit the signal mask of their creator. With the signals blocked in every thread,
    // neither can end the process by its default action, and both stay pending for sigwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the serving thread starts

    // Declared after `model`, so it is destroyed first and the model outlives the serving.
    PtyTerminal terminal(model, link);
    // std::endl flushes, so a script reading through a pipe sees the line at once and knows that
    // it can open the link.
    std::cout << "ready " << link << std::endl;
    int received = 0;
    // Takes the signal as a plain value, so main returns normally and the destructor of `terminal`
    // runs.
    sigwait(&signals, &received);
    if (!firmware_out.empty()) {
        // The firmware image received, written when the simulator is stopped.
        auto image = model.firmware_image();
        // If no image arrived, the file is still created, with no bytes in it.
        std::FILE* out = std::fopen(firmware_out.c_str(), "wb");
        if (out == nullptr) {
            return 1;
        }
        std::fwrite(image.data(), 1, image.size(), out);
        std::fclose(out);
    }
    return 0;
}
