/*
 * Runs CurlHttpClient against a simulated terminal on the local machine and checks what arrives
 * there, what comes back and how failures are reported. A test sets the simulator's replies, sends
 * requests to its base_url(), then reads the recorded requests in order. A further group covers
 * the connect-to entries, which send a named host to another address and port, and the rule that
 * decides whether a URL can be reached without a name lookup. The rest looks at properties of the
 * client itself: the size cap, close-on-exec sockets and use from several threads.
 */
#include "wifi/http_client.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/wifi_terminal_sim.h"

namespace zud::wifi {
namespace {

using sim::WifiTerminalSim;

HttpRequest get(const std::string& url) {
    HttpRequest r;
    r.url = url;
    return r;
}

HttpRequest post(const std::string& url, std::string body, const char* type) {
    HttpRequest r;
    r.method = HttpRequest::Method::Post;
    r.url = url;
    r.body = std::move(body);
    r.content_type = type;
    return r;
}

// A proxy that does not exist, set for the life of a test: terminal requests must not use it.
class DeadProxy {
public:
    // Points every proxy variable at port 1 of the local machine, so a request that used a proxy
    // would fail. The no_proxy variables are removed because they could exempt the terminal's
    // address and let a test pass for the wrong reason.
    DeadProxy() {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            // The old value is copied into a string before setenv runs, since the pointer from
            // getenv may not stay valid after the variable changes.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name, "http://127.0.0.1:1", 1);
        }
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
    }
    ~DeadProxy() {
        for (const auto& [name, value] : saved_) {
            // A variable that did not exist before is removed again, not left behind as an empty
            // one.
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }

private:
    static constexpr const char* kNames[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                             "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(WifiHttpClient, GetAndPostReachTheTerminalPastAProxy) {
    // Declared first, so it is destroyed last: the proxy variables are restored only after the
    // client and the terminal are gone.
    DeadProxy proxy;
    WifiTerminalSim terminal;
    terminal.set_reply("POST", "/api/alias", {200, R"({"status":"ok"})"});
    terminal.set_reply("POST", "/api/ota/data", {200, R"({"status":"ok","received":4096})"});
    CurlHttpClient client;

    auto id = client.send(get(terminal.base_url() + "/id"));
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(id->status, 200);
    EXPECT_EQ(id->body, R"({"id":"a1b2c3d4e5f6"})");

    auto alias = client.send(
        post(terminal.base_url() + "/api/alias", R"({"alias":"Wejście"})", kJsonContentType));
    ASSERT_TRUE(alias.ok()) << alias.error();
    EXPECT_EQ(alias->body, R"({"status":"ok"})");

    // The bytes run through all 256 values, since 7 is odd, and begin with a zero byte. A body
    // handled as a C string would arrive empty.
    std::string image(4096, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    auto chunk =
        client.send(post(terminal.base_url() + "/api/ota/data", image, kOctetStreamContentType));
    ASSERT_TRUE(chunk.ok()) << chunk.error();

    // The requests were sent one after another, so the index here follows the order of the calls
    // above.
    const auto requests = terminal.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/id");
    EXPECT_FALSE(requests[0].has_header("Content-Type"));
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, R"({"alias":"Wejście"})");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[2].body, image);
    EXPECT_EQ(requests[2].header("Content-Type"), "application/octet-stream");
    // libcurl can add "Expect: 100-continue" to a larger POST and wait for the server's go-ahead
    // before it sends the body. The terminal must not see that header.
    EXPECT_FALSE(requests[2].has_header("Expect"));
}

TEST(WifiHttpClient, ErrorStatusesFail) {
    WifiTerminalSim terminal;
    CurlHttpClient client;
    // The limit is 400: below it, even a 302 is handed back as a plain reply with its status. From
    // 400 up, send() fails with the URL and the status only, so the body, here marked secret, does
    // not reach the error text.
    struct Case {
        int status;
        bool fails;
    } cases[] = {{200, false}, {204, false}, {302, false}, {399, false}, {400, true},
                 {404, true},  {500, true},  {503, true},  {599, true}};
    for (const Case& c : cases) {
        terminal.set_reply("GET", "/id", {c.status, "{\"secret\":\"body\"}"});
        auto reply = client.send(get(terminal.base_url() + "/id"));
        EXPECT_EQ(!reply.ok(), c.fails) << c.status;
        if (c.fails) {
            EXPECT_EQ(reply.error(),
                      terminal.base_url() + "/id: HTTP status " + std::to_string(c.status));
            // The terminal answered, with an error: not a link that failed.
            EXPECT_EQ(reply.kind(), ErrorKind::WrongReply);
        } else {
            ASSERT_TRUE(reply.ok()) << reply.error();
            EXPECT_EQ(reply->status, c.status);
        }
    }
    // A path the terminal does not serve.
    auto missing = client.send(get(terminal.base_url() + "/nothing"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), terminal.base_url() + "/nothing: HTTP status 404");
}

// The cap is inclusive: with a limit of 100, a body of 100 bytes is returned whole and one of 101
// fails. The failure has its own kind, ReplyTooLong, and no shortened body is returned.
TEST(WifiHttpClient, ReplyBodyCap) {
    WifiTerminalSim terminal;
    CurlClientOptions options;
    options.max_reply_body = 100;
    CurlHttpClient client(options);

    terminal.set_reply("GET", "/id", {200, std::string(100, 'a')});
    auto fits = client.send(get(terminal.base_url() + "/id"));
    ASSERT_TRUE(fits.ok()) << fits.error();
    EXPECT_EQ(fits->body.size(), 100u);

    terminal.set_reply("GET", "/id", {200, std::string(101, 'a')});
    auto over = client.send(get(terminal.base_url() + "/id"));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), terminal.base_url() + "/id: odpowiedź dłuższa niż 100 bajtów");
    EXPECT_EQ(over.kind(), ErrorKind::ReplyTooLong);
}

