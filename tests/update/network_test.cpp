// The update client against a local HTTPS server with a generated CA.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>

#include "platform/fake/fakes.h"
#include "support/files.h"
#include "update/download.h"
#include "update/manifest_fetch.h"
#include "update/staging.h"
#include "update/update_server.h"
#include "update/update_worker.h"

namespace zud::update {
namespace {

namespace fs = std::filesystem;
using sim::RawResponse;
using sim::SeenRequest;
using testing::firmware_json;
using testing::manifest_json;
using testing::pattern_bytes;
using testing::RecordingHandover;
using testing::RecordingRestarter;
using testing::RecordingSink;
using testing::TempDir;
using testing::UpdateServer;
using zud::test::read_file;
using zud::test::write_file;

// A port of 127.0.0.1 bound without listening, while it lives: every connection to it
// is refused.
class RefusingPort {
public:
    // The port number is left at zero by the value-initialised address, so bind() lets the kernel
    // pick a free one and getsockname() reads back which it was. No listen() follows, which is
    // what makes a connection fail at once instead of hanging.
    RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The && chain stops at the first call that fails, so bind() is not tried on a bad
        // descriptor. The constructor reports nothing itself; callers have to look at bound()
        // before they use url().
        bound_ = fd_ >= 0 &&
                 ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        // sin_port is in network byte order. If a call above failed, the port was never filled in
        // and stays 0.
        port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would hold the same descriptor and both destructors would close it, the second one
    // possibly hitting a descriptor that has been reused since.
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    bool bound() const { return bound_; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_;
    bool bound_ = false;
    int port_ = 0;
};

RawResponse status(int code, std::string body = {}) {
    RawResponse r;
    r.status = code;
    r.body = std::move(body);
    return r;
}

// ---------------------------------------------------------------------------
// The manifest.

TEST(ManifestFetch, ServerAnswersDecideAttemptsAndResult) {
    // Just the manifest is fetched in this test, so the app address inside it needs no server
    // behind it; "x" supplies the digest and size of the entry.
    const std::string good = manifest_json("4.1.21", "https://127.0.0.1/app", "x");
    // Each case sets up a fresh server and gives the number of requests expected for
    // /manifest.json. The number of pauses follows from it: three requests have two pauses between
    // them, a single request has none.
    const struct {
        const char* name;
        std::function<void(UpdateServer&)> arrange;
        int manifest_requests;
        const char* error;  // empty: the manifest is read
    } cases[] = {
        {"signed manifest", [&](UpdateServer& s) { s.publish_manifest(good); }, 1, ""},
        {"404 fails at once",
         [](UpdateServer& s) { s.on("/manifest.json", [](auto&, int) { return status(404); }); }, 1,
         "HTTP status 404"},
        {"503 three times",
         [](UpdateServer& s) { s.on("/manifest.json", [](auto&, int) { return status(503); }); }, 3,
         "HTTP status 503"},
        {"503 then the manifest",
         [&](UpdateServer& s) {
             s.publish_manifest(good);
             // This replaces the handler that publish_manifest() installed for the manifest but
             // leaves its signature published, so the order of the two calls matters. n counts
             // requests from 0: the first gets 503, the second the manifest.
             s.on("/manifest.json", [good](const SeenRequest& r, int n) {
                 return n == 0 ? status(503) : sim::serve_bytes(good, r);
             });
         },
         2, ""},
        {"an HTML page has no valid signature",
         [&](UpdateServer& s) {
             // The signature comes from the right key but covers other bytes, the good manifest.
             // The case expects one request: a signature that does not match is final and is not
             // retried.
             s.publish("/manifest.json", "<html>hello</html>");
             s.publish("/manifest.json.sig", s.key().sign(good));
         },
         1, "Nieprawidłowy podpis manifestu aktualizacji"},
        {"signed by another key",
         [&](UpdateServer& s) {
             s.publish("/manifest.json", good);
             // A SigningKey made on the spot differs from the server's own, so the signature fits
             // the bytes but not the key the client checks with.
             s.publish("/manifest.json.sig", testing::SigningKey().sign(good));
         },
         1, "Nieprawidłowy podpis manifestu aktualizacji"},
        {"no signature published", [&](UpdateServer& s) { s.publish("/manifest.json", good); }, 1,
         "HTTP status 404"},
        {"a signed but invalid manifest",
         [](UpdateServer& s) { s.publish_manifest(R"({"app":null})"); }, 1,
         "Nieprawidłowy manifest aktualizacji"},
        {"a body over 1 MiB",
         [&](UpdateServer& s) {
             // Trailing spaces leave the JSON valid, and the signature below covers the padded
             // text, so nothing but the length can cause the refusal. The document exceeds the
             // limit by the length of the good manifest.
             const std::string big = good + std::string(1024 * 1024, ' ');
             s.publish("/manifest.json", big);
             s.publish("/manifest.json.sig", s.key().sign(big));
         },
         1, "Nieprawidłowy manifest aktualizacji: dokument jest większy niż 1 MiB"},
        {"a redirect within https is followed",
         [&](UpdateServer& s) {
             // The signature is published beside the original address and there is none for
             // /moved.json, so this case passes because the client derives the signature's address
             // from the manifest's own address, not from where the redirect led.
             s.publish("/moved.json", good);
             s.publish("/manifest.json.sig", s.key().sign(good));
             // The address is computed now and stored in the handler, which runs later on a
             // request, after this lambda has returned.
             s.on("/manifest.json", [url = s.url("/moved.json")](auto&, int) {
                 RawResponse r = status(302);
                 r.headers.emplace_back("Location", url);
                 return r;
             });
         },
         1, ""},
        {"a redirect to plain http is not followed",
         [](UpdateServer& s) {
             s.on("/manifest.json", [](auto&, int) {
                 RawResponse r = status(302);
                 // Nothing needs to listen on the target port: the protocol is refused before a
                 // connection is tried, which is why the expected error speaks of the protocol and
                 // not of a failed connection.
                 r.headers.emplace_back("Location", "http://127.0.0.1:1/manifest.json");
                 return r;
             });
         },
         1, "Protocol \"http\" not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case starts the request log and the handlers' counter n from zero.
        UpdateServer server;
        c.arrange(server);
        int pauses = 0;
        auto manifest =
            fetch_update_manifest(server.source(), [&](std::chrono::milliseconds) { ++pauses; });
        EXPECT_EQ(static_cast<int>(server.requests("/manifest.json").size()), c.manifest_requests);
        // A pause falls between two tries, so there is none after the last one, whether it
        // succeeded or not.
        EXPECT_EQ(pauses, c.manifest_requests - 1);
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(manifest.ok()) << manifest.error.chain();
            EXPECT_EQ(manifest.value->app.version, "4.1.21");
        } else {
            ASSERT_FALSE(manifest.ok());
            // A substring is enough here, because the message may put a sentence before the
            // library's or the server's words; their order is checked in
            // FailuresAreSaidInPolishBeforeTheLibrarysWords.
            EXPECT_NE(manifest.error.message.find(c.error), std::string::npos)
                << manifest.error.message;
        }
    }
}

TEST(ManifestFetch, LogLinesOfAnUnreachableServerAndOfAnUnreadableBody) {
    // The optional lets the test give the port back halfway, with reset(), before the second
    // server is started.
    std::optional<RefusingPort> refusing(std::in_place);
    ASSERT_TRUE(refusing->bound());
    // The temporary server is gone at the end of this statement. Its source is used as a filled-in
    // structure whose base address the next line replaces, and the refused connection ends each
    // try before TLS begins.
    UpdateSource source = UpdateServer().source();
    source.base_url = refusing->url();
    fake::LogCapture log;
    int pauses = 0;
    auto manifest = fetch_update_manifest(source, [&](std::chrono::milliseconds) { ++pauses; });
    ASSERT_FALSE(manifest.ok());
    // Three tries with a pause after the first and after the second. The counter is not reset
    // below, so the later check of 2 shows that the second fetch added none.
    EXPECT_EQ(pauses, 2);
    // Each try's words of libcurl say how long it took ("after 0 ms", "after 1 ms"), so
    // the lines are compared with that figure left out.
    const auto without_time = [](const std::string& text) {
        return std::regex_replace(text, std::regex("after [0-9]+ ms"), "after … ms");
    };
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
        lines.push_back(without_time(line));
    // Three failure lines, with a retry note after the first and after the second: the last
    // failure is followed by nothing, as there is no try left to announce.
    ASSERT_EQ(lines.size(), 5u);
    const std::string failed = without_time("[WARN] Błąd pobierania manifestu aktualizacji (" +
                                            source.manifest_url() + "): " + manifest.error.message);
    EXPECT_EQ(lines[0], failed);
    EXPECT_EQ(lines[1],
              without_time("[WARN] Pobieranie aktualizacji: próba 1/3 nieudana, ponawiam: " +
                           manifest.error.message));
    EXPECT_EQ(lines[2], failed);
    EXPECT_EQ(lines[4], failed);
    refusing.reset();

    UpdateServer server;
    server.publish("/manifest.json", "<html>hello</html>");
    // Unlike the HTML case of the first test, the page is signed correctly here, so the fetch gets
    // past the signature and fails in the parser, which logs a different line.
    server.publish("/manifest.json.sig", server.key().sign("<html>hello</html>"));
    log.clear();
    manifest = fetch_update_manifest(server.source(), [&](std::chrono::milliseconds) { ++pauses; });
    ASSERT_FALSE(manifest.ok());
    // The whole log is compared: one line and no retry note, since reading the same bytes again
    // would not make them a manifest.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[WARN] Błąd parsowania manifestu "
                                                    "aktualizacji: " +
                                                    manifest.error.message});
    EXPECT_EQ(pauses, 2);
}

// What the user reads of a failure: a Polish sentence first, the client library's or
// the server's own words after it, in parentheses.
TEST(ManifestFetch, FailuresAreSaidInPolishBeforeTheLibrarysWords) {
    // Kept alive until the end of the test, because refused_url is connected to inside the loop.
    // Were it destroyed earlier, another process could take the port and listen on it.
    const RefusingPort refusing;
    ASSERT_TRUE(refusing.bound());
    const std::string refused_url = refusing.url();
    auto redirect_to = [](std::string location) {
        // The returned handler keeps its own copy of the location, as the parameter of redirect_to
        // is gone by the time a request arrives.
        return [location](auto&, int) {
            RawResponse r = status(302);
            r.headers.emplace_back("Location", location);
            return r;
        };
    };
    // Some cases change the server and some the source, so arrange receives both. The source must
    // be changed before the fetch and is a copy belonging to one case.
    const struct {
        const char* name;
        std::function<void(UpdateServer&, UpdateSource&)> arrange;
        const char* sentence;
        const char* words;  // the library's or the server's, inside the parentheses
    } cases[] = {
        {"a redirect to plain http",
         [&](UpdateServer& s, UpdateSource&) {
             s.on("/manifest.json", redirect_to("http://127.0.0.1:1/manifest.json"));
         },
         "Adres nie używa protokołu https, jedynego dozwolonego",
         "Protocol \"http\" not supported"},
        {"a redirect to itself",
         [&](UpdateServer& s, UpdateSource&) {
             s.on("/manifest.json", redirect_to(s.url("/manifest.json")));
         },
         "Serwer aktualizacji przekierowuje zbyt wiele razy", "Maximum (10) redirects followed"},
        {"nobody listens",
         [&](UpdateServer&, UpdateSource& source) { source.base_url = refused_url; },
         "Nie można połączyć się z serwerem aktualizacji", "Failed to connect"},
        {"a certificate of an unknown authority",
         [&](UpdateServer& s, UpdateSource& source) {
             // A correct, signed manifest is published so that the certificate is the sole reason
             // left for the fetch to fail.
             s.publish_manifest(manifest_json("4.1.21", "https://127.0.0.1/app", "x"));
             source.ca_file.clear();
         },
         "Certyfikat serwera aktualizacji nie został potwierdzony", "certificate"},
        {"an error status",
         [](UpdateServer& s, UpdateSource&) {
             s.on("/manifest.json", [](auto&, int) { return status(404); });
         },
         "Serwer aktualizacji odpowiedział błędem", "HTTP status 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateServer server;
        UpdateSource source = server.source();
        c.arrange(server, source);
        auto manifest = fetch_update_manifest(source, [](std::chrono::milliseconds) {});
        ASSERT_FALSE(manifest.ok());
        const std::string& message = manifest.error.message;
        // rfind() with position 0 can match at the very start alone, which makes this a prefix
        // test: the sentence, a space and the opening parenthesis have to come first.
        EXPECT_EQ(message.rfind(std::string(c.sentence) + " (", 0), 0u) << message;
        // The search starts after the sentence, so the words cannot be satisfied by the Polish
        // text in front of the parenthesis.
        EXPECT_NE(message.find(c.words, std::strlen(c.sentence)), std::string::npos) << message;
        EXPECT_TRUE(message.ends_with(")")) << message;
    }
}

TEST(ManifestFetch, ServerOutsideTheTrustedAuthoritiesIsRefused) {
    UpdateServer server;
    server.publish_manifest(manifest_json("4.1.21", "https://127.0.0.1/app", "x"));
    UpdateSource source = server.source();
    source.ca_file.clear();  // the system's store does not know the test CA
    auto manifest = fetch_update_manifest(source, [](std::chrono::milliseconds) {});
    ASSERT_FALSE(manifest.ok());
    // The TLS handshake fails before any HTTP request is sent, so the server has seen no path at
    // all. A request here would mean the certificate was checked too late.
    EXPECT_TRUE(server.requests("/manifest.json").empty());
}

// ---------------------------------------------------------------------------
// The update thread against the server.

class UpdateThreadTest : public ::testing::Test {
protected:
    // Builds a program in a temporary root, a staging directory path that does not exist yet, and
    // a worker on top of recording fakes. The worker gets an empty Receiver because the tests pass
    // commands straight to handle(), on the test's own thread.
    void SetUp() override {
        root = tmp.path() / "root";
        program = root / "bin" / "velmorandi_quintarok";
        staging = tmp.path() / "cache" / "Velmorandi" / "update";
        // The contents serve as a marker: tests in which nothing may be installed compare the
        // program with this text afterwards.
        write_file(program, "old program");
        deps.sink = &sink;
        deps.source = server.source();
        deps.staging_dir = staging;
        // The reference for every version comparison in this fixture: 4.1.21 counts as newer,
        // 4.1.20 and 4.0.1 do not.
        deps.own_version = "4.1.20";
        // Pauses are recorded instead of slept, so retries take no time and a test can compare how
        // many there were.
        deps.sleeper = [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
        deps.firmware = handover;
        deps.restarter = restarter;
        deps.running = RunningProgram{program, {"velmorandi_quintarok", "--log", "x"}};
        worker = std::make_unique<UpdateWorker>(Receiver<UpdateCommand>{}, deps);
    }

    // The manifest's digest and size come from the same body that is served, so a plain call gives
    // a release that verifies. extra is a raw JSON fragment that has to begin with a comma, as it
    // continues the manifest object after the app entry.
    void publish_release(const std::string& body, const std::string& extra = "") {
        server.publish("/app", body);
        server.publish_manifest(manifest_json("4.1.21", server.url("/app"), body, extra));
    }
    // A release with one further file, lang/pl.json at /pl.json, that the manifest gives
    // the digest of `listed_bytes` and `listed_size`.
    void publish_release_with_language_file(const std::string& listed_bytes,
                                            std::size_t listed_size) {
        // Digest and size are separate arguments so that a test can make one of them true and the
        // other false for the bytes it serves at /pl.json, and so choose which check has to refuse
        // the file.
        publish_release("build", R"(,"files":[{"rel_path":"lang/pl.json","download_url":")" +
                                     server.url("/pl.json") + R"(","checksum_sha256":")" +
                                     sha256_hex(listed_bytes) + R"(","file_size_bytes":)" +
                                     std::to_string(listed_size) + "}]");
    }
    // The check and the download, which fails on lang/pl.json for `reason` before the
    // program is asked for and leaves nothing staged.
    void expect_language_file_refused(const std::string& reason) {
        run(CheckAppUpdate{});
        run(DownloadAppUpdate{false});
        EXPECT_EQ(sink.events.back(),
                  "download_failed: Pobieranie pliku lang/pl.json nie powiodlo sie: " + reason);
        EXPECT_TRUE(server.requests("/app").empty());
        // The streamed front() is evaluated when the expectation fails, that is when the list is
        // not empty, so it is not called on an empty vector.
        EXPECT_TRUE(staged().empty()) << staged().front();
    }
    // ASSERT_TRUE returns from this helper alone; the calling test would carry on after a failure
    // here.
    void run(const UpdateCommand& command) { ASSERT_TRUE(worker->handle(command)); }
    std::vector<std::string> staged() const {
        std::vector<std::string> names;
        // A staging directory that was never created counts as empty, since a refused download
        // need not have made one.
        if (fs::exists(staging)) {
            for (const auto& e : fs::directory_iterator(staging)) {
                names.push_back(e.path().filename().string());
            }
        }
        // directory_iterator gives entries in no particular order, so they are sorted before tests
        // compare them with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    UpdateServer server;
    TempDir tmp;
    fs::path root;
    fs::path program;
    fs::path staging;
    RecordingSink sink;
    std::shared_ptr<RecordingHandover> handover = std::make_shared<RecordingHandover>();
    std::shared_ptr<RecordingRestarter> restarter = std::make_shared<RecordingRestarter>();
    std::vector<std::chrono::milliseconds> pauses;
    UpdateWorkerDeps deps;
    // Declared last and therefore destroyed first: the worker was given a plain pointer to sink
    // and a sleeper that writes to pauses, and both have to outlive it.
    std::unique_ptr<UpdateWorker> worker;
};

TEST_F(UpdateThreadTest, CheckReportsTheReleaseAndKeepsItThroughALaterFailure) {
    publish_release(
        "new program",
        R"(,"app_debug":{"version":"4.2.0-dev","download_url":"https://127.0.0.1/d","checksum_sha256":"00","file_size_bytes":5000000000,"release_notes":"dev"})");
    run(CheckAppUpdate{});
    ASSERT_EQ(sink.events,
              (std::vector<std::string>{"check_started", "firmware_refresh", "check_result"}));
    // 11 is the length of "new program", taken from the app entry; the 5000000000 of the debug
    // entry does not show up in the result.
    EXPECT_EQ(sink.results.at(0), (UpdateCheckResult{"4.1.21", "Poprawki", 11, true, true}));

    // A failed check must not throw away the manifest read before it. 404 is also an answer that
    // is not retried, so the failure is reported after one request.
    server.on("/manifest.json", [](auto&, int) { return status(404); });
    run(CheckAppUpdate{});
    EXPECT_EQ(
        sink.events.back(),
        "check_failed: Nie udalo sie sprawdzic aktualizacji: Serwer aktualizacji odpowiedział "
        "błędem (HTTP status 404)");
    // The earlier manifest still serves a download.
    run(DownloadAppUpdate{false});
    EXPECT_EQ(sink.events.back(), "download_finished");
}

TEST_F(UpdateThreadTest, CheckSizeIsTheLow32BitsAndEqualVersionIsNotNewer) {
    server.publish_manifest(
        R"({"app":{"version":"4.1.20","download_url":"https://127.0.0.1/a","checksum_sha256":"00","file_size_bytes":4294967301,"release_notes":""}})");
    run(CheckAppUpdate{});
    ASSERT_EQ(sink.results.size(), 1u);
    // 4294967301 is 2^32 + 5, so its low 32 bits are 5. The offered version equals own_version,
    // which is not enough to count as an update.
    EXPECT_EQ(sink.results[0], (UpdateCheckResult{"4.1.20", "", 5, false, false}));
}

TEST_F(UpdateThreadTest, DownloadInstallAndRestart) {
    // 3 MiB + 5 is 3145733 bytes, which takes three full ranges of 1048576 bytes and a last one of
    // five, 3145728 to 3145732 with both ends included.
    const std::string body = pattern_bytes(3 * 1024 * 1024 + 5);
    server.publish("/pl.json", "nowy pl");
    server.publish("/pl2.json", "drugi");
    publish_release(body, R"(,"files":[)"
                          R"({"rel_path":"lang/pl.json","download_url":")" +
                              server.url("/pl.json") + R"(","checksum_sha256":")" +
                              sha256_hex("nowy pl") +
                              R"(","file_size_bytes":7},)"
                              R"({"rel_path":"lang_pl.json","download_url":")" +
                              server.url("/pl2.json") + R"(","checksum_sha256":")" +
                              sha256_hex("drugi") + R"(","file_size_bytes":5}])");
    run(CheckAppUpdate{});
    run(DownloadAppUpdate{false});
    EXPECT_EQ(sink.events.back(), "download_finished");
    EXPECT_EQ(
        server.requests("/app"),
        (std::vector<std::string>{"/app bytes=0-1048575", "/app bytes=1048576-2097151",
                                  "/app bytes=2097152-3145727", "/app bytes=3145728-3145732"}));
    // After the first range 1048576 of 3145733 bytes are there, 33.3 percent, reported as the
    // whole number 33.
    EXPECT_EQ(sink.progress.front(), 33u);
    EXPECT_EQ(sink.progress.back(), 100u);
    // Names that would collide once "/" became "_" stay apart.
    EXPECT_EQ(staged(),
              (std::vector<std::string>{"app_update", "app_update_aux_0", "app_update_aux_1"}));
    struct stat info {};
    // lstat() would describe a symbolic link itself rather than its target, so the mode checked
    // next belongs to the staging path as it stands.
    ASSERT_EQ(::lstat(staging.c_str(), &info), 0);
    // The mask drops the file type that st_mode also carries and keeps the permission, set-id and
    // sticky bits. 0700 leaves the directory to its owner alone.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    run(ApplyAppUpdate{});
    EXPECT_EQ(read_file(program), body);
    // rel_path is resolved against the directory above the program's bin, so lang/pl.json lands in
    // root/lang and not beside the program.
    EXPECT_EQ(read_file(root / "lang" / "pl.json"), "nowy pl");
    EXPECT_EQ(read_file(root / "lang_pl.json"), "drugi");
    EXPECT_TRUE(staged().empty());
    ASSERT_EQ(restarter->calls.size(), 1u);
    EXPECT_EQ(restarter->calls[0].program, program);
    // The new program is started with the arguments of the running one, its own name in first
    // place, so options such as --log survive the update.
    EXPECT_EQ(restarter->calls[0].arguments,
              (std::vector<std::string>{"velmorandi_quintarok", "--log", "x"}));
    // The fake restart fails: the user is told.
    EXPECT_EQ(sink.events.back(),
              "install_failed: Instalacja aktualizacji nie powiodła się: exec nie powiódł się");
    // Nothing is left to install a second time.
    run(ApplyAppUpdate{});
    EXPECT_EQ(restarter->calls.size(), 1u);
}

