// The USB worker's commands that read or set one terminal.
#include <spdlog/fmt/fmt.h>

#include <algorithm>

#include "platform/ascii_case.h"
#include "usb/clock_write.h"
#include "usb/events.h"
#include "usb/firmware_levels.h"
#include "usb/frame.h"
#include "usb/identity.h"
#include "usb/sd_csv.h"
#include "usb/transceive.h"
#include "usb/wifi_usb.h"
#include "usb/worker.h"

namespace zud::usb {
namespace {

constexpr milliseconds kPlainDeadline{10000};
// These limits count bytes, as std::string::size() does, not characters: in UTF-8 a letter such as
// "ż" takes two. A name of 32 such letters is 64 bytes and does not fit.
constexpr std::size_t kAliasLimit = 60;
constexpr std::size_t kNetworkNameLimit = 32;
constexpr std::size_t kPasswordLimit = 60;
constexpr std::size_t kScanNameLimit = 32;

// One READ: fresh input, written once, one reply within 10 s; no retry.
std::optional<Frame> plain_read(const UsbLink& link, std::uint8_t low, std::uint8_t n) {
    Reply reply{};
    if (!link.stream()->exchange(register_read(low, n), reply, {kPlainDeadline})) {
        return std::nullopt;
    }
    // Only the first kFrameSize bytes of the reply are kept. Byte 0 is the terminal's status, so
    // callers compare it with kAccepted before they use the data, which starts at byte 1.
    Frame frame{};
    std::copy_n(reply.begin(), kFrameSize, frame.begin());
    return frame;
}

// A stored value written to the terminal; done only when the terminal confirms it.
bool write_stored_value(const UsbLink& link, std::uint8_t key, const std::string& value) {
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
    auto reply = cmd_transceive(link, stored_write_request(key, bytes));
    // No reply and a reply that refuses the value both give false; the caller cannot tell them
    // apart.
    return reply && (*reply)[0] == kAccepted;
}

// Gives an identity the form that hex_digits yields for a MAC, so the two can be compared:
// "aa:bb:0c" becomes "AABB0C".
std::string without_colons_upper(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != ':') {
            out += ascii_upper(c);
        }
    }
    return out;
}

}  // namespace

// Reports exactly once, even when the terminal is not connected or does not answer; reading and
// status then keep their default values. The firmware number comes with the command, not from the
// terminal, and decides which registers are asked.
void UsbWorker::serve(const ReadClock& command) {
    using namespace time_sync;
    TerminalReading reading;
    ClockStatus status;
    if (SerialPort* port = find_port(command.identity)) {
        const UsbLink link = open_link(*port, *deps_.env);
        auto clock = plain_read(link, reg::kClock, 6);
        if (clock && (*clock)[0] == kAccepted) {
            // The six clock bytes follow the status byte, so they are bytes 1 to 6 of the frame.
            reading = make_reading(std::span<const std::uint8_t, 6>(clock->data() + 1, 6));
        }
        if (clock) {  // without any reply, no status values either
            const bool policy_firmware = command.firmware >= kFirmwarePolicy;
            if (command.firmware >= kFirmwareDisplay) {
                // The third byte is asked only from policy firmware, since byte 3 of the frame is
                // looked at only in that case below.
                auto block = plain_read(link, reg::kStatusBlock, policy_firmware ? 3 : 2);
                if (block && (*block)[0] == kAccepted && (*block)[1] == 0xD1) {
                    status.sd_state = (*block)[2];
                    // States 0 to 3 count as read. With 4 or more sd_read stays false, and that
                    // also keeps csv_capability false whatever byte 3 says.
                    status.sd_read = status.sd_state < 4;
                    status.csv_capability =
                        policy_firmware && status.sd_read && (*block)[3] == 0xC1;
                }
            }
            if (policy_firmware) {
                auto policy = plain_read(link, reg::kPolicyMarker, 3);
                if (policy && (*policy)[0] == kAccepted && (*policy)[1] == 0xA1) {
                    // Only the lowest bit of the third data byte is taken: 0x03 gives 1, 0x02
                    // gives 0.
                    status.time_policy = (*policy)[3] & 0x01;
                }
            }
        }
    }
    // The time is taken here, after all the reads, so it marks the end of the exchange and not the
    // moment the clock register answered.
    report_device_clock(
        command.channel,
        {command.identity, command.connection, command.request, command.firmware, command.via_wifi},
        reading, status, std::chrono::steady_clock::now());
}

