#include "update/retry.h"

#include <gtest/gtest.h>

#include "platform/fake/fakes.h"

namespace zud::update {
namespace {

TEST(RetryRule, AttemptsPausesAndWarningsFollowTheOutcomes) {
    const FetchError transient = transient_error("Connection refused");
    const FetchError status503 = status_error(503);
    const FetchError status429 = status_error(429);
    const FetchError status404 = status_error(404);
    const FetchError parse = plain_error("Nieprawidłowy manifest aktualizacji");
    // A transient cause under a plain outer message keeps the error transient.
    const FetchError deep = transient_error("Connection reset by peer").wrapped("Odczyt przerwany");

    const struct {
        const char* name;
        std::vector<std::optional<FetchError>> outcomes;  // none: a value
        int attempts;
        bool ok;
        std::vector<std::string> warnings;
    } cases[] = {
        {"value at once", {std::nullopt}, 1, true, {}},
        {"404 is final", {status404}, 1, false, {}},
        {"parse error is final", {parse}, 1, false, {}},
        {"503 three times",
         {status503, status503, status503},
         3,
         false,
         {"[WARN] Pobieranie aktualizacji: próba 1/3 nieudana, ponawiam: Serwer aktualizacji "
          "odpowiedział błędem (HTTP status 503)",
          "[WARN] Pobieranie aktualizacji: próba 2/3 nieudana, ponawiam: Serwer aktualizacji "
          "odpowiedział błędem (HTTP status 503)"}},
        {"503 then a value",
         {status503, std::nullopt},
         2,
         true,
         {"[WARN] Pobieranie aktualizacji: próba 1/3 nieudana, ponawiam: Serwer aktualizacji "
          "odpowiedział błędem (HTTP status 503)"}},
        {"429 then 404",
         {status429, status404},
         2,
         false,
         {"[WARN] Pobieranie aktualizacji: próba 1/3 nieudana, ponawiam: Serwer aktualizacji "
          "odpowiedział błędem (HTTP status 429)"}},
        {"transient cause deep in the chain",
         {deep, std::nullopt},
         2,
         true,
         {"[WARN] Pobieranie aktualizacji: próba 1/3 nieudana, ponawiam: Odczyt przerwany: "
          "Connection reset by peer"}},
        {"connection failures then a value",
         {transient, transient, std::nullopt},
         3,
         true,
         {"[WARN] Pobieranie aktualizacji: próba 1/3 nieudana, ponawiam: Connection refused",
          "[WARN] Pobieranie aktualizacji: próba 2/3 nieudana, ponawiam: Connection refused"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::LogCapture log;
        std::vector<std::chrono::milliseconds> pauses;
        int attempts = 0;
        auto result = with_download_retries(
            [&]() -> Fetched<int> {
                const auto& outcome = c.outcomes.at(static_cast<std::size_t>(attempts++));
                if (outcome) {
                    return *outcome;
                }
                return 7;
            },
            [&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(result.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*result.value, 7);
        } else {
            EXPECT_EQ(result.error.message, c.outcomes.back()->message);
        }
        EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(
                              static_cast<std::size_t>(c.attempts - 1), kRetryPause));
        EXPECT_EQ(log.lines(), c.warnings);
    }
}

TEST(RetryRule, IoErrorsAreTransientOnlyForBrokenConnections) {
    const struct {
        int error_number;
        bool transient;
    } cases[] = {{ECONNRESET, true}, {ECONNABORTED, true}, {EPIPE, true},  {ETIMEDOUT, true},
                 {ENOSPC, false},    {EACCES, false},      {ENOENT, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error_number);
        EXPECT_EQ(io_error("zapis", c.error_number).transient, c.transient);
    }
}

}  // namespace
}  // namespace zud::update
