// The replies of a Wi-Fi terminal: the strict JSON reader, every reply record,
// and the register operations over a client whose replies are the fuzz input.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "wifi/json_value.h"
#include "wifi/operations.h"
#include "wifi/records.h"

namespace {

using zud::fuzz::FuzzInput;

// Answers each request with the next piece of the input (pieces end at a NUL
// byte, which no JSON text holds); a piece starting "\x01" is a failed request.
class FuzzClient : public zud::wifi::HttpClient {
public:
    // The client holds a reference, so it reads on from wherever the entry point left the shared
    // input, and that input must outlive it.
    explicit FuzzClient(FuzzInput& in) : in_(in) {}
    zud::Result<zud::wifi::HttpReply> send(const zud::wifi::HttpRequest& request) override {
        // Running out of input is a failed request, not an empty reply. An empty piece while input
        // remains still goes through below, as a 200 with no body.
        if (in_.empty()) {
            return zud::fail("timeout: " + request.url);
        }
        std::string_view body = in_.text_until(0);
        // front() is undefined on an empty view, so the emptiness test has to come first.
        if (!body.empty() && body.front() == '\x01') {
            return zud::fail("HTTP 500: " + request.url);
        }
        return zud::wifi::HttpReply{200, std::string(body)};
    }

private:
    FuzzInput& in_;
};

template <class R>
void read_as(std::string_view body) {
    // R must have a kName to pass here. A refused body has to carry an error text, and a record
    // that was read is not checked further.
    auto record = zud::wifi::wifi_read_json<R>(body, R::kName);
    if (!record && record.error().empty()) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zud::wifi;
    using std::chrono::milliseconds;
    FuzzInput in(data, size);
    // Choices 0 to 12 parse the rest as one body, 13 to 16 run an operation over the client. A
    // first byte of 30 gives 30 % 17 = 13, so verify_wifi_identity runs.
    const std::uint8_t choice = in.byte() % 17;
    if (choice >= 13) {
        FuzzClient client(in);
        const std::string base = "http://192.168.4.1";
        const std::string id = "AABBCCDDEEFF";
        switch (choice) {
            case 13:
                (void)verify_wifi_identity(client, base, id, milliseconds(5000));
                break;
            // The policy byte, cut to 0 or 1, is taken before the call starts, so it stands in the
            // input ahead of the replies.
            case 14:
                (void)write_wifi_time_policy(client, "192.168.4.1", id, in.byte() % 2,
                                             milliseconds(5000));
                break;
            case 15:
                (void)read_wifi_display_registers(client, base + "/api/registers",
                                                  milliseconds(5000));
                break;
            default: {
                const std::uint8_t kind = in.byte();
                std::optional<zud::usb::DeviceConfigChange> change;
                // Values below 144 give each of the nine kinds an equal share of 16: 20 becomes
                // kind 2, and the next byte is its value. From 144 up the change stays empty and
                // no value byte is taken, so the replies start one byte earlier.
                if (kind < 9 * 16) {
                    change = zud::usb::DeviceConfigChange{
                        static_cast<zud::usb::DeviceConfigChange::Kind>(kind % 9), in.byte()};
                }
                (void)apply_wifi_display_setting(client, "192.168.4.1", change, milliseconds(5000));
                break;
            }
        }
        return 0;
    }
    const std::string_view body = in.rest_text();
    switch (choice) {
        case 0: {
            auto value = parse_strict_json(body);
            // Only a parsed value can be described; the text is dropped, as the call is made just
            // to run it over arbitrary values.
            if (value) {
                (void)value->describe();
            }
            break;
        }
        case 1:
            read_as<SystemInfo>(body);
            break;
        case 2:
            read_as<IdResponse>(body);
            break;
        case 3:
            read_as<LastRfidResponse>(body);
            break;
        case 4:
            read_as<WifiStatusResponse>(body);
            break;
        case 5:
            read_as<WifiScanResponse>(body);
            break;
        case 6:
            read_as<StatusResponse>(body);
            break;
        case 7:
            read_as<OtaDataResponse>(body);
            break;
        case 8:
            read_as<Written>(body);
            break;
        case 9:
            read_as<ClockRegisters>(body);
            break;
        case 10:
            read_as<ConfigurationRegisters>(body);
            break;
        case 11:
            read_as<BatteryRegisters>(body);
            break;
        default:
            read_as<WifiScanNetwork>(body);
            break;
    }
    return 0;
}
