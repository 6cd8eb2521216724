// What Orca says, read from the file its debug output goes to (bus_session.sh --orca
// starts it beside the test and names the file in ZUD_ORCA_SPEECH): each utterance is
// a line "HH:MM:SS.ffffff - SPEECH OUTPUT: 'text'" followed by the voice it used; a
// text that holds line breaks goes on over the lines after it (which have no time
// stamp). The utterances are read in the order of their time stamps (over midnight
// too), the order Orca said them; a mark is how many were said so far, so a test
// reads what Orca said after its keys. Orca lags the window by seconds while it
// works through a burst of events (the window's start): quiet() waits for it.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "orca_words.h"

namespace zud::app::bus {

// The text of one utterance line, or nothing when the line is no utterance. The
// text is quoted; the voice follows the closing quote (" voice=...", a description
// in braces, or a list of them in brackets, as the review's utterances have it).
inline std::optional<std::string> utterance_of(std::string_view line) {
    constexpr std::string_view kPrefix = "SPEECH OUTPUT: '";
    const auto at = line.find(kPrefix);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = line.substr(at + kPrefix.size());
    std::size_t close = std::string_view::npos;
    for (std::string_view after : {"'{", "' {", "' voice=", "'[{"}) {
        const auto found = rest.find(after);
        if (found != std::string_view::npos && found < close)
            close = found;
    }
    if (close == std::string_view::npos)
        close = !rest.empty() && rest.back() == '\'' ? rest.size() - 1 : rest.size();
    return std::string(rest.substr(0, close));
}

// The time of day of a debug line "HH:MM:SS.ffffff - ...", in microseconds, or -1.
inline long long stamp_of(std::string_view line) {
    constexpr std::string_view kForm = "00:00:00.";
    if (line.size() < kForm.size() + 4)
        return -1;
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (kForm[i] == '0' ? !digit : line[i] != kForm[i])
            return -1;
    }
    auto number = [&](std::size_t at, std::size_t count) {
        long long n = 0;
        for (std::size_t i = at; i < at + count; ++i)
            n = n * 10 + (line[i] - '0');
        return n;
    };
    std::size_t end = kForm.size();
    long long fraction = 0;
    int digits = 0;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') {
        if (digits < 6) {
            fraction = fraction * 10 + (line[end] - '0');
            ++digits;
        }
        ++end;
    }
    if (digits == 0 || line.substr(end, 3) != " - ")
        return -1;
    for (; digits < 6; ++digits)
        fraction *= 10;
    return ((number(0, 2) * 60 + number(3, 2)) * 60 + number(6, 2)) * 1000000 + fraction;
}

// Whether the rest of an utterance line (what follows its opening quote, or a line
// it goes on over) holds the closing quote before the voice.
inline bool closes(std::string_view rest) {
    for (std::string_view after : {"'{", "' {", "' voice=", "'[{"})
        if (rest.find(after) != std::string_view::npos)
            return true;
    return !rest.empty() && rest.back() == '\'';
}

// The utterances of Orca's debug output, by time stamp (stable: file order among
// equal stamps; a stamp far below the one before is the next day).
inline std::vector<std::string> utterances_of(std::istream& in) {
    constexpr long long kDay = 24LL * 3600 * 1000000;
    constexpr std::string_view kPrefix = "SPEECH OUTPUT: '";
    struct Said {
        long long at;
        std::string text;
    };
    std::vector<Said> out;
    std::string line;
    long long last = -1, day = 0;
    bool open = false;  // the last utterance goes on over the next line
    while (std::getline(in, line)) {
        const long long at = stamp_of(line);
        if (at < 0) {
            // A line break inside the text: the text goes on up to its closing quote.
            if (open) {
                open = !closes(line);
                std::string rest(kPrefix);
                rest += line;
                out.back().text += '\n';
                if (auto text = utterance_of(rest))
                    out.back().text += *text;
            }
            continue;
        }
        if (last >= 0 && at + kDay / 2 < last)
            day += kDay;
        last = at;
        open = false;
        if (auto text = utterance_of(line)) {
            const std::string_view rest =
                std::string_view(line).substr(line.find(kPrefix) + kPrefix.size());
            open = !closes(rest);
            out.push_back({day + at, std::move(*text)});
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Said& a, const Said& b) { return a.at < b.at; });
    std::vector<std::string> texts;
    texts.reserve(out.size());
    for (auto& said : out)
        texts.push_back(std::move(said.text));
    return texts;
}