// Nothing goes to the sink: a missing terminal is passed over silently, and a failure is only
// logged.
void UsbWorker::serve(const SetTimePolicy& command) {
    SerialPort* port = find_port(command.identity);
    if (port == nullptr) {
        return;
    }
    auto ensured = ensure_time_policy(open_link(*port, *deps_.env), command.wanted);
    if (!ensured) {
        usb_log().warn("Time policy {}: {}", command.identity, ensured.error());
    }
}

void UsbWorker::serve(const ReadSdCardCsv& command) {
    // The checks sit in a lambda so that the first one to fail returns its text and ends the work,
    // while the code below still logs and reports once. The CSV transfer starts only after
    // firmware, marker, MAC and card state have all passed.
    auto copy = [&]() -> Result<std::uint64_t> {
        SerialPort* port = find_port(command.identity);
        if (port == nullptr) {
            return fail("Brak połączenia USB");
        }
        UsbLink link = open_link(*port, *deps_.env);
        auto head = read_sync_register(link, reg::kModel, 2);
        if (!head) {
            return head.failure();
        }
        // Results of read_sync_register are indexed from the data itself: index 0 is the first
        // register byte. In the frames of plain_read index 0 is the status, so indexes must not be
        // carried over from one to the other.
        const bool csv_firmware = (*head)[1] >= kFirmwarePolicy;
        if (!csv_firmware) {
            return fail("Ta wersja FW nie udostępnia CSV");
        }
        auto marker = read_sync_register(link, reg::kCsvMarker, 1);
        if (!marker) {
            return marker.failure();
        }
        if ((*marker)[0] != 0xC1) {
            return fail("Brak obsługi CSV w FW");
        }
        auto mac = read_sync_register(link, reg::kMac, 6);
        if (!mac) {
            return mac.failure();
        }
        // The MAC is read afresh because the port may by now hold another terminal than the one
        // the command names; its file would otherwise be saved under the wrong identity.
        if (hex_digits(mac->bytes()) != without_colons_upper(command.identity)) {
            return fail("Zmieniło się urządzenie USB");
        }
        auto sd = read_sync_register(link, reg::kSdState, 1);
        if (!sd) {
            return sd.failure();
        }
        // Stricter than the clock command, which accepts states 0 to 3 as a valid reading: a copy
        // needs state 1.
        if ((*sd)[0] != 1) {
            return fail("Karta SD nie jest dostępna");
        }
        return save_device_csv(link, command.path);
    }();
    std::string message;
    if (copy) {
        usb_log().info("CSV zapisany: {} ({} B)", command.path.string(), *copy);
        message = "Zapisano CSV: " + command.path.string();
    } else {
        usb_log().warn("CSV: {}", copy.error());
        message = "Błąd odczytu CSV: " + copy.error();
    }
    // The last argument is true on failure, hence the negation.
    deps_.sink->on_sd_csv_result(command.identity, message, command.request, !copy);
}

void UsbWorker::serve(const ReadBattery& command) {
    bool read = false;
    std::uint8_t value = 0;
    if (SerialPort* port = find_port(command.identity)) {
        auto reply = plain_read(open_link(*port, *deps_.env), reg::kBattery, 1);
        if (reply && (*reply)[0] == kAccepted) {
            read = true;
            value = (*reply)[1];
        }
    }
    // A value of 0 with read false means no reading; with read true it is what the terminal
    // reported.
    deps_.sink->on_battery_reading(command.identity, command.request, read, value);
}

void UsbWorker::serve(const ApplyDeviceConfig& command) {
    // The text alternative of the result carries the error. This one stands unless a connected
    // port replaces it below.
    ConfigResult result = std::string("Device disconnected");
    if (SerialPort* port = find_port(command.identity)) {
        auto applied = configure_display_usb(open_link(*port, *deps_.env), command.change);
        if (applied) {
            result = *applied;
        } else {
            result = applied.error();
        }
    }
    deps_.sink->on_device_config_result(command.identity, command.request, result);
}

void UsbWorker::serve(const SyncTime& command) {
    using namespace time_sync;
    TimeSyncResult result = fail("device absent");
    if (SerialPort* port = find_port(command.identity)) {
        result = sync_time_usb(open_link(*port, *deps_.env), command.context, deps_.time_master());
    }
    log_time_sync_result(command.context, command.identity, "USB CDC", result);
    // An automatic synchronisation leaves only its log entry; the sink hears of those that were
    // not automatic.
    if (!command.context.automatic) {
        deps_.sink->on_time_sync_result(
            command.identity, time_sync_result_key(result),
            refused_ntp_time(command.context, result, deps_.env->pacer->now()));
    }
}

