// libcurl is loaded at its first use, not with the program, and every call reaches it.
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <string>

#include "platform/curl_setup.h"

namespace {

// Whether libcurl is among the shared objects of the process.
bool curl_loaded() {
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/libcurl") != nullptr)
                *static_cast<bool*>(data) = true;
            return 0;
        },
        &found);
    return found;
}

TEST(CurlLibrary, IsLoadedByTheFirstCallAndPassesEveryKindOfArgumentOn) {
    ASSERT_FALSE(curl_loaded()) << "libcurl was loaded with the program";

    zud::curl::init_once();
    EXPECT_TRUE(curl_loaded());

    // A URL taken apart: the handle, the text in and the parts out.
    CURLU* url = curl_url();
    ASSERT_NE(url, nullptr);
    ASSERT_EQ(curl_url_set(url, CURLUPART_URL, "https://example.test:8443/a/b?q=1", 0), CURLUE_OK);
    char* host = nullptr;
    ASSERT_EQ(curl_url_get(url, CURLUPART_HOST, &host, 0), CURLUE_OK);
    EXPECT_STREQ(host, "example.test");
    curl_free(host);
    curl_url_cleanup(url);

    // The options of each type (a long, a text, a function, a 64-bit size) and the
    // information read back through a pointer.
    CURL* handle = curl_easy_init();
    ASSERT_NE(handle, nullptr);
    char error_text[CURL_ERROR_SIZE] = {};
    zud::curl::set_common_options(handle, "http://127.0.0.1:1/", error_text);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 2000L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t{1} << 40), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http"), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_NOPROXY, "*"), CURLE_OK);
    // An unknown option is refused by libcurl itself.
    EXPECT_NE(curl_easy_setopt(handle, static_cast<CURLoption>(9999), 1L), CURLE_OK);
    // Port 1 on the loopback refuses the connection: libcurl's own error.
    const CURLcode code = curl_easy_perform(handle);
    EXPECT_EQ(code, CURLE_COULDNT_CONNECT);
    EXPECT_NE(std::string(curl_easy_strerror(code)), "");
    EXPECT_NE(std::string(error_text), "");
    long port = 0;
    EXPECT_EQ(curl_easy_getinfo(handle, CURLINFO_PRIMARY_PORT, &port), CURLE_OK);
    char* effective = nullptr;
    EXPECT_EQ(curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective), CURLE_OK);
    EXPECT_STREQ(effective, "http://127.0.0.1:1/");
    curl_easy_reset(handle);
    curl_easy_cleanup(handle);

    curl_slist* list = curl_slist_append(nullptr, "Accept: */*");
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->data, "Accept: */*");
    curl_slist_free_all(list);
}

}  // namespace
