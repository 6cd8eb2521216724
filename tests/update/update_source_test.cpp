/*
 * Checks how the update server's address, CA file and public key are chosen from the built-in
 * settings and the environment. Each test hands resolve_update_source() a BuildSettings and a
 * lookup made by env_of(), so the real process environment is not consulted through that lookup.
 * The result is either a source, with a note for each developer variable that was looked at, or an
 * error whose kind tells has_update_server() whether a server was named.
 */
#include "update/update_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

namespace zud::update {
namespace {

// The map is moved into the lambda, so the lookup stays valid after the caller's temporary map is
// gone. A name missing from the map gives nullopt, while one mapped to "" gives an empty string;
// the two must stay apart because a test covers each.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

// The trailing slash is deliberate: base_url is expected without it, so that adding
// "/manifest.json" does not give a double slash.
const BuildSettings kBuiltIn{"https://updates.example.net/zud/", "BUILT-IN KEY"};

TEST(UpdateSource, WithoutAnyUrlTheCheckFailsAtOnce) {
    auto source = resolve_update_source(BuildSettings{"", "KEY"}, env_of({}));
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error(),
              "Nie udalo sie sprawdzic aktualizacji: nie skonfigurowano serwera aktualizacji");

    // A refused developer URL does not stand in for the missing one.
    source = resolve_update_source(BuildSettings{"", "KEY"},
                                   env_of({{"ZUD_UPDATE_URL", "https://10.0.0.1"}}));
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error(), kNoServerError);
    // Callers tell this case by its kind, so the kind has to survive even when a developer URL was
    // present and refused.
    EXPECT_EQ(source.kind(), ErrorKind::NoUpdateServer);
    EXPECT_FALSE(has_update_server(source));

    // The kind tells the missing server, not the text: any other failure is a named
    // server's, whatever it reads.
    EXPECT_TRUE(has_update_server(Result<UpdateSource>(fail(kNoServerError))));
}

// Only the absence of any server makes the service unconfigured: a server that is
// named, refused or not, is one whose checks are shown.
TEST(UpdateSource, AServerIsConfiguredWhenOneIsNamed) {
    // An empty ZUD_UPDATE_URL counts as unset. The plain http row cannot be used, yet it counts as
    // configured, because its failure has another kind than NoUpdateServer.
    const struct {
        BuildSettings built_in;
        std::map<std::string, std::string> env;
        bool configured;
    } cases[] = {
        {{"", "KEY"}, {}, false},
        {{"", "KEY"}, {{"ZUD_UPDATE_URL", ""}}, false},
        {kBuiltIn, {}, true},
        {{"http://updates.example.net", "KEY"}, {}, true},
        {{"", "KEY"}, {{"ZUD_UPDATE_URL", "https://127.0.0.1:8443"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.built_in.url);
        EXPECT_EQ(has_update_server(resolve_update_source(c.built_in, env_of(c.env))),
                  c.configured);
    }
}

TEST(UpdateSource, BuiltInUrlGivesTheTwoAddresses) {
    auto source = resolve_update_source(kBuiltIn, env_of({}));
    ASSERT_TRUE(source) << source.error();
    EXPECT_EQ(source->manifest_url(), "https://updates.example.net/zud/manifest.json");
    EXPECT_EQ(source->signature_url(), "https://updates.example.net/zud/manifest.json.sig");
    EXPECT_EQ(source->public_key_pem, "BUILT-IN KEY");
    EXPECT_TRUE(source->ca_file.empty());
    EXPECT_TRUE(source->developer_notes.empty());
}

// Besides plain http, a built-in URL is refused for another scheme, for a query and for a user
// name before the host.
TEST(UpdateSource, PlainHttpIsRefused) {
    for (const char* url :
         {"http://updates.example.net", "ftp://updates.example.net",
          "https://updates.example.net/?a=1", "https://user@updates.example.net"}) {
        auto source = resolve_update_source(BuildSettings{url, "KEY"}, env_of({}));
        EXPECT_FALSE(source) << url;
    }
}

TEST(UpdateSource, DeveloperUrlOnlyForLoopbackHttps) {
    const struct {
        const char* url;
        bool honoured;
    } cases[] = {
        {"https://127.0.0.1:8443", true},
        {"https://127.1.2.3/base", true},
        {"https://[::1]:8443/", true},
        {"http://127.0.0.1:8080", false},
        {"https://localhost:8443", false},
        {"https://10.0.0.1", false},
        {"https://127.0.0.1.evil.example", false},
        {"https://[::2]", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        auto source = resolve_update_source(kBuiltIn, env_of({{"ZUD_UPDATE_URL", c.url}}));
        ASSERT_TRUE(source) << c.url << ": " << source.error();
        if (c.honoured) {
            EXPECT_NE(source->base_url, "https://updates.example.net/zud") << c.url;
            EXPECT_EQ(source->base_url.back() == '/', false) << c.url;
        } else {
            EXPECT_EQ(source->base_url, "https://updates.example.net/zud") << c.url;
        }
        // One note is left whether the URL was honoured or not, and it quotes the URL, so an
        // override never passes unmentioned.
        ASSERT_EQ(source->developer_notes.size(), 1u) << c.url;
        EXPECT_NE(source->developer_notes[0].find(c.url), std::string::npos) << c.url;
    }
}

TEST(UpdateSource, CaFileAndKeyOnlyForALoopbackServer) {
    // The process id in the folder name keeps test processes running at the same time from sharing
    // a key file.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("zud_update_source_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto key_path = (dir / "key.pem").string();
    // The temporary stream closes at the end of the statement, so the key is on disk before it is
    // read.
    std::ofstream(key_path) << "DEVELOPER KEY";

    const std::map<std::string, std::string> seams{{"ZUD_UPDATE_CA_FILE", "/tmp/ca.pem"},
                                                   {"ZUD_UPDATE_PUBLIC_KEY", key_path}};

    // Without a loopback URL both variables are ignored and the built-in key stays in force; the
    // two notes are one for each ignored variable.
    auto remote = resolve_update_source(kBuiltIn, env_of(seams));
    ASSERT_TRUE(remote) << remote.error();
    EXPECT_TRUE(remote->ca_file.empty());
    EXPECT_EQ(remote->public_key_pem, "BUILT-IN KEY");
    EXPECT_EQ(remote->developer_notes.size(), 2u);

    auto local_vars = seams;
    local_vars["ZUD_UPDATE_URL"] = "https://127.0.0.1:9443";
    auto local = resolve_update_source(kBuiltIn, env_of(local_vars));
    ASSERT_TRUE(local) << local.error();
    EXPECT_EQ(local->base_url, "https://127.0.0.1:9443");
    EXPECT_EQ(local->ca_file, "/tmp/ca.pem");
    EXPECT_EQ(local->public_key_pem, "DEVELOPER KEY");
    // Three notes now: the URL, the CA file and the key.
    EXPECT_EQ(local->developer_notes.size(), 3u);

    // An unreadable key file for a loopback server is an error that names the file. Falling back
    // to the built-in key would hide the mistake behind signature failures.
    local_vars["ZUD_UPDATE_PUBLIC_KEY"] = (dir / "missing.pem").string();
    auto missing = resolve_update_source(kBuiltIn, env_of(local_vars));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing.pem"), std::string::npos);

    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zud::update
