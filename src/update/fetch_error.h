// The error of a network step of the update client: the message the user may see,
// the chain of causes for the log, and whether the retry rule may try again.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zud::update {

struct FetchError {
    std::string message;
    std::vector<std::string> causes;  // outermost first
    // A time-out, a failed connection, a send or body failure, status 429 or 5xx, or
    // an I/O error of kind reset/aborted/broken pipe/timed out/unexpected end of data.
    bool transient = false;
    // The server's error status (400 to 599) when that is the error; 0 otherwise.
    long http_status = 0;

    // The message followed by each cause, joined by ": ".
    std::string chain() const;
    // This error as the cause of a new outer message; transient when it was.
    FetchError wrapped(std::string outer) const;
};

inline FetchError plain_error(std::string message) {
    return FetchError{std::move(message), {}, false};
}
inline FetchError transient_error(std::string message) {
    return FetchError{std::move(message), {}, true};
}
// An HTTP error status (400 to 599); 429 and 5xx are transient. The message is a
// Polish sentence with the status after it: "... (HTTP status 404)".
FetchError status_error(long status);
// The message of a status that is not the file asked for (a 204, a 304).
std::string unexpected_status_text(long status);
// An I/O error from errno; transient for the kinds of the retry rule.
FetchError io_error(std::string what, int error_number);

// A value or the error of the step that should have produced it.
template <class T>
struct Fetched {
    std::optional<T> value;
    FetchError error;

    Fetched(T v) : value(std::move(v)) {}
    Fetched(FetchError e) : error(std::move(e)) {}
    bool ok() const { return value.has_value(); }
};

}  // namespace zud::update
