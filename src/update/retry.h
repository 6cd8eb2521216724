// The retry rule of every network step of the update client: at most three attempts,
// 500 ms apart, and only after a transient error.
#pragma once

#include <chrono>
#include <string>

#include "platform/log.h"
#include "update/fetch_error.h"
#include "update/update_worker.h"

namespace zud::update {

inline constexpr int kRetryAttempts = 3;
inline constexpr std::chrono::milliseconds kRetryPause{500};

// The warning logged before a further attempt.
std::string retry_warning(int attempt, const FetchError& error);

// Runs `step` (returning Fetched<T>) until it gives a value, fails for good or the
// third attempt failed; the result of the last attempt comes back.
template <class Step>
auto with_download_retries(Step&& step, const RetrySleeper& sleep) -> decltype(step()) {
    for (int attempt = 1;; ++attempt) {
        auto outcome = step();
        if (outcome.ok() || attempt >= kRetryAttempts || !outcome.error.transient) {
            return outcome;
        }
        log::module("update")->warn("{}", retry_warning(attempt, outcome.error));
        sleep(kRetryPause);
    }
}

}  // namespace zud::update
