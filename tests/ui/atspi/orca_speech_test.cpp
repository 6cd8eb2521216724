// How the tests read what Orca said from its debug output (orca_speech.h): the
// utterances in the order of their time stamps, a text with line breaks whole, the
// voice left out, and nothing taken from the lines that are no
// utterance.
#include <gtest/gtest.h>

#include <sstream>

#include "orca_speech.h"

namespace zud::app::bus {
namespace {

std::vector<std::string> read(const std::string& log) {
    std::istringstream in(log);
    return utterances_of(in);
}

TEST(OrcaSpeechLog, UtterancesAreReadByTheirTimeStamps) {
    const std::string log =
        "11:33:46.135684 - SPEECH OUTPUT: 'Filtruj: text.'{'established': False}\n"
        "11:33:46.135700 - EVENT MANAGER: object:text-caret-moved\n"
        "KEYBOARD_EVENT:  type=ATSPI_KEY_PRESSED_EVENT\n"
        "                 event_string=(J)\n"
        // Written after, said before (a line that reached the file late).
        "11:33:46.100000 - SPEECH OUTPUT: 'Ekran' voice={'established': False}\n"
        "11:33:46.2 - SPEECH OUTPUT: 'Jan' {'established': False, 'average-pitch': 7.0}\n"
        "11:33:47.000001 - SPEECH OUTPUT: 'Pierwsza linia\n"
        "druga linia'{'established': False}\n"
        "11:33:47.000002 - SPEECH OUTPUT: 'a '\n"
        "11:33:47.000003 - SPEECH OUTPUT: 'Usuń Anuluj'[{'established': False}]\n";
    EXPECT_EQ(read(log),
              (std::vector<std::string>{"Ekran", "Filtruj: text.", "Jan",
                                        "Pierwsza linia\ndruga linia", "a ", "Usuń Anuluj"}));
}

TEST(OrcaSpeechLog, ATimeStampFarBelowTheOneBeforeIsTheNextDay) {
    const std::string log =
        "23:59:59.900000 - SPEECH OUTPUT: 'przed'{'established': False}\n"
        "00:00:00.100000 - SPEECH OUTPUT: 'po'{'established': False}\n"
        "00:00:00.050000 - SPEECH OUTPUT: 'o północy'{'established': False}\n";
    EXPECT_EQ(read(log), (std::vector<std::string>{"przed", "o północy", "po"}));
}

TEST(OrcaSpeechLog, TimeStampsAreOfTheDebugLineForm) {
    EXPECT_EQ(stamp_of("11:33:46.135684 - SPEECH OUTPUT: 'x'"),
              ((11LL * 60 + 33) * 60 + 46) * 1000000 + 135684);
    EXPECT_EQ(stamp_of("00:00:01.5 - x"), 1500000);
    EXPECT_EQ(stamp_of("        states='editable'"), -1);
    EXPECT_EQ(stamp_of("11:33:46 - no fraction"), -1);
    EXPECT_EQ(stamp_of("1:33:46.1 - short"), -1);
}

}  // namespace
}  // namespace zud::app::bus

namespace zud::app::bus {
namespace {

// Whole utterances in their order, give or take the spaces and the full stop, others
// between them or not; a part of an utterance is not the utterance.
TEST(OrcaSpeechLog, UtterancesAreFoundInTheirOrder) {
    const std::vector<std::string> said = {"tab ", "Znaczniki RFID.", "selected radio button",
                                           " Pracownicy"};
    struct Case {
        std::vector<std::string> texts;
        bool in_order;
    } cases[] = {
        {{"Znaczniki RFID", "selected radio button"}, true},
        {{"Znaczniki RFID.", "Pracownicy"}, true},
        {{"tab", "Pracownicy"}, true},
        {{}, true},
        {{"selected radio button", "Znaczniki RFID"}, false},  // the other way
        {{"selected"}, false},                                 // a part only
        {{"Znaczniki RFID", "Znaczniki RFID"}, false},         // said once
        {{"not selected radio button"}, false},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const auto& t : c.texts)
            trace += "'" + t + "' ";
        EXPECT_EQ(OrcaSpeech::said_in_order(said, c.texts), c.in_order) << trace;
    }
    EXPECT_EQ(OrcaSpeech::bare("  Alias page tab. "), "Alias page tab");
}

}  // namespace
}  // namespace zud::app::bus
