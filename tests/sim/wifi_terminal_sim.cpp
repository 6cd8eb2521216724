/*
 * Answers every GET and POST on a loopback port through one function, serve, which records the
 * request and picks its reply under a single mutex. A fault with uses left comes first, then a
 * fixed reply, and last model_reply, which builds the answer from the terminal state and changes
 * that state on writes. The hook and the wait of a held reply come after that locked step, so
 * neither keeps other requests out. Callers on other threads change the state through update and
 * get copies of the state and the request record, under the same mutex.
 */
#include "sim/wifi_terminal_sim.h"

#include <httplib.h>
#include <strings.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace zud::sim {
namespace {

// Puts a colon before every second character except the first and turns a-z into capitals:
// "a1b2c3d4e5f6" becomes "A1:B2:C3:D4:E5:F6". Other characters pass unchanged and the length is
// not checked.
std::string mac_of(const std::string& id) {
    std::string out;
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (i > 0 && i % 2 == 0)
            out += ':';
        char c = id[i];
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

// The dump adds the surrounding quotes and escapes what JSON requires, so the result can be pasted
// straight into a hand-built body. It throws when the text is not valid UTF-8.
std::string json_text(const std::string& text) {
    return nlohmann::json(text).dump();
}

std::string status_body(const std::string& status) {
    return "{\"status\":" + json_text(status) + "}";
}

// The register keys a write of each register number changes (the name, then the old name).
std::vector<std::string> register_keys(long long reg) {
    switch (reg) {
        case 25:
            return {"lcd_contrast", "config_reserved0"};
        case 26:
            return {"lcd_brightness", "config_reserved1"};
        case 27:
            return {"lcd_idle_flags", "config_reserved2"};
        case 28:
            return {"lcd_idle_brightness"};
        case 31:
            return {"time_sync_mode"};
        default:
            return {};
    }
}

// Walks the parts between "&" signs and returns the first match, or 0 when the name is absent. For
// "start=200&count=50" and "count", the first part ends at 9, the search goes on at 10 and returns
// 50. Nothing is percent-decoded, and std::stoull throws when the value does not begin with a
// number.
std::uint64_t query_number(const std::string& query, const std::string& name) {
    std::size_t pos = 0;
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string::npos)
            end = query.size();
        std::string part = query.substr(pos, end - pos);
        // Matching from the beginning of the part and including "=" keeps "start" from matching
        // "restart=5" or "start2=5".
        if (part.rfind(name + "=", 0) == 0)
            return std::stoull(part.substr(name.size() + 1));
        pos = end + 1;
    }
    return 0;
}

}  // namespace

// The value must already be JSON text, since the register page inserts it unquoted: a string needs
// its own quotes. An existing key keeps its place and a new one goes to the end, so the order of
// the page stays stable.
void WifiTerminalState::set_register(const std::string& key, const std::string& json_value) {
    for (auto& entry : registers) {
        if (entry.first == key) {
            entry.second = json_value;
            return;
        }
    }
    registers.emplace_back(key, json_value);
}

void WifiTerminalState::set_register(const std::string& key, long long value) {
    set_register(key, std::to_string(value));
}

void WifiTerminalState::erase_register(const std::string& key) {
    std::erase_if(registers, [&](const auto& entry) { return entry.first == key; });
}

// Returns the JSON text as stored, so a string value still has its quotes.
std::optional<std::string> WifiTerminalState::register_value(const std::string& key) const {
    for (const auto& entry : registers) {
        if (entry.first == key)
            return entry.second;
    }
    return std::nullopt;
}

// Needs endless_total to be set, as it is dereferenced unchecked. With start 400 and 200 events
// per page it sends indexes 400 to 599 and gives 600 as "_next". The minimum step of 1 moves
// "_next" forward even when a page carries no events.
std::string endless_page_body(const WifiTerminalState& state, std::uint64_t start) {
    const std::uint64_t sent = state.endless_page_events;
    std::string body =
        "[{\"_total\":" + std::to_string(*state.endless_total) +
        ",\"_start\":" + std::to_string(start) + ",\"_sent\":" + std::to_string(sent) +
        ",\"_next\":" + std::to_string(start + std::max<std::uint64_t>(sent, 1)) + "}";
    for (std::uint64_t i = start; i < start + sent; ++i) {
        body += ",{\"idx\":" + std::to_string(i) +
                ",\"rfid\":\"0012345678\",\"year\":2025,\"month\":3,\"day\":15,\"hour\":8,"
                "\"minute\":30,\"second\":0,\"type\":1}";
    }
    return body + "]";
}

