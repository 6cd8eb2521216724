// The one way a failure travels between modules: a value or an error text with
// its kind.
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

// What a failure is, for the few callers that act on it; the text is for people
// and the log and is never compared. `Other` is every failure nobody branches on.
enum class ErrorKind {
    Other,
    NoDatabaseFolder,  // the database file's folder could not be told
    IdentityMismatch,  // a terminal answered as another terminal
    NoUpdateServer,    // the build and the environment name no update server
    DstSyncBlocked,    // a clock write refused in the autumn change's window
    ClocksDisagree,    // the NTP time and the PC clock too far apart to write either
    PortBusy,          // a serial port another program holds open
    TerminalRefused,   // the terminal answered and refused the request (status 0xF1)
    ReplyTooLong,      // the terminal answered beyond the longest reply taken
    WrongReply,        // the terminal answered, but not as asked (an error status, a
                       // reply that cannot be read, pages that do not agree)
    DiskFull,          // a file could not be written: no room left on its disk
    NameTaken,         // a write that keeps an existing file found one under its name
    FileBusy,          // another program holds the file locked past the time waited
    DamagedFile,       // SQLite found the database file damaged (SQLITE_CORRUPT, SQLITE_NOTADB)
};

// An error on its way into a Result or Status: `return zud::fail("...");`, or with
// its kind: `return zud::fail(ErrorKind::IdentityMismatch, "...");`.
struct Failure {
    std::string message;
    ErrorKind kind = ErrorKind::Other;
};

[[nodiscard]] inline Failure fail(std::string message) {
    return Failure{std::move(message)};
}

[[nodiscard]] inline Failure fail(ErrorKind kind, std::string message) {
    return Failure{std::move(message), kind};
}

// Success or an error text.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Failure failure)
        : error_(std::move(failure.message)), kind_(failure.kind), failed_(true) {}

    static Status success() { return Status(); }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    // The error text; empty on success.
    const std::string& error() const { return error_; }
    // The failure's kind; Other on success.
    ErrorKind kind() const { return kind_; }
    Failure failure() const { return Failure{error_, kind_}; }

private:
    std::string error_;
    ErrorKind kind_ = ErrorKind::Other;
    bool failed_ = false;
};

template <class T>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<T, Failure>, "a Result cannot carry a Failure as its value");

public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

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
        return ok() ? none : std::get<1>(state_).message;
    }
    // The failure's kind; Other on success.
    ErrorKind kind() const { return ok() ? ErrorKind::Other : std::get<1>(state_).kind; }

    // The failure again, to pass an error up unchanged: `return r.failure();`.
    Failure failure() const { return ok() ? Failure{} : std::get<1>(state_); }

    // Success or the failure, without the value.
    Status status() const { return ok() ? Status() : Status(failure()); }

private:
    std::variant<T, Failure> state_;
};

}  // namespace zud
