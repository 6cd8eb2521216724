// A Wi-Fi terminal's HTTP interface on 127.0.0.1 (ephemeral port), with a
// scripted reply per method and path and a record of every request.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace zud::sim {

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
        std::string body;
        std::multimap<std::string, std::string> headers;
        int remote_port = 0;

        // The first value of a header (names compared without regard to case), or "".
        std::string header(const std::string& name) const;
        bool has_header(const std::string& name) const;
    };

    // Starts serving; the replies of a terminal with the identity a1b2c3d4e5f6.
    WifiTerminalSim();
    ~WifiTerminalSim();
    WifiTerminalSim(const WifiTerminalSim&) = delete;
    WifiTerminalSim& operator=(const WifiTerminalSim&) = delete;

    int port() const { return port_; }
    std::string base_url() const;  // http://127.0.0.1:<port>

    // Replaces the reply of one method ("GET", "POST") and path; an unknown path gives 404.
    void set_reply(const std::string& method, const std::string& path, Reply reply);
    // Runs on the server's thread for every request, before the reply is sent.
    void on_request(std::function<void(const Request&)> hook);
    // Lets every held reply go, now and from now on.
    void release();

    std::vector<Request> requests() const;

private:
    void serve(const std::string& method, const void* request, void* response);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    std::map<std::pair<std::string, std::string>, Reply> replies_;
    std::function<void(const Request&)> hook_;
    std::vector<Request> requests_;
};

}  // namespace zud::sim
