// The main window's decisions without a window: navigation, the two timers,
// the event-download batch, the update-dialog triggers, the dialogs the window
// opens and the rules of the result dialogs.
#include "ui/root_state.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <climits>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/root/root_rules.h"

namespace zud::ui {
namespace {

// Records the dialog requests of a RootState in order: "+Name" opens, "-Name" closes.
class DialogLog : public QObject {
public:
    // Both connections use this log as their context object, so they end with it. Entries start at
    // construction: what the root announced before that is not in the list.
    explicit DialogLog(RootState& root) {
        connect(&root, &RootState::open_dialog, this,
                [this](const QString& name) { entries.push_back("+" + name); });
        connect(&root, &RootState::close_dialog, this,
                [this](const QString& name) { entries.push_back("-" + name); });
    }
    QStringList entries;
    // Drops the closes and strips the sign, so {"+A", "-A", "+B"} gives {"A", "B"}. Use entries
    // instead where the order of a close and the next open matters.
    QStringList opened() const {
        QStringList out;
        for (const auto& e : entries)
            if (e.startsWith('+'))
                out.push_back(e.mid(1));
        return out;
    }
};

// Gives each test its own globals, root and log. GoogleTest runs SetUp() once per test, so the
// tests that need a fresh window for each case call it again inside their loop, which replaces all
// three objects.
class RootStateTest : public ::testing::Test {
protected:
    // The result dialog handlers go in and the globals are attached before the log is connected,
    // so a test sees just the dialogs it causes itself.
    void SetUp() override {
        test::qt_app();
        globals = std::make_unique<SharedGlobals>();
        root = std::make_unique<RootState>();
        install_result_dialog_handlers(*root, *globals);
        root->attach(*globals);
        log = std::make_unique<DialogLog>(*root);
    }
    // Declared in the order of dependence: at teardown the members go in reverse, first the log,
    // then the root, and last the globals the root is attached to.
    std::unique_ptr<SharedGlobals> globals;
    std::unique_ptr<RootState> root;
    std::unique_ptr<DialogLog> log;
};

// Navigation --------------------------------------------------------------------

TEST_F(RootStateTest, StartsOnTheWorkersPageWithItsInitialValues) {
    EXPECT_EQ(root->current_page(), RootState::Workers);
    EXPECT_EQ(root->version_text(), "");
    // The version is still empty here, so the title ends right after the prefix, with its trailing
    // space.
    EXPECT_EQ(root->window_title(), "Velmorandi Quintarok (Zodozo Zezudorar Erizi Vavar) -v ");
    EXPECT_EQ(root->connected_devices(), 0);
    // The same value the countdown returns to after a discovery, so the first round is as long as
    // the later ones.
    EXPECT_EQ(root->scan_countdown(), 5);
    EXPECT_TRUE(root->polling_enabled());
    EXPECT_EQ(root->downloaded_events(), 0);
    EXPECT_EQ(root->skipped_events(), 0);
    EXPECT_FALSE(root->download_failed());
    EXPECT_FALSE(root->download_done());
    EXPECT_FALSE(root->update_badge_seen());
    EXPECT_FALSE(root->update_progress_open());
    EXPECT_TRUE(root->poll_timer_running());
    EXPECT_TRUE(root->scan_timer_running());
    EXPECT_TRUE(log->entries.isEmpty());
}

// Seven pages, each with a valid and an invalid settings input, make 14 cases. A refused
// navigation must leave no trace: same page, no page_changed call, no selection sync.
TEST_F(RootStateTest, EachButtonSelectsItsPageUnlessASettingsInputIsInvalid) {
    struct Case {
        int page;
        bool invalid;
        bool accepted;
    };
    std::vector<Case> cases;
    for (int page = 0; page < 7; ++page) {
        cases.push_back({page, false, true});
        // The settings page itself stays reachable while one of its inputs is invalid; the other
        // six are refused.
        cases.push_back({page, true, page == RootState::Settings});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " invalid " << c.invalid);
        // Each case has to start on the workers page with the badge unseen, otherwise the page and
        // badge left by the case before would decide the result.
        SetUp();
        std::vector<int> changed;
        root->page_changed.set([&](int page) { changed.push_back(page); });
        int syncs = 0;
        globals->events().on_sync_selection_from_report([&] { ++syncs; });
        globals->settings().set_settings_input_invalid(c.invalid);

        root->navigate(c.page);

        EXPECT_EQ(root->current_page(), c.accepted ? c.page : int(RootState::Workers));
        EXPECT_EQ(changed, c.accepted ? std::vector<int>{c.page} : std::vector<int>{});
        // Choosing the settings page is what marks the badge as seen. This holds in both settings
        // cases, as that page is accepted even with an invalid input.
        EXPECT_EQ(root->update_badge_seen(), c.page == RootState::Settings);
        EXPECT_EQ(syncs, c.accepted && c.page == RootState::Events ? 1 : 0);
    }
}

// Tells three effects of navigate() apart: page_changed runs for each valid request, the property
// signal just when the page differs, and the selection sync just on arrival at the events page
// from another one.
TEST_F(RootStateTest, TheShownPageAgainRefreshesButDoesNotSyncTheSelectionAgain) {
    std::vector<int> changed;
    std::vector<std::string> order;
    root->page_changed.set([&](int page) {
        changed.push_back(page);
        order.push_back("page " + std::to_string(page));
    });
    int syncs = 0;
    globals->events().on_sync_selection_from_report([&] {
        ++syncs;
        order.push_back("sync");
    });
    QSignalSpy page_spy(root.get(), &RootState::current_pageChanged);

    root->navigate(RootState::Events);
    root->navigate(RootState::Events);
    root->navigate(RootState::Reports);
    root->navigate(RootState::Events);
    root->navigate(7);   // not a page
    root->navigate(-1);  // not a page

    // Pages 7 and -1 add nothing. The second request for page 2 is reported like the first, which
    // is how a click on the shown page refreshes it.
    EXPECT_EQ(changed, (std::vector<int>{2, 2, 4, 2}));
    EXPECT_EQ(syncs, 2);
    // The table is asked for first, then the report row is looked up in it.
    EXPECT_EQ(order,
              (std::vector<std::string>{"page 2", "sync", "page 2", "page 4", "page 2", "sync"}));
    // Workers to 2, 2 to 4 and 4 to 2 are changes; the repeated 2 is not, so there are three
    // signals for four page_changed calls.
    EXPECT_EQ(page_spy.count(), 3);
    EXPECT_EQ(root->current_page(), RootState::Events);
}

// Timers -------------------------------------------------------------------------

TEST_F(RootStateTest, TheScanCountdownDiscoversEveryFifthTick) {
    int discoveries = 0;
    root->discover_devices.set([&] { ++discoveries; });
    std::vector<int> seen;
    std::vector<int> discoveries_seen;
    // The ticks are called directly, so the test needs neither real time nor a running event loop.
    for (int tick = 0; tick < 10; ++tick) {
        root->scan_tick();
        seen.push_back(root->scan_countdown());
        discoveries_seen.push_back(discoveries);
    }
    // From 5 the first four ticks give 4, 3, 2, 1. The fifth discovers and puts 5 back in the same
    // step, so 0 is not a value the window gets to show.
    EXPECT_EQ(seen, (std::vector<int>{4, 3, 2, 1, 5, 4, 3, 2, 1, 5}));
    EXPECT_EQ(discoveries_seen, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 1, 2}));
}