TEST_F(UpdateThreadTest, DebugBuildIsFetchedOnlyWhenListed) {
    server.publish("/app", "release");
    server.publish("/debug", "debug build");
    const std::string debug_entry = R"(,"app_debug":{"version":"4.2.0","download_url":")" +
                                    server.url("/debug") + R"(","checksum_sha256":")" +
                                    sha256_hex("debug build") +
                                    R"(","file_size_bytes":11,"release_notes":""})";
    // The release is listed and served as well, so a request for /app would succeed. The test can
    // then tell that the debug build was chosen and not merely what was available.
    server.publish_manifest(manifest_json("4.1.21", server.url("/app"), "release", debug_entry));
    run(CheckAppUpdate{});
    run(DownloadAppUpdate{true});
    EXPECT_EQ(server.requests("/debug").size(), 1u);
    EXPECT_TRUE(server.requests("/app").empty());
    EXPECT_EQ(read_file(staging / "app_update"), "debug build");

    // The same command with the debug flag now meets a manifest without app_debug and falls back
    // to the release. The check in between is needed to replace the manifest the worker holds.
    server.publish_manifest(manifest_json("4.1.21", server.url("/app"), "release"));
    run(CheckAppUpdate{});
    run(DownloadAppUpdate{true});
    EXPECT_EQ(server.requests("/app").size(), 1u);
    EXPECT_EQ(read_file(staging / "app_update"), "release");
}