class OrcaSpeech {
public:
    // How often the file is read again while waiting; meanwhile the window answers
    // Orca (each read parses the whole file, which grows to megabytes in a test).
    static constexpr std::chrono::milliseconds kReadEvery{100};
    // Runs the window's event loop for `time`, so that it answers Orca's questions.
    static void answer_for(std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < until);
    }
    OrcaSpeech() {
        const char* file = std::getenv("ZUD_ORCA_SPEECH");
        if (file != nullptr)
            file_ = file;
    }
    bool running() const { return !file_.empty(); }

    // Everything Orca has said so far, in order.
    std::vector<std::string> said() const {
        std::ifstream in(file_);
        return utterances_of(in);
    }
    // Waits (up to `within`, the window's event loop running) until Orca has dealt
    // with no event and said nothing for `quiet`: it has caught up with the window.
    // (Events it drops at once, such as a label's name ticking each second, count
    // for nothing.) Whether it came.
    bool quiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(2000),
               std::chrono::milliseconds within = std::chrono::milliseconds(30000)) const {
        const auto deadline = std::chrono::steady_clock::now() + within;
        std::size_t count = activity();
        auto changed = std::chrono::steady_clock::now();
        for (;;) {
            const std::size_t now_count = activity();
            const auto now = std::chrono::steady_clock::now();
            if (now_count != count) {
                count = now_count;
                changed = now;
            }
            if (now - changed >= quiet)
                return true;
            if (now >= deadline)
                return false;
            answer_for(kReadEvery);
        }
    }
    // How many lines Orca has written of its work: every time-stamped line but those
    // of the events it drops at once (an "Ignoring" line and the event's line before it).
    std::size_t activity() const {
        std::ifstream in(file_);
        std::string line;
        std::size_t count = 0;
        bool last_counted = false;
        while (std::getline(in, line)) {
            if (stamp_of(line) < 0)
                continue;
            if (line.find("EVENT MANAGER: Ignoring") != std::string::npos) {
                if (last_counted && count > 0)
                    --count;
                last_counted = false;
                continue;
            }
            ++count;
            last_counted = true;
        }
        return count;
    }
    // How many utterances came so far.
    std::size_t mark() const { return said().size(); }
    // What Orca said after `mark`, once `done` holds of it or `within` has passed,
    // the window's event loop running meanwhile (Orca asks the window while it speaks).
    std::vector<std::string> since(
        std::size_t mark, const std::function<bool(const std::vector<std::string>&)>& done,
        std::chrono::milliseconds within = std::chrono::milliseconds(4000)) const {
        const auto deadline = std::chrono::steady_clock::now() + within;
        std::vector<std::string> after;
        for (;;) {
            auto all = said();
            after.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())),
                         all.end());
            if (done(after) || std::chrono::steady_clock::now() >= deadline)
                return after;
            answer_for(kReadEvery);
        }
    }
    // What Orca said after `mark` once it has been quiet for `quiet` (at most `within`).
    std::vector<std::string> settled(
        std::size_t mark, std::chrono::milliseconds quiet = std::chrono::milliseconds(800),
        std::chrono::milliseconds within = std::chrono::milliseconds(6000)) const {
        std::size_t count = 0;
        auto changed = std::chrono::steady_clock::now();
        return since(
            mark,
            [&](const std::vector<std::string>& after) {
                const auto now = std::chrono::steady_clock::now();
                if (after.size() != count) {
                    count = after.size();
                    changed = now;
                }
                return now - changed >= quiet;
            },
            within);
    }
    // Whether an utterance after `mark` contains `text`, waiting up to `within`.
    bool heard(std::size_t mark, std::string_view text,
               std::chrono::milliseconds within = std::chrono::milliseconds(4000)) const {
        return contains(since(
                            mark, [&](const auto& after) { return contains(after, text); }, within),
                        text);
    }
    static bool contains(const std::vector<std::string>& utterances, std::string_view text) {
        for (const auto& u : utterances)
            if (u.find(text) != std::string::npos)
                return true;
        return false;
    }
    // An utterance without the spaces around it and the full stop Orca ends it with.
    static std::string bare(std::string utterance) {
        while (!utterance.empty() && (utterance.back() == ' ' || utterance.back() == '.'))
            utterance.pop_back();
        const auto first = utterance.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : utterance.substr(first);
    }
    // Whether `texts` were said in that order, each a whole utterance (give or take
    // the spaces and the full stop), others between them or not.
    static bool said_in_order(const std::vector<std::string>& utterances,
                              const std::vector<std::string>& texts) {
        std::size_t next = 0;
        for (const auto& u : utterances)
            if (next < texts.size() && bare(u) == bare(texts[next]))
                ++next;
        return next == texts.size();
    }
    static std::string joined(const std::vector<std::string>& utterances) {
        std::string out;
        for (const auto& u : utterances)
            out += "  '" + u + "'\n";
        return out;
    }

private:
    std::string file_;
};

}  // namespace zud::app::bus
