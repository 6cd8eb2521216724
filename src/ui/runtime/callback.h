// A slot for one handler of a UI callback. Invoking an empty slot does nothing
// (a callback with a result then returns the result type's empty value). While
// the handler runs it is moved out of its slot and put back afterwards, unless
// a new handler was registered meanwhile.
#pragma once

#include <functional>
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

}  // namespace zud::ui
