// The order in which the Wi-Fi worker's loop serves its inbox: discovery
// requests that pile up while the worker is busy make at most one waiting
// round, and every other command keeps its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "wifi/worker.h"
#include "wifi_fixture.h"

namespace zud::wifi {
namespace {

using testing::Harness;
using Strings = std::vector<std::string>;

// No terminal answers: every request fails at once. Each request is written
// down as "probe <host>" or "download <host>" (a download's retries once), and
// the first request to a host sends that host's commands into the worker's
// inbox, as if they came while the worker serves it. The inbox sender is let go
// once every host's commands are sent, so the worker's loop ends when the inbox
// is drained.
class BusyHostsClient : public HttpClient {
public:
    BusyHostsClient(Sender<WifiCommand> inbox, std::map<std::string, std::vector<WifiCommand>> sent)
        : inbox_(std::move(inbox)), sent_(std::move(sent)) {
        if (sent_.empty())
            inbox_ = {};
    }

    Result<HttpReply> send(const HttpRequest& request) override {
        std::lock_guard lock(mutex_);
        const std::string rest = request.url.substr(std::string("http://").size());
        std::string host = rest.substr(0, rest.find('/'));
        // A round's candidate is its letter twelve times, probed at its ".local" name.
        if (host.ends_with(".local"))
            host = host.substr(0, 1);
        const std::string kind =
            rest.find("/api/allevents") != std::string::npos ? "download " : "probe ";
        if (trace_.empty() || trace_.back() != kind + host)
            trace_.push_back(kind + host);
        if (auto it = sent_.find(host); it != sent_.end()) {
            for (auto& command : it->second)
                EXPECT_TRUE(inbox_.send(std::move(command)));
            sent_.erase(it);
            if (sent_.empty())
                inbox_ = {};
        }
        return fail("no terminal at " + request.url);
    }

    Strings trace() const {
        std::lock_guard lock(mutex_);
        return trace_;
    }

private:
    mutable std::mutex mutex_;
    Sender<WifiCommand> inbox_;
    std::map<std::string, std::vector<WifiCommand>> sent_;
    Strings trace_;
};

// A round probing the terminal whose MAC is the hex letter `host` twelve times.
SearchDevices round(const char* host) {
    return SearchDevices{{std::string(12, host[0])}};
}

ReadEvents download(const char* host) {
    return ReadEvents{std::string("http://") + host, "K"};
}

TEST(WifiWorkerQueue, DiscoveryRequestsMergeWhileOtherCommandsKeepTheirOrder) {
    struct Case {
        const char* name;
        std::vector<WifiCommand> inbox;                          // before the loop starts
        std::map<std::string, std::vector<WifiCommand>> during;  // host -> sent while it is served
        Strings served;
    };
    const std::vector<Case> cases{
        {"idle: a request starts a round", {round("a")}, {}, {"probe a"}},
        {"requests while a round runs are dropped; a download sent meanwhile goes next",
         {round("a")},
         {{"a", {round("b"), download("d1"), round("c")}}},
         {"probe a", "download d1"}},
        {"requests while a round is queued merge into it: its place, the newest candidates",
         {download("d1")},
         {{"d1", {round("a"), round("b"), download("d2"), round("c")}}},
         {"download d1", "probe c", "download d2"}},
        {"rounds piled before the loop starts delay a download by one round at most",
         {round("a"), round("b"), round("c"), download("d1"), round("e"), download("d2")},
         {},
         {"probe e", "download d1", "download d2"}},
        {"dropping ends with the round: a request during the next command is kept",
         {round("a")},
         {{"a", {round("b"), download("d1")}}, {"d1", {round("c")}}},
         {"probe a", "download d1", "probe c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<BusyHostsClient> client;
        Harness h({}, [&](WorkerDeps& deps) {
            deps.make_client = [&] {
                client = std::make_shared<BusyHostsClient>(h.inbox, c.during);
                return client;
            };
        });
        for (const auto& command : c.inbox)
            ASSERT_TRUE(h.inbox.send(command));
        h.inbox = {};
        h.worker->run();
        EXPECT_EQ(client->trace(), c.served);
        const auto rounds = h.sink.calls("found-all").size();
        EXPECT_EQ(rounds, static_cast<std::size_t>(std::count_if(
                              c.served.begin(), c.served.end(),
                              [](const std::string& s) { return s.rfind("probe", 0) == 0; })));
    }
}

}  // namespace
}  // namespace zud::wifi
