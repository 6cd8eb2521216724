// A Wi-Fi terminal's HTTP interface on 127.0.0.1 (ephemeral port): a terminal
// model that answers every endpoint (identity, status, scan, last tag, the
// register object and its writes, event pages, clock, alias, network, firmware
// upload with a restart), scripted replies and faults per endpoint over it,
// and a record of every request.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace zud::sim {

// One event in the terminal's memory; its index is its position.
struct SimEvent {
    std::uint8_t frame = 254;
    std::string rfid = "0012345678";
    std::int32_t year = 2025;
    std::uint8_t month = 3;
    std::uint8_t day = 15;
    std::uint8_t hour = 8;
    std::uint8_t minute = 30;
    std::uint8_t second = 0;
    std::uint8_t type = 1;
    bool simple_recording = false;
};

// What the model answers from; change it with WifiTerminalSim::update.
struct WifiTerminalState {
    std::string id = "a1b2c3d4e5f6";  // the /id text; the registers' mac is derived from it
    std::uint8_t hw_version = 6;
    std::uint8_t sw_version = 14;
    std::string ssid = "Office";
    bool net_connected = true;
    std::string scan_body = R"({"networks":[]})";
    std::string last_rfid = "0000000000";
    std::string alias;
    std::string stored_ssid;
    std::string stored_password;

    // The register object: keys in order with their JSON values as written.
    // Register writes change the display and policy keys; the clock keys are
    // set by /api/date.
    std::vector<std::pair<std::string, std::string>> registers;
    bool apply_register_writes = true;  // false: acknowledge writes but change nothing
    std::string register_write_reply = R"({"written":1})";

    // Event memory and paging.
    std::vector<SimEvent> events;
    bool always_send_next = false;  // `_next` also on the last page
    // A hostile memory: every page claims this `_total` and sends `endless_page_events`
    // made-up events from the start asked for, with `_next` right after them, for
    // `endless_pages` pages; later pages answer 500.
    std::optional<std::uint32_t> endless_total;
    std::uint32_t endless_page_events = 200;
    std::uint32_t endless_pages = 2000;

    // Clock writes.
    std::string date_reply = R"({"status":"ok"})";
    std::string time_reply = R"({"status":"ok"})";
    std::string alias_status = "ok";
    std::string wifidata_status = "ok";

    // Firmware upload: after the last byte the identity endpoints answer 503 for
    // `restart_requests` requests, then with the new versions.
    std::string ota_start_status = "ok";
    std::optional<std::uint32_t> ota_ack_override;  // `received` sent back instead of the length
    std::uint8_t ota_new_sw = 15;
    std::optional<std::uint8_t> ota_new_hw;
    int restart_requests = 2;
    std::uint64_t ota_expected = 0;
    std::uint64_t ota_received = 0;
    int ota_restarts = 0;

    // Sets one register (appended when new), or removes it.
    void set_register(const std::string& key, const std::string& json_value);
    void set_register(const std::string& key, long long value);
    void erase_register(const std::string& key);
    std::optional<std::string> register_value(const std::string& key) const;
};

class WifiTerminalSim {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string content_type = "application/json";
        bool hold = false;  // the reply waits until release() or the end of the simulator
    };

    struct Request {
        std::string method;
        std::string path;
        std::string query;  // "start=0&count=200", without "?"
        std::string body;
        std::multimap<std::string, std::string> headers;
        int remote_port = 0;

        // The first value of a header (names compared without regard to case), or "".
        std::string header(const std::string& name) const;
        bool has_header(const std::string& name) const;
    };

    // Starts serving a terminal with the identity a1b2c3d4e5f6, K716 (hw 6), firmware 14.
    WifiTerminalSim();
    ~WifiTerminalSim();
    WifiTerminalSim(const WifiTerminalSim&) = delete;
    WifiTerminalSim& operator=(const WifiTerminalSim&) = delete;

    int port() const { return port_; }
    std::string base_url() const;  // http://127.0.0.1:<port>

    // Replaces the reply of one method ("GET", "POST") and path for good (over the model).
    void set_reply(const std::string& method, const std::string& path, Reply reply);
    // The next `times` requests of the method and path (and query, when given)
    // get this reply instead of the model's.
    void add_fault(const std::string& method, const std::string& path, Reply reply, int times = 1,
                   const std::string& query = {});
    // Runs on the server's thread for every request, before the reply is sent.
    void on_request(std::function<void(const Request&)> hook);
    // Lets every held reply go, now and from now on.
    void release();

    void update(const std::function<void(WifiTerminalState&)>& change);
    WifiTerminalState state() const;

    std::vector<Request> requests() const;
    // How many requests of the method and path arrived.
    std::size_t count(const std::string& method, const std::string& path) const;

private:
    struct Fault {
        std::string method;
        std::string path;
        std::string query;
        Reply reply;
        int times = 0;
    };

    void serve(const std::string& method, const void* request, void* response);
    // The model's reply; called under the lock.
    Reply model_reply(const Request& request);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    std::map<std::pair<std::string, std::string>, Reply> replies_;
    std::vector<Fault> faults_;
    std::function<void(const Request&)> hook_;
    std::vector<Request> requests_;
    WifiTerminalState state_;
};

// The event page the model sends for `start` (at most `count` events), as JSON.
std::string events_page_body(const WifiTerminalState& state, std::uint64_t start,
                             std::uint64_t count);

}  // namespace zud::sim