TEST_F(UpdateThreadTest, AFailedDownloadLeavesNothingToInstall) {
    publish_release("good build");
    run(CheckAppUpdate{});
    run(DownloadAppUpdate{false});
    ASSERT_EQ(sink.events.back(), "download_finished");
    // The second download of the same release fails although the first had been verified.
    server.on("/app", [](auto&, int) { return status(404); });
    run(DownloadAppUpdate{false});
    EXPECT_EQ(sink.events.back(),
              "download_failed: Pobieranie nie powiodlo sie: Serwer aktualizacji odpowiedział "
              "błędem (HTTP status 404)");
    // The failed download has cost the worker its record of the earlier one, so there is nothing
    // to install, whatever may still lie in the staging directory.
    run(ApplyAppUpdate{});
    EXPECT_TRUE(restarter->calls.empty());
    EXPECT_EQ(read_file(program), "old program");
}

TEST_F(UpdateThreadTest, CancelAfterAFinishedDownloadForgetsIt) {
    publish_release("good build");
    run(CheckAppUpdate{});
    run(DownloadAppUpdate{false});
    // The cancel arrives as a command after the download has ended, so there is no transfer to
    // stop; what it undoes is the readiness to install.
    run(CancelAppUpdate{});
    run(ApplyAppUpdate{});
    EXPECT_TRUE(restarter->calls.empty());
    EXPECT_EQ(read_file(program), "old program");
}

