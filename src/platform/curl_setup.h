// The libcurl set-up every HTTP client of the program shares.
#pragma once

#include <curl/curl.h>

#include <string>

namespace zud::curl {

// libcurl's global initialisation, once per process, before the first handle. The
// program is not linked with libcurl: the first libcurl call loads it
// (curl_library.cpp), on the thread that makes it.
void init_once();

// What every request sets on its easy handle: the URL, no signals (the clients run
// on worker threads), every socket opened close-on-exec (the program may restart
// itself with execv) and `error_text` (CURL_ERROR_SIZE characters) for libcurl's
// own words on a failure.
void set_common_options(CURL* handle, const std::string& url, char* error_text);

}  // namespace zud::curl