TEST(WifiHttpClient, TransportFailures) {
    CurlHttpClient client;
    // The inner block ends the simulator's life but keeps its URL, which gives a port where
    // nothing listens any more.
    std::string closed_url;
    {
        WifiTerminalSim gone;
        closed_url = gone.base_url() + "/id";
    }
    auto refused = client.send(get(closed_url));
    ASSERT_FALSE(refused.ok());
    // rfind with position 0 tests for a prefix. Only the URL part is fixed; the rest of the text
    // is the transport's own.
    EXPECT_EQ(refused.error().rfind(closed_url + ": ", 0), 0u) << refused.error();
    EXPECT_EQ(refused.kind(), ErrorKind::Other);

    WifiTerminalSim terminal;
    // The final true makes the terminal hold this reply back, so the 200 ms timeout runs out
    // first. release() then lets the simulator go on, and it is called before the assertions so
    // that a failed one cannot skip it.
    terminal.set_reply("GET", "/api/wifiscan", {200, "{}", "application/json", true});
    HttpRequest slow = get(terminal.base_url() + "/api/wifiscan");
    slow.timeout = std::chrono::milliseconds(200);
    auto timed_out = client.send(slow);
    terminal.release();
    ASSERT_FALSE(timed_out.ok());
    EXPECT_NE(timed_out.error().find("timed out"), std::string::npos) << timed_out.error();
    EXPECT_EQ(timed_out.kind(), ErrorKind::Other);
}

TEST(WifiHttpClient, ConnectToMapsTheTerminalName) {
    DeadProxy proxy;
    WifiTerminalSim terminal;
    CurlClientOptions options;
    // An entry reads host:port:target host:target port. Requests for port 80 of the name therefore
    // go to the simulator's own port on 127.0.0.1.
    options.connect_to = {"020000a1b2c3.local:80:127.0.0.1:" + std::to_string(terminal.port())};
    CurlHttpClient client(options);

    auto id = client.send(get("http://020000a1b2c3.local/id"));
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(id->body, R"({"id":"a1b2c3d4e5f6"})");
    ASSERT_EQ(terminal.requests().size(), 1u);
    // Only the connection is redirected. The Host header still carries the name from the URL,
    // without the target's address or port.
    EXPECT_EQ(terminal.requests()[0].header("Host"), "020000a1b2c3.local");
}

// With the connect-to names only, a name of the map reaches its terminal, an address
// written as numbers is reached as ever, and any other name fails at once without the
// system's resolver being asked (this binary fails when it is: no_system_resolver.cpp).
TEST(WifiHttpClient, ConnectToNamesOnlyAsksNoResolver) {
    WifiTerminalSim terminal;
    CurlClientOptions options;
    options.connect_to = {"020000a1b2c3.local:80:127.0.0.1:" + std::to_string(terminal.port())};
    options.connect_to_names_only = true;
    CurlHttpClient client(options);

    // The host is written in upper case while the entry is in lower case: names match without
    // regard to case.
    auto mapped = client.send(get("http://020000A1B2C3.local/id"));
    ASSERT_TRUE(mapped.ok()) << mapped.error();
    EXPECT_EQ(mapped->body, R"({"id":"a1b2c3d4e5f6"})");
    auto numeric = client.send(get(terminal.base_url() + "/id"));
    ASSERT_TRUE(numeric.ok()) << numeric.error();
    EXPECT_EQ(terminal.requests().size(), 2u);

    // The first name has no entry. The second has one, but for port 80, and the URL asks for 8080,
    // so it counts as unknown too.
    for (const char* url : {"http://240ac412abfe.local/id", "http://020000a1b2c3.local:8080/id"}) {
        SCOPED_TRACE(url);
        auto escaped = client.send(get(url));
        ASSERT_FALSE(escaped.ok());
        EXPECT_EQ(escaped.kind(), ErrorKind::Other) << "a link that failed, as a name unknown";
        EXPECT_EQ(escaped.error(), std::string(url) +
                                       ": nie znaleziono adresu: nazwy nie ma wśród przekierowań "
                                       "połączeń");
    }
    // Still the two requests from above: neither refused URL reached the terminal.
    EXPECT_EQ(terminal.requests().size(), 2u);
}

