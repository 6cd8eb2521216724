// The one way a failure travels between modules: a value or an error text.
//
//   zud::Status save(...);            // success or an error
//   zud::Result<Rows> read(...);      // rows or an error
//
//   if (auto r = read(...); !r) log(r.error()); else use(*r);
//   return zud::fail("Nie można zapisać pliku: " + why);
//
// Both types are [[nodiscard]]: a caller that drops one gets a warning. The
// error text is what the user may be told (Polish where the system speaks
// Polish); detail for the log only goes into the log where it arises.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zud {

// An error on its way into a Result or Status: `return zud::fail("...");`.
struct Failure {
    std::string message;
};

[[nodiscard]] inline Failure fail(std::string message) {
    return Failure{std::move(message)};
}

// Success or an error text.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Failure failure) : error_(std::move(failure.message)), failed_(true) {}

    static Status success() { return Status(); }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    // The error text; empty on success.
    const std::string& error() const { return error_; }
    Failure failure() const { return Failure{error_}; }

private:
    std::string error_;
    bool failed_ = false;
};

template <class T>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<T, Failure>, "a Result cannot carry a Failure as its value");

public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.message)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The error text; empty on success.
    const std::string& error() const {
        static const std::string none;
        return ok() ? none : std::get<1>(state_);
    }

    // The failure again, to pass an error up unchanged: `return r.failure();`.
    Failure failure() const { return Failure{error()}; }

    // Success or the failure, without the value.
    Status status() const { return ok() ? Status() : Status(failure()); }

private:
    std::variant<T, std::string> state_;
};

}  // namespace zud
