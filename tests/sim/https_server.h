// A small HTTPS/1.1 server on 127.0.0.1 for the update client's tests and benchmark:
// a certificate authority and a server certificate generated in memory, a thread per
// connection with its requests served one after another (kept alive), answers written
// exactly as a handler gives them (so broken answers can be sent on purpose), and a
// record of every request.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zud::sim {

// A CA and a certificate for 127.0.0.1 and localhost that it signed, as PEM texts.
struct TestCertificates {
    std::string ca_pem;
    std::string cert_pem;
    std::string key_pem;
};
TestCertificates generate_test_certificates();

struct SeenRequest {
    std::string method;
    std::string path;
    std::optional<std::string> range;  // the Range header's value
};

struct RawResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Content-Length announced; none: the body's length.
    std::optional<std::size_t> content_length;
    // A stall between the headers and the body (a slow server).
    std::chrono::milliseconds pause_before_body{0};
};

// Serves `body` for `request`: a Range of "bytes=a-b" gives 206 with Content-Range
// when `honour_ranges`, else (and without a Range) the whole body with 200.
RawResponse serve_bytes(const std::string& body, const SeenRequest& request,
                        bool honour_ranges = true);

class HttpsTestServer {
public:
    using Handler = std::function<RawResponse(const SeenRequest&)>;

    explicit HttpsTestServer(const TestCertificates& certificates);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string base_url() const;  // "https://127.0.0.1:<port>"
    void set_handler(Handler handler);
    std::vector<SeenRequest> requests() const;
    void clear_requests();

private:
    void serve();
    void connection(int fd);
    // Reads one request and writes its answer; false when the connection is over.
    bool answer(void* ssl, std::string& pending);

    void* context_ = nullptr;  // SSL_CTX
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<SeenRequest> requests_;
    std::set<int> open_fds_;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

// Writes `text` to `path` (test fixtures: the CA file the client trusts).
void write_text_file(const std::filesystem::path& path, const std::string& text);

}  // namespace zud::sim
