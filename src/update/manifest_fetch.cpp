/*
 * Downloads the manifest body and then its signature, and passes both to read_signed_manifest,
 * which yields the typed manifest or an error text. The whole sequence is one step of the retry
 * loop, so a further attempt fetches both again and never pairs a body with a signature from an
 * earlier attempt. Failures travel back as the error of a Fetched value.
 */
#include "update/manifest_fetch.h"

#include "platform/log.h"
#include "update/http.h"
#include "update/retry.h"
#include "update/signature.h"

namespace zud::update {
namespace {

Fetched<std::string> fetch_capped(const UpdateSource& source, const std::string& url,
                                  std::size_t cap, const char* too_long) {
    GetRequest request;
    request.url = url;
    request.max_body = cap;
    auto response = http_get(settings_for(source, std::chrono::seconds(30)), request);
    if (!response.ok()) {
        // Failures without an HTTP status are logged here with the URL; those with a status are
        // returned unlogged.
        if (response.error.http_status == 0) {
            log::module("update")->warn("Błąd pobierania manifestu aktualizacji ({}): {}", url,
                                        response.error.message);
        }
        return response.error;
    }
    // A body over the cap becomes an error, so a cut-off body is never passed on for checking.
    if (response.value->overflow) {
        return plain_error(too_long);
    }
    return std::move(response.value->body);
}

Fetched<UpdateManifest> fetch_once(const UpdateSource& source) {
    auto body =
        fetch_capped(source, source.manifest_url(), kMaxManifestBytes,
                     "Nieprawidłowy manifest aktualizacji: dokument jest większy niż 1 MiB");
    if (!body.ok()) {
        return body.error;
    }
    auto signature = fetch_capped(source, source.signature_url(), kMaxSignatureBytes,
                                  "Podpis manifestu aktualizacji jest za długi");
    if (!signature.ok()) {
        return signature.error;
    }
    auto manifest = read_signed_manifest(*body.value, *signature.value, source.public_key_pem);
    if (!manifest) {
        log::module("update")->warn("Błąd parsowania manifestu aktualizacji: {}", manifest.error());
        return plain_error(manifest.error());
    }
    return std::move(*manifest);
}

}  // namespace

// The timeout applies to a single request: body and signature each get their own 30 seconds.
HttpSettings settings_for(const UpdateSource& source, std::chrono::milliseconds request_timeout) {
    HttpSettings settings;
    settings.request_timeout = request_timeout;
    settings.ca_file = source.ca_file;
    return settings;
}

Fetched<UpdateManifest> fetch_update_manifest(const UpdateSource& source,
                                              const RetrySleeper& sleep) {
    return with_download_retries([&] { return fetch_once(source); }, sleep);
}

}  // namespace zud::update
