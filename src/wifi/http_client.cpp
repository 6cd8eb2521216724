#include "wifi/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "platform/curl_setup.h"
#include "platform/log.h"

namespace zud::wifi {

namespace {

struct Transfer {
    CURL* handle = nullptr;
    std::string body;
    std::size_t max_body = 0;
    long error_status = 0;  // a status of 400-599 seen before the body
    bool too_long = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    long status = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400 && status <= 599) {
        t->error_status = status;
        return 0;  // stops the transfer, the body stays unread
    }
    const std::size_t n = size * count;
    if (t->body.size() + n > t->max_body) {
        t->too_long = true;
        return 0;
    }
    t->body.append(data, n);
    return n;
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist append(Slist list, const std::string& entry) {
    curl_slist* grown = curl_slist_append(list.get(), entry.c_str());
    if (grown == nullptr)
        return list;
    list.release();
    return Slist(grown);
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The host of "host:port" or "[v6]:port" at the start of `text`, brackets kept, and
// what follows it.
std::pair<std::string_view, std::string_view> split_host(std::string_view text) {
    std::size_t end = 0;
    if (!text.empty() && text.front() == '[') {
        end = text.find(']');
        end = end == std::string_view::npos ? text.size() : end + 1;
    } else {
        end = std::min(text.find(':'), text.size());
    }
    return {text.substr(0, end), text.substr(end)};
}

bool numeric_address(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string text(host);
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, text.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, text.c_str(), address) == 1;
}

}  // namespace

bool reached_without_lookup(std::string_view url, const std::vector<std::string>& entries) {
    const auto scheme_end = url.find("://");
    const std::string_view scheme =
        scheme_end == std::string_view::npos ? "http" : url.substr(0, scheme_end);
    std::string_view authority =
        scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
    authority = authority.substr(0, std::min(authority.find_first_of("/?#"), authority.size()));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    const auto [host, rest] = split_host(authority);
    if (numeric_address(host))
        return true;
    const std::string_view port =
        !rest.empty() && rest.front() == ':' && rest.size() > 1
            ? rest.substr(1)
            : (same_name(scheme, "https") ? std::string_view("443") : std::string_view("80"));
    for (std::string_view entry : entries) {
        const auto [entry_host, after] = split_host(entry);
        if (after.empty() || after.front() != ':')
            continue;
        const std::string_view tail = after.substr(1);
        const std::string_view entry_port = tail.substr(0, std::min(tail.find(':'), tail.size()));
        if ((entry_host.empty() || same_name(entry_host, host)) &&
            (entry_port.empty() || entry_port == port))
            return true;
    }
    return false;
}

CurlHttpClient::CurlHttpClient(CurlClientOptions options) : options_(std::move(options)) {}

Result<HttpReply> CurlHttpClient::send(const HttpRequest& request) {
    if (options_.connect_to_names_only && !reached_without_lookup(request.url, options_.connect_to))
        return fail(request.url +
                    ": nie znaleziono adresu: nazwy nie ma wśród przekierowań połączeń");
    curl::init_once();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(),
                                                               &curl_easy_cleanup);
    if (!handle)
        return fail(request.url + ": nie można utworzyć połączenia HTTP");
    CURL* h = handle.get();
    Transfer transfer;
    transfer.handle = h;
    transfer.max_body = options_.max_reply_body;
    char error_text[CURL_ERROR_SIZE] = {};

    curl::set_common_options(h, request.url, error_text);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    Slist connect_to;
    for (const std::string& entry : options_.connect_to) {
        connect_to = append(std::move(connect_to), entry);
    }
    if (connect_to)
        curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());

    Slist headers;
    if (request.method == HttpRequest::Method::Post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        // libcurl would add "Expect: 100-continue" to larger bodies; the terminal gets
        // only the content type.
        headers = append(std::move(headers), "Expect:");
        if (!request.content_type.empty()) {
            headers = append(std::move(headers), "Content-Type: " + request.content_type);
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    }

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (transfer.error_status != 0 || (status >= 400 && status <= 599)) {
        // The terminal answered, with an error.
        return fail(
            ErrorKind::WrongReply,
            request.url + ": HTTP status " +
                std::to_string(transfer.error_status != 0 ? transfer.error_status : status));
    }
    if (transfer.too_long) {
        return fail(ErrorKind::ReplyTooLong, request.url + ": odpowiedź dłuższa niż " +
                                                 std::to_string(options_.max_reply_body) +
                                                 " bajtów");
    }
    if (code != CURLE_OK) {
        const std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
        return fail(request.url + ": " + detail);
    }
    return HttpReply{status, std::move(transfer.body)};
}

std::vector<std::string> parse_connect_to(std::string_view text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        std::string entry = trim(text.substr(start, end - start));
        if (!entry.empty())
            entries.push_back(std::move(entry));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return entries;
}

std::vector<std::string> connect_to_from_environment() {
    const char* value = std::getenv(kConnectToVariable);
    if (value == nullptr)
        return {};
    auto entries = parse_connect_to(value);
    if (!entries.empty()) {
        log::module("wifi")->warn("{}: połączenia z terminalami Wi-Fi kierowane według {}",
                                  kConnectToVariable, value);
    }
    return entries;
}

}  // namespace zud::wifi
