/*
 * Builds the errors of the update client's network steps and decides, from an HTTP status or an
 * errno value, which are transient.
 */
#include "update/fetch_error.h"

#include <cerrno>
#include <cstring>

#include "platform/errno_text.h"

namespace zud::update {

std::string FetchError::chain() const {
    std::string text = message;
    for (const std::string& cause : causes) {
        text += ": ";
        text += cause;
    }
    return text;
}

FetchError FetchError::wrapped(std::string outer) const {
    FetchError error{std::move(outer), {}, transient};
    error.causes.reserve(causes.size() + 1);
    // The old message goes ahead of its own causes, keeping them outermost first: "A" caused by
    // "B", wrapped in "C", chains as "C: A: B".
    error.causes.push_back(message);
    error.causes.insert(error.causes.end(), causes.begin(), causes.end());
    return error;
}

FetchError status_error(long status) {
    // So 429 and 503 may be retried, while 404 is final.
    const bool transient = status == 429 || (status >= 500 && status <= 599);
    return FetchError{
        "Serwer aktualizacji odpowiedział błędem (HTTP status " + std::to_string(status) + ")",
        {},
        transient,
        status};
}

std::string unexpected_status_text(long status) {
    return "Serwer aktualizacji nie przesłał pliku (HTTP status " + std::to_string(status) + ")";
}

FetchError io_error(std::string what, int error_number) {
    // Any other errno, such as ENOSPC, gives a final error.
    const bool transient = error_number == ECONNRESET || error_number == ECONNABORTED ||
                           error_number == EPIPE || error_number == ETIMEDOUT;
    return FetchError{std::move(what) + ": " + errno_text(error_number), {}, transient};
}

}  // namespace zud::update
