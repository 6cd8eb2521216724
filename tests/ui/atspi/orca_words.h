// The words Orca adds of its own to what it says of the window (a role, a state, "blank"),
// in the language Orca speaks in the run: the tests run under the language they were
// started with (LANG=C.UTF-8, or pl_PL.UTF-8 as a Polish desktop has it), and each word
// here is the English one and the Polish one of Orca 43.1's own translations as Debian
// installs them (orca_words_test.cpp checks them against those files). The program's own
// texts are Polish whatever the language.
//
// Orca takes the words from two catalogues, which choose their language each in its own
// way:
//  - its own messages (the states, "blank": the orca catalogue) through Python's gettext,
//    by the environment alone: LANGUAGE, LC_ALL, LC_MESSAGES, LANG, the first one set;
//  - the roles' names (the at-spi2-core catalogue, through ATK) through the C library,
//    which translates only where that locale is installed (`locale -a`; tools/deps.sh
//    makes pl_PL.UTF-8 for ./test.sh); without it Orca says the roles in English and its
//    states in Polish ("wybrany radio button").
#pragma once

#include <locale.h>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace zud::app::bus {

struct OrcaWord {
    enum class Catalogue { Orca, Roles };
    Catalogue catalogue;
    const char* context;  // Orca's context of the word ("radiobutton"), or none
    const char* english;
    const char* polish;
};

namespace orca_words {
using C = OrcaWord::Catalogue;
// Roles, as Orca says them after a name ("Dodaj push button").
inline constexpr OrcaWord kAlert{C::Roles, nullptr, "alert", "alarm"};
// (with the no-break space of the translation after "z")
inline constexpr OrcaWord kComboBox{C::Roles, nullptr, "combo box", "wejście z\u00a0opcjami"};
inline constexpr OrcaWord kDialog{C::Roles, nullptr, "dialog", "okno dialogowe"};
inline constexpr OrcaWord kFrame{C::Roles, nullptr, "frame", "ramka"};
inline constexpr OrcaWord kListItem{C::Roles, nullptr, "list item", "element listy"};
inline constexpr OrcaWord kPageTab{C::Roles, nullptr, "page tab", "zakładka strony"};
inline constexpr OrcaWord kPushButton{C::Roles, nullptr, "push button", "przycisk"};
inline constexpr OrcaWord kRadioButton{C::Roles, nullptr, "radio button", "przycisk radiowy"};
inline constexpr OrcaWord kTableCell{C::Roles, nullptr, "table cell", "komórka tabeli"};
inline constexpr OrcaWord kText{C::Roles, nullptr, "text", "napis"};
// Orca's own words.
inline constexpr OrcaWord kBlank{C::Orca, nullptr, "blank", "pusty"};  // the end of a text
inline constexpr OrcaWord kRadioSelected{C::Orca, "radiobutton", "selected", "wybrany"};
inline constexpr OrcaWord kRadioNotSelected{C::Orca, "radiobutton", "not selected", "niewybrany"};
inline constexpr OrcaWord kTextSelected{C::Orca, "text", "selected", "zaznaczono"};
inline constexpr OrcaWord kTextUnselected{C::Orca, "text", "unselected", "odznaczono"};
inline constexpr OrcaWord kChecked{C::Orca, "checkbox", "checked", "zaznaczony"};
inline constexpr OrcaWord kNotChecked{C::Orca, "checkbox", "not checked", "niezaznaczony"};

inline constexpr OrcaWord kAll[] = {
    kAlert,   kComboBox,      kDialog,           kFrame,        kListItem,
    kPageTab, kPushButton,    kRadioButton,      kTableCell,    kText,
    kBlank,   kRadioSelected, kRadioNotSelected, kTextSelected, kTextUnselected,
    kChecked, kNotChecked,
};
}  // namespace orca_words

// Whether a language of the environment ("pl", "pl_PL.UTF-8", "pl_PL@euro") is Polish.
inline bool polish_language(std::string_view language) {
    return language.substr(0, 2) == "pl" &&
           (language.size() == 2 || std::strchr("_.@", language[2]) != nullptr);
}

// The first language Python's gettext takes for Orca's own words: the first entry of
// the first of LANGUAGE, LC_ALL, LC_MESSAGES, LANG that is set ("C" when none is).
inline std::string orca_messages_language() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            const std::string_view list(value);
            return std::string(list.substr(0, list.find(':')));
        }
    }
    return "C";
}

// The language the C library translates the roles' names into: none (English) where
// the locale of the environment's messages is C or not installed; else the first entry
// of LANGUAGE where it is set, or that locale.
inline std::string orca_roles_language() {
    std::string locale = "C";
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            locale = value;
            break;
        }
    }
    if (locale == "C" || locale == "POSIX")
        return "C";
    locale_t installed = ::newlocale(LC_MESSAGES_MASK, locale.c_str(), nullptr);
    if (installed == nullptr)
        return "C";
    ::freelocale(installed);
    const char* language = std::getenv("LANGUAGE");
    if (language != nullptr && *language != '\0') {
        const std::string_view list(language);
        return std::string(list.substr(0, list.find(':')));
    }
    return locale;
}

// The word as Orca says it in this run.
inline std::string orca_word(const OrcaWord& word) {
    static const bool polish_messages = polish_language(orca_messages_language());
    static const bool polish_roles = polish_language(orca_roles_language());
    const bool polish =
        word.catalogue == OrcaWord::Catalogue::Orca ? polish_messages : polish_roles;
    return polish ? word.polish : word.english;
}

// What Orca says of a control by its name and role ("Dodaj push button").
inline std::string orca_named(std::string_view name, const OrcaWord& role) {
    return std::string(name) + " " + orca_word(role);
}

}  // namespace zud::app::bus
