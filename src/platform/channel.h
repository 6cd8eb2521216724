// Unbounded multi-producer inbox of a long-lived thread.
//
// make_channel() returns one Sender and one Receiver. Senders are copied freely;
// the channel closes for the receiver when every sender is gone and the queue
// is drained. A send fails once the receiver is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zud {

namespace detail {
template <typename T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    int senders = 0;
    bool receiver_alive = true;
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
    bool send(T value) const {
        if (!state_) {
            return false;
        }
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) {
                return false;
            }
            state_->queue.push_back(std::move(value));
        }
        state_->ready.notify_one();
        return true;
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