void UsbWorker::serve(const WifiStatusQuery& command) {
    std::optional<WifiStatus> status;
    if (SerialPort* port = find_port(command.identity)) {
        status = wifi_status(open_link(*port, *deps_.env));
    }
    // An empty status goes out as well, when the terminal is not connected, so each query gets an
    // answer.
    deps_.sink->on_usb_wifi_status(command.identity, status);
}

void UsbWorker::serve(const ReadWifiData& command) {
    std::optional<WifiData> data;
    if (SerialPort* port = find_port(command.identity)) {
        data = read_wifi_data_usb(open_link(*port, *deps_.env));
    }
    deps_.sink->on_usb_wifi_data(command.identity, data);
}

void UsbWorker::serve(const EraseFlash& command) {
    bool erased = false;
    if (SerialPort* port = find_port(command.identity)) {
        erased = erase_flash_usb(open_link(*port, *deps_.env));
    }
    // The result names no identity; a terminal that is not connected is reported as not erased.
    deps_.sink->on_erase_flash_result(erased);
}

void UsbWorker::serve(const SetAlias& command) {
    auto& log = usb_log();
    bool saved = false;
    // Exactly 60 bytes still pass. Too long an alias, a missing terminal and an unconfirmed write
    // all end with saved false, and the sink gets the requested alias in each case.
    if (command.alias.size() > kAliasLimit) {
        // Never cut: a shortened alias would be stored as if it were the one asked for.
        log.error("[save_alias_usb] alias ma {} bajtów, więcej niż {}; nie zapisano",
                  command.alias.size(), kAliasLimit);
    } else if (SerialPort* port = find_port(command.identity)) {
        saved = write_stored_value(open_link(*port, *deps_.env), key::kAlias, command.alias);
        if (saved) {
            log.debug("[save_alias_usb] zapisano alias '{}' w NVS (slot 0)", command.alias);
        } else {
            log.error("[save_alias_usb] nie udało się zapisać aliasu w NVS");
        }
    }
    deps_.sink->on_usb_alias_saved(command.identity, command.alias, saved);
}

void UsbWorker::serve(const SetWifiNetwork& command) {
    auto& log = usb_log();
    std::optional<WifiStatus> status;
    std::optional<WifiData> held;
    WifiSaveOutcome outcome = WifiSaveOutcome::NotSaved;
    if (SerialPort* port = find_port(command.identity)) {
        UsbLink link = open_link(*port, *deps_.env);
        // The order matters: the name comes first, so that a single successful write below can
        // only mean that the name was stored and the password was not.
        const std::pair<std::uint8_t, const std::string*> values[] = {
            {key::kWifiName, &command.ssid}, {key::kWifiPassword, &command.password}};
        // Both limits first: a value that cannot be stored leaves the other unwritten.
        bool fits = true;
        // Does not stop at the first value that is too long, so both are logged when both exceed
        // their limits.
        for (const auto& [slot, value] : values) {
            const std::size_t limit = slot == key::kWifiName ? kNetworkNameLimit : kPasswordLimit;
            if (value->size() > limit) {
                log.error(
                    "[save_wifi_network_usb] value for slot {} longer than {} bytes; not written",
                    slot, limit);
                fits = false;
            }
        }
        int written = 0;
        for (const auto& [slot, value] : values) {
            if (!fits) {
                break;
            }
            if (!write_stored_value(link, slot, *value)) {
                log.error("[save_wifi_network_usb] write failed for slot {}", slot);
                break;
            }
            ++written;
        }
        // The write loop stops at its first failure, so the count alone tells the outcome: 2 is
        // both, 1 is the name without the password, 0 is neither, also when a limit was exceeded.
        outcome = written == 2   ? WifiSaveOutcome::Saved
                  : written == 1 ? WifiSaveOutcome::NameOnly
                                 : WifiSaveOutcome::NotSaved;
        // The status is read after a failed save too, since the sink receives it beside the
        // outcome.
        status = wifi_status(link);
        // After a half-done save the terminal holds the new name with a password that was not
        // replaced, so its stored data is read back for the sink.
        if (outcome == WifiSaveOutcome::NameOnly) {
            held = read_wifi_data_usb(link);
        }
    }
    deps_.sink->on_usb_wifi_network_saved(command.identity, outcome, status);
    if (held) {
        deps_.sink->on_usb_wifi_data(command.identity, held);
    }
    // The network a half-done save left in the terminal, when it was not read at once,
    // is read again beside each delayed status query.
    const bool read_again = outcome == WifiSaveOutcome::NameOnly && !held;
    // The waits all start now rather than one after another, so the queries reach the inbox after
    // about 3, 7 and 13 seconds and other commands are served in between. They are queued even
    // when the save failed or the terminal was absent. A delay that cannot be started is logged
    // and the others still go ahead.
    for (int seconds : {3, 7, 13}) {
        if (!spawn_delayed_command<UsbCommand>(deps_.self, WifiStatusQuery{command.identity},
                                               std::chrono::seconds(seconds), deps_.sleeper)) {
            log.error("Nie można uruchomić wątku ponownego odczytu stanu Wi-Fi ({} s) dla {}",
                      seconds, command.identity);
        }
        if (read_again &&
            !spawn_delayed_command<UsbCommand>(deps_.self, ReadWifiData{command.identity},
                                               std::chrono::seconds(seconds), deps_.sleeper)) {
            log.error("Nie można uruchomić wątku ponownego odczytu sieci Wi-Fi ({} s) dla {}",
                      seconds, command.identity);
        }
    }
}

