// libcurl, loaded when the program first needs it instead of with the program.
//
// libcurl and the libraries it brings (TLS, Kerberos, LDAP, SSH, IDN, HTTP/2 ...) are
// a third of the shared objects of the process: linked, the dynamic loader maps and
// binds every one of them before main runs, and the window waits for that. Here the
// program is not linked with libcurl; the libcurl functions it calls are defined below
// with libcurl's own declarations (curl/curl.h), each passing the call on to the
// library, which the first call loads (dlopen), on the thread that makes it: the
// Wi-Fi worker's or the update thread's, never the window's. When the library cannot be loaded, the
// calls fail as libcurl's do when it cannot initialise: no handle, CURLE_FAILED_INIT, and the
// reason in the log.
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

#include "platform/curl_setup.h"
#include "platform/log.h"

// The typed wrappers of curl/typecheck-gcc.h stand for the two variadic functions
// defined here.
#undef curl_easy_setopt
#undef curl_easy_getinfo

namespace zud::curl {

namespace {

constexpr const char* kLibraryName = "libcurl.so.4";

// The library's functions, looked up once.
struct Library {
    void* handle = nullptr;
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;

    bool usable() const { return handle != nullptr; }
};

template <typename Function>
bool find(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

Library open_library() {
    Library lib;
    void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        log::module("")->error("Nie udało się załadować biblioteki {}: {}", kLibraryName,
                               reason != nullptr ? reason : "");
        return lib;
    }
    const bool complete =
        find(handle, "curl_global_init", lib.global_init) &&
        find(handle, "curl_easy_init", lib.easy_init) &&
        find(handle, "curl_easy_setopt", lib.easy_setopt) &&
        find(handle, "curl_easy_perform", lib.easy_perform) &&
        find(handle, "curl_easy_cleanup", lib.easy_cleanup) &&
        find(handle, "curl_easy_getinfo", lib.easy_getinfo) &&
        find(handle, "curl_easy_reset", lib.easy_reset) &&
        find(handle, "curl_easy_strerror", lib.easy_strerror) &&
        find(handle, "curl_free", lib.free) &&
        find(handle, "curl_slist_append", lib.slist_append) &&
        find(handle, "curl_slist_free_all", lib.slist_free_all) &&
        find(handle, "curl_multi_init", lib.multi_init) &&
        find(handle, "curl_multi_add_handle", lib.multi_add_handle) &&
        find(handle, "curl_multi_remove_handle", lib.multi_remove_handle) &&
        find(handle, "curl_multi_perform", lib.multi_perform) &&
        find(handle, "curl_multi_poll", lib.multi_poll) &&
        find(handle, "curl_multi_info_read", lib.multi_info_read) &&
        find(handle, "curl_multi_cleanup", lib.multi_cleanup) &&
        find(handle, "curl_url", lib.url) && find(handle, "curl_url_cleanup", lib.url_cleanup) &&
        find(handle, "curl_url_set", lib.url_set) && find(handle, "curl_url_get", lib.url_get);
    if (!complete) {
        log::module("")->error("Biblioteka {} nie ma wszystkich potrzebnych funkcji", kLibraryName);
        dlclose(handle);
        return Library{};
    }
    lib.handle = handle;
    return lib;
}

// The library, loaded by the first caller; the others wait for it.
const Library& library() {
    static std::once_flag once;
    static Library lib;
    std::call_once(once, [] { lib = open_library(); });
    return lib;
}

}  // namespace

}  // namespace zud::curl

using zud::curl::library;

// libcurl's two variadic functions name the option (an enum) as their last fixed
// parameter, as libcurl's own definitions do; clang warns on va_start after a
// parameter of enum type, although such an enum is passed as the int it holds.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
    const auto& lib = library();
    return lib.usable() ? lib.global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
    const auto& lib = library();
    return lib.usable() ? lib.easy_init() : nullptr;
}

// Every option takes one value, whose type the option's number range tells.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    const auto& lib = library();
    if (!lib.usable())
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        code = lib.easy_setopt(curl, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        code = lib.easy_setopt(curl, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        code = lib.easy_setopt(curl, option, va_arg(args, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        code = lib.easy_setopt(curl, option, va_arg(args, curl_off_t));
    } else {
        code = lib.easy_setopt(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return code;
}

CURLcode curl_easy_perform(CURL* curl) {
    const auto& lib = library();
    return lib.usable() ? lib.easy_perform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
    const auto& lib = library();
    if (lib.usable())
        lib.easy_cleanup(curl);
}

// Every piece of information is written through one pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    const auto& lib = library();
    if (!lib.usable())
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    const CURLcode code = lib.easy_getinfo(curl, info, va_arg(args, void*));
    va_end(args);
    return code;
}

void curl_easy_reset(CURL* curl) {
    const auto& lib = library();
    if (lib.usable())
        lib.easy_reset(curl);
}

const char* curl_easy_strerror(CURLcode code) {
    const auto& lib = library();
    return lib.usable() ? lib.easy_strerror(code) : "nie udało się załadować biblioteki libcurl";
}

void curl_free(void* pointer) {
    const auto& lib = library();
    if (lib.usable())
        lib.free(pointer);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const auto& lib = library();
    return lib.usable() ? lib.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    const auto& lib = library();
    if (lib.usable())
        lib.slist_free_all(list);
}

CURLM* curl_multi_init(void) {
    const auto& lib = library();
    return lib.usable() ? lib.multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
    const auto& lib = library();
    return lib.usable() ? lib.multi_add_handle(multi, curl) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
    const auto& lib = library();
    return lib.usable() ? lib.multi_remove_handle(multi, curl) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    const auto& lib = library();
    return lib.usable() ? lib.multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra_fds[], unsigned int extra_nfds,
                          int timeout_ms, int* ret) {
    const auto& lib = library();
    return lib.usable() ? lib.multi_poll(multi, extra_fds, extra_nfds, timeout_ms, ret)
                        : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    const auto& lib = library();
    return lib.usable() ? lib.multi_info_read(multi, left) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    const auto& lib = library();
    return lib.usable() ? lib.multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}

CURLU* curl_url(void) {
    const auto& lib = library();
    return lib.usable() ? lib.url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    const auto& lib = library();
    if (lib.usable())
        lib.url_cleanup(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    const auto& lib = library();
    return lib.usable() ? lib.url_set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    const auto& lib = library();
    return lib.usable() ? lib.url_get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
