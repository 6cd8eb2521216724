#include "desk_reader/linux_key_source.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/errno_text.h"

namespace zud::desk_reader {
namespace {

bool is_event_node(const char* path) {
    return path != nullptr && std::string_view(path).starts_with("/dev/input/event");
}

bool attribute_is(udev_device* device, const char* name, std::string_view wanted) {
    const char* value = udev_device_get_sysattr_value(device, name);
    return value != nullptr && std::string_view(value) == wanted;
}

}  // namespace

Result<std::unique_ptr<LinuxKeySource>> LinuxKeySource::open() {
    std::unique_ptr<LinuxKeySource> source(new LinuxKeySource());
    source->udev_ = udev_new();
    if (source->udev_ == nullptr) {
        return fail("udev niedostępny");
    }
    source->monitor_ = udev_monitor_new_from_netlink(source->udev_, "udev");
    if (source->monitor_ == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(source->monitor_, "input", nullptr) < 0 ||
        udev_monitor_enable_receiving(source->monitor_) < 0) {
        return fail("nie można nasłuchiwać urządzeń wejścia (udev)");
    }
    // The monitor's socket is made close-on-exec here: udev does not promise it.
    const int monitor_fd = udev_monitor_get_fd(source->monitor_);
    (void)::fcntl(monitor_fd, F_SETFD, ::fcntl(monitor_fd, F_GETFD) | FD_CLOEXEC);
    source->wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (source->wake_fd_ < 0) {
        return fail(std::string("eventfd: ") + errno_text(errno));
    }
    return source;
}

LinuxKeySource::~LinuxKeySource() {
    for (auto& [id, node] : readers_) {
        close_node(node);
    }
    if (wake_fd_ >= 0) {
        ::close(wake_fd_);
    }
    if (monitor_ != nullptr) {
        udev_monitor_unref(monitor_);
    }
    if (udev_ != nullptr) {
        udev_unref(udev_);
    }
}

std::optional<Arrival> LinuxKeySource::arrival_of(udev_device* device) {
    const char* node = udev_device_get_devnode(device);
    if (!is_event_node(node)) {
        return std::nullopt;
    }
    Arrival arrival;
    arrival.connection_id = static_cast<std::int64_t>(udev_device_get_devnum(device));
    arrival.name = node;
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    arrival.is_reader = usb != nullptr && attribute_is(usb, "idVendor", "ffff") &&
                        attribute_is(usb, "idProduct", "0035");
    if (arrival.is_reader) {
        readers_[arrival.connection_id] = Node{node, -1, nullptr};
    }
    return arrival;
}

std::vector<Arrival> LinuxKeySource::present() {
    std::vector<Arrival> found;
    udev_enumerate* enumerate = udev_enumerate_new(udev_);
    if (enumerate == nullptr) {
        return found;
    }
    udev_enumerate_add_match_subsystem(enumerate, "input");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
        udev_device* device = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
        if (device == nullptr) {
            continue;
        }
        if (auto arrival = arrival_of(device); arrival && arrival->is_reader) {
            found.push_back(*arrival);
        }
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
    return found;
}

void LinuxKeySource::set_full_mode(bool full) {
    full_ = full;
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
}

void LinuxKeySource::open_node(Node& node) {
    if (node.fd >= 0) {
        return;
    }
    node.fd = ::open(node.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (node.fd < 0) {
        return;  // no access: the reader is not read
    }
    if (libevdev_new_from_fd(node.fd, &node.evdev) < 0) {
        close_node(node);
    }
}

void LinuxKeySource::close_node(Node& node) {
    if (node.evdev != nullptr) {
        libevdev_free(node.evdev);
        node.evdev = nullptr;
    }
    if (node.fd >= 0) {
        ::close(node.fd);
        node.fd = -1;
    }
}

void LinuxKeySource::apply_mode() {
    applied_full_ = full_.load();
    for (auto& [id, node] : readers_) {
        if (applied_full_) {
            open_node(node);
        } else {
            close_node(node);
        }
    }
}

void LinuxKeySource::read_node(std::int64_t id, Node& node) {
    input_event event{};
    int rc = 0;
    while ((rc = libevdev_next_event(node.evdev, LIBEVDEV_READ_FLAG_NORMAL, &event)) >= 0) {
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS && event.type == EV_KEY) {
            queued_.push_back(Key{id, event.code, event.value, std::chrono::steady_clock::now()});
        }
    }
    if (rc != -EAGAIN) {
        close_node(node);  // the node went away; its removal follows from udev
    }
}

std::optional<KeyEvent> LinuxKeySource::next() {
    for (;;) {
        if (!queued_.empty()) {
            KeyEvent event = std::move(queued_.front());
            queued_.pop_front();
            return event;
        }
        std::vector<pollfd> fds{{udev_monitor_get_fd(monitor_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        std::vector<std::int64_t> ids;
        for (auto& [id, node] : readers_) {
            if (node.fd >= 0) {
                fds.push_back({node.fd, POLLIN, 0});
                ids.push_back(id);
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (fds[1].revents != 0) {
            std::uint64_t count = 0;
            (void)!::read(wake_fd_, &count, sizeof count);
            apply_mode();
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            auto node = readers_.find(ids[i - 2]);
            if (fds[i].revents != 0 && node != readers_.end() && node->second.fd >= 0) {
                read_node(node->first, node->second);
            }
        }
        if (fds[0].revents != 0) {
            udev_device* device = udev_monitor_receive_device(monitor_);
            if (device == nullptr) {
                continue;
            }
            const std::string_view action =
                udev_device_get_action(device) != nullptr ? udev_device_get_action(device) : "";
            std::optional<KeyEvent> event;
            if (action == "add") {
                if (auto arrival = arrival_of(device)) {
                    if (arrival->is_reader && applied_full_) {
                        open_node(readers_[arrival->connection_id]);
                    }
                    event = *arrival;
                }
            } else if (action == "remove" && is_event_node(udev_device_get_devnode(device))) {
                const auto id = static_cast<std::int64_t>(udev_device_get_devnum(device));
                if (auto node = readers_.find(id); node != readers_.end()) {
                    close_node(node->second);
                    readers_.erase(node);
                }
                event = Removal{id};
            }
            udev_device_unref(device);
            if (event) {
                queued_.push_back(std::move(*event));
            }
        }
    }
}

}  // namespace zud::desk_reader