TEST_F(UpdateThreadTest, InstallFailureIsReportedAndTheDownloadKept) {
    publish_release("good build");
    run(CheckAppUpdate{});
    run(DownloadAppUpdate{false});
    // The file is changed after it was verified. Installation has to check it again before
    // touching the program, otherwise these bytes would replace it.
    write_file(staging / "app_update", "tampered");
    run(ApplyAppUpdate{});
    EXPECT_EQ(sink.events.back(),
              "install_failed: Instalacja aktualizacji nie powiodła się: plik app_update zmienił "
              "się od pobrania");
    EXPECT_EQ(read_file(program), "old program");
    EXPECT_TRUE(restarter->calls.empty());
}

TEST_F(UpdateThreadTest, AProgramAPackageInstalledIsLeftToThePackageManager) {
    publish_release("good build");
    std::vector<fs::path> asked;
    // Names an owning package for whatever path it is asked about, and records the path so that
    // the test can see which file the question concerned.
    deps.package_owner = [&](const fs::path& path) -> std::optional<std::string> {
        asked.push_back(path);
        return "velmorandi-quintarok";
    };
    // The worker from SetUp was built before package_owner was set, so a new one is made from the
    // changed deps.
    worker = std::make_unique<UpdateWorker>(Receiver<UpdateCommand>{}, deps);
    run(CheckAppUpdate{});
    run(DownloadAppUpdate{false});
    run(ApplyAppUpdate{});
    // One question over the check, the download and the installation together, and it is about the
    // program file.
    EXPECT_EQ(asked, std::vector<fs::path>{program});
    EXPECT_EQ(sink.events.back(),
              "install_failed: Instalacja aktualizacji nie powiodła się: program " +
                  program.string() +
                  " pochodzi z pakietu velmorandi-quintarok; instalację "
                  "systemową aktualizuje menedżer pakietów");
    EXPECT_EQ(read_file(program), "old program");
    EXPECT_TRUE(restarter->calls.empty());
}