// With 450 events, start 200 and count 200 send indexes 200 to 399 and "_next" 400; start 400
// sends the last 50 and leaves "_next" out unless always_send_next is set. A count of 0, which is
// also what a missing parameter gives, sends the header object alone.
std::string events_page_body(const WifiTerminalState& state, std::uint64_t start,
                             std::uint64_t count) {
    const std::uint64_t total = state.events.size();
    const std::uint64_t end = std::min(total, start + count);
    // The values are unsigned, so a start past the end must be caught before subtracting: 450 -
    // 500 would wrap to a huge count.
    const std::uint64_t sent = start < end ? end - start : 0;
    std::string body = "[{\"_total\":" + std::to_string(total) +
                       ",\"_start\":" + std::to_string(start) +
                       ",\"_sent\":" + std::to_string(sent);
    if (start + sent < total || state.always_send_next)
        body += ",\"_next\":" + std::to_string(start + sent);
    body += "}";
    for (std::uint64_t i = start; i < start + sent; ++i) {
        const SimEvent& e = state.events[i];
        body += ",{\"frame\":" + std::to_string(e.frame) + ",\"idx\":" + std::to_string(i) +
                ",\"rfid\":" + json_text(e.rfid) + ",\"year\":" + std::to_string(e.year) +
                ",\"month\":" + std::to_string(e.month) + ",\"day\":" + std::to_string(e.day) +
                ",\"hour\":" + std::to_string(e.hour) + ",\"minute\":" + std::to_string(e.minute) +
                ",\"second\":" + std::to_string(e.second) + ",\"type\":" + std::to_string(e.type) +
                ",\"simple_recording\":" + (e.simple_recording ? "true" : "false") + "}";
    }
    return body + "]";
}

// An absent header and an empty one both give ""; has_header tells them apart.
std::string WifiTerminalSim::Request::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (::strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return {};
}

bool WifiTerminalSim::Request::has_header(const std::string& name) const {
    for (const auto& entry : headers) {
        if (::strcasecmp(entry.first.c_str(), name.c_str()) == 0)
            return true;
    }
    return false;
}

WifiTerminalSim::WifiTerminalSim() : server_(std::make_unique<httplib::Server>()) {
    auto& r = state_;
    // This order is the order of the keys on the register page. The keys mac, hw_version and
    // sw_version are left out on purpose of this list: model_reply derives them from the state as
    // long as no register of that name exists.
    for (auto [key, value] :
         std::vector<std::pair<const char*, long long>>{{"year", 25},
                                                        {"month", 3},
                                                        {"day", 15},
                                                        {"hour", 8},
                                                        {"minute", 30},
                                                        {"second", 0},
                                                        {"time_sync_capability", 161},
                                                        {"time_sync_mode", 0},
                                                        {"time_sync_status", 0},
                                                        {"sd_card_status", 0},
                                                        {"sd_csv_capability", 193},
                                                        {"lcd_contrast", 17},
                                                        {"lcd_brightness", 85},
                                                        {"lcd_idle_flags", 32},
                                                        {"lcd_idle_brightness", 55},
                                                        {"rtc_battery_voltage", 180}})
        r.set_register(key, value);

    auto handler = [this](const char* method) {
        return [this, method](const httplib::Request& req, httplib::Response& res) {
            serve(method, &req, &res);
        };
    };
    // A few threads per terminal: benchmarks run fifty of them at once.
    server_->new_task_queue = [] { return new httplib::ThreadPool(4); };
    // The pattern matches every path, so unknown ones are recorded too and can be given faults or
    // fixed replies; otherwise the model answers them with 404.
    server_->Get(".*", handler("GET"));
    server_->Post(".*", handler("POST"));
    // Binding here, before the thread starts, makes the port known by the time the constructor
    // returns. A failure throws while there is still no thread to join.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("the Wi-Fi terminal simulator cannot listen");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() before the accept loop runs would be lost and the loop never end.
    while (!server_->is_running())
        std::this_thread::yield();
}

WifiTerminalSim::~WifiTerminalSim() {
    // Held replies must go first: each blocks a server worker in serve, and the listening thread
    // ends only after its workers have, so the join below would wait forever.
    release();
    server_->stop();
    thread_.join();
}

std::string WifiTerminalSim::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void WifiTerminalSim::set_reply(const std::string& method, const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[{method, path}] = std::move(reply);
}

