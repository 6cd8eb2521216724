// The words the Orca tests expect of Orca (orca_words.h) are Orca's own: each English word
// is a message of its catalogue whose Polish translation, as Debian installs it, is the
// Polish word; and the language each catalogue is said in follows the environment as
// gettext and the C library read it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "orca_words.h"

namespace zud::app::bus {
namespace {

// A compiled gettext catalogue (.mo): its messages ("context\x04message" where the
// message has a context) and their translations; empty where the file cannot be read.
std::map<std::string, std::string> catalogue(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string data = bytes.str();
    auto word = [&](std::size_t at) -> std::optional<std::uint32_t> {
        if (at + 4 > data.size())
            return std::nullopt;
        std::uint32_t value = 0;
        std::memcpy(&value, data.data() + at, 4);
        return value;
    };
    std::map<std::string, std::string> messages;
    if (word(0) != 0x950412deu)  // written on this (little-endian) machine's kind
        return messages;
    const auto count = word(8), originals = word(12), translations = word(16);
    if (!count || !originals || !translations)
        return messages;
    auto text = [&](std::uint32_t table, std::uint32_t i) -> std::optional<std::string> {
        const auto length = word(table + 8 * i), offset = word(table + 8 * i + 4);
        if (!length || !offset || std::size_t{*offset} + *length > data.size())
            return std::nullopt;
        return data.substr(*offset, *length);
    };
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto original = text(*originals, i), translation = text(*translations, i);
        if (original && translation)
            messages[*original] = *translation;
    }
    return messages;
}

TEST(OrcaWords, EachPolishWordIsOrcasOwnTranslationOfTheEnglishOne) {
    const auto orca = catalogue("/usr/share/locale/pl/LC_MESSAGES/orca.mo");
    const auto roles = catalogue("/usr/share/locale/pl/LC_MESSAGES/at-spi2-core.mo");
    ASSERT_FALSE(orca.empty()) << "Orca's Polish catalogue (Debian's orca) is not installed";
    ASSERT_FALSE(roles.empty()) << "the roles' Polish catalogue (at-spi2-common) is missing";
    for (const OrcaWord& w : orca_words::kAll) {
        SCOPED_TRACE(w.english);
        const auto& messages = w.catalogue == OrcaWord::Catalogue::Orca ? orca : roles;
        const std::string key =
            w.context != nullptr ? std::string(w.context) + '\x04' + w.english : w.english;
        const auto found = messages.find(key);
        ASSERT_NE(found, messages.end()) << "no such message in the catalogue";
        EXPECT_EQ(found->second, w.polish);
    }
}

// The environment as gettext (Orca's words) and the C library (the roles' names) read
// it; each case sets the four variables (and LOCPATH to an empty folder where the locale
// is to be missing) and restores them.
TEST(OrcaWords, TheLanguageOfEachCatalogueFollowsTheEnvironment) {
    struct Case {
        const char* language;  // LANGUAGE
        const char* all;       // LC_ALL
        const char* messages;  // LC_MESSAGES
        const char* lang;      // LANG
        bool missing;          // no locale installed
        const char* orca;      // the language of Orca's words
        const char* roles;     // that of the roles' names, where the locale
        const char* needs;     // this one is installed (C.UTF-8 always is)
    } cases[] = {
        {nullptr, nullptr, nullptr, "pl_PL.UTF-8", false, "pl_PL.UTF-8", "pl_PL.UTF-8",
         "pl_PL.UTF-8"},
        {nullptr, nullptr, nullptr, "pl_PL.UTF-8", true, "pl_PL.UTF-8", "C", nullptr},
        {nullptr, nullptr, nullptr, "C.UTF-8", false, "C.UTF-8", "C.UTF-8", nullptr},
        {"", "", "", "pl_PL.UTF-8", false, "pl_PL.UTF-8", "pl_PL.UTF-8", "pl_PL.UTF-8"},
        {nullptr, "C.UTF-8", nullptr, "pl_PL.UTF-8", false, "C.UTF-8", "C.UTF-8", nullptr},
        {nullptr, nullptr, "pl_PL.UTF-8", "C.UTF-8", false, "pl_PL.UTF-8", "pl_PL.UTF-8",
         "pl_PL.UTF-8"},
        {"pl:en", nullptr, nullptr, "C.UTF-8", false, "pl", "pl", nullptr},
        {"pl:en", "C", nullptr, "pl_PL.UTF-8", false, "pl", "C", nullptr},
        {"en_GB:pl", nullptr, nullptr, "pl_PL.UTF-8", false, "en_GB", "en_GB", "pl_PL.UTF-8"},
        {"pl", nullptr, nullptr, "pl_PL.UTF-8", true, "pl", "C", nullptr},
        {nullptr, nullptr, nullptr, nullptr, false, "C", "C", nullptr},
    };
    // The Polish locale may be missing on this machine (./test.sh makes it).
    auto installed = [](const char* name) {
        locale_t made = ::newlocale(LC_MESSAGES_MASK, name, nullptr);
        if (made != nullptr)
            ::freelocale(made);
        return made != nullptr;
    };
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "LOCPATH"};
    std::optional<std::string> saved[5];
    for (int i = 0; i < 5; ++i)
        if (const char* value = std::getenv(names[i]))
            saved[i] = value;
    const std::string empty = ::testing::TempDir() + "orca_words_no_locales";
    ASSERT_EQ(std::system(("mkdir -p '" + empty + "'").c_str()), 0);
    for (const Case& c : cases) {
        const char* values[] = {c.language, c.all, c.messages, c.lang,
                                c.missing ? empty.c_str() : nullptr};
        std::string trace;
        for (int i = 0; i < 5; ++i) {
            trace += std::string(names[i]) + "=" + (values[i] ? values[i] : "(unset)") + " ";
            if (values[i] != nullptr)
                ::setenv(names[i], values[i], 1);
            else
                ::unsetenv(names[i]);
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(orca_messages_language(), c.orca);
        if (c.needs != nullptr && !installed(c.needs))
            continue;
        EXPECT_EQ(orca_roles_language(), c.roles);
    }
    for (int i = 0; i < 5; ++i) {
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}

TEST(OrcaWords, PolishLanguagesAreToldApart) {
    for (const char* polish : {"pl", "pl_PL", "pl_PL.UTF-8", "pl_PL.utf8", "pl@euro"})
        EXPECT_TRUE(polish_language(polish)) << polish;
    for (const char* other : {"C", "C.UTF-8", "en_US.UTF-8", "plt", "", "p", "POSIX"})
        EXPECT_FALSE(polish_language(other)) << other;
}

}  // namespace
}  // namespace zud::app::bus
