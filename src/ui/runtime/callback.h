// A slot for one handler of a UI callback. Invoking an empty slot does nothing
// (a callback with a result then returns the result type's empty value). While
// the handler runs it is moved out of its slot and put back afterwards, unless
// a new handler was registered meanwhile.
#pragma once

#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zud::ui {

template <class Signature>
class Callback;

template <class R, class... Args>
class Callback<R(Args...)> {
public:
    using Handler = std::function<R(Args...)>;

    void set(Handler handler) { handler_ = std::move(handler); }
    void clear() { handler_ = nullptr; }
    bool has_handler() const { return static_cast<bool>(handler_); }

    template <class... CallArgs>
    R invoke(CallArgs&&... args) {
        Handler running = std::move(handler_);
        handler_ = nullptr;
        if (!running) {
            if constexpr (std::is_void_v<R>) {
                return;
            } else {
                return R{};
            }
        }
        struct PutBack {
            Handler& slot;
            Handler& running;
            ~PutBack() {
                if (!slot)
                    slot = std::move(running);
            }
        } put_back{handler_, running};
        return running(std::forward<CallArgs>(args)...);
    }

private:
    Handler handler_;
};

// A callback that reports a state (a width, say) rather than an event: it keeps the
// arguments of its latest call, also of one made while no handler was registered,
// and a newly registered handler runs once with them, so it starts from the state
// reported before it existed.
template <class Signature>
class ReplayedCallback;

template <class... Args>
class ReplayedCallback<void(Args...)> {
public:
    using Handler = std::function<void(Args...)>;

    void set(Handler handler) {
        callback_.set(std::move(handler));
        if (last_ && callback_.has_handler()) {
            auto args = *last_;
            std::apply([this](auto&... a) { callback_.invoke(a...); }, args);
        }
    }
    void clear() { callback_.clear(); }
    bool has_handler() const { return callback_.has_handler(); }

    template <class... CallArgs>
    void invoke(CallArgs&&... args) {
        last_.emplace(args...);
        callback_.invoke(std::forward<CallArgs>(args)...);
    }

private:
    Callback<void(Args...)> callback_;
    std::optional<std::tuple<std::decay_t<Args>...>> last_;
};

}  // namespace zud::ui