void UsbWorker::serve(const ScanWifiNetworks& command) {
    auto& log = usb_log();
    WifiScanResult result = std::string("Device disconnected");
    std::optional<WifiStatus> status;
    if (SerialPort* port = find_port(command.identity)) {
        UsbLink link = open_link(*port, *deps_.env);
        // The scan is a dialogue: a request with 0x00 starts it and returns the number of
        // networks, then a request with 0x01 and an index fetches each entry. The lambda lets any
        // failed step leave early while the status is still read and the sink still told.
        result = [&]() -> WifiScanResult {
            const std::uint8_t start[] = {0x00};
            auto first = cmd_transceive(link, simple_request(cmd::kWifiScan, start));
            if (!first) {
                log.debug("[scan_wifi_networks_usb] brak odpowiedzi na ramkę START");
                return std::string("No response to Wi-Fi scan");
            }
            if ((*first)[0] != kAccepted) {
                log.debug("[scan_wifi_networks_usb] skan nieudany byte[0]={:02X}", (*first)[0]);
                return std::string("Device rejected Wi-Fi scan");
            }
            // The count is one byte, at most 255, so each index fits the byte it is sent in. A
            // count of 0 gives an empty list, not an error.
            const int count = (*first)[1];
            log.debug("[scan_wifi_networks_usb] znaleziono {} sieci", count);
            std::vector<WifiScanNetwork> networks;
            for (int i = 0; i < count; ++i) {
                const std::uint8_t entry_tail[] = {0x01, static_cast<std::uint8_t>(i)};
                auto entry = cmd_transceive(link, simple_request(cmd::kWifiScan, entry_tail));
                if (!entry) {
                    // One missing or refused entry discards the networks gathered so far; a
                    // partial list is not reported.
                    return std::string("Incomplete Wi-Fi scan response");
                }
                if ((*entry)[0] != kAccepted) {
                    return std::string("Device rejected Wi-Fi scan result");
                }
                // The length comes from the terminal, so it is capped before it bounds the span: a
                // reported 200 reads 32 bytes, frame bytes 5 to 36.
                const std::size_t length = std::min<std::size_t>((*entry)[4], kScanNameLimit);
                std::string name = decode_stored_text(std::span(entry->data() + 5, length));
                bool repeated = std::any_of(networks.begin(), networks.end(),
                                            [&](const auto& n) { return n.name == name; });
                // Entries without a name are dropped, and of several with the same name the first
                // received stays with its signal.
                if (name.empty() || repeated) {
                    continue;
                }
                // The signal is a signed byte: 0xC8 becomes -56.
                networks.push_back({name, static_cast<std::int8_t>((*entry)[2])});
            }
            // Strongest first, -40 before -70; equal signals keep the order in which the terminal
            // listed them.
            std::stable_sort(networks.begin(), networks.end(),
                             [](const auto& a, const auto& b) { return a.signal > b.signal; });
            return networks;
        }();
        status = wifi_status(link);
    }
    if (const auto* error = std::get_if<std::string>(&result)) {
        log.error("Wi-Fi scan failed for {}: {}", command.identity, *error);
    }
    deps_.sink->on_usb_wifi_scan(command.identity, result, status);
}

void UsbWorker::serve(const ResetWifi& command) {
    bool reset = false;
    if (SerialPort* port = find_port(command.identity)) {
        UsbLink link = open_link(*port, *deps_.env);
        auto reply = cmd_transceive(link, simple_request(cmd::kWifiReset));
        // Both bytes must agree: an accepted request whose second byte is not 0x01 does not count
        // as a reset.
        reset = reply && (*reply)[0] == kAccepted && (*reply)[1] == 0x01;
        if (reset) {
            // Runs only after a confirmed reset, so a refused one leaves the password alone. The
            // reported result rests on the reset itself.
            clear_device_password_usb(link);
        }
    }
    deps_.sink->on_wifi_reset_result(reset);
}

}  // namespace zud::usb
