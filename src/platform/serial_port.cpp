/*
 * Opens a tty for this program alone, sets it to pass raw bytes, and wraps the descriptor in an
 * object that reads and writes with the help of poll. Opening takes the lock, then checks and
 * claims the exclusive mode, and only then changes the line settings, so a port refused as busy
 * keeps the settings it had. The descriptor is non-blocking, so the waiting is done in poll and
 * not in the read and write calls. Listing is separate and goes through libserialport.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <libserialport.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/errno_text.h"

namespace zud {
namespace {

// Gives up the tty's exclusive mode, then the descriptor (and with it the lock):
// the mode belongs to the tty, not to the descriptor, and would outlive it while
// anything else keeps the device open.
void close_port(int fd) {
    (void)::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

// Owns the descriptor from construction on. Copying is deleted because two owners would close the
// same descriptor number twice.
class TermiosPort : public SerialPort {
public:
    explicit TermiosPort(int fd) : fd_(fd) {}
    ~TermiosPort() override { close_port(fd_); }
    TermiosPort(const TermiosPort&) = delete;
    TermiosPort& operator=(const TermiosPort&) = delete;

    Status clear_input() override {
        if (::tcflush(fd_, TCIFLUSH) != 0) {
            return fail(errno_text(errno));
        }
        return {};
    }

    Status write(std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        // An empty span makes no system call and succeeds. A short write only advances `done`: if
        // 10 of 64 bytes are taken, the next call offers the 54 that start at offset 10.
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno != EAGAIN) {
                return fail(errno == EIO ? std::string(kPortClosedText) : errno_text(errno));
            }
            // The output queue is full: wait until it drains a little.
            pollfd p{fd_, POLLOUT, 0};
            // The second applies to each wait, not to the whole call, so a long message may take
            // longer as long as the queue keeps draining.
            int ready = ::poll(&p, 1, 1000);
            if (ready == 0) {
                return fail("Przekroczono czas zapisu do portu");
            }
            if (ready < 0 && errno != EINTR) {
                return fail(errno_text(errno));
            }
            // poll reports these conditions although only POLLOUT was asked for. An interrupted
            // wait matches none of the three tests and goes back to the write.
            if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                return fail(kPortClosedText);
            }
        }
        return {};
    }

    Status set_read_timeout(std::chrono::milliseconds timeout) override {
        // poll takes a negative time as "wait without end", so -5 becomes 0, which returns at
        // once; the upper bound keeps the cast within int.
        timeout_ms_ = static_cast<int>(std::clamp<long long>(timeout.count(), 0, 1'000'000'000));
        return {};
    }

    SerialRead read(std::span<std::uint8_t> buffer) override {
        SerialRead result;
        pollfd p{fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, timeout_ms_);
        // An interrupted wait counts as a time-out, so TimedOut can come back before the full time
        // has passed.
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            result.kind = SerialRead::Kind::TimedOut;
            return result;
        }
        if (ready < 0) {
            result.kind = SerialRead::Kind::Failed;
            result.error = errno_text(errno);
            return result;
        }
        // poll returned an event that is not input, so it is a hang-up or an error. Testing for
        // POLLIN first lets bytes that came before a hang-up still be read.
        if (!(p.revents & POLLIN)) {
            result.kind = SerialRead::Kind::Closed;
            result.error = kPortClosedText;
            return result;
        }
        // `buffer` must not be empty: a read of zero bytes returns 0, which is taken for end of
        // file below.
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n > 0) {
            result.kind = SerialRead::Kind::Data;
            result.count = static_cast<std::size_t>(n);
        } else if (n == 0 || errno == EIO) {
            result.kind = SerialRead::Kind::Closed;
            result.error = kPortClosedText;
        } else if (errno == EAGAIN || errno == EINTR) {
            result.kind = SerialRead::Kind::TimedOut;
        } else {
            result.kind = SerialRead::Kind::Failed;
            result.error = errno_text(errno);
        }
        return result;
    }

private:
    int fd_;
    int timeout_ms_ = 1000;
};

}  // namespace

Result<std::unique_ptr<SerialPort>> open_serial_port(const std::string& path) {
    // O_NONBLOCK also keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the tty
    // from becoming the controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // EBUSY: another program holds the tty in exclusive mode.
        if (error == EBUSY) {
            return fail(ErrorKind::PortBusy, path + ": " + kPortBusyText);
        }
        return fail(path + ": " + errno_text(error));
    }
    // The lock first: a port another program holds is left as that program set it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before the close, which may overwrite errno.
        int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return fail(ErrorKind::PortBusy, path + ": " + kPortBusyText);
        }
        return fail(path + ": " + errno_text(error));
    }
    // A tty already in exclusive mode is another program's, even when this one runs
    // as root and could open it all the same.
    int exclusive = 0;
    // A busy port gets a plain close here: close_port would clear the exclusive mode that the
    // other program set.
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        ::close(fd);
        return fail(ErrorKind::PortBusy, path + ": " + kPortBusyText);
    }
    // Once this succeeds the mode is this program's to give up, so the later failures go through
    // close_port.
    if (::ioctl(fd, TIOCEXCL) != 0) {
        int error = errno;
        ::close(fd);
        return fail(path + ": " + errno_text(error));
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        int error = errno;
        close_port(fd);
        return fail(path + ": " + errno_text(error));
    }
    ::cfmakeraw(&tio);
    // CSIZE covers several bits, so the whole field is cleared before CS8 is set in it.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at zero a read returns what has arrived without waiting for more.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B1000000);
    ::cfsetospeed(&tio, B1000000);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        int error = errno;
        close_port(fd);
        return fail(path + ": " + errno_text(error));
    }
    return std::unique_ptr<SerialPort>(std::make_unique<TermiosPort>(fd));
}

std::vector<SerialPortInfo> SystemSerialPorts::list() {
    std::vector<SerialPortInfo> ports;
    sp_port** found = nullptr;
    // A failed listing looks the same to the caller as a system without ports.
    if (sp_list_ports(&found) != SP_OK || found == nullptr) {
        return ports;
    }
    for (sp_port** p = found; *p != nullptr; ++p) {
        SerialPortInfo info;
        // The name belongs to the list freed below, so the string has to take its own copy here.
        info.path = sp_get_port_name(*p);
        int vid = 0;
        int pid = 0;
        // Both identifiers stay unset unless the port is on USB and the library knows the pair.
        if (sp_get_port_transport(*p) == SP_TRANSPORT_USB &&
            sp_get_port_usb_vid_pid(*p, &vid, &pid) == SP_OK) {
            info.usb_vendor = static_cast<std::uint16_t>(vid);
            info.usb_product = static_cast<std::uint16_t>(pid);
        }
        ports.push_back(std::move(info));
    }
    sp_free_port_list(found);
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.path < b.path; });
    return ports;
}

Result<std::unique_ptr<SerialPort>> SystemSerialPorts::open(const std::string& path) {
    return open_serial_port(path);
}

}  // namespace zud
