/*
 * Decides which update server, CA bundle and signing key are used, starting from the build-time
 * settings and letting environment variables replace them under conditions. resolve_update_source
 * settles the URL first, because whether that final URL is a loopback address decides if the CA
 * and key variables count. URLs are taken apart by libcurl's parser rather than by string
 * matching. The environment is read through an EnvLookup, so a caller can supply its own.
 */
#include "update/update_source.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/log.h"

namespace zud::update {
namespace {

constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

struct UrlParts {
    std::string scheme;
    std::string host;
    bool has_extra = false;  // user info, query or fragment: not a base URL
};

// None when libcurl cannot parse the text; a part that is absent from a parsed URL becomes an
// empty string instead.
std::optional<UrlParts> split_url(std::string_view url) {
    struct UrlFree {
        void operator()(CURLU* u) const { curl_url_cleanup(u); }
    };
    std::unique_ptr<CURLU, UrlFree> handle(curl_url());
    const std::string text(url);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK || value == nullptr) {
            return std::nullopt;
        }
        // libcurl allocates the value, so it is copied and then released with curl_free.
        std::string copy(value);
        curl_free(value);
        return copy;
    };
    UrlParts parts;
    parts.scheme = part(CURLUPART_SCHEME).value_or("");
    parts.host = part(CURLUPART_HOST).value_or("");
    parts.has_extra = part(CURLUPART_USER) || part(CURLUPART_QUERY) || part(CURLUPART_FRAGMENT);
    return parts;
}

// Takes address literals only and resolves no names, so "localhost" is refused. libcurl keeps the
// brackets of an IPv6 host, and they must go before inet_pton; there only ::1 passes.
bool is_loopback_host(std::string host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        in6_addr v6{};
        return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    in_addr v4{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool is_https_base(std::string_view url) {
    const auto parts = split_url(url);
    return parts && parts->scheme == "https" && !parts->host.empty() && !parts->has_extra;
}

std::optional<std::string> read_key_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text;
    // One byte above the limit is requested so that an oversized file shows: 65536 bytes pass,
    // 65537 do not.
    text.resize(kMaxKeyFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // A file shorter than the buffer sets eofbit and failbit, which is the normal case, so only
    // bad() counts as a read error.
    if (in.bad() || text.size() > kMaxKeyFileBytes) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

EnvLookup process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
}

bool is_loopback_https_url(std::string_view url) {
    const auto parts = split_url(url);
    return parts && parts->scheme == "https" && !parts->has_extra && is_loopback_host(parts->host);
}

bool has_update_server(const zud::Result<UpdateSource>& source) {
    return source.ok() || source.kind() != zud::ErrorKind::NoUpdateServer;
}

zud::Result<UpdateSource> resolve_update_source(const BuildSettings& built_in,
                                                const EnvLookup& env) {
    auto logger = zud::log::module("update");
    UpdateSource source;
    source.base_url = built_in.url;
    source.public_key_pem = built_in.public_key_pem;
    // The notes travel inside the source, so a later failure drops them and only the log lines
    // remain.
    auto note = [&](std::string line) {
        logger->warn("{}", line);
        source.developer_notes.push_back(std::move(line));
    };

    const auto env_url = env("ZUD_UPDATE_URL");
    if (env_url && !env_url->empty()) {
        if (is_loopback_https_url(*env_url)) {
            source.base_url = *env_url;
            note("ZUD_UPDATE_URL: serwer aktualizacji " + *env_url);
        } else {
            // A refused override is not an error: the built-in URL stays in force.
            note("ZUD_UPDATE_URL pominięty (tylko adres https na 127.0.0.0/8 lub [::1]): " +
                 *env_url);
        }
    }
    while (!source.base_url.empty() && source.base_url.back() == '/') {
        source.base_url.pop_back();
    }
    // Tested before the https rule so that an empty URL gets the NoUpdateServer kind, which
    // has_update_server looks for.
    if (source.base_url.empty()) {
        return no_update_server();
    }
    if (!is_https_base(source.base_url)) {
        return zud::fail(
            "Nie udalo sie sprawdzic aktualizacji: adres serwera aktualizacji musi zaczynać się "
            "od https://");
    }

    // Judged on the final URL, so a built-in loopback address also lets the two variables below
    // take effect.
    const bool local = is_loopback_https_url(source.base_url);
    if (const auto ca = env("ZUD_UPDATE_CA_FILE"); ca && !ca->empty()) {
        if (local) {
            source.ca_file = *ca;
            note("ZUD_UPDATE_CA_FILE: certyfikaty serwera z " + *ca);
        } else {
            note("ZUD_UPDATE_CA_FILE pominięty: serwer aktualizacji nie jest lokalny");
        }
    }
    if (const auto key = env("ZUD_UPDATE_PUBLIC_KEY"); key && !key->empty()) {
        if (local) {
            const auto pem = read_key_file(*key);
            if (!pem) {
                // An unreadable key file fails the whole call rather than falling back to the
                // built-in key.
                return zud::fail(
                    "Nie udalo sie sprawdzic aktualizacji: nie można odczytać klucza "
                    "publicznego " +
                    *key);
            }
            source.public_key_pem = *pem;
            note("ZUD_UPDATE_PUBLIC_KEY: klucz podpisu manifestu z " + *key);
        } else {
            note("ZUD_UPDATE_PUBLIC_KEY pominięty: serwer aktualizacji nie jest lokalny");
        }
    }
    // The one host the update thread asks, named once at start.
    logger->info("Serwer aktualizacji: {}", source.base_url);
    return source;
}

}  // namespace zud::update
