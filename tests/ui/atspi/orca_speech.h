// What Orca says, read from the file its debug output goes to (bus_session.sh --orca
// starts it beside the test and names the file in ZUD_ORCA_SPEECH): each utterance is
// a line "HH:MM:SS.ffffff - SPEECH OUTPUT: 'text'" followed by the voice it used.
// The utterances are read in the order Orca said them; a mark is how many were said
// so far, so a test reads what Orca said after its keys.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zud::app::bus {

// The text of one utterance line, or nothing when the line is no utterance. The
// text is quoted; the voice follows the closing quote (" voice=...", then a
// description in braces).
inline std::optional<std::string> utterance_of(std::string_view line) {
    constexpr std::string_view kPrefix = "SPEECH OUTPUT: '";
    const auto at = line.find(kPrefix);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = line.substr(at + kPrefix.size());
    std::size_t close = std::string_view::npos;
    for (std::string_view after : {"'{", "' {", "' voice="}) {
        const auto found = rest.find(after);
        if (found != std::string_view::npos && found < close)
            close = found;
    }
    if (close == std::string_view::npos)
        close = !rest.empty() && rest.back() == '\'' ? rest.size() - 1 : rest.size();
    return std::string(rest.substr(0, close));
}

class OrcaSpeech {
public:
    OrcaSpeech() {
        const char* file = std::getenv("ZUD_ORCA_SPEECH");
        if (file != nullptr)
            file_ = file;
    }
    bool running() const { return !file_.empty(); }

    // Everything Orca has said so far, in order.
    std::vector<std::string> said() const {
        std::vector<std::string> out;
        std::ifstream in(file_);
        std::string line;
        while (std::getline(in, line)) {
            if (auto text = utterance_of(line))
                out.push_back(std::move(*text));
        }
        return out;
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
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
