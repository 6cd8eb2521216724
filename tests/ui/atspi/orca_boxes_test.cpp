// What Orca says of the program's message boxes (QtMessageBox: Qt Widgets' QMessageBox
// on a QApplication, as main makes it), with Orca running beside (bus_session.sh
// --orca) and the keys pressed on the X server: a box's title, its whole text and the
// button the keyboard is on as it opens, the other button of a question, the answer
// the keys give, and the start-up failure box that is a program's first window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bus_fixture.h"
#include "main/startup/startup.h"
#include "orca_speech.h"
#include "platform/qt/qt_message_box.h"
#include "ui/qt_translations.h"
#include "window_watch.h"

namespace zud::app {
namespace {

using namespace bus;
using std::chrono::milliseconds;

// The argument that makes this binary the program at a start that fails: it shows the
// start-up failure box as its first window and ends once the box is answered.
constexpr const char* kFailedStart = "--failed-start";

enum class Kind { Error, Info, Question };

const char* name_of(Kind kind) {
    switch (kind) {
        case Kind::Error:
            return "show_error";
        case Kind::Info:
            return "show_info";
        case Kind::Question:
            return "ask";
    }
    return "";
}

// The words of `text` with one space between them: Orca's debug file indents the
// lines of an utterance that goes on over more lines.
std::string words_of(const std::string& text) {
    std::istringstream in(text);
    std::string word, out;
    while (in >> word)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// How many utterances are `text`, word for word, give or take the full stop Orca
// ends one with.
int times_said(const std::vector<std::string>& utterances, const std::string& text) {
    const std::string wanted = words_of(text);
    int count = 0;
    for (const auto& u : utterances) {
        std::string said = words_of(u);
        if (said != wanted && !said.empty() && said.back() == '.' && wanted.back() != '.')
            said.pop_back();
        if (said == wanted)
            ++count;
    }
    return count;
}

// Whether the box of this process is open.
QMessageBox* open_box() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

class OrcaBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(speech.running()) << "run through bus_session.sh --orca (ctest -R ui_orca)";
        // Qt's own texts (the buttons') in the program's language, as the start loads them.
        ASSERT_TRUE(ui::use_qt_translations("pl"));
        watch = std::make_unique<WindowWatch>("Orca beside the message box");
        // Orca has dealt with the box of the test before.
        speech.quiet(milliseconds(1500), milliseconds(45000));
    }
    void TearDown() override { watch.reset(); }

    // Keys pressed on the X server into the window of process `pid` (this one unless
    // told), as the keyboard gives them (X key names; 300 ms a key). No keys give the
    // window the X focus, as a window manager gives it to a window that opens.
    void x_keys(const std::vector<std::string>& keys, pid_t pid = getpid()) {
        std::vector<std::string> args = {ZUD_X_WINDOW_TOOL, std::to_string(pid), "keys"};
        args.insert(args.end(), keys.begin(), keys.end());
        const std::string out = (child_files().root / "x_window_tool_out.txt").string();
        const std::string err = (child_files().root / "x_window_tool_err.txt").string();
        EXPECT_TRUE(run_child(args, out, err));
    }

    // Opens the box of `kind` as the program does (QtMessageBox on this thread; it
    // returns once the box is answered) and runs `while_open` in the box's own event
    // loop. A box the keys left open is closed, and the test fails. ask()'s answer
    // (false for the others).
    bool open(Kind kind, const std::string& caption, const std::string& text,
              const std::function<void()>& while_open) {
        bool left_open = false;
        QTimer::singleShot(0, [&] {
            while_open();
            // The answer may still be on its way.
            OrcaSpeech::answer_for(milliseconds(300));
            if (QMessageBox* box = open_box()) {
                left_open = true;
                box->done(QMessageBox::Cancel);
            }
        });
        QtMessageBox boxes;
        bool answer = false;
        switch (kind) {
            case Kind::Error:
                boxes.show_error(caption, text);
                break;
            case Kind::Info:
                boxes.show_info(caption, text);
                break;
            case Kind::Question:
                answer = boxes.ask(caption, text);
                break;
        }
        EXPECT_FALSE(left_open) << "the keys did not answer the box";
        return answer;
    }

