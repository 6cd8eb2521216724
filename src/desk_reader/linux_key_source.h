// The desk reader's key source on Linux: a udev monitor (subsystem input) for
// arrival and removal, the reader's evdev node read with libevdev in full mode
// only (never grabbed: the reader keeps typing into the focused window), and an
// eventfd through which any thread switches the mode. Every descriptor is
// close-on-exec. The user needs read access to the node, for example through
//   SUBSYSTEM=="input", ATTRS{idVendor}=="ffff", ATTRS{idProduct}=="0035", TAG+="uaccess"
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>

#include "desk_reader/key_source.h"

struct udev;
struct udev_monitor;
struct udev_device;
struct libevdev;

namespace zud::desk_reader {

class LinuxKeySource : public KeySource {
public:
    // Fails (with the reason) when udev or its monitor cannot be used.
    static Result<std::unique_ptr<LinuxKeySource>> open();
    ~LinuxKeySource() override;

    std::vector<Arrival> present() override;
    std::optional<KeyEvent> next() override;
    void set_full_mode(bool full) override;

private:
    LinuxKeySource() = default;
    struct Node {
        std::string path;
        int fd = -1;
        libevdev* evdev = nullptr;
    };
    std::optional<Arrival> arrival_of(udev_device* device);
    void apply_mode();
    void open_node(Node& node);
    static void close_node(Node& node);
    void read_node(std::int64_t id, Node& node);

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    int wake_fd_ = -1;
    std::atomic<bool> full_{false};
    bool applied_full_ = false;
    std::map<std::int64_t, Node> readers_;  // connection id -> the reader's node
    std::deque<KeyEvent> queued_;
};

}  // namespace zud::desk_reader
