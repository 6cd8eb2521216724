/*
 * Sends blocking GETs through libcurl and hashes data with OpenSSL's SHA-256. A get call keeps a
 * Transfer on its stack and gives its address to the body, header and progress callbacks; perform
 * then drives the session's easy handle on its multi handle until the transfer ends or is
 * cancelled. A callback that stops a transfer notes the reason in the Transfer, because libcurl
 * itself reports just a generic write or abort error. Afterwards get weighs the notes in a fixed
 * order: cancel, HTTP error status, deliberate stop, transport failure, success. A session holds
 * one easy handle, so its calls must not overlap.
 */
#include "update/http.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/ascii_case.h"
#include "platform/curl_setup.h"

namespace zud::update {
namespace {

// The callbacks receive this as their user pointer. It lives in the frame of get, so the easy
// handle must not keep its address once get returns.
struct Transfer {
    CURL* handle = nullptr;
    const GetRequest* request = nullptr;
    HttpResponse response;
    long error_status = 0;
    bool cancelled = false;
};

long current_status(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Returning a count other than the one received makes libcurl end the transfer with a write error,
// which is how the early exits here work. The status is tested on each block, before the sink or
// the buffer sees it, so an error page is never mistaken for content.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const long status = current_status(t->handle);
    if (status >= 400 && status <= 599) {
        t->error_status = status;
        return 0;
    }
    // A server that ignores the Range header answers 200 with the entire file instead of 206 with
    // the part, and the first block already shows it.
    if (t->request->stop_on_whole_file && status == 200) {
        t->response.whole_file = true;
        return 0;
    }
    const std::size_t n = size * count;
    if (t->request->sink) {
        if (!t->request->sink(std::string_view(data, n))) {
            t->response.sink_refused = true;
            return 0;
        }
        return n;
    }
    // The body never grows past max_body, so this subtraction cannot wrap. With max_body 10 and 8
    // bytes held, a block of 5 finds room for 2: those are kept and overflow is set. A block that
    // fills the room exactly is no overflow.
    const std::size_t room = t->request->max_body - t->response.body.size();
    if (n > room) {
        t->response.body.append(data, room);
        t->response.overflow = true;
        return 0;
    }
    t->response.body.append(data, n);
    return n;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           same_ascii_case_insensitive(text.substr(0, prefix.size()), prefix);
}

// libcurl hands over one header line at a time, with its line break and without a terminating
// zero, hence the view with an explicit length. Lines of intermediate responses come through here
// too.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (starts_with_ignoring_case(line, "HTTP/")) {
        t->response.content_range.reset();  // a new response (after a redirect)
    } else if (starts_with_ignoring_case(line, "Content-Range:")) {
        line.remove_prefix(std::string_view("Content-Range:").size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' ||
                                 line.back() == '\t')) {
            line.remove_suffix(1);
        }
        t->response.content_range = std::string(line);
    }
    return n;
}

// A nonzero return makes libcurl abort the transfer. This check works inside curl_multi_perform,
// the one in perform between its rounds; both set the same flag.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->request->cancel != nullptr && t->request->cancel->load()) {
        t->cancelled = true;
        return 1;
    }
    return 0;
}

// Tells whether the same request could succeed later. A certificate that fails verification, a
// malformed address or too many redirects fall to the default and count as lasting.
bool is_transient(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return true;
        default:
            return false;
    }
}

// What the user reads of a failed transfer: a Polish sentence, then libcurl's own
// words in parentheses (they name the host, the port or the protocol).
std::string failure_text(CURLcode code, const std::string& detail) {
    const char* sentence = "Błąd połączenia z serwerem aktualizacji";
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            sentence = "Adres nie używa protokołu https, jedynego dozwolonego";
            break;
        case CURLE_URL_MALFORMAT:
            sentence = "Nieprawidłowy adres pliku aktualizacji";
            break;
        case CURLE_COULDNT_RESOLVE_PROXY:
            sentence = "Nie można odnaleźć serwera pośredniczącego";
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
            sentence = "Nie można odnaleźć serwera aktualizacji";
            break;
        case CURLE_COULDNT_CONNECT:
            sentence = "Nie można połączyć się z serwerem aktualizacji";
            break;
        case CURLE_OPERATION_TIMEDOUT:
            sentence = "Serwer aktualizacji nie odpowiedział w wyznaczonym czasie";
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            sentence = "Serwer aktualizacji przekierowuje zbyt wiele razy";
            break;
        case CURLE_SSL_CONNECT_ERROR:
            sentence = "Nie można nawiązać bezpiecznego połączenia z serwerem aktualizacji";
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
            sentence = "Certyfikat serwera aktualizacji nie został potwierdzony";
            break;
        case CURLE_SSL_CACERT_BADFILE:
            sentence = "Nie można odczytać certyfikatów zaufanych wystawców";
            break;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            sentence = "Połączenie z serwerem aktualizacji zostało przerwane";
            break;
        case CURLE_WEIRD_SERVER_REPLY:
            sentence = "Serwer aktualizacji odpowiedział w nieoczekiwany sposób";
            break;
        case CURLE_OUT_OF_MEMORY:
            sentence = "Brak pamięci na pobieranie";
            break;
        default:
            break;
    }
    return std::string(sentence) + " (" + detail + ")";
}