    // What Orca says as the box of `pid` takes the keyboard: up to the focused button
    // `button` (at most 30 s: Orca lags), then until it is quiet.
    std::vector<std::string> said_on_opening(const std::string& button, pid_t pid = getpid()) {
        const auto start = speech.mark();
        x_keys({}, pid);
        speech.since(
            start,
            [&](const auto& after) {
                return times_said(after, orca_named(button, orca_words::kPushButton)) > 0;
            },
            milliseconds(30000));
        return speech.settled(start, milliseconds(1500), milliseconds(10000));
    }
    // What Orca says after `keys`: up to `expected` (at most 20 s), then until quiet.
    std::vector<std::string> said_after(const std::vector<std::string>& keys,
                                        const std::string& expected) {
        const auto before = speech.mark();
        x_keys(keys);
        speech.since(
            before, [&](const auto& after) { return times_said(after, expected) > 0; },
            milliseconds(20000));
        return speech.settled(before, milliseconds(1000), milliseconds(10000));
    }
    // The box's title, its whole text and the focused button, each said once.
    void expect_said_box(const std::vector<std::string>& said, const std::string& caption,
                         const std::string& text, const std::string& button) {
        EXPECT_EQ(times_said(said, orca_word(orca_words::kAlert) + " " + caption), 1)
            << OrcaSpeech::joined(said);
        EXPECT_EQ(times_said(said, text), 1) << OrcaSpeech::joined(said);
        EXPECT_EQ(times_said(said, orca_named(button, orca_words::kPushButton)), 1)
            << OrcaSpeech::joined(said);
    }

