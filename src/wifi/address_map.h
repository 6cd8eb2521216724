// The network addresses at which the Wi-Fi worker found each terminal, shared by
// reference counting between the worker, which writes them during discovery, and
// the UI handlers, which read them before they send a command to a terminal.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zud {

class WifiAddressTable {
public:
    void set(const std::string& terminal_id, const std::string& address) {
        std::lock_guard lock(mutex_);
        addresses_[terminal_id] = address;
    }
    void erase(const std::string& terminal_id) {
        std::lock_guard lock(mutex_);
        addresses_.erase(terminal_id);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        addresses_.clear();
    }
    // Runs `change` on the whole map under the lock (a discovery round replaces
    // several entries at once).
    template <typename Change>
    void update(Change&& change) {
        std::lock_guard lock(mutex_);
        change(addresses_);
    }
    // A copy of the address made under the lock; keys compare as exact bytes.
    std::optional<std::string> find(std::string_view terminal_id) const {
        std::lock_guard lock(mutex_);
        auto it = addresses_.find(terminal_id);
        if (it == addresses_.end()) {
            return std::nullopt;
        }
        return it->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> addresses_;
};

using WifiAddressMap = std::shared_ptr<WifiAddressTable>;

inline WifiAddressMap make_wifi_address_map() {
    return std::make_shared<WifiAddressTable>();
}

// The address stored for the terminal, or nothing (also without a map).
inline std::optional<std::string> lookup_wifi_address(const WifiAddressMap& map,
                                                      std::string_view terminal_id) {
    if (!map) {
        return std::nullopt;
    }
    return map->find(terminal_id);
}

}  // namespace zud