// ---------------------------------------------------------------------------
// The program file in ranges.

struct RangeCase {
    const char* name;
    std::size_t size;
    // The answer to the n-th request for the program file.
    std::function<RawResponse(const std::string& body, const SeenRequest&, int n)> answer;
    std::vector<std::string> requests;  // empty: not compared
    const char* final_event;
    // Retry waits during the download. They come to one less than the requests when a single range
    // is retried: nine requests have eight.
    int pauses;
};

// The well-behaved server: it answers the range that was asked for, whichever request this is.
RawResponse honest(const std::string& body, const SeenRequest& r, int) {
    return sim::serve_bytes(body, r);
}

TEST_F(UpdateThreadTest, RangeDownloadEdgeCases) {
    constexpr std::size_t MiB = 1024 * 1024;
    const RangeCase cases[] = {
        {"exactly 1 MiB", MiB, honest, {"/app bytes=0-1048575"}, "download_finished", 0},
        {"1 MiB and one byte",
         MiB + 1,
         honest,
         {"/app bytes=0-1048575", "/app bytes=1048576-1048576"},
         "download_finished",
         0},
        {"unknown total in Content-Range",
         100,
         [](const std::string& body, const SeenRequest& r, int) {
             RawResponse a = sim::serve_bytes(body, r);
             // Replaces the whole header list. The range itself is right, but "*" says the total
             // is unknown, so the client cannot compare it with the manifest's size and gives up
             // without a retry.
             a.headers = {{"Content-Range", "bytes 0-99/*"}};
             return a;
         },
         {"/app bytes=0-99"},
         "download_failed: Pobieranie nie powiodlo sie: Nieprawidłowy zakres pliku aktualizacji",
         0},
        {"server ignores ranges: one plain GET",
         1500,
         [](const std::string& body, const SeenRequest& r, int) {
             // With false the simulator ignores the Range header and sends the whole file. The
             // client answers this on the first range by asking again with a plain GET, hence the
             // second request without a range.
             return sim::serve_bytes(body, r, false);
         },
         {"/app bytes=0-1499", "/app"},
         "download_finished",
         0},
        {"whole file longer than announced",
         1500,
         [](const std::string& body, const SeenRequest& r, int) {
             // 1503 bytes arrive where the manifest announces 1500; the excess is refused for its
             // length.
             return sim::serve_bytes(body + "xyz", r, false);
         },
         {},
         "download_failed: Pobieranie nie powiodlo sie: Nieprawidłowa długość pliku aktualizacji",
         0},
        {"whole file shorter than announced: refused for its length, not its digest",
         1500,
         [](const std::string& body, const SeenRequest& r, int) {
             // 1400 of 1500 bytes would also fail the digest. The expected message names the
             // length, so the length has to be checked first.
             return sim::serve_bytes(body.substr(0, 1400), r, false);
         },
         {},
         "download_failed: Pobieranie nie powiodlo sie: Plik aktualizacji jest krótszy, niż "
         "podaje manifest",
         0},
        {"200 to a later range",
         MiB + 10,
         [](const std::string& body, const SeenRequest& r, int n) {
             // The first range is answered properly and the second with the whole file. Falling
             // back to a plain GET is accepted at offset 0 only: here the answer starts again from
             // byte 0 where byte 1048576 is due.
             return sim::serve_bytes(body, r, n == 0);
         },
         {"/app bytes=0-1048575", "/app bytes=1048576-1048585"},
         "download_failed: Pobieranie nie powiodlo sie: Nieprawidłowy zakres pliku aktualizacji",
         0},
        {"a range one byte short, three times per attempt", 100,
         [](const std::string& body, const SeenRequest& r, int) {
             RawResponse a = sim::serve_bytes(body, r);
             a.body.pop_back();
             // The header promises all 100 bytes while the body has 99. A short range is retried
             // three times within an attempt, and there are three attempts: nine identical
             // requests with eight pauses between them.
             a.headers = {{"Content-Range", "bytes 0-99/100"}};
             return a;
         },
         std::vector<std::string>(9, "/app bytes=0-99"),
         "download_failed: Pobieranie nie powiodlo sie: Niepełny zakres aktualizacji", 8},
        {"a range one byte short once",
         100,
         [](const std::string& body, const SeenRequest& r, int n) {
             RawResponse a = sim::serve_bytes(body, r);
             // Short on the first request only, so the retry of the same range completes the file
             // after one pause.
             if (n == 0) {
                 a.body.pop_back();
             }
             return a;
         },
         {"/app bytes=0-99", "/app bytes=0-99"},
         "download_finished",
         1},
        {"a range longer than asked for",
         100,
         [](const std::string& body, const SeenRequest& r, int) {
             RawResponse a = sim::serve_bytes(body, r);
             // 101 bytes for a range of 100. Unlike a short range, which may be a broken transfer,
             // this is refused at once and not asked for again.
             a.body += "!";
             return a;
         },
         {"/app bytes=0-99"},
         "download_failed: Pobieranie nie powiodlo sie: Nieprawidłowa długość zakresu "
         "aktualizacji",
         0},
        {"503 is retried from the same offset",
         MiB + 1,
         [](const std::string& body, const SeenRequest& r, int n) {
             // Request 1 is the first try of the second range. The retry repeats 1048576-1048576
             // and does not go back to byte 0, so the first MiB is fetched once.
             return n == 1 ? status(503) : sim::serve_bytes(body, r);
         },
         {"/app bytes=0-1048575", "/app bytes=1048576-1048576", "/app bytes=1048576-1048576"},
         "download_finished",
         1},
        {"404 fails at once",
         100,
         [](const std::string&, const SeenRequest&, int) { return status(404); },
         {"/app bytes=0-99"},
         "download_failed: Pobieranie nie powiodlo sie: Serwer aktualizacji odpowiedział błędem "
         "(HTTP status 404)",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateServer local;
        const std::string body = pattern_bytes(c.size);
        local.on("/app", [&](const SeenRequest& r, int n) { return c.answer(body, r, n); });
        local.publish_manifest(manifest_json("4.1.21", local.url("/app"), body));
        // The source has to be in deps before the worker is built from them a few lines below.
        deps.source = local.source();
        // Assigned in place, so deps.sink still points to the same object; its recorded events
        // start over for this case.
        sink = RecordingSink();
        pauses.clear();
        UpdateWorker w(Receiver<UpdateCommand>{}, deps);
        ASSERT_TRUE(w.handle(CheckAppUpdate{}));
        ASSERT_TRUE(w.handle(DownloadAppUpdate{false}));
        if (!c.requests.empty()) {
            EXPECT_EQ(local.requests("/app"), c.requests);
        }
        EXPECT_EQ(sink.events.back(), c.final_event);
        // Retries and the fallback to a plain GET belong to one download for the user, so its
        // start is announced a single time.
        EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "download_started"), 1);
        EXPECT_EQ(static_cast<int>(pauses.size()), c.pauses);
        const bool ok = std::string(c.final_event) == "download_finished";
        // Checked in both directions: a finished download leaves exactly the body under its final
        // name, and a failed one leaves no such file. The && keeps read_file() from being called
        // on a missing file.
        EXPECT_EQ(fs::exists(staging / "app_update") && read_file(staging / "app_update") == body,
                  ok);
        EXPECT_FALSE(fs::exists(staging / "app_update.tmp"));  // a refused file is not kept
        // The cases share one staging directory, so a file left here could make the next case look
        // finished. remove() accepts a file that is not there.
        fs::remove(staging / "app_update");
    }
}

