/*
 * Starts libcurl once and gives a handle the common options, among them the callback that opens
 * its sockets.
 */
#include "platform/curl_setup.h"

#include <sys/socket.h>

#include <mutex>

namespace zud::curl {

namespace {

curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
    // Set at creation, so a fork and exec on another thread cannot inherit the socket.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

void init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void set_common_options(CURL* handle, const std::string& url, char* error_text) {
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
    // libcurl keeps this pointer and writes there later, so the buffer must outlive the transfers.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
}

}  // namespace zud::curl
