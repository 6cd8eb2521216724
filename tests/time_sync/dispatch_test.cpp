// Time synchronisations handed to the worker of each transport, and every path
// on which no worker takes them.
#include "time_sync/dispatch.h"

#include <gtest/gtest.h>

#include "platform/fake/fakes.h"
#include "recording_transports.h"

namespace zud::time_sync {
namespace {

// Hands time synchronisations to RecordingTransports, which note each request in syncs, and then
// looks at what is reported back. Automatic requests are answered over a result channel, manual
// ones through a callback. When a link takes the command the dispatcher stays silent, and when
// none does it reports the failure itself and logs a warning. The last test covers the step before
// that: the submit functions queue a job which dispatches only when it is run with a reference
// time.
ReferenceTime ntp_reference() {
    ReferenceTime r;
    r.reference_source_pc = false;
    r.ntp_host = "ntp.test";
    return r;
}

TEST(Dispatch, AutomaticRequestsGoToTheirTransportOrReportFailedToTheScheduler) {
    struct Case {
        const char* name;
        TerminalLink kind;
        std::optional<std::string> address;
        bool link_open;
        // asked and failed are separate: a link without a worker is still asked, and the request
        // fails because it refuses. Without an address no link is asked at all.
        std::optional<TerminalLink> asked;  // the transport asked, if any
        bool failed;
    };
    const Case cases[] = {
        {"old terminal", TerminalLink::UsbHid, std::nullopt, true, TerminalLink::UsbHid, false},
        {"USB serial", TerminalLink::UsbCdc, std::nullopt, true, TerminalLink::UsbCdc, false},
        {"Wi-Fi with an address", TerminalLink::Wifi, "10.0.0.7", true, TerminalLink::Wifi, false},
        {"USB worker gone", TerminalLink::UsbCdc, std::nullopt, false, TerminalLink::UsbCdc, true},
        {"Wi-Fi without a worker", TerminalLink::Wifi, "10.0.0.7", false, TerminalLink::Wifi, true},
        {"Wi-Fi address unknown", TerminalLink::Wifi, std::nullopt, true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTransports transports;
        if (!c.link_open) {
            // Closing a link makes the handover fail, but the attempt is still recorded in syncs.
            transports.open.erase(c.kind);
        }
        auto [results, inbox] = make_channel<TimeSyncResultMessage>();
        fake::LogCapture log;
        // The last field, the clock view's sender, stays empty here; the submit test further down
        // fills it.
        device_transport_dispatch({results, "AA:BB", c.address, 41, c.kind, std::nullopt},
                                  transports, ntp_reference());
        if (c.asked) {
            ASSERT_EQ(transports.syncs.size(), 1u);
            const auto& sync = transports.syncs[0];
            EXPECT_EQ(sync.link, *c.asked);
            EXPECT_EQ(sync.key, "AA:BB");
            EXPECT_EQ(sync.address, c.address);
            EXPECT_TRUE(sync.context.automatic);
            EXPECT_EQ(sync.context.request_id, 41u);
            EXPECT_TRUE(sync.context.result_sender) << "the worker answers the scheduler";
            EXPECT_EQ(sync.context.reference.ntp_host, "ntp.test");
        } else {
            EXPECT_TRUE(transports.syncs.empty()) << "no command without an address";
        }
        // The recorder posts no result of its own, so whatever is found here came from the
        // dispatcher.
        auto answer = inbox.try_recv();
        if (c.failed) {
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->outcome.kind, TimeSyncOutcome::Kind::Failed);
            EXPECT_EQ(answer->request_id, 41u);
            EXPECT_EQ(answer->terminal_key, "AA:BB");
            // A missing worker and a missing address are logged with the same reason. The source
            // at the end comes from ntp_reference().
            EXPECT_TRUE(log.contains(
                "[WARN] Synchronizacja czasu [AA:BB, dispatch, automatyczna]: nieudana — device "
                "transport unavailable; źródło wzorca: NTP ntp.test (przez aplikację)"));
        } else {
            EXPECT_FALSE(answer) << "the worker answers, not the dispatch";
        }
    }
}

TEST(Dispatch, ManualRequestsGoByTheRowsLinkOrTellTheUser) {
    struct Case {
        const char* name;
        bool connected_usb;
        bool old_terminal;
        std::optional<std::string> address;
        bool link_open;
        std::optional<TerminalLink> asked;
        const char* failure_label;  // nothing: handed over
    };
    // USB is looked at first, and old_terminal then chooses HID over CDC. Without USB only the
    // address counts, so the last row fails as Wi-Fi although old_terminal is set.
    const Case cases[] = {
        {"old terminal", true, true, std::nullopt, true, TerminalLink::UsbHid, nullptr},
        {"USB serial", true, false, std::nullopt, true, TerminalLink::UsbCdc, nullptr},
        {"Wi-Fi", false, false, "10.0.0.7", true, TerminalLink::Wifi, nullptr},
        {"old terminal, worker gone", true, true, std::nullopt, false, TerminalLink::UsbHid,
         "USB HID"},
        {"USB serial, worker gone", true, false, std::nullopt, false, TerminalLink::UsbCdc,
         "USB CDC"},
        {"no USB and no address", false, true, std::nullopt, true, std::nullopt, "Wi-Fi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTransports transports;
        // The last row expects no link to be asked, so there is none to close and asked must not
        // be dereferenced.
        if (!c.link_open && c.asked) {
            transports.open.erase(*c.asked);
        }
        std::vector<std::pair<std::string, std::string>> posted;
        fake::LogCapture log;
        ManualTimeSyncJob job{"K715",
                              c.address,
                              c.connected_usb,
                              c.old_terminal,
                              [&](const std::string& key, const std::string& code) {
                                  // posted is borrowed by reference, which works because the
                                  // dispatch calls back before it returns.
                                  posted.emplace_back(key, code);
                              },
                              std::nullopt};
        // A default ReferenceTime names the PC clock as its source, which is how the log line
        // below ends.
        manual_transport_dispatch(job, transports, ReferenceTime{});
        if (c.asked) {
            ASSERT_EQ(transports.syncs.size(), 1u);
            EXPECT_EQ(transports.syncs[0].link, *c.asked);
            EXPECT_FALSE(transports.syncs[0].context.automatic);
            // No scheduler waits for a manual request, so its context carries no result channel.
            EXPECT_FALSE(transports.syncs[0].context.result_sender);
        } else {
            EXPECT_TRUE(transports.syncs.empty());
        }
        if (c.failure_label == nullptr) {
            EXPECT_TRUE(posted.empty()) << "the worker posts the result";
            continue;
        }
        // The user gets the same code whatever the link; only the label in the log tells them
        // apart.
        EXPECT_EQ(posted,
                  (std::vector<std::pair<std::string, std::string>>{{"K715", "ERR_TIME_SYNC"}}));
        EXPECT_TRUE(log.contains(std::string("[WARN] Synchronizacja czasu [K715, ") +
                                 c.failure_label +
                                 ", ręczna]: nieudana — Brak połączenia z rejestratorem lub wątek "
                                 "komunikacji jest niedostępny; źródło wzorca: aplikacja (zegar "
                                 "komputera)"));
    }
}

TEST(Dispatch, SubmittedJobsRunInOrderOnTheReferenceThreadOrAreDroppedSilently) {
    // Shared ownership, because the jobs use the transports after the submit call has returned.
    auto transports = std::make_shared<RecordingTransports>();
    auto [jobs, inbox] = make_channel<ReferenceJob>();
    auto [results, answers] = make_channel<TimeSyncResultMessage>();
    // Each carries the clock view's sender into the worker's context.
    auto [view, notices] = make_channel<ClockWritten>();
    submit_auto_time_sync(jobs, transports,
                          {results, "A", std::nullopt, 1, TerminalLink::UsbCdc, view});
    // The callback is null, which is fine only because the open link takes the command and no
    // failure is posted.
    submit_device_time_sync(jobs, transports, {"B", std::nullopt, true, true, nullptr, view});
    EXPECT_TRUE(transports->syncs.empty()) << "nothing happens before the thread runs them";
    // This loop plays the reference thread: jobs come out in the order submitted, and each
    // receives its reference time only now.
    while (auto job = inbox.try_recv()) {
        (*job)(ntp_reference());
    }
    ASSERT_EQ(transports->syncs.size(), 2u);
    EXPECT_EQ(transports->syncs[0].key, "A");
    EXPECT_EQ(transports->syncs[1].key, "B");
    for (const auto& sync : transports->syncs) {
        ASSERT_TRUE(sync.context.clock_view);
        // A notice sent through the recorded context must come out of notices, which proves that
        // it is the same channel and not just some sender.
        ASSERT_TRUE(sync.context.clock_view->send({sync.key, std::nullopt, {}}));
        EXPECT_EQ(notices.try_recv()->terminal_key, sync.key);
    }

    // The reference thread gone: the job is dropped, nothing is logged or answered.
    { auto gone = std::move(inbox); }
    fake::LogCapture log;
    // Unlike a missing worker, a missing reference thread gives the scheduler no Failed answer for
    // request 2.
    submit_auto_time_sync(jobs, transports,
                          {results, "C", std::nullopt, 2, TerminalLink::UsbCdc, std::nullopt});
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(answers.try_recv());
}

}  // namespace
}  // namespace zud::time_sync
