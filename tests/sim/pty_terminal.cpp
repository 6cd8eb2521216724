/*
 * Plays a serial terminal on a pseudo-terminal: serve() collects 64-byte requests on a background
 * thread, passes each to the model and send() writes the reply. stop() ends that thread before
 * unplug(), replug() or the destructor touch the descriptors. The thread can be waiting in two
 * places, in poll or on a held reply tail, so stop() signals both the wake pipe and tail_cv_.
 */
#include "sim/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zud::sim {

// The model is kept by reference and called from the serving thread, so it must outlive this
// object.
PtyTerminal::PtyTerminal(TerminalModel& model, std::filesystem::path link)
    : model_(model), link_(std::move(link)) {
    open_pty();
    start();
}

PtyTerminal::~PtyTerminal() {
    stop();
    close_pty();
    std::error_code ec;
    std::filesystem::remove(link_, ec);
}

void PtyTerminal::open_pty() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Raw mode turns off echo and line-ending translation, so binary frames pass unchanged.
    for (int fd : {master_, slave_}) {
        termios tio{};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    // Re-point the link atomically: a new symlink renamed over the old one.
    std::filesystem::path tmp = link_;
    // The temporary name sits beside the link, as rename is atomic only within one file system. A
    // leftover from an earlier run is removed first, since create_symlink fails on an existing
    // name.
    tmp += ".new";
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    std::filesystem::create_symlink(name, tmp);
    std::filesystem::rename(tmp, link_);
}

void PtyTerminal::close_pty() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
}

void PtyTerminal::start() {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("pipe2");
    }
    running_ = true;
    thread_ = std::thread([this] { serve(); });
}

// Does nothing on a second call, so the destructor may follow unplug(). When serve() has returned
// by itself, running_ is still true and the thread is joined here.
void PtyTerminal::stop() {
    if (!running_) {
        return;
    }
    {
        // Changed under the mutex so a thread that has just tested its wait condition can't miss
        // the notification.
        std::lock_guard lock(tail_mutex_);
        running_ = false;
    }
    tail_cv_.notify_all();
    char c = 1;
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

bool PtyTerminal::release_tail() {
    std::unique_lock lock(tail_mutex_);
    if (!holding_) {
        return false;
    }
    release_ = true;
    tail_cv_.notify_all();
    // Waits until send() has written the tail and cleared holding_; a stop ends the wait too.
    tail_cv_.wait(lock, [this] { return !holding_ || !running_; });
    return true;
}

void PtyTerminal::unplug() {
    stop();
    close_pty();
}

void PtyTerminal::replug() {
    stop();
    // The new pseudo-terminal first: the link never points at nothing, so a scan between
    // the two finds the port present (and its old descriptor hung up).
    const int old_master = master_;
    // open_pty() overwrites both members, so the old descriptors are saved for closing. After an
    // unplug they are -1 and skipped.
    const int old_slave = slave_;
    open_pty();
    for (int fd : {old_master, old_slave}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    start();
}

void PtyTerminal::write_all(const std::uint8_t* bytes, std::size_t total, std::size_t pieces) {
    // Rounded up so the pieces cover everything: 64 bytes in 3 pieces gives a step of 22 and
    // writes of 22, 22 and 20. pieces must be at least 1, which send() ensures.
    std::size_t step = (total + pieces - 1) / pieces;
    for (std::size_t done = 0; done < total;) {
        std::size_t n = std::min(step, total - done);
        ssize_t w = ::write(master_, bytes + done, n);
        if (w < 0) {
            // The master is non-blocking, so a full buffer is waited out and the write retried.
            if (errno == EAGAIN || errno == EINTR) {
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return;
        }
        done += static_cast<std::size_t>(w);
        if (pieces > 1 && done < total) {
            ::usleep(2000);  // let the reader see a partial frame
        }
    }
}

void PtyTerminal::send(const Response& response) {
    if (response.delay_ms > 0) {
        ::usleep(static_cast<useconds_t>(response.delay_ms) * 1000);
    }
    // Whole frames are written in one call unless the reply goes in pieces.
    std::uint8_t out[64 * 3];
    std::size_t total = 0;
    for (int i = 0; i < response.count; ++i) {
        std::memcpy(out + total, response.frames[static_cast<std::size_t>(i)].data(), 64);
        total += 64;
    }
    const std::size_t pieces = static_cast<std::size_t>(std::max(1, response.pieces));
    // Of 64 bytes, a held_from of 40 sends 40 now and 24 later; 0, or a value at or past the end,
    // holds nothing back.
    const std::size_t held =
        std::min<std::size_t>(static_cast<std::size_t>(response.held_from), total);
    if (held == 0 || held == total) {
        write_all(out, total, pieces);
        return;
    }
    std::unique_lock lock(tail_mutex_);
    // Set before the first part goes out, so a test that reacts to that part finds the tail held.
    // A release that comes before the wait begins is remembered in release_.
    holding_ = true;
    lock.unlock();
    write_all(out, held, 1);
    lock.lock();
    auto released = [this] { return release_ || !running_; };
    if (response.held_for_ms > 0) {
        tail_cv_.wait_for(lock, std::chrono::milliseconds(response.held_for_ms), released);
    } else {
        tail_cv_.wait(lock, released);
    }
    // After a stop the tail is dropped instead of written.
    if (running_) {
        write_all(out + held, total - held, 1);
    }
    holding_ = false;
    release_ = false;
    lock.unlock();
    tail_cv_.notify_all();
}

void PtyTerminal::serve() {
    Frame request{};
    std::size_t filled = 0;
    while (running_) {
        pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int ready = ::poll(p, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || (p[1].revents & POLLIN)) {
            return;
        }
        if (!(p[0].revents & POLLIN)) {
            continue;
        }
        // Reads at most what the current frame lacks, so a request arriving as 40 and 24 bytes is
        // joined and never runs into the next one.
        ssize_t n = ::read(master_, request.data() + filled, 64 - filled);
        if (n <= 0) {
            continue;
        }
        filled += static_cast<std::size_t>(n);
        if (filled < 64) {
            continue;
        }
        filled = 0;
        Response response = model_.respond(request);
        ++served_;
        if (response.unplug) {
            // Close both ends from here: the program sees the hang-up at once.
            ::close(master_);
            ::close(slave_);
            // Marks both as closed, so close_pty() won't close the same numbers again and
            // plugged() turns false.
            master_ = slave_ = -1;
            return;
        }
        send(response);
    }
}

}  // namespace zud::sim