    OrcaSpeech speech;
    std::unique_ptr<WindowWatch> watch;
};

// As each kind of box opens, Orca says its title, its whole text (every line of it)
// and the button the keyboard is on, each once: OK, or "Nie" preselected in a question.
TEST_F(OrcaBoxes, EachKindIsSaidWithItsTitleItsWholeTextAndTheFocusedButton) {
    struct Case {
        Kind kind;
        const char* caption;
        const char* text;
        const char* button;
    };
    // (As the group runs, the first box is this process's first window: "Nie" keeps the
    // keyboard while the screen reader comes to hear of the box.)
    const Case cases[] = {
        {Kind::Question, "Zapisz jako", "raport.pdf już istnieje.\nCzy chcesz go zastąpić?", "Nie"},
        {Kind::Error, "Błąd", "Nie dodano pracownika. Numer karty AAAA000001 jest już przypisany.",
         "OK"},
        {Kind::Info, "Informacja", "Zapisano kopię bazy danych w pliku zud-kopia.db.", "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.kind));
        std::vector<std::string> opening;
        const bool answer = open(c.kind, c.caption, c.text, [&] {
            opening = said_on_opening(c.button);
            x_keys({"Return"});
        });
        expect_said_box(opening, c.caption, c.text, c.button);
        EXPECT_FALSE(answer);
    }
}

// Tab, Shift+Tab and the arrows move between the question's buttons, and Orca says
// each button the keyboard comes to.
TEST_F(OrcaBoxes, TheQuestionsButtonsAreSaidAsTheKeysMoveBetweenThem) {
    const bool answer = open(Kind::Question, "Zapisz jako", "raport.pdf już istnieje.", [&] {
        said_on_opening("Nie");
        struct Step {
            const char* key;
            const char* button;
        };
        for (const Step& step : {Step{"Tab", "Tak"}, Step{"Shift+Tab", "Nie"}, Step{"Right", "Tak"},
                                 Step{"Left", "Nie"}}) {
            SCOPED_TRACE(step.key);
            const std::string expected = orca_named(step.button, orca_words::kPushButton);
            const auto said = said_after({step.key}, expected);
            EXPECT_EQ(times_said(said, expected), 1) << OrcaSpeech::joined(said);
            auto* box = open_box();
            ASSERT_NE(box, nullptr);
            ASSERT_NE(box->focusWidget(), nullptr);
            EXPECT_EQ(box->focusWidget()->property("text").toString().remove('&'),
                      QString::fromUtf8(step.button));
        }
        x_keys({"Escape"});
    });
    EXPECT_FALSE(answer);
}

// The keys answer a box as they do for a sighted user: Return or Space presses the
// button the keyboard is on ("Nie" preselected in a question), Escape is "Nie", and
// "Tak" is reached by Tab or an arrow. The user hears the box before answering.
TEST_F(OrcaBoxes, TheKeysAnswerTheBox) {
    struct Case {
        Kind kind;
        std::vector<std::string> keys;
        bool answer;
    };
    const Case cases[] = {
        {Kind::Question, {"Return"}, false},
        {Kind::Question, {"space"}, false},
        {Kind::Question, {"Escape"}, false},
        {Kind::Question, {"Tab", "Return"}, true},
        {Kind::Question, {"Right", "space"}, true},
        {Kind::Error, {"Escape"}, false},
        {Kind::Info, {"space"}, false},
    };
    for (const Case& c : cases) {
        std::string keys;
        for (const auto& k : c.keys)
            keys += k + " ";
        SCOPED_TRACE(std::string(name_of(c.kind)) + ": " + keys);
        const bool question = c.kind == Kind::Question;
        const char* button = question ? "Nie" : "OK";
        const char* caption = question                ? "Usuń zdarzenie"
                              : c.kind == Kind::Error ? "Błąd"
                                                      : "Informacja";
        const char* text = question ? "Czy usunąć wybrane zdarzenie?" : "Nie zapisano zmian.";
        const bool answer = open(c.kind, caption, text, [&] {
            const auto opening = said_on_opening(button);
            EXPECT_EQ(times_said(opening, orca_named(button, orca_words::kPushButton)), 1)
                << OrcaSpeech::joined(opening);
            x_keys(c.keys);
        });
        EXPECT_EQ(answer, c.answer);
    }
}

// A start that fails shows its box as the program's first window (here: the program
// already running), before the screen reader could have heard of the program: Orca
// still says the box as it opens, and Return answers it.
TEST_F(OrcaBoxes, TheStartFailureBoxThatIsTheProgramsFirstWindowIsSaid) {
    const std::string err = (child_files().root / "failed_start_err.txt").string();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    // Under the sanitizers the program's leak check unwinds each allocation in full:
    // it ends on the answering key, whose copy Qt's accessibility bridge holds, and
    // that copy is told apart (bus_lsan_suppressions.cpp) by the frames above Qt's.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string before = options != nullptr ? options : "";
    setenv("ASAN_OPTIONS", (before + ":fast_unwind_on_malloc=0").c_str(), 1);
    const pid_t pid = spawn_child({self, kFailedStart}, "", err);
    if (options != nullptr)
        setenv("ASAN_OPTIONS", before.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    ASSERT_NE(pid, 0) << "cannot start " << self;
    const StartupFailure failure = already_running_failure();
    const auto opening = said_on_opening("OK", pid);
    expect_said_box(opening, failure.caption, failure.text, "OK");
    x_keys({"Return"}, pid);
    // The program ends once the box is answered.
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(ended = waitpid(pid, &status, WNOHANG) == pid) &&
           std::chrono::steady_clock::now() < deadline)
        OrcaSpeech::answer_for(milliseconds(50));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "Return did not answer the box: " << test::read_file(err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == failure.exit_code)
        << test::read_file(err);
}

}  // namespace
}  // namespace zud::app

// The message boxes need a QApplication (Qt Widgets), as the program makes in main.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("velmorandi_quintarok");
    if (argc > 1 && std::strcmp(argv[1], zud::app::kFailedStart) == 0) {
        // As main shows a failure found before the window opens.
        zud::QtMessageBox boxes;
        return zud::app::show_startup_failure(boxes, zud::app::already_running_failure());
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
