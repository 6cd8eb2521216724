// Serial ports of the terminals: listed with their USB identifiers, opened by
// path in raw mode (termios), read with a time-out that is told apart from a
// port that went away.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace zud {

// What one read of a serial port gave.
struct SerialRead {
    enum class Kind {
        Data,      // `count` bytes arrived
        TimedOut,  // nothing within the read time-out (or an interrupted wait)
        Closed,    // end of file, hang-up or I/O error: the device is gone
        Failed,    // any other error, described in `error`
    };
    Kind kind = Kind::TimedOut;
    std::size_t count = 0;
    std::string error;
};

// The text of a port that went away (end of file, hang-up, EIO).
inline constexpr const char* kPortClosedText = "Port USB zostal zamkniety";
// The text of a port another program holds (after the path and ": ").
inline constexpr const char* kPortBusyText = "port jest używany przez inny program";

class SerialPort {
public:
    // What may be waiting in the input before the next request is written: nothing
    // (the last exchange read its whole reply and no more), bytes of unknown origin
    // (a port just opened), the rest of a reply that came late or too long (an
    // exchange that did not end cleanly), or a reply that did not come within the
    // deadline and may still arrive, whole or in part, well after it. Kept by the
    // terminal link.
    enum class Backlog { None, Unknown, LateReply, TimedOut };

    virtual ~SerialPort() = default;
    Backlog backlog() const { return backlog_; }
    void set_backlog(Backlog backlog) { backlog_ = backlog; }
    // A read or write found the port hung up (its device went away, even if one is
    // back under the same name by now): nothing will pass it again, it has to be
    // closed and opened anew. Set by the terminal link, never cleared.
    bool hung_up() const { return hung_up_; }
    void set_hung_up() { hung_up_ = true; }

    // Drops whatever arrived and was not read yet.
    virtual Status clear_input() = 0;
    // Writes every byte; a port that takes fewer within a second fails.
    virtual Status write(std::span<const std::uint8_t> bytes) = 0;
    // How long one read waits for the first byte.
    virtual Status set_read_timeout(std::chrono::milliseconds timeout) = 0;
    // Reads what is there, at most `buffer.size()` bytes, waiting up to the read time-out.
    virtual SerialRead read(std::span<std::uint8_t> buffer) = 0;

private:
    Backlog backlog_ = Backlog::Unknown;
    bool hung_up_ = false;
};

struct SerialPortInfo {
    std::string path;
    std::optional<std::uint16_t> usb_vendor;
    std::optional<std::uint16_t> usb_product;
};

class SerialPorts {
public:
    virtual ~SerialPorts() = default;
    // The serial ports of the system, sorted by path.
    virtual std::vector<SerialPortInfo> list() = 0;
    // Opens `path` raw, 1 000 000 baud 8N1, no flow control, close-on-exec, for this
    // program alone: an exclusive advisory lock on the device (flock) and the tty's
    // exclusive mode (TIOCEXCL, which root may pass over; the lock binds the programs
    // that take it too), both given up when the port closes. A port another program
    // holds fails with `ErrorKind::PortBusy`.
    virtual Result<std::unique_ptr<SerialPort>> open(const std::string& path) = 0;
};

// Lists through libserialport; opens with termios (which also serves pseudo-terminals).
class SystemSerialPorts : public SerialPorts {
public:
    std::vector<SerialPortInfo> list() override;
    Result<std::unique_ptr<SerialPort>> open(const std::string& path) override;
};

// Opens `path` as SystemSerialPorts does.
Result<std::unique_ptr<SerialPort>> open_serial_port(const std::string& path);

}  // namespace zud