TEST_F(UpdateThreadTest, DigestMismatchKeepsTheEarlierVerifiedDownload) {
    publish_release("first build");
    run(CheckAppUpdate{});
    run(DownloadAppUpdate{false});
    ASSERT_EQ(read_file(staging / "app_update"), "first build");

    server.publish("/app", "other build");  // same length, other bytes
    // The third argument supplies digest and size without being served: the manifest describes
    // "first build" while /app now sends "other build". Both have 11 bytes, so the length passes
    // and the digest decides.
    server.publish_manifest(manifest_json("4.1.22", server.url("/app"), "first build"));
    run(CheckAppUpdate{});
    fake::LogCapture log;
    run(DownloadAppUpdate{false});
    EXPECT_EQ(sink.events.back(),
              "download_failed: Pobieranie nie powiodlo sie: Weryfikacja sumy kontrolnej nie "
              "powiodla sie");
    // The new bytes are verified before they may take the name app_update, so a bad download
    // cannot destroy the file that was verified earlier.
    EXPECT_EQ(read_file(staging / "app_update"), "first build");
    EXPECT_FALSE(fs::exists(staging / "app_update.tmp"));
    EXPECT_TRUE(log.contains(
        "[WARN] DIAG: checksum mismatch — expected=" + sha256_hex("first build") +
        " computed=" + sha256_hex("other build") + " downloaded_bytes=11 expected_size=11"));
}

TEST_F(UpdateThreadTest, UpperCaseDigestMatchesAndSizeZeroIsRefused) {
    server.publish("/app", "build");
    std::string digest = sha256_hex("build");
    // Hexadecimal digits mean the same in either case, so the comparison with the computed digest
    // has to ignore it. The manifest is written out by hand below to carry this form and, later,
    // sizes that do not fit the body.
    std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
    server.publish_manifest(R"({"app":{"version":"4.1.21","download_url":")" + server.url("/app") +
                            R"(","checksum_sha256":")" + digest +
                            R"(","file_size_bytes":5,"release_notes":""}})");
    run(CheckAppUpdate{});
    run(DownloadAppUpdate{false});
    EXPECT_EQ(sink.events.back(), "download_finished");

    server.publish_manifest(R"({"app":{"version":"4.1.21","download_url":")" + server.url("/app") +
                            R"(","checksum_sha256":")" + digest +
                            R"(","file_size_bytes":0,"release_notes":""}})");
    run(CheckAppUpdate{});
    // The first download already asked for /app, so the count is taken here and compared after
    // each refusal to show that no further request was sent.
    const auto before = server.requests("/app").size();
    run(DownloadAppUpdate{false});
    EXPECT_EQ(sink.events.back(),
              "download_failed: Pobieranie nie powiodlo sie: Nieprawidłowy rozmiar aktualizacji");
    EXPECT_EQ(server.requests("/app").size(), before);

    // Over 256 MiB is refused before any request as well.
    server.publish_manifest(R"({"app":{"version":"4.1.21","download_url":")" + server.url("/app") +
                            R"(","checksum_sha256":")" + digest +
                            R"(","file_size_bytes":268435457,"release_notes":""}})");
    // 268435457 is 256 * 1024 * 1024 + 1, one byte over the limit, so this also fixes the limit's
    // exact place from above.
    run(CheckAppUpdate{});
    run(DownloadAppUpdate{false});
    EXPECT_EQ(sink.events.back(),
              "download_failed: Pobieranie nie powiodlo sie: Nieprawidłowy rozmiar aktualizacji");
    EXPECT_EQ(server.requests("/app").size(), before);
}

TEST_F(UpdateThreadTest, DownloadsSpeakHttpsOnly) {
    // A signed manifest naming a plain http address: nothing is fetched from it.
    const std::string plain = "http://127.0.0.1:9/app";
    server.publish_manifest(
        manifest_json("4.1.21", plain, "build",
                      R"(,"firmware":{"k715w":)" + firmware_json(3, plain, "fw") + "}"));
    run(CheckAppUpdate{});
    run(DownloadAppUpdate{false});
    EXPECT_NE(sink.events.back().find("download_failed: Pobieranie nie powiodlo sie: Adres nie "
                                      "używa protokołu https, jedynego dozwolonego (Protocol "
                                      "\"http\" not supported"),
              std::string::npos)
        << sink.events.back();
    // Firmware is downloaded by a command of its own, so the rule is checked here separately.
    // Model 715 selects the k715w entry of the manifest that the check above has already brought
    // in.
    run(DownloadFirmware{"K", std::nullopt, 715});
    EXPECT_NE(sink.events.back().find("fw_download_failed K: Pobieranie firmware nie powiodlo "
                                      "sie: Adres nie używa protokołu https, jedynego "
                                      "dozwolonego (Protocol \"http\" not supported"),
              std::string::npos)
        << sink.events.back();
    EXPECT_TRUE(pauses.empty());  // not a failure worth a retry
}

TEST_F(UpdateThreadTest, FurtherFileWithAnotherDigestStopsBeforeTheProgram) {
    server.publish("/pl.json", "zmieniony");
    // 9 is the true length of the served "zmieniony", so the length check passes and the digest of
    // "oryginalny" is what refuses the file.
    publish_release_with_language_file("oryginalny", 9);
    run(CheckAppUpdate{});
    fake::LogCapture log;
    run(DownloadAppUpdate{false});
    const std::string message =
        "Pobieranie pliku lang/pl.json nie powiodlo sie: Weryfikacja sumy kontrolnej pliku "
        "lang/pl.json nie powiodla sie";
    EXPECT_EQ(sink.events.back(), "download_failed: " + message);
    EXPECT_TRUE(server.requests("/app").empty());
    EXPECT_TRUE(log.contains("[ERROR] " + message));
    run(ApplyAppUpdate{});
    EXPECT_TRUE(restarter->calls.empty());
}

TEST_F(UpdateThreadTest, FurtherFileLongerThanItsManifestLengthIsCutAndRemoved) {
    // An endless body for a 17-byte file: the download stops at the 17th byte's block.
    server.on("/pl.json", [](const SeenRequest&, int) {
        RawResponse a;
        // 4 MiB against 17 announced bytes: the size in the manifest, not the end of the body, has
        // to stop the transfer.
        a.body = std::string(4 * 1024 * 1024, 'x');
        return a;
    });
    publish_release_with_language_file("seventeen bytes!!", 17);
    expect_language_file_refused("Plik lang/pl.json jest dłuższy, niż podaje manifest");
}