// The transfer on the session's multi handle, waking at least every 50 ms, so a cancel
// ends it quickly even while no data arrives (libcurl calls the progress function only
// about once a second then). The multi handle keeps the connection for the next request.
CURLcode perform(CURLM* multi, CURL* handle, Transfer& transfer) {
    if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
        return CURLE_OUT_OF_MEMORY;
    }
    CURLcode result = CURLE_OK;
    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            break;
        }
        if (transfer.request->cancel != nullptr && transfer.request->cancel->load()) {
            transfer.cancelled = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    // The outcome of a finished transfer comes through the message queue and must be read before
    // the handle is removed. After a cancel running is still above zero, so the abort code set in
    // the loop stays.
    if (running == 0) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                result = message->data.result;
            }
        }
    }
    curl_multi_remove_handle(multi, handle);
    return result;
}

}  // namespace

HttpSession::HttpSession(HttpSettings settings) : settings_(std::move(settings)) {
    curl::init_once();
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
}

HttpSession::~HttpSession() {
    curl_easy_cleanup(static_cast<CURL*>(easy_));
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

Fetched<HttpResponse> http_get(const HttpSettings& settings, const GetRequest& request) {
    HttpSession session(settings);
    return session.get(request);
}

Fetched<HttpResponse> HttpSession::get(const GetRequest& request) {
    if (multi_ == nullptr || easy_ == nullptr) {
        return plain_error("Nie można utworzyć klienta HTTP");
    }
    const HttpSettings& settings = settings_;
    CURL* h = static_cast<CURL*>(easy_);
    // Drops the options of an earlier request, such as its range; the open connection survives a
    // reset.
    curl_easy_reset(h);
    Transfer transfer;
    transfer.handle = h;
    transfer.request = &request;
    if (!request.sink) {
        // At most 2 MiB (1 << 21 is 2097152) is reserved in advance: a max_body of 1000 reserves
        // 1000 bytes, one of 256 MiB just these 2.
        transfer.response.body.reserve(std::min<std::size_t>(request.max_body, 1 << 21));
    }
    char error_text[CURL_ERROR_SIZE] = {};

    curl::set_common_options(h, request.url, error_text);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    if (settings.connect_timeout.count() > 0) {
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(settings.connect_timeout.count()));
    }
    // libcurl reads a zero here as no limit at all, unlike the connect time-out, where zero means
    // its default.
    const auto timeout = request.timeout.value_or(settings.request_timeout);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    if (!settings.ca_file.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, settings.ca_file.c_str());
    }
    std::string range_text;
    if (request.range) {
        range_text =
            std::to_string(request.range->first) + "-" + std::to_string(request.range->last);
        curl_easy_setopt(h, CURLOPT_RANGE, range_text.c_str());
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = perform(static_cast<CURLM*>(multi_), h, transfer);
    transfer.response.status = current_status(h);
    const std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    curl_easy_reset(h);  // nothing of this call stays referenced by the handle
    if (transfer.cancelled) {
        return plain_error(kCancelledError);
    }
    // Covers two cases: the status noted when a body block arrived, and an error response with no
    // body, such as a bare 404, which never reaches on_body and may end with CURLE_OK.
    const long status =
        transfer.error_status != 0 ? transfer.error_status : transfer.response.status;
    if (status >= 400 && status <= 599) {
        return status_error(status);
    }
    // These stops make libcurl return a write error, so they have to be recognised before the code
    // is judged.
    if (transfer.response.overflow || transfer.response.sink_refused ||
        transfer.response.whole_file) {
        return std::move(transfer.response);
    }
    // A connection lost halfway ends here even after a 200, and the part of the body already held
    // is discarded.
    if (code != CURLE_OK) {
        return FetchError{failure_text(code, detail), {}, is_transient(code)};
    }
    return std::move(transfer.response);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr);
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes.data(), bytes.size());
}

// SHA-256 gives 32 bytes, hence 64 characters. The high half of a byte goes first: 0xAF becomes
// "af". The context is finalised, so later update calls cannot extend this digest.
std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length);
    static const char* digits = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 0x0F]);
    }
    return text;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.hex();
}

bool digest_matches(std::string_view computed, std::string_view expected) {
    return same_ascii_case_insensitive(computed, expected);
}

}  // namespace zud::update