TEST_F(RootStateTest, AnOutOfRangeCountdownResetsAndDiscovers) {
    struct Case {
        int before;
        int after;
        int discoveries;
    };
    // A value of 1 or less resets to 5 and discovers; a higher one just drops by one, even above
    // the normal start (9 gives 8, not 5). INT_MIN is here because subtracting from it before the
    // check would overflow a signed int.
    const Case cases[] = {{0, 5, 1}, {-3, 5, 1}, {INT_MIN, 5, 1}, {1, 5, 1}, {2, 1, 0}, {9, 8, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        int discoveries = 0;
        // Set again for each case, because the handler refers to the counter of this round of the
        // loop.
        root->discover_devices.set([&] { ++discoveries; });
        root->set_scan_countdown(c.before);
        root->scan_tick();
        EXPECT_EQ(root->scan_countdown(), c.after);
        EXPECT_EQ(discoveries, c.discoveries);
    }
}

TEST_F(RootStateTest, TheScanTimerPausesWhileATerminalIsBusyAndKeepsItsCount) {
    root->scan_tick();
    root->scan_tick();
    ASSERT_EQ(root->scan_countdown(), 3);
    // Starts are compared with this number and not with a fixed one, so the starts made during
    // set-up do not matter.
    int starts = root->scan_timer_starts();

    globals->firmware().set_terminal_busy(true);
    EXPECT_FALSE(root->scan_timer_running());
    // The pause keeps the 3 instead of going back to 5: after it, the third tick discovers, not
    // the fifth.
    EXPECT_EQ(root->scan_countdown(), 3);

    globals->firmware().set_terminal_busy(false);
    EXPECT_TRUE(root->scan_timer_running());
    EXPECT_EQ(root->scan_timer_starts(), starts + 1);  // a fresh full period
    EXPECT_EQ(root->scan_countdown(), 3);
}

// Restarting a running timer would push the next poll back by a full period, so repeated requests
// to enable polling must not count as starts.
TEST_F(RootStateTest, ThePollTimerFollowsPollingEnabledWithoutRestartingOnRepeats) {
    int polls = 0;
    root->poll_tick.set([&] { ++polls; });
    int starts = root->poll_timer_starts();

    root->set_polling_enabled(true);  // already true: the rhythm is kept
    root->resume_polling();
    EXPECT_EQ(root->poll_timer_starts(), starts);
    EXPECT_TRUE(root->poll_timer_running());

    root->set_polling_enabled(false);
    EXPECT_FALSE(root->poll_timer_running());
    root->resume_polling();
    EXPECT_TRUE(root->poll_timer_running());
    EXPECT_EQ(root->poll_timer_starts(), starts + 1);

    // Stands in for the timeout of the timer: one tick runs the poll_tick handler once.
    root->poll_timer_tick();
    EXPECT_EQ(polls, 1);
}

// Event download batch ---------------------------------------------------------------

// The logic's side of a batch as start-up builds it: a queue of terminals; each
// report writes the terminal's count and adds its skipped count, then ends it;
// fetch_next_device adds the window's counts to the totals and starts the next.
struct FakeDownloadLogic {
    // With ok false the terminal reports a failure: its events are written as a partial count, and
    // its skipped number is not used by run().
    struct Terminal {
        bool ok;
        int events;
        int skipped;
    };
    // The handlers set on this root capture the fake itself, so both must be alive for as long as
    // reports are delivered.
    RootState& root;
    std::deque<Terminal> queue;
    int total_events = 0;
    int total_skipped = 0;
    int terminals_read = 0;
    int fetch_all_calls = 0;

    explicit FakeDownloadLogic(RootState& r) : root(r) {
        // Just counts the request. The terminals are delivered later by run(), which lets a test
        // look at the window between start and first report.
        root.fetch_all_events.set([this] { ++fetch_all_calls; });
        // The result tells the root whether the batch goes on: true means another terminal
        // follows, false that this was the last one and the root may finish the batch.
        root.fetch_next_device.set([this] {
            // Adds whatever the root holds at this moment. The count of a failed terminal must
            // therefore be cleared by the root before it calls here, or its partial events would
            // end up in the total.
            total_events += root.downloaded_events();
            total_skipped += root.skipped_events();
            ++terminals_read;
            if (!queue.empty()) {
                // Only the event count is cleared here. The skipped count is left to the root,
                // which has to zero it between terminals because run() adds to it.
                root.set_downloaded_events(0);
                return true;
            }
            // After the last terminal the root's per-terminal counts are replaced by the batch
            // totals, which the dialog then shows. The own sums go back to zero so that the same
            // fake can serve another batch.
            root.set_downloaded_events(total_events);
            root.set_skipped_events(total_skipped);
            root.set_download_device_count(terminals_read);
            total_events = total_skipped = terminals_read = 0;
            return false;
        });
    }
    // Runs the queued terminals one after another, as their reports arrive.
    void run() {
        while (!queue.empty()) {
            Terminal t = queue.front();
            // Popped before the report is made: fetch_next_device runs inside that report and
            // takes a non-empty queue as the sign that another terminal follows.
            queue.pop_front();
            if (t.ok) {
                root.set_downloaded_events(t.events);
                // The event count is overwritten but the skipped count is added to. With terminals
                // skipping 2 and 3, a root that kept the 2 would hold 5 after the second and the
                // total would be 7 instead of 5.
                root.set_skipped_events(root.skipped_events() + t.skipped);
                root.event_download_finished();
            } else {
                root.set_downloaded_events(t.events);
                root.event_download_failed();
            }
        }
    }
};

TEST_F(RootStateTest, ADownloadBatchEndsInTheRightDialogWithTheRightTotals) {
    using T = FakeDownloadLogic::Terminal;
    enum class Entry { card, fetch_all };
    struct Case {
        const char* name;
        // card opens the dialog directly with show_event_download(); fetch_all goes through the
        // sidebar's button, which also has to call the fetch_all_events handler.
        Entry entry;
        // Runs a failing batch first, to show that its failed flag and its counts do not leak into
        // the batch under test.
        bool earlier_batch_failed;
        std::vector<T> terminals;
        bool failed_dialog;
        int events;
        int skipped;
    };
    // One failure anywhere in a batch is enough for the failed dialog, yet the other terminals are
    // still read. With 5 (failed), 4 and 6 events the total is 10: the 5 is dropped, and the
    // device count is still 3.
    const Case cases[] = {
        {"one terminal", Entry::card, false, {{true, 7, 0}}, false, 7, 0},
        {"one terminal fails", Entry::card, false, {{false, 3, 0}}, true, 0, 0},
        {"first of three fails",
         Entry::fetch_all,
         false,
         {{false, 5, 1}, {true, 4, 0}, {true, 6, 0}},
         true,
         10,
         0},
        {"last of three fails",
         Entry::fetch_all,
         false,
         {{true, 4, 0}, {true, 6, 0}, {false, 9, 0}},
         true,
         10,
         0},
        {"all succeed",
         Entry::fetch_all,
         false,
         {{true, 4, 0}, {true, 6, 0}, {true, 1, 0}},
         false,
         11,
         0},
        {"skipped counted once per terminal",
         Entry::fetch_all,
         false,
         {{true, 4, 2}, {true, 6, 3}},
         false,
         10,
         5},
        {"three terminals skipping",
         Entry::fetch_all,
         false,
         {{true, 1, 1}, {true, 1, 2}, {true, 1, 4}},
         false,
         3,
         7},
        {"download all after a failed batch",
         Entry::fetch_all,
         true,
         {{true, 4, 0}, {true, 6, 0}},
         false,
         10,
         0},
        {"card download after a failed batch", Entry::card, true, {{true, 2, 1}}, false, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The sidebar's button does nothing with no connected terminal, so a number above zero is
        // needed for the fetch_all cases.
        root->set_connected_devices(3);
        FakeDownloadLogic logic(*root);
        if (c.earlier_batch_failed) {
            logic.queue = {{false, 1, 9}};
            root->show_event_download();
            logic.run();
            ASSERT_TRUE(root->download_failed());
            log->entries.clear();
        }
        logic.queue.assign(c.terminals.begin(), c.terminals.end());
        if (c.entry == Entry::card) {
            root->show_event_download();
            EXPECT_EQ(logic.fetch_all_calls, 0);
        } else {
            root->fetch_all_clicked();
            EXPECT_EQ(logic.fetch_all_calls, 1);
        }
        // Polling has to stop as soon as the batch starts, before the first report, and come back
        // when it ends, whether it succeeded or failed.
        EXPECT_FALSE(root->polling_enabled());
        EXPECT_FALSE(root->poll_timer_running());
        EXPECT_EQ(log->entries, QStringList{"+EventDownloadDialog"});
        logic.run();

        // A batch without failures stays in the dialog it started in, which just changes to its
        // done state; a failed one closes that dialog and opens another.
        QStringList expected{"+EventDownloadDialog"};
        if (c.failed_dialog)
            expected << "-EventDownloadDialog"
                     << "+EventDownloadFailedDialog";
        EXPECT_EQ(log->entries, expected);
        EXPECT_EQ(root->download_done(), !c.failed_dialog);
        EXPECT_TRUE(root->polling_enabled());
        EXPECT_TRUE(root->poll_timer_running());
        EXPECT_EQ(root->downloaded_events(), c.events);
        EXPECT_EQ(root->skipped_events(), c.skipped);
        EXPECT_EQ(root->download_device_count(), static_cast<int>(c.terminals.size()));
    }
}

// With no fetch_next_device handler set there is no next terminal, so the first finished report
// ends the batch and polling resumes.
TEST_F(RootStateTest, WithoutTheLogicsHandlerTheBatchEndsAtOnce) {
    root->show_event_download();
    root->event_download_finished();
    EXPECT_TRUE(root->download_done());
    EXPECT_TRUE(root->polling_enabled());
    EXPECT_EQ(log->entries, QStringList{"+EventDownloadDialog"});
}

// The number of connected terminals is still the initial 0 here. The click must not even stop
// polling, since no batch would follow to turn it on again.
TEST_F(RootStateTest, TheDownloadButtonDoesNothingWithoutConnectedTerminals) {
    int calls = 0;
    root->fetch_all_events.set([&] { ++calls; });
    root->fetch_all_clicked();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(log->entries.isEmpty());
    EXPECT_TRUE(root->polling_enabled());
}

TEST_F(RootStateTest, ANewDownloadReplacesACompletedOneInItsReadingState) {
    root->show_event_download();
    root->event_download_finished();
    ASSERT_TRUE(root->download_done());
    // A leftover count from the completed batch, which the next start has to put back to 0.
    root->set_downloaded_events(12);
    root->show_event_download();
    EXPECT_FALSE(root->download_done());
    EXPECT_EQ(root->downloaded_events(), 0);
    EXPECT_EQ(log->opened(), (QStringList{"EventDownloadDialog", "EventDownloadDialog"}));
}

// A second start while a batch runs (a double click on the sidebar's button, the
// sidebar and a card, a card twice) starts nothing: no second fetch, the dialog
// not opened again, the running counts kept. Once the batch ends a new one starts.
TEST_F(RootStateTest, OneDownloadBatchAtATime) {
    enum class Entry { sidebar, card };
    const std::pair<Entry, Entry> cases[] = {{Entry::sidebar, Entry::sidebar},
                                             {Entry::sidebar, Entry::card},
                                             {Entry::card, Entry::sidebar},
                                             {Entry::card, Entry::card}};
    for (const auto& [first, second] : cases) {
        // Numbers the four pairs 0 to 3: sidebar is 0 and card is 1, so card then sidebar gives 1
        // * 2 + 0 = 2.
        SCOPED_TRACE(static_cast<int>(first) * 2 + static_cast<int>(second));
        SetUp();
        root->set_connected_devices(2);
        int fetches = 0;
        root->fetch_all_events.set([&] { ++fetches; });
        // Counts the accepted card starts only: show_event_download() returns false while a batch
        // runs, and a caller must then not start its own fetch.
        int cards = 0;
        auto start = [&](Entry entry) {
            if (entry == Entry::sidebar)
                root->fetch_all_clicked();
            else if (root->show_event_download())
                ++cards;
        };
        start(first);
        // A count in the middle of a batch. The refused second start must leave it alone, although
        // an accepted start resets it to 0.
        root->set_downloaded_events(7);
        start(second);
        EXPECT_EQ(fetches + cards, 1);
        EXPECT_EQ(log->opened(), QStringList{"EventDownloadDialog"});
        EXPECT_EQ(root->downloaded_events(), 7);
        EXPECT_TRUE(root->download_running());
        // No fetch_next_device handler is set in this test, so a single report ends the batch.
        root->event_download_finished();
        EXPECT_FALSE(root->download_running());
        start(second);
        EXPECT_EQ(fetches + cards, 2);
        EXPECT_EQ(log->opened(), (QStringList{"EventDownloadDialog", "EventDownloadDialog"}));
        // A failed batch ends too.
        root->event_download_failed();
        EXPECT_FALSE(root->download_running());
    }
}

// New tag ------------------------------------------------------------------------

TEST_F(RootStateTest, ANewTagStopsPollingUntilTheDialogEnds) {
    // The window does not resume polling by itself here; the test connects the end of the dialog
    // to resume_polling().
    globals->new_tag().on_new_tag_finished([this] { root->resume_polling(); });
    root->invoke_show_new_tag_dialog("0A1B2C3D4E", "Hala");
    root->set_polling_enabled(false);
    // A second tag while the first is still shown replaces both values, the empty device name
    // included, and asks for the dialog again. Polling must stay off through it.
    root->invoke_show_new_tag_dialog("FFFFFFFFFF", "");
    EXPECT_FALSE(root->polling_enabled());
    EXPECT_EQ(globals->new_tag().tag_token(), "FFFFFFFFFF");
    EXPECT_EQ(globals->new_tag().source_device_name(), "");
    EXPECT_EQ(log->opened(), (QStringList{"NewTagDialog", "NewTagDialog"}));

    globals->new_tag().invoke_new_tag_finished();
    EXPECT_TRUE(root->polling_enabled());
}

// Update triggers ------------------------------------------------------------------

TEST_F(RootStateTest, UpdateValuesOpenAndReplaceTheUpdateDialogs) {
    auto& update = globals->app_update();
    // The steps run on one window and build on each other, so their order matters. entries holds
    // just what the step itself adds, progress_open the state after it.
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList entries;
        bool progress_open;
    };
    // A request is a counter and any new value opens the dialog, a lower one too (2 to 1). The
    // finish and the error work differently: they act only while the progress dialog is open, so
    // one of them after the other opens nothing.
    const Step steps[] = {
        {"finish without progress dialog", [&] { update.set_download_complete(true); }, {}, false},
        {"error without progress dialog", [&] { update.set_download_error("x"); }, {}, false},
        {"reset flags",
         [&] {
             update.set_download_complete(false);
             update.set_download_error("");
         },
         {},
         false},
        {"progress request",
         [&] { update.set_progress_dialog_request(1); },
         {"+AppUpdateProgressDialog"},
         true},
        {"second request",
         [&] { update.set_progress_dialog_request(2); },
         {"+AppUpdateProgressDialog"},
         true},
        {"lowered request",
         [&] { update.set_progress_dialog_request(1); },
         {"+AppUpdateProgressDialog"},
         true},
        {"finished",
         [&] { update.set_download_complete(true); },
         {"-AppUpdateProgressDialog", "+AppUpdateDoneDialog"},
         false},
        {"error after finish", [&] { update.set_download_error("Brak sieci"); }, {}, false},
        {"new progress",
         [&] {
             // The finish flag and the error text still hold the values of the steps before, so
             // both are reset before the next download is announced.
             update.set_download_complete(false);
             update.set_download_error("");
             update.set_progress_dialog_request(7);
         },
         {"+AppUpdateProgressDialog"},
         true},
        {"failed",
         [&] { update.set_download_error("Brak sieci"); },
         {"-AppUpdateProgressDialog", "+AppUpdateFailedDialog"},
         false},
        {"version request",
         [&] { update.set_version_dialog_request(3); },
         {"+AppUpdateVersionDialog"},
         false},
        {"lowered version request",
         [&] { update.set_version_dialog_request(2); },
         {"+AppUpdateVersionDialog"},
         false},
        {"reader prompt",
         [&] { globals->keyboard_reader().set_format_prompt_count(1); },
         {"+RfidReaderFormatDialog"},
         false},
        {"firmware progress",
         [&] { globals->firmware().set_progress_dialog_request(5); },
         {"+FirmwareUpdateProgressDialog"},
         false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        log->entries.clear();
        step.act();
        // The requests are acted on from the event loop.
        test::drain_events();
        EXPECT_EQ(log->entries, step.entries);
        EXPECT_EQ(root->update_progress_open(), step.progress_open);
    }
}

// The badge comes back on the change of update_available from false to true, not on its loss. It
// does so even though the settings page is still the shown one.
TEST_F(RootStateTest, TheUpdateBadgeShowsAgainForANewVersion) {
    auto& update = globals->app_update();
    update.set_update_available(true);
    root->navigate(RootState::Settings);
    EXPECT_TRUE(root->update_badge_seen());
    update.set_update_available(false);
    EXPECT_TRUE(root->update_badge_seen());
    update.set_update_available(true);
    EXPECT_FALSE(root->update_badge_seen());
}

// Firmware results -------------------------------------------------------------------

TEST_F(RootStateTest, FirmwareResultsOpenOnlyForTheTerminalBeingUpdated) {
    // The key of the terminal under update. Results are matched against it character by character:
    // another case or a trailing space makes it a different terminal, and nothing opens or closes.
    globals->firmware().set_device_key("AA:BB:CC:DD:EE:FF");
    struct Case {
        const char* key;
        bool done;
        QStringList entries;
    };
    const Case cases[] = {
        {"11:22:33:44:55:66", true, {}},
        {"aa:bb:cc:dd:ee:ff", false, {}},
        {"AA:BB:CC:DD:EE:FF ", true, {}},
        {"AA:BB:CC:DD:EE:FF", true, {"-FirmwareUpdateProgressDialog", "+FirmwareUpdateDoneDialog"}},
        {"AA:BB:CC:DD:EE:FF",
         false,
         {"-FirmwareUpdateProgressDialog", "+FirmwareUpdateFailedDialog"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        log->entries.clear();
        if (c.done)
            root->invoke_show_firmware_update_done_dialog(c.key);
        else
            root->invoke_show_firmware_update_failed_dialog(c.key);
        EXPECT_EQ(log->entries, c.entries);
    }
}

// Database dialogs ------------------------------------------------------------------

TEST_F(RootStateTest, TheDatabaseOptionDialogsResetTheirChoiceAndCloseBeforeTheLogicRuns) {
    auto& settings = globals->settings();
    // Each handler notes the newest log entry at the moment it runs. A "-" entry there proves that
    // the dialog was closed before the logic was called.
    std::vector<std::pair<QString, bool>> calls;
    settings.on_export_database(
        [&](bool anonymised) { calls.emplace_back("export " + log->entries.last(), anonymised); });
    settings.on_start_database_import(
        [&](bool keep) { calls.emplace_back("import " + log->entries.last(), keep); });

    // Set to the opposite of the dialog's default, so that the next check shows the opening itself
    // resets it: anonymising to off, keeping the devices to on.
    settings.set_export_anonymized(true);
    root->show_db_export();
    EXPECT_FALSE(settings.export_anonymized());
    settings.set_export_anonymized(true);  // the user ticks the box
    root->db_export_confirm();

    settings.set_import_keep_devices(false);
    root->show_db_import_options();
    EXPECT_TRUE(settings.import_keep_devices());
    settings.set_import_keep_devices(false);
    root->db_import_confirm();

    // The box is still ticked from the first export. Opening again clears it, so the third call
    // reports false.
    root->show_db_export();
    root->db_export_confirm();  // left as opened: not anonymised

    // An ASSERT, because the lines below index into the vector.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], std::make_pair(QString("export -DbExportDialog"), true));
    EXPECT_EQ(calls[1], std::make_pair(QString("import -DbImportOptionsDialog"), false));
    EXPECT_EQ(calls[2], std::make_pair(QString("export -DbExportDialog"), false));
}

TEST_F(RootStateTest, EveryShowOperationOpensItsOwnDialog) {
    struct Case {
        // Fits the operations that return nothing. show_event_download() returns whether it
        // started, so it is checked apart from the table.
        void (RootState::*show)();
        const char* dialog;
    };
    const Case cases[] = {
        {&RootState::show_new_version, "NewVersionDialog"},
        {&RootState::show_db_export, "DbExportDialog"},
        {&RootState::show_db_import_options, "DbImportOptionsDialog"},
        {&RootState::show_db_import_failed, "DbImportFailedDialog"},
        {&RootState::show_db_import_done, "DbImportDoneDialog"},
        {&RootState::show_import_summary, "ImportSummaryDialog"},
        {&RootState::show_file_format_error, "FileFormatErrorDialog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        log->entries.clear();
        (root.get()->*c.show)();
        EXPECT_EQ(log->entries, QStringList{QString("+") + c.dialog});
    }
    log->entries.clear();
    EXPECT_TRUE(root->show_event_download());
    EXPECT_EQ(log->entries, QStringList{"+EventDownloadDialog"});
    root->invoke_show_device_clear_result_dialog("OK_ERASE_FLASH");
    root->invoke_show_wifi_result_dialog("INVALID_WIFI");
    root->invoke_show_time_sync_result_dialog("OK_TIME_SYNC", "K716");
    // The log still holds the download dialog from above, so just the last three openings are
    // compared. Success and error codes alike open their dialog, and the root keeps the code for
    // it to read.
    EXPECT_EQ(log->opened().mid(log->opened().size() - 3),
              (QStringList{"DeviceClearDialog", "WifiConfigResultDialog", "TimeSyncResultDialog"}));
    EXPECT_EQ(root->device_clear_result_code(), "OK_ERASE_FLASH");
    EXPECT_EQ(root->wifi_result_code(), "INVALID_WIFI");
}

// New version ---------------------------------------------------------------------

TEST_F(RootStateTest, InstallingTheNewVersionDownloadsTheReleaseBuildWithItsProgressDialog) {
    auto& update = globals->app_update();
    struct Case {
        int counter_before;
        int counter_after;
    };
    // The counter goes up by one and wraps from INT_MAX to INT_MIN, where a plain signed addition
    // would be undefined. Since any new value counts as a request, the wrapped one and 0 (from -1)
    // open the dialog as well.
    const Case cases[] = {{0, 1}, {41, 42}, {-1, 0}, {INT_MAX, INT_MIN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counter_before);
        update.set_progress_dialog_request(c.counter_before);
        // Both flags start out wrong, so the install has to set each of them.
        update.set_download_debug_build(true);
        update.set_install_after_download(false);
        bool flags_when_download = false;
        int downloads = 0;
        // The flags are read inside the handler: looking at them after the install would not show
        // whether they were set before the download began.
        update.on_download_update([&] {
            ++downloads;
            flags_when_download = !update.download_debug_build() && update.install_after_download();
        });
        root->show_new_version();
        // Changing the counter above is itself a request that may open the progress dialog. It is
        // let through and cleared from the log here, which leaves just the entries of the install.
        test::drain_events();
        log->entries.clear();

        root->new_version_install();
        test::drain_events();

        EXPECT_EQ(update.progress_dialog_request(), c.counter_after);
        EXPECT_EQ(log->entries, (QStringList{"-NewVersionDialog", "+AppUpdateProgressDialog"}));
        EXPECT_EQ(downloads, 1);
        EXPECT_TRUE(flags_when_download);
        EXPECT_TRUE(root->update_progress_open());
    }
}

TEST_F(RootStateTest, ClosingWithoutInstallingClosesTheDialogThenAsksTheLogic) {
    QStringList seen;
    // Copies the log when the handler runs, which shows that the dialog was closed first.
    root->close_without_install.set([&] { seen = log->entries; });
    root->show_new_version();
    root->new_version_close_app();
    EXPECT_EQ(seen, (QStringList{"+NewVersionDialog", "-NewVersionDialog"}));
}

TEST_F(RootStateTest, TheCloseRequestAsksTheLogicsHandler) {
    EXPECT_FALSE(root->window_close_requested());  // no handler: the window closes
    // The answer of the handler is passed on unchanged; true keeps the window from closing.
    root->close_requested.set([] { return true; });
    EXPECT_TRUE(root->window_close_requested());
}

TEST_F(RootStateTest, TheAboutPageOpensOnlyWebAddresses) {
    std::vector<QUrl> opened;
    // Takes the place of the real opener, so no browser starts during the test and each address
    // let through is recorded.
    root->set_url_opener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    struct Case {
        const char* address;
        bool opens;
    };
    const Case cases[] = {
        {"https://www.brenholt.pl", true},   {"http://brenholt.pl/kontakt?x=1", true},
        {"HTTPS://BRENHOLT.PL", true},       {"", false},
        {"www.brenholt.pl", false},          {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},      {"ftp://brenholt.pl", false},
        {"smb://server/share", false},       {"https://", false},
        {"mailto:biuro@brenholt.pl", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        opened.clear();
        EXPECT_EQ(root->open_web_address(c.address), c.opens);
        // A refused address must not reach the opener at all; the returned false alone would not
        // show that.
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    }
}

// Rules of the result dialogs ----------------------------------------------------------

TEST(RootRules, DeviceClearSucceedsOnlyForTheExactCode) {
    struct Case {
        const char* code;
        bool success;
    };
    // The code is compared as it comes, with no trimming and no change of case, and whatever does
    // not match counts as a failure.
    const Case cases[] = {{"OK_ERASE_FLASH", true},   {"ERR_ERASE_FLASH", false},
                          {"ok_erase_flash", false},  {"OK_ERASE_FLASH ", false},
                          {" OK_ERASE_FLASH", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(root::device_clear_succeeded(c.code), c.success);
        EXPECT_STREQ(root::device_clear_text_key(c.code),
                     c.success ? "lbl_device_clear_done" : "lbl_device_clear_failed");
    }
}

// The dialogs read the keys through the root state (their texts follow the
// language there: the window test shows them).
TEST_F(RootStateTest, ResultKeysForTheDialogs) {
    EXPECT_EQ(root->wifi_result_text_key("OK_WIFI_DATA_SAVED"), "wifi_res_data_saved");
    EXPECT_EQ(root->wifi_result_text_key("OK_WIFI_RESET"), "wifi_res_reset_done");
    EXPECT_TRUE(root->wifi_result_success("OK_WIFI_RESET"));
    // An unknown wifi code has no text key and is no success. The device clear result below
    // differs: it has no unknown state, so any other code gives the failed text.
    for (const char* unknown : {"NEW_CODE", "ok_wifi_data_saved", ""}) {
        EXPECT_EQ(root->wifi_result_text_key(unknown), "") << unknown;
        EXPECT_FALSE(root->wifi_result_success(unknown)) << unknown;
    }
    EXPECT_EQ(root->device_clear_text_key("OK_ERASE_FLASH"), "lbl_device_clear_done");
    EXPECT_EQ(root->device_clear_text_key("ERR"), "lbl_device_clear_failed");
}

TEST(RootRules, SmallRulesOfTheWindow) {
    struct Inset {
        double widest;
        double inset;
    };
    // The inset is half of what the widest entry leaves of 154, but at least 6: 100 gives (154 -
    // 100) / 2 = 27, 142 just reaches 6, and 200 would be negative and stays at 6.
    for (auto c : {Inset{100, 27}, Inset{142, 6}, Inset{200, 6}, Inset{0, 77}, Inset{130, 12}}) {
        EXPECT_DOUBLE_EQ(root::nav_content_inset(c.widest), c.inset) << c.widest;
    }
    EXPECT_EQ(root::window_title("4.1.20"),
              "Velmorandi Quintarok (Zodozo Zezudorar Erizi Vavar) -v 4.1.20");
    // The length includes the space at the end, which separates the version from the "-v".
    EXPECT_EQ(QString(root::kTitlePrefix).size(), 55);
    EXPECT_EQ(root::next_request_count(0), 1);
    EXPECT_EQ(root::next_request_count(INT_MAX), INT_MIN);
    EXPECT_EQ(root::next_request_count(-1), 0);
}

// A stored size never exceeds the screen's available area: 32767 px crashed the
// renderer, 2^31 and more was no int at all.
TEST(RootRules, AStoredWindowSizeFitsTheScreen) {
    const QSize screen(1920, 1040);
    struct Case {
        // Unsigned, because stored values can lie above INT_MAX. They must be limited before they
        // are turned into the int of a QSize.
        std::uint32_t width, height;
        double ratio;
        QSize available;
        QSize expected;
    };
    // Each side is divided by the ratio, rounded and then limited on its own, so the proportions
    // may change: 32768 x 900 becomes 1920 x 900. At ratio 2, 2001 gives 1000.5 and so 1001. NaN
    // compares false with everything, so a check for "ratio <= 0" would let it through. QSize() is
    // invalid and means that no size is restored.
    const Case cases[] = {
        {1400, 1000, 1.0, screen, {1400, 1000}},
        {1920, 1040, 1.0, screen, {1920, 1040}},
        {32767, 32767, 1.0, screen, screen},
        {32768, 900, 1.0, screen, {1920, 900}},
        {2147483648u, 2147483648u, 1.0, screen, screen},
        {UINT32_MAX, UINT32_MAX, 1.0, screen, screen},
        {UINT32_MAX, 500, 0.5, screen, {1920, 1000}},
        {2800, 2001, 2.0, screen, {1400, 1001}},  // physical to logical, rounded
        {2801, 1999, 2.0, screen, {1401, 1000}},
        {5000, 5000, 2.0, screen, screen},
        {1400, 1000, 0.0, screen, {1400, 1000}},  // a ratio that is not positive counts as 1
        {1400, 1000, -2.0, screen, {1400, 1000}},
        {1400, 1000, std::nan(""), screen, {1400, 1000}},
        {1, 1, 1.0, screen, {1, 1}},
        {0, 1000, 1.0, screen, QSize()},  // never sized: the declared size stays
        {1400, 0, 1.0, screen, QSize()},
        {1400, 1000, 1.0, QSize(), QSize()},  // no screen area known
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.ratio);
        EXPECT_EQ(root::restored_window_size(c.width, c.height, c.ratio, c.available), c.expected);
    }
}

TEST(RootRules, TheWindowStaysOpenForTheUpdateOnlyWhenAllThreeHold) {
    struct Case {
        bool exiting, auto_update, available, keep;
    };
    // All eight combinations. Just one keeps the window open: not exiting, automatic update on and
    // an update available.
    const Case cases[] = {
        {false, true, true, true},   {true, true, true, false},    {false, false, true, false},
        {false, true, false, false}, {false, false, false, false}, {true, false, false, false},
        {true, true, false, false},  {true, false, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(root::keep_open_for_update(c.exiting, c.auto_update, c.available), c.keep)
            << c.exiting << c.auto_update << c.available;
    }
}

}  // namespace
}  // namespace zud::ui