TEST_F(UpdateThreadTest, FurtherFileShorterThanItsManifestLengthIsRefused) {
    // Its digest is that of the short bytes: only the length tells.
    server.publish("/pl.json", "krótki");
    // The served text has 7 bytes in UTF-8, as ó takes two, against the 17 listed.
    publish_release_with_language_file("krótki", 17);
    expect_language_file_refused("Plik lang/pl.json jest krótszy, niż podaje manifest");
}

// The manifest held when the download or the installation starts may be another than
// the one the user was offered (a later check, a server replaying an older signed
// manifest): only a release newer than the running program is fetched.
TEST_F(UpdateThreadTest, OnlyAReleaseNewerThanTheRunningOneIsDownloaded) {
    // Version 4.1.19 is older than the running 4.1.20, while the release beside it in the third
    // case is 4.1.21. The version compared must therefore be that of the build asked for, not the
    // release's.
    const std::string debug_entry = R"(,"app_debug":{"version":"4.1.19","download_url":")" +
                                    server.url("/debug") + R"(","checksum_sha256":")" +
                                    sha256_hex("debug") +
                                    R"(","file_size_bytes":5,"release_notes":""})";
    const struct {
        const char* name;
        std::string manifest;
        bool debug;
        const char* event;
    } cases[] = {
        {"an older release", manifest_json("4.0.1", server.url("/app"), "old build"), false,
         "download_failed: Pobieranie nie powiodlo sie: wersja 4.0.1 nie jest nowsza od "
         "używanej 4.1.20"},
        {"the running release", manifest_json("4.1.20", server.url("/app"), "same build"), false,
         "download_failed: Pobieranie nie powiodlo sie: wersja 4.1.20 nie jest nowsza od "
         "używanej 4.1.20"},
        {"an older debug build", manifest_json("4.1.21", server.url("/app"), "new", debug_entry),
         true,
         "download_failed: Pobieranie nie powiodlo sie: wersja 4.1.19 nie jest nowsza od "
         "używanej 4.1.20"},
    };
    server.publish("/debug", "debug");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink = RecordingSink();
        // A new worker holds neither the manifest nor a download of the case before it.
        worker = std::make_unique<UpdateWorker>(Receiver<UpdateCommand>{}, deps);
        publish_release("new build");
        run(CheckAppUpdate{});
        // The precondition of the case: the user has been offered 4.1.21 before the manifest is
        // exchanged for another.
        ASSERT_TRUE(sink.results.back().update_available);
        server.publish("/app", "old build");
        server.publish_manifest(c.manifest);
        run(CheckAppUpdate{});  // the Update button was pressed meanwhile
        fake::LogCapture log;
        run(DownloadAppUpdate{c.debug});
        EXPECT_EQ(sink.events.back(), c.event);
        // The server is shared by the cases and its log is not cleared, so an empty list here
        // covers the earlier cases too.
        EXPECT_TRUE(server.requests("/app").empty());
        EXPECT_TRUE(server.requests("/debug").empty());
        // The capture starts after the second check, so this one line comes from the refused
        // download.
        EXPECT_EQ(log.lines().size(), 1u);
        run(ApplyAppUpdate{});
        EXPECT_EQ(read_file(program), "old program");
        EXPECT_TRUE(restarter->calls.empty());
    }
}

TEST_F(UpdateThreadTest, PartialDownloadsOfAKilledRunAreRemovedAtStart) {
    ASSERT_TRUE(prepare_private_dir(staging).ok());
    // The first four are names the worker itself uses, aux_12 among them to cover a number of two
    // digits. notatki.txt stands for a file of someone else and has to survive.
    for (const char* name :
         {"app_update.tmp", "app_update", "app_update_aux_0", "app_update_aux_12", "notatki.txt"}) {
        write_file(staging / name, "partial");
    }
    fs::create_directory(staging / "app_update_aux_3");  // not a file of ours: kept
    auto [inbox_sender, inbox] = make_channel<UpdateCommand>();
    // Stop is queued before run() is entered, so run() comes back by itself and the test needs no
    // second thread.
    inbox_sender.send(Stop{});
    UpdateWorker started(std::move(inbox), deps);
    started.run();
    EXPECT_EQ(staged(), (std::vector<std::string>{"app_update_aux_3", "notatki.txt"}));
}

TEST_F(UpdateThreadTest, CancelDuringTheProgramFileEndsItWithoutAnError) {
    const std::string body = pattern_bytes(3 * 1024 * 1024);
    // The user cancels while the second range is being served.
    server.on("/app", [&](const SeenRequest& r, int n) {
        if (n == 1) {
            // Set from the server's handler while the download is under way in the test's thread.
            // The worker sees it because its deps and the fixture's share one flag.
            deps.cancel_flag->store(true);
        }
        return sim::serve_bytes(body, r);
    });
    server.publish_manifest(manifest_json("4.1.21", server.url("/app"), body));
    run(CheckAppUpdate{});
    run(DownloadAppUpdate{false});
    // A cancellation has its own event and is not reported as download_failed.
    EXPECT_EQ(sink.events.back(), "download_cancelled");
    EXPECT_FALSE(fs::exists(staging / "app_update.tmp"));
    EXPECT_FALSE(fs::exists(staging / "app_update"));
    // The body needs three ranges, so at most two requests means the third was never asked for.
    EXPECT_LE(server.requests("/app").size(), 2u);
    // The next download starts with the flag cleared.
    server.publish("/app", body);
    // No new check is made: the manifest read before the cancellation still serves this download.
    run(DownloadAppUpdate{false});
    EXPECT_EQ(sink.events.back(), "download_finished");
}

// ---------------------------------------------------------------------------
// Terminal firmware.

TEST_F(UpdateThreadTest, FirmwareCheckFetchesOnlyWhileNoManifestIsHeld) {
    server.on("/manifest.json", [](auto&, int) { return status(404); });
    run(CheckFirmware{"A4CF12000001", 716, 4});
    EXPECT_EQ(sink.events.back(), "fw_check_failed A4CF12000001");

    // Replaces the 404 handler, so the next firmware check can fetch the manifest that the first
    // one failed to get.
    server.publish_manifest(manifest_json("4.1.21", server.url("/app"), "x"));
    run(CheckFirmware{"A4CF12000001", 716, 4});
    EXPECT_EQ(sink.events.back(), "fw_check_result A4CF12000001 716 4");
    run(CheckFirmware{"A4CF12000002", 715, 9});
    EXPECT_EQ(sink.events.back(), "fw_check_result A4CF12000002 715 9");
    // One request from the failed check and one from the second. The third check, for another
    // terminal and model, was answered from the manifest already held.
    EXPECT_EQ(server.requests("/manifest.json").size(), 2u);
}

