// The window of a workday with Orca running beside it (bus_session.sh --orca), for
// the tests of what Orca says after real keys: Orca has caught up with the window's
// start before a test begins (it lags by seconds), keys and typed text go to the X
// server, and a request that never ends ends the process (WindowWatch).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bus_fixture.h"
#include "orca_speech.h"
#include "window_watch.h"

namespace zud::app::bus {

using std::chrono::milliseconds;

class OrcaWindow : public BusAccessibility {
protected:
    void SetUp() override {
        ASSERT_TRUE(speech.running()) << "run through bus_session.sh --orca (ctest -R ui_orca)";
        BusAccessibility::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        watch = std::make_unique<WindowWatch>("Orca beside the window");
        // Orca works through the window's start first (and what the test before left),
        // then hears of the window as the X server gives it the keyboard: it says the
        // window's frame ("... frame", in Polish "... ramka").
        speech.quiet(milliseconds(2000), milliseconds(45000));
        const auto start = speech.mark();
        x_keys({});
        ASSERT_TRUE(speech.heard(start, " " + orca_word(orca_words::kFrame), milliseconds(30000)))
            << OrcaSpeech::joined(speech.since(start, [](const auto&) { return true; }));
    }
    void TearDown() override {
        BusAccessibility::TearDown();
        watch.reset();
    }
    // Types ASCII `text` on the X server into the window; once Orca has dealt with
    // every key and caret move of it (Orca reads the caret as it is when it comes to
    // an event: a key pressed while it still works through the typing is not said).
    void x_type(const std::string& text) {
        const std::string out = (child_files().root / "x_window_tool_out.txt").string();
        const std::string err = (child_files().root / "x_window_tool_err.txt").string();
        EXPECT_TRUE(
            run_child({ZUD_X_WINDOW_TOOL, std::to_string(getpid()), "type", text}, out, err));
        test::settle();
        speech.quiet(milliseconds(2000), milliseconds(30000));
    }
    // What Orca said after `keys` (pressed on the X server): up to the utterance
    // `expected` (give or take spaces and a full stop; at most 20 s: Orca lags), or
    // all it said until quiet when nothing is expected.
    std::vector<std::string> said_after(const std::vector<std::string>& keys,
                                        const std::string& expected = "") {
        const auto before = speech.mark();
        x_keys(keys);
        if (expected.empty())
            return speech.settled(before, milliseconds(1500), milliseconds(10000));
        return speech.since(
            before, [&](const auto& after) { return said(after, expected); }, milliseconds(40000));
    }
    // Waits (up to 40 s) until Orca has said `expected` after `mark`: it has caught
    // up with the window.
    bool caught_up(std::size_t mark, const std::string& expected) {
        return said(speech.since(
                        mark, [&](const auto& after) { return said(after, expected); },
                        milliseconds(40000)),
                    expected);
    }
    // `key` pressed on the X server until `target` has the keyboard (at most `most`
    // presses). Each press waits (up to 5 s) until the keyboard has left where it was:
    // on a busy machine the window may take a key later than the tool's pause after
    // it, and a press sent before that would carry the keyboard past the target.
    void press_until_focused(const std::string& key, QQuickItem* target, int most) {
        ASSERT_NE(target, nullptr);
        for (int i = 0; i < most && !target->hasActiveFocus(); ++i) {
            QQuickItem* was = window().window().activeFocusItem();
            x_keys({key});
            test::wait_until_deleting([&] { return window().window().activeFocusItem() != was; },
                                      milliseconds(5000));
        }
    }
    // Tab pressed on the X server until `target` has the keyboard (at most 12).
    void tab_to(QQuickItem* target) {
        press_until_focused("Tab", target, 12);
        ASSERT_TRUE(target->hasActiveFocus()) << target->objectName().toStdString();
    }
    QString text_of(QQuickItem* item) { return item->property("text").toString(); }
    // Whether an utterance is `text`, give or take the spaces and the full stop Orca
    // ends it with.
    static bool said(const std::vector<std::string>& utterances, const std::string& text) {
        for (auto u : utterances) {
            while (!u.empty() && (u.back() == ' ' || u.back() == '.'))
                u.pop_back();
            while (!u.empty() && u.front() == ' ')
                u.erase(u.begin());
            if (u == text)
                return true;
        }
        return false;
    }

    OrcaSpeech speech;
    std::unique_ptr<WindowWatch> watch;
};

}  // namespace zud::app::bus