// Faults are tried in the order they were added, ahead of any set_reply for the same path. Two
// faults on one path are therefore used up one after the other. An empty query matches every
// query.
void WifiTerminalSim::add_fault(const std::string& method, const std::string& path, Reply reply,
                                int times, const std::string& query) {
    std::lock_guard lock(mutex_);
    faults_.push_back(Fault{method, path, query, std::move(reply), times});
}

void WifiTerminalSim::on_request(std::function<void(const Request&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void WifiTerminalSim::release() {
    {
        // Setting the flag under the mutex keeps a waiter from missing the wake-up between its
        // check of the flag and its sleep.
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    released_cv_.notify_all();
}

// The change runs with the mutex held, so it must not call a method that locks it again, such as
// state() or requests().
void WifiTerminalSim::update(const std::function<void(WifiTerminalState&)>& change) {
    std::lock_guard lock(mutex_);
    change(state_);
}

WifiTerminalState WifiTerminalSim::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// A request is recorded before its reply is chosen, so one whose reply is still held already
// appears here.
std::vector<WifiTerminalSim::Request> WifiTerminalSim::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t WifiTerminalSim::count(const std::string& method, const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(requests_.begin(), requests_.end(),
                      [&](const Request& r) { return r.method == method && r.path == path; }));
}

WifiTerminalSim::Reply WifiTerminalSim::model_reply(const Request& request) {
    WifiTerminalState& s = state_;
    const std::string& path = request.path;
    const bool get = request.method == "GET";
    auto ok = [](std::string body) { return Reply{200, std::move(body)}; };
    const bool restarting = s.ota_restarts > 0;

    // Only GET /id counts the restart down; /api/systeminfo answers 503 meanwhile but leaves the
    // count alone. With restart_requests at 2, two GET /id requests get 503 and the third gets the
    // identity.
    if (get && (path == "/id" || path == "/api/systeminfo") && restarting) {
        if (path == "/id")
            --s.ota_restarts;
        return Reply{503, "restarting", "text/plain"};
    }
    if (get && path == "/id")
        return ok("{\"id\":" + json_text(s.id) + "}");
    if (get && path == "/api/systeminfo")
        return ok("{\"hw_version\":" + std::to_string(s.hw_version) +
                  ",\"sw_version\":" + std::to_string(s.sw_version) +
                  R"(,"idf_version":"v5.1","cores":2,"device":"K716"})");
    if (get && path == "/api/wifistatus")
        return ok("{\"ssid\":" + json_text(s.ssid) +
                  ",\"net_connected\":" + (s.net_connected ? "true" : "false") + "}");
    if (get && path == "/api/wifiscan")
        return ok(s.scan_body);
    if (get && path == "/api/lastrfid")
        return ok("{\"last_rfid\":" + json_text(s.last_rfid) + "}");
    if (get && path == "/api/registers") {
        std::string body = "{";
        // A stored register of the same name replaces the derived value, which also keeps the key
        // from appearing twice.
        if (!s.register_value("mac"))
            body += "\"mac\":" + json_text(mac_of(s.id)) + ",";
        if (!s.register_value("hw_version"))
            body += "\"hw_version\":" + std::to_string(s.hw_version) + ",";
        if (!s.register_value("sw_version"))
            body += "\"sw_version\":" + std::to_string(s.sw_version) + ",";
        for (const auto& [key, value] : s.registers)
            body += json_text(key) + ":" + value + ",";
        // Every member ends with a comma, and the last comma becomes the closing brace. There is
        // always one to overwrite, since mac is either stored or derived.
        body.back() = '}';
        return ok(body);
    }
    if (get && path == "/api/allevents" && s.endless_total) {
        if (s.endless_pages == 0)
            return Reply{500, "no more", "text/plain"};
        --s.endless_pages;
        return ok(endless_page_body(s, query_number(request.query, "start")));
    }
    if (get && path == "/api/allevents")
        return ok(events_page_body(s, query_number(request.query, "start"),
                                   query_number(request.query, "count")));
    if (get)
        return Reply{404, "not found", "text/plain"};

    // With exceptions off, a bad body gives a discarded value instead of a throw. Firmware chunks
    // are raw bytes, so their endpoint has to come before the check that answers 400.
    auto json = nlohmann::json::parse(request.body, nullptr, false);
    if (path == "/api/ota/data") {
        s.ota_received += request.body.size();
        // The acknowledgement is the length of this chunk, not the running total; an override
        // changes only the reply, not what is counted.
        std::uint64_t received = s.ota_ack_override.value_or(request.body.size());
        // An expected size of 0 means no upload is open, and it is set back to 0 on completion so
        // that later data cannot install again. For size 1000 in chunks of 400, 400 and 200, the
        // totals are 400, 800 and 1000, and the third chunk sets the new versions and begins the
        // restart.
        if (s.ota_expected > 0 && s.ota_received >= s.ota_expected) {
            s.ota_restarts = s.restart_requests;
            s.sw_version = s.ota_new_sw;
            if (s.ota_new_hw)
                s.hw_version = *s.ota_new_hw;
            s.ota_expected = 0;
        }
        return ok(R"({"status":"ok","received":)" + std::to_string(received) + "}");
    }
    if (json.is_discarded())
        return Reply{400, "bad json", "text/plain"};
    if (path == "/api/registers") {
        if (s.apply_register_writes && json.contains("addr") && json.contains("data")) {
            // Only the first key that exists is written: for register 25 with just
            // config_reserved0 present, lcd_contrast is skipped and the old name changes. The key
            // time_sync_mode is written even when absent. Only the first element of "data" is
            // used, and an unlisted register changes nothing yet gets the same reply.
            for (const auto& key : register_keys(json["addr"].get<long long>())) {
                if (s.register_value(key) || key == "time_sync_mode") {
                    s.set_register(key, json["data"][0].get<long long>());
                    break;
                }
            }
        }
        return ok(s.register_write_reply);
    }
    if (path == "/api/date") {
        // Fields missing from the body keep their values. The write happens whatever date_reply
        // says, unlike the alias and network writes, which store only when their status is "ok".
        for (const char* key : {"year", "month", "day", "hour", "minute", "second"}) {
            if (json.contains(key))
                s.set_register(key, json[key].get<long long>());
        }
        return ok(s.date_reply);
    }
    if (path == "/time")
        return ok(s.time_reply);
    if (path == "/api/alias") {
        if (s.alias_status == "ok")
            s.alias = json.value("alias", "");
        return ok(status_body(s.alias_status));
    }
    if (path == "/wifidata") {
        if (s.wifidata_status == "ok") {
            s.stored_ssid = json.value("ssid", "");
            s.stored_password = json.value("password", "");
        }
        return ok(status_body(s.wifidata_status));
    }
    if (path == "/api/ota/start") {
        if (s.ota_start_status == "ok") {
            // A missing size counts as 0, which leaves no upload open. The unsigned 64-bit default
            // also sets the type the value is read as.
            s.ota_expected = json.value("size", 0ull);
            s.ota_received = 0;
        }
        return ok(status_body(s.ota_start_status));
    }
    return Reply{404, "not found", "text/plain"};
}

void WifiTerminalSim::serve(const std::string& method, const void* request, void* response) {
    const auto& req = *static_cast<const httplib::Request*>(request);
    auto& res = *static_cast<httplib::Response*>(response);
    Request record;
    record.method = method;
    record.path = req.path;
    record.body = req.body;
    record.remote_port = req.remote_port;
    if (auto q = req.target.find('?'); q != std::string::npos)
        record.query = req.target.substr(q + 1);
    for (const auto& [key, value] : req.headers)
        record.headers.emplace(key, value);

    std::function<void(const Request&)> hook;
    Reply reply;
    {
        // Recording, choosing the reply and counting a fault down form one locked step, so
        // parallel requests cannot both take the last use of a fault.
        std::lock_guard lock(mutex_);
        requests_.push_back(record);
        hook = hook_;
        auto fault = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& f) {
            return f.times > 0 && f.method == method && f.path == req.path &&
                   (f.query.empty() || f.query == record.query);
        });
        if (fault != faults_.end()) {
            reply = fault->reply;
            --fault->times;
        } else if (auto it = replies_.find({method, req.path}); it != replies_.end()) {
            reply = it->second;
        } else {
            reply = model_reply(record);
        }
    }
    // The mutex is free here, so the hook may call update() or requests(). The reply is already
    // chosen, so a state change made by the hook shows from the next request on.
    if (hook)
        hook(record);
    if (reply.hold) {
        std::unique_lock lock(mutex_);
        // Waiting gives the mutex up, so other requests go on, though each held reply occupies one
        // of the four pool threads. After an earlier release() the condition is already true and
        // nothing waits.
        released_cv_.wait(lock, [this] { return released_; });
    }
    res.status = reply.status;
    res.set_content(reply.body, reply.content_type.c_str());
}

}  // namespace zud::sim