TEST_F(UpdateThreadTest, FirmwareDownloadOutcomes) {
    const std::string image = pattern_bytes(20000);
    const struct {
        const char* name;
        // Without a value the terminal is on USB; otherwise this is its network address, which the
        // handover receives as the upload's route.
        std::optional<std::string> address;
        std::uint32_t model;
        std::function<RawResponse(const SeenRequest&)> answer;
        std::string firmware_extra;  // replaces the firmware object when set
        std::vector<std::string> events;
        // How often the handover was told to resume. In this table it is 1 for a terminal with an
        // address whose firmware was not handed over, and 0 for a USB terminal or after a
        // successful handover.
        int resumed;
        const char* upload_via;  // empty: nothing handed over
    } cases[] = {
        {"USB terminal",
         std::nullopt,
         716,
         [&](const SeenRequest& r) { return sim::serve_bytes(image, r); },
         "",
         {"fw_download_started K 1.0.7 7", "fw_downloaded K"},
         0,
         "usb"},
        {"Wi-Fi terminal",
         "192.168.1.20",
         716,
         [&](const SeenRequest& r) { return sim::serve_bytes(image, r); },
         "",
         {"fw_download_started K 1.0.7 7", "fw_downloaded K"},
         0,
         "192.168.1.20"},
        {"404 page",
         "192.168.1.20",
         716,
         [](const SeenRequest&) { return status(404, "<html>nie ma</html>"); },
         "",
         {"fw_download_started K 1.0.7 7",
          "fw_download_failed K: Pobieranie firmware nie powiodlo sie: Serwer aktualizacji "
          "odpowiedział błędem (HTTP status 404)"},
         1,
         ""},
        {"other bytes",
         std::nullopt,
         716,
         [&](const SeenRequest&) { return status(200, std::string(image.size(), 'x')); },
         "",
         {"fw_download_started K 1.0.7 7",
          "fw_download_failed K: Pobieranie firmware nie powiodlo sie: Weryfikacja sumy "
          "kontrolnej firmware nie powiodla sie"},
         0,
         ""},
        {"longer than announced",
         "192.168.1.20",
         716,
         [&](const SeenRequest&) { return status(200, image + "!"); },
         "",
         {"fw_download_started K 1.0.7 7",
          "fw_download_failed K: Pobieranie firmware nie powiodlo sie: Plik firmware jest "
          "dłuższy niż zapowiedziany w manifeście"},
         1,
         ""},
        {"shorter than announced",
         std::nullopt,
         716,
         [&](const SeenRequest&) { return status(200, image.substr(0, 100)); },
         "",
         {"fw_download_started K 1.0.7 7",
          "fw_download_failed K: Pobieranie firmware nie powiodlo sie: Plik firmware jest "
          "krótszy niż zapowiedziany w manifeście"},
         0,
         ""},
        {"model without firmware",
         "192.168.1.20",
         725,
         [&](const SeenRequest& r) { return sim::serve_bytes(image, r); },
         "",
         {"fw_missing K"},
         1,
         ""},
        {"only a debug entry for the model",
         std::nullopt,
         716,
         [&](const SeenRequest& r) { return sim::serve_bytes(image, r); },
         "k716w_debug",
         {"fw_missing K"},
         0,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateServer local;
        local.on("/fw", [&](const SeenRequest& r, int) { return c.answer(r); });
        // The text takes the place of the entry's name, while the entry keeps the same version,
        // address and digest. With k716w_debug, model 716 finds no k716w and the firmware counts
        // as missing.
        const std::string entry_name = c.firmware_extra.empty() ? "k716w" : c.firmware_extra;
        local.publish_manifest(manifest_json("4.1.21", local.url("/app"), "x",
                                             R"(,"firmware":{")" + entry_name + R"(":)" +
                                                 firmware_json(7, local.url("/fw"), image) + "}"));
        deps.source = local.source();
        sink = RecordingSink();
        // A new fake for each case, so uploads and the resume count start empty.
        auto fake = std::make_shared<RecordingHandover>();
        deps.firmware = fake;
        UpdateWorker w(Receiver<UpdateCommand>{}, deps);
        ASSERT_TRUE(w.handle(DownloadFirmware{"K", c.address, c.model}));  // fetches the manifest
        // The whole list is compared: fetching the manifest on behalf of a firmware download must
        // not add the events of an application check.
        EXPECT_EQ(sink.events, c.events);
        EXPECT_EQ(fake->resumed, c.resumed);
        if (std::string(c.upload_via).empty()) {
            EXPECT_TRUE(fake->uploads.empty());
        } else {
            ASSERT_EQ(fake->uploads.size(), 1u);
            EXPECT_EQ(fake->uploads[0].via, c.upload_via);
            EXPECT_EQ(fake->uploads[0].key, "K");
            EXPECT_EQ(fake->uploads[0].version, 7);
            // The handover gets the image as bytes in memory and has to receive exactly what was
            // served.
            EXPECT_EQ(fake->uploads[0].image,
                      std::vector<std::uint8_t>(image.begin(), image.end()));
            EXPECT_EQ(sink.firmware_progress.back(), 100u);
        }
    }
}

TEST_F(UpdateThreadTest, FirmwareHandoverThatThrowsIsReported) {
    const std::string image = "img";
    server.publish("/fw", image);
    server.publish_manifest(manifest_json(
        "4.1.21", server.url("/app"), "x",
        R"(,"firmware":{"k715w":)" + firmware_json(3, server.url("/fw"), image) + "}"));
    // The download and its verification succeed; the failure comes afterwards, from the handover
    // itself. The worker has to catch it and put its text into the usual failure event.
    handover->throw_on_upload = true;
    run(DownloadFirmware{"K", "10.0.0.5", 715});
    EXPECT_EQ(sink.events.back(),
              "fw_download_failed K: Pobieranie firmware nie powiodlo sie: kanał rejestratora "
              "uszkodzony");
    // The terminal has an address, so the handover is told to resume even though it was the one
    // that threw.
    EXPECT_EQ(handover->resumed, 1);
    // The thread goes on serving.
    handover->throw_on_upload = false;
    run(DownloadFirmware{"K", std::nullopt, 715});
    EXPECT_EQ(sink.events.back(), "fw_downloaded K");
}

TEST_F(UpdateThreadTest, EmptyFirmwareImageIsVerifiedWithoutProgress) {
    // A length of zero is accepted for firmware, whereas the program file is refused for it. The
    // digest in the manifest is that of no bytes.
    server.publish("/fw", "");
    server.publish_manifest(
        manifest_json("4.1.21", server.url("/app"), "x",
                      R"(,"firmware":{"k725w":)" + firmware_json(5, server.url("/fw"), "") + "}"));
    run(DownloadFirmware{"K", std::nullopt, 725});
    EXPECT_EQ(sink.events.back(), "fw_downloaded K");
    // Zero bytes have no percentage, so no progress is reported rather than dividing by the size.
    EXPECT_TRUE(sink.firmware_progress.empty());
}

}  // namespace
}  // namespace zud::update
