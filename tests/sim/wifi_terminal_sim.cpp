#include "sim/wifi_terminal_sim.h"

#include <httplib.h>

#include <strings.h>
#include <stdexcept>

namespace zud::sim {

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
    replies_[{"GET", "/id"}] = Reply{200, R"({"id":"a1b2c3d4e5f6"})"};
    replies_[{"GET", "/api/systeminfo"}] = Reply{
        200, R"({"hw_version":6,"sw_version":14,"idf_version":"v5.1","cores":2,"device":"K716"})"};
    replies_[{"GET", "/api/wifistatus"}] = Reply{200, R"({"ssid":"Office","net_connected":true})"};

    auto handler = [this](const char* method) {
        return [this, method](const httplib::Request& req, httplib::Response& res) {
            serve(method, &req, &res);
        };
    };
    server_->Get(".*", handler("GET"));
    server_->Post(".*", handler("POST"));
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("the Wi-Fi terminal simulator cannot listen");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() before the accept loop runs would be lost and the loop never end.
    while (!server_->is_running())
        std::this_thread::yield();
}

WifiTerminalSim::~WifiTerminalSim() {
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

void WifiTerminalSim::on_request(std::function<void(const Request&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void WifiTerminalSim::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    released_cv_.notify_all();
}

std::vector<WifiTerminalSim::Request> WifiTerminalSim::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void WifiTerminalSim::serve(const std::string& method, const void* request, void* response) {
    const auto& req = *static_cast<const httplib::Request*>(request);
    auto& res = *static_cast<httplib::Response*>(response);
    Request record;
    record.method = method;
    record.path = req.path;
    record.body = req.body;
    record.remote_port = req.remote_port;
    for (const auto& [key, value] : req.headers)
        record.headers.emplace(key, value);

    std::function<void(const Request&)> hook;
    Reply reply{404, "not found", "text/plain"};
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(record);
        hook = hook_;
        if (auto it = replies_.find({method, req.path}); it != replies_.end())
            reply = it->second;
    }
    if (hook)
        hook(record);
    if (reply.hold) {
        std::unique_lock lock(mutex_);
        released_cv_.wait(lock, [this] { return released_; });
    }
    res.status = reply.status;
    res.set_content(reply.body, reply.content_type.c_str());
}

}  // namespace zud::sim