// Which requests go to a host without a name lookup: one named by an entry (its host
// and port; either left empty stands for any) or an address written as numbers.
TEST(WifiHttpClient, ReachedWithoutLookup) {
    // The four entries cover a full host and port, a host with any port, any host on port 8080,
    // and an IPv6 host, which needs brackets because its colons would otherwise be taken as
    // separators.
    const std::vector<std::string> entries = {"a.local:80:127.0.0.1:1", "b.local::127.0.0.1:2",
                                              ":8080:127.0.0.1:3", "[fe80::1]:80:127.0.0.1:4"};
    // The port comes from the URL, or from the scheme when none is written: http gives 80, which
    // matches the first entry, and https gives 443, which does not. User names, paths and queries
    // play no part in the match. An empty host is never reached.
    struct Case {
        const char* url;
        bool reached;
    } cases[] = {
        {"http://a.local/id", true},
        {"http://A.LOCAL/api/systeminfo?x=1", true},
        {"http://a.local:80/id", true},
        {"http://user@a.local/id", true},
        {"a.local/id", true},           // no scheme: http
        {"https://a.local/id", false},  // port 443, not mapped
        {"http://a.local:81/id", false},
        {"http://a.localx/id", false},
        {"http://b.local:9999/id", true},  // any port
        {"http://c.local:8080/id", true},  // any host on 8080
        {"http://c.local/id", false},
        {"http://192.168.4.1/id", true},  // numbers: no lookup
        {"http://[2001:db8::5]:8080/id", true},
        {"http://[fe80::1]/id", true},
        {"http://240ac412abfe.local/id", false},
        {"http:///id", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reached_without_lookup(c.url, entries), c.reached) << c.url;
    // With no entries at all, only hosts written as numbers remain reachable.
    EXPECT_FALSE(reached_without_lookup("http://a.local/id", {}));
    EXPECT_TRUE(reached_without_lookup("http://10.0.0.7/id", {}));
}

// The text is split at commas, spaces around each piece are trimmed and empty pieces are dropped.
// A trailing comma or a list of nothing but commas therefore adds no entry.
TEST(WifiHttpClient, ConnectToList) {
    struct Case {
        const char* text;
        std::vector<std::string> entries;
    } cases[] = {
        {"", {}},
        {" , ,", {}},
        {"a.local:80:127.0.0.1:40123", {"a.local:80:127.0.0.1:40123"}},
        {" a.local:80:127.0.0.1:1 ,b.local:80:127.0.0.1:2,",
         {"a.local:80:127.0.0.1:1", "b.local:80:127.0.0.1:2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_connect_to(c.text), c.entries) << c.text;
}

// The client's end of the connection the terminal sees, found by its port.
std::optional<bool> client_socket_close_on_exec(int client_port) {
    // On Linux this directory lists the open descriptors of the running process, one entry per
    // number. The simulator runs in the same process, so its sockets are listed as well.
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return std::nullopt;
    std::optional<bool> found;
    while (dirent* entry = ::readdir(dir)) {
        // atoi turns "." and ".." into 0, so the check below skips them along with the three
        // standard streams.
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2)
            continue;
        sockaddr_in local{};
        // Set again for each descriptor, because getsockname overwrites it with the size it used.
        socklen_t length = sizeof local;
        // Fails for descriptors that are not sockets, such as files and the directory being read.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            continue;
        // Compares the local port, which is stored in network byte order. The terminal's end of
        // the same connection has the terminal's port as its local one, so only the client's end
        // matches.
        if (local.sin_family != AF_INET || ntohs(local.sin_port) != client_port)
            continue;
        found = (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
    }
    ::closedir(dir);
    return found;
}

TEST(WifiHttpClient, SocketsAreCloseOnExec) {
    WifiTerminalSim terminal;
    std::optional<bool> close_on_exec;
    // The search runs while the request is being handled, when the client's connection is sure to
    // be open. After send() returns, the client could already have closed it.
    terminal.on_request([&](const WifiTerminalSim::Request& request) {
        close_on_exec = client_socket_close_on_exec(request.remote_port);
    });
    CurlHttpClient client;
    auto id = client.send(get(terminal.base_url() + "/id"));
    ASSERT_TRUE(id.ok()) << id.error();
    ASSERT_TRUE(close_on_exec.has_value()) << "the client's socket was not found";
    EXPECT_TRUE(*close_on_exec);
}

TEST(WifiHttpClient, OneClientServesManyThreads) {
    WifiTerminalSim terminal;
    CurlHttpClient client;
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    // Eight threads send five requests each through the same client, hence the 40 expected below.
    // The threads only count good replies, and the checks are made after all of them have been
    // joined.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                auto reply = client.send(get(terminal.base_url() + "/api/systeminfo"));
                // Looks into the body as well as the status, so a reply that came back empty or
                // damaged is not counted.
                if (reply.ok() && reply->body.find("\"hw_version\":6") != std::string::npos)
                    ++ok;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 40);
    EXPECT_EQ(terminal.requests().size(), 40u);
}

}  // namespace
}  // namespace zud::wifi
