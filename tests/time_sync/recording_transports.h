// Transports that record what the clock code asks of each link; a link hands
// over only while it is open.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "time_sync/transport.h"

namespace zud::time_sync {

// Stands in for real links in the clock tests. The three sending calls append their arguments to a
// vector before looking at `open`, so an attempt on a closed link is still on record although it
// returns false. Tests steer it through the public `open` and `addresses` and then read the
// vectors, which keep call order within one kind of request but not between kinds.
class RecordingTransports : public TerminalTransports {
public:
    struct Sync {
        TerminalLink link;
        std::string key;
        std::optional<std::string> address;
        TimeSyncContext context;
    };
    struct Read {
        TerminalLink link;
        std::optional<std::string> address;
        ClockRequest request;
    };
    struct Policy {
        TerminalLink link;
        std::string key;
        std::optional<std::string> address;
        bool time_master;
    };

    // Looks up without inserting, so an unknown key gives nullopt and leaves `addresses`
    // unchanged; lookups are not recorded.
    std::optional<std::string> wifi_address(const std::string& key) const override {
        auto it = addresses.find(key);
        if (it == addresses.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    bool sync_time(TerminalLink link, const std::string& key,
                   const std::optional<std::string>& address, TimeSyncContext context) override {
        syncs.push_back({link, key, address, std::move(context)});
        return open.count(link) != 0;
    }
    bool read_clock(TerminalLink link, const std::optional<std::string>& address,
                    ClockRequest request) override {
        reads.push_back({link, address, std::move(request)});
        return open.count(link) != 0;
    }
    bool set_time_policy(TerminalLink link, const std::string& key,
                         const std::optional<std::string>& address, bool time_master) override {
        policies.push_back({link, key, address, time_master});
        return open.count(link) != 0;
    }

    // Links start open; a test erases one to make its calls return false.
    std::set<TerminalLink> open{TerminalLink::UsbHid, TerminalLink::UsbCdc, TerminalLink::Wifi};
    std::map<std::string, std::string> addresses;
    std::vector<Sync> syncs;
    std::vector<Read> reads;
    std::vector<Policy> policies;
};

}  // namespace zud::time_sync
