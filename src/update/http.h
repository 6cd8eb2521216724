// The blocking HTTPS client of the update client, over libcurl: one easy handle per
// request. Requests and their redirects speak https only; the system proxy is
// honoured; at most 10 redirects are followed. A status of 400 to 599 fails without
// the body being read. A body is either kept in memory up to a cap or streamed to
// the caller.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "update/fetch_error.h"

namespace zud::update {

inline constexpr const char* kCancelledError = "Pobieranie anulowane";

struct HttpSettings {
    std::chrono::milliseconds connect_timeout{10000};  // zero: libcurl's own
    std::chrono::milliseconds request_timeout{30000};  // the whole exchange
    std::string ca_file;                               // empty: the system's CA store
};

struct InclusiveRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

struct GetRequest {
    std::string url;
    std::optional<InclusiveRange> range;               // sent as "Range: bytes=first-last"
    std::optional<std::chrono::milliseconds> timeout;  // overrides the request time-out
    // The body kept in memory: at most this many bytes; a longer body stops the
    // transfer with `overflow` set on the response.
    std::size_t max_body = 0;
    // When set, the body goes here block by block instead; false stops the transfer
    // (the response then has `sink_refused` set).
    std::function<bool(std::string_view)> sink;
    // A status of 200 to a range request ends the transfer before the body.
    bool stop_on_whole_file = false;
    // Checked while the transfer runs; set: the request fails with kCancelledError.
    const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
    long status = 0;
    std::optional<std::string> content_range;  // of the final response
    std::string body;
    bool overflow = false;      // more than max_body bytes arrived
    bool sink_refused = false;  // the sink refused a block
    bool whole_file = false;    // stop_on_whole_file took effect
};

// One client: its requests are sent one after another and reuse its connection.
class HttpSession {
public:
    explicit HttpSession(HttpSettings settings);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Sends one GET. Transport failures, statuses 400-599 and a cancel are errors; an
    // overflow or a refused block are reported on the response for the caller to judge.
    Fetched<HttpResponse> get(const GetRequest& request);

private:
    HttpSettings settings_;
    void* multi_ = nullptr;  // CURLM: keeps the connection between requests
    void* easy_ = nullptr;   // CURL
};

// One GET on a client of its own.
Fetched<HttpResponse> http_get(const HttpSettings& settings, const GetRequest& request);

// The lowercase hexadecimal text of a SHA-256 digest fed block by block.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    std::string hex();  // ends the digest

private:
    void* context_;
};
std::string sha256_hex(std::string_view bytes);

// Compares a computed digest with a manifest's, both lowercased, as whole texts.
bool digest_matches(std::string_view computed, std::string_view expected);

}  // namespace zud::update
