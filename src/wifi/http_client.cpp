#include "wifi/http_client.h"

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

}  // namespace

CurlHttpClient::CurlHttpClient(CurlClientOptions options) : options_(std::move(options)) {}

Result<HttpReply> CurlHttpClient::send(const HttpRequest& request) {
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
