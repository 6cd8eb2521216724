// Unbounded multi-producer inbox of a long-lived thread.
//
// make_channel() returns one Sender and one Receiver. Senders are copied freely;
// the channel closes for the receiver when every sender is gone and the queue
// is drained. A send fails once the receiver is gone. The channel numbers the values
// sent (1, 2, ...) and counts those taken, so a sender can tell how many of the values
// before one of its own have not been taken yet.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace zud {

// The words every log line gives for a send to a receiver that is gone.
inline constexpr std::string_view kClosedChannelText = "sending on a closed channel";

namespace detail {
template <typename T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    int senders = 0;
    bool receiver_alive = true;
    std::uint64_t sent = 0;   // values accepted so far
    std::uint64_t taken = 0;  // values the receiver has taken
};
}  // namespace detail

enum class RecvStatus { Value, Timeout, Closed };

template <typename T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
        attach();
    }
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { detach(); }

    // The channel's identity: the same for every sender of one channel.
    const void* channel() const { return state_.get(); }

    // False when the receiver is gone (or this sender is empty); the value is dropped.
    // `number`, when given, receives the value's number in the channel.
    bool send(T value, std::uint64_t* number = nullptr) const {
        if (!state_) {
            return false;
        }
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) {
                return false;
            }
            state_->queue.push_back(std::move(value));
            ++state_->sent;
            if (number != nullptr) {
                *number = state_->sent;
            }
        }
        state_->ready.notify_one();
        return true;
    }

    // How many values the receiver has taken so far.
    std::uint64_t taken() const {
        if (!state_) {
            return 0;
        }
        std::lock_guard lock(state_->mutex);
        return state_->taken;
    }

    bool valid() const { return static_cast<bool>(state_); }

private:
    void attach() {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    void detach() {
        if (!state_) {
            return;
        }
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) {
            state_->ready.notify_all();
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        close();
        state_ = std::move(other.state_);
        return *this;
    }
    ~Receiver() { close(); }

    // Blocks until a value arrives; nothing once every sender is gone and the queue is empty.
    std::optional<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked();
    }

    // Waits at most `timeout`; `status` tells a time-out from a closed channel.
    std::optional<T> recv_timeout(std::chrono::milliseconds timeout, RecvStatus* status = nullptr) {
        std::unique_lock lock(state_->mutex);
        bool woke = state_->ready.wait_for(
            lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (!woke) {
            set(status, RecvStatus::Timeout);
            return std::nullopt;
        }
        auto value = pop_locked();
        set(status, value ? RecvStatus::Value : RecvStatus::Closed);
        return value;
    }

    std::optional<T> try_recv(RecvStatus* status = nullptr) {
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) {
            set(status, state_->senders == 0 ? RecvStatus::Closed : RecvStatus::Timeout);
            return std::nullopt;
        }
        set(status, RecvStatus::Value);
        return pop_locked();
    }

    // Closes the inbox at once (every later send fails) and gives what was queued and not
    // taken.
    std::deque<T> close_taking() {
        std::deque<T> left;
        if (state_) {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            left.swap(state_->queue);
        }
        state_.reset();
        return left;
    }

private:
    static void set(RecvStatus* out, RecvStatus value) {
        if (out) {
            *out = value;
        }
    }
    std::optional<T> pop_locked() {
        if (state_->queue.empty()) {
            return std::nullopt;
        }
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        ++state_->taken;
        return value;
    }
    void close() {
        std::deque<T> dropped;  // destroyed outside the lock: values may hold senders
        if (state_) {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    Sender<T> sender(state);
    Receiver<T> receiver(std::move(state));
    return {std::move(sender), std::move(receiver)};
}

}  // namespace zud
