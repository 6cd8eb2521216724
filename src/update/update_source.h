// Where the update client looks: the server's base URL, the CA bundle for it and
// the public key that signs its manifest.
//
// The URL and the key are fixed when the program is built. For work against a local
// test server the environment may name another server (ZUD_UPDATE_URL), a CA bundle
// (ZUD_UPDATE_CA_FILE) and a public key file (ZUD_UPDATE_PUBLIC_KEY); these are
// honoured only when the server's host is a loopback address, and they are logged.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace zud::update {

inline constexpr const char* kNoServerError =
    "Nie udalo sie sprawdzic aktualizacji: nie skonfigurowano serwera aktualizacji";
// The failure of a build (and environment) without any update server: its kind
// tells it apart, its text is kNoServerError.
inline zud::Failure no_update_server() {
    return zud::fail(zud::ErrorKind::NoUpdateServer, kNoServerError);
}
// The one line the program says of its update service in a build without a server.
inline constexpr const char* kNoServiceNote =
    "Usługa aktualizacji nie jest skonfigurowana w tej wersji programu";

// The settings fixed at build time.
struct BuildSettings {
    std::string url;             // base https URL; empty: no update server
    std::string public_key_pem;  // the Ed25519 public key that signs the manifest
};
BuildSettings built_in_settings();

struct UpdateSource {
    std::string base_url;  // without a trailing "/"
    std::string ca_file;   // empty: the system's CA store
    std::string public_key_pem;
    // What the environment changed or was refused, one line each (also logged).
    std::vector<std::string> developer_notes;

    std::string manifest_url() const { return base_url + "/manifest.json"; }
    std::string signature_url() const { return base_url + "/manifest.json.sig"; }
};

// Reads an environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_environment();

// True when `url` is an https URL whose host is an IPv4 or IPv6 loopback address.
bool is_loopback_https_url(std::string_view url);

// The source to use. Without any URL it fails with no_update_server(); a URL that is
// not https, or a developer key file that cannot be read, fails as well. The server
// of a source found is logged ("Serwer aktualizacji: <url>").
zud::Result<UpdateSource> resolve_update_source(const BuildSettings& built_in,
                                                const EnvLookup& env);

// False for a build (and environment) without any update server: then nothing is
// checked and no check fails. A server that is named but refused still counts as
// configured, so its failure is shown.
bool has_update_server(const zud::Result<UpdateSource>& source);

}  // namespace zud::update
