// The language folder, the languages it holds, the language of the user's
// locale, the choice of the language at start and the loading of one language
// into UiTexts (completed from pl.json).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/text_sink.h"
#include "lang/utf8_text.h"
#include "platform/app_paths.h"

namespace zud::lang {

namespace fs = std::filesystem;

inline constexpr const char* kBaseLanguage = "pl";

struct LanguageEntry {
    std::string code;  // the file name less its ".json" (all of them: x.json.json gives x)
    std::string name;  // the file's language_name, else the code in upper case
    bool operator==(const LanguageEntry&) const = default;
};

struct LanguageChoice {
    int index = 0;     // position in the language list
    std::string code;  // the code to load
    bool operator==(const LanguageChoice&) const = default;
};

// "lang" in the folder that contains the program's own folder when that is a
// directory, else "lang" in the current directory. Recomputed on every call.
fs::path lang_dir(const AppPaths& paths);

// Every *.json (case-sensitive) of the language folder, sorted by code in byte
// order; empty when the folder cannot be read. Each file is read once, through `read`.
// Start-up lists the folder once and hands the list to whoever needs it.
std::vector<LanguageEntry> list_languages(const AppPaths& paths,
                                          const TextFileReader& read = read_text_file);

// The code of a language file matching the locale tag ("de-AT"): the whole tag
// lower-cased, else the part before the first "-". Nothing without a tag or a match.
std::optional<std::string> system_language(const std::vector<LanguageEntry>& languages,
                                           const std::optional<std::string>& locale_tag);
// The same against a fresh listing of the language folder.
std::optional<std::string> system_language(const AppPaths& paths,
                                           const std::optional<std::string>& locale_tag);
// The same for the user's locale (zud::user_locale_tag()).
std::optional<std::string> system_language(const AppPaths& paths);

// The language to load at start: the `language` setting lower-cased when it is
// not empty, else the system language; the first entry when that code is not
// listed, "pl" when the list is empty. The setting itself is not changed.
LanguageChoice choose_start_language(const std::vector<LanguageEntry>& languages,
                                     std::string_view language_setting,
                                     const std::optional<std::string>& system_code);

// The names of the entries in list order, as the language choice shows them.
std::vector<std::string> language_names(const std::vector<LanguageEntry>& languages);

// Loads lang/<code>.json (code lower-cased) into the sink: a language other than
// Polish is completed from pl.json (one level: members it lacks), then every key
// is applied by its class. A missing or broken file is logged and counts as {}.
// A file larger than kMaxTextFileBytes is refused like one that is not JSON.
// Whenever pl.json itself cannot be used (unreadable, too large, not JSON, not an
// object), the built-in Polish texts stand in for it, with a warning.
void load_language(const AppPaths& paths, std::string_view code, TextSink& sink,
                   const TextFileReader& read = read_text_file);

}  // namespace zud::lang
