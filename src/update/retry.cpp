/*
 * Supplies the retry loop's real sleep and its warning text, which begins with "próba 1/3" after
 * the first failed attempt.
 */
#include "update/retry.h"

#include <thread>

namespace zud::update {

std::string retry_warning(int attempt, const FetchError& error) {
    return "Pobieranie aktualizacji: próba " + std::to_string(attempt) + "/" +
           std::to_string(kRetryAttempts) + " nieudana, ponawiam: " + error.chain();
}

void sleep_for_milliseconds(std::chrono::milliseconds delay) {
    std::this_thread::sleep_for(delay);
}

}  // namespace zud::update
