// The blocking HTTP client of the Wi-Fi terminals, over libcurl: one easy
// handle per request, so any number of threads may send through one client.
// Terminal requests never go through a proxy (they carry the Wi-Fi password
// and are meant for the local network); statuses 400 to 599 fail without the
// body being read; a reply body longer than the cap fails the request.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace zud::wifi {

// Per-request time-outs of the terminal's interface.
inline constexpr std::chrono::milliseconds kRequestTimeout{5000};
inline constexpr std::chrono::milliseconds kScanTimeout{15000};      // GET /api/wifiscan
inline constexpr std::chrono::milliseconds kEventsTimeout{60000};    // GET /api/allevents
inline constexpr std::chrono::milliseconds kOtaStartTimeout{10000};  // POST /api/ota/start
inline constexpr std::chrono::milliseconds kOtaDataTimeout{30000};   // POST /api/ota/data
inline constexpr std::chrono::milliseconds kConnectTimeout{2000};
inline constexpr std::size_t kMaxReplyBody = 4 * 1024 * 1024;

inline constexpr const char* kJsonContentType = "application/json";
inline constexpr const char* kOctetStreamContentType = "application/octet-stream";

struct HttpRequest {
    enum class Method { Get, Post };
    Method method = Method::Get;
    std::string url;
    std::string body;          // POST only
    std::string content_type;  // POST only: the one header the program sets
    std::chrono::milliseconds timeout = kRequestTimeout;
};

struct HttpReply {
    long status = 0;
    std::string body;
};

// The seam the terminal operations are written against.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    // The reply of a status below 400; a transport failure, time-out, status
    // 400-599 or over-long body is an error text naming the URL. The kind tells the
    // terminal's answers (a status: WrongReply; a body over the cap: ReplyTooLong)
    // from a link that failed (Other).
    virtual Result<HttpReply> send(const HttpRequest& request) = 0;
};

struct CurlClientOptions {
    std::chrono::milliseconds connect_timeout = kConnectTimeout;
    // libcurl connect-to entries ("host:port:connect-host:connect-port").
    std::vector<std::string> connect_to;
    // Only the names of `connect_to` are reached: a request to any other name fails at
    // once, as a name without an address, and the system's resolver is never asked
    // (a run whose every host is a simulator on this machine). Addresses written as
    // numbers are reached as ever.
    bool connect_to_names_only = false;
    std::size_t max_reply_body = kMaxReplyBody;
};

// libcurl's global initialisation is left to the first request, on the thread that
// sends it (the Wi-Fi worker's), not to the thread that makes the client.
class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(CurlClientOptions options = {});
    Result<HttpReply> send(const HttpRequest& request) override;

private:
    CurlClientOptions options_;
};

// The variable of the developer seam: connect-to entries for terminal requests.
inline constexpr const char* kConnectToVariable = "ZUD_WIFI_CONNECT_TO";

// Whether a request to `url` goes to a host named by one of the connect-to `entries`
// (its host and port, either left empty for any) or to an address written as numbers:
// no name of it is for the system's resolver.
bool reached_without_lookup(std::string_view url, const std::vector<std::string>& entries);

// A comma-separated list of entries; white space around an entry and empty
// entries are dropped.
std::vector<std::string> parse_connect_to(std::string_view text);

// The entries of ZUD_WIFI_CONNECT_TO, logged as a warning when there are any.
std::vector<std::string> connect_to_from_environment();

}  // namespace zud::wifi
