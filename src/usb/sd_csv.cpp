#include "usb/sd_csv.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <spdlog/fmt/fmt.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/durable_file.h"
#include "platform/errno_text.h"
#include "usb/frame.h"
#include "usb/transceive.h"

namespace zud::usb {
namespace {

const char* kExists = "Plik docelowy już istnieje";

// The temporary file with its own write buffer.
class TempFile {
public:
    explicit TempFile(int fd) : fd_(fd) {}
    ~TempFile() { close(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    Status append(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) {
            if (used_ == buffer_.size()) {
                if (auto s = flush(); !s) {
                    return s;
                }
            }
            buffer_[used_++] = b;
        }
        return {};
    }
    Status flush() {
        std::size_t done = 0;
        while (done < used_) {
            ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return fail(errno_text(n < 0 ? errno : EIO));
            }
            done += static_cast<std::size_t>(n);
        }
        used_ = 0;
        return {};
    }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
    std::array<std::uint8_t, 8192> buffer_{};
    std::size_t used_ = 0;
};

}  // namespace

std::filesystem::path csv_temp_path(const std::filesystem::path& destination) {
    std::filesystem::path temp = destination;
    temp.replace_extension(".csv.part");
    return temp;
}

Result<std::uint64_t> save_device_csv(const UsbLink& link,
                                      const std::filesystem::path& destination) {
    const ByteLink* stream = link.stream();
    if (stream == nullptr || link.first_generation()) {
        return fail("CSV wymaga USB CDC");
    }
    std::error_code ec;
    if (std::filesystem::symlink_status(destination, ec).type() !=
        std::filesystem::file_type::not_found) {
        return fail(kExists);
    }
    Reply reply{};
    auto exchange = [&](const Request& request) {
        return stream->exchange(request, reply, {link.timing().reply_deadline}).status();
    };

    std::uint32_t size = 0;
    // The temporary file, written while the terminal sends it; the durable write
    // syncs it and names it only when the whole file arrived and the transfer closed.
    auto produce = [&](const std::filesystem::path& temp) -> Status {
        int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) {
            return fail(std::string("Nie można utworzyć pliku CSV: ") + errno_text(errno));
        }
        TempFile file(fd);
        std::uint32_t handle = 0;
        Status transfer = [&]() -> Status {
            if (auto s = exchange(simple_request(cmd::kCsvOpen)); !s) {
                return s;
            }
            if (reply[0] != kAccepted) {
                return fail("Rejestrator nie udostępnił pliku CSV");
            }
            size = le32(std::span<const std::uint8_t>(reply.data() + 1, 4));
            handle = le32(std::span<const std::uint8_t>(reply.data() + 5, 4));
            if (handle == 0 || size >= 0x80000000u) {
                return fail("Nieprawidłowy opis pliku CSV");
            }
            std::uint32_t offset = 0;
            while (offset < size) {
                std::uint8_t n =
                    static_cast<std::uint8_t>(std::min<std::uint32_t>(62, size - offset));
                std::array<std::uint8_t, 9> tail{};
                put_le32(tail.data(), handle);
                put_le32(tail.data() + 4, offset);
                tail[8] = n;
                if (auto s = exchange(simple_request(cmd::kCsvRead, tail)); !s) {
                    return s;
                }
                if (reply[0] != kAccepted || reply[1] != n) {
                    return fail(fmt::format("Błąd lub niepełny odczyt CSV przy bajcie {}", offset));
                }
                if (auto w = file.append(std::span<const std::uint8_t>(reply.data() + 2, n)); !w) {
                    return w;
                }
                offset += n;
            }
            return file.flush();
        }();

        Status closed;
        if (handle != 0) {
            std::array<std::uint8_t, 4> tail{};
            put_le32(tail.data(), handle);
            if (auto s = exchange(simple_request(cmd::kCsvClose, tail)); !s) {
                closed = s;
            } else if (reply[0] != kAccepted) {
                closed = fail("Rejestrator nie zamknął odczytu CSV");
            }
        }
        file.close();
        if (!transfer) {
            return transfer;
        }
        return closed;
    };

    DurableOptions options;
    options.existing = ExistingFile::Keep;
    options.temporary = csv_temp_path(destination);
    options.exists_text = kExists;
    if (auto written = write_file_durably(destination, produce, options); !written) {
        return written.failure();
    }
    return static_cast<std::uint64_t>(size);
}

}  // namespace zud::usb
