#include "lang/language_files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>

#include "lang/language_texts.h"
#include "lang/utf8_text.h"
#include "platform/log.h"
#include "platform/system.h"

namespace zud::lang {

namespace {

using nlohmann::json;

constexpr std::string_view kExtension = ".json";

enum class ReadOutcome { Ok, Unreadable, Unparsable };

struct FileContent {
    ReadOutcome outcome = ReadOutcome::Unreadable;
    json value;
};

// Parses a language file's text. A byte-order mark is not JSON for this reader.
// Members given twice: the later one wins.
std::optional<json> parse_language_text(const std::string& text) {
    if (starts_with_bom(text)) {
        return std::nullopt;
    }
    json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

// A file over the size limit counts as one that is not JSON: it is there, but refused.
FileContent read_language_file(const fs::path& path, const TextFileReader& read) {
    FileContent result;
    TextFile file = read(path);
    if (file.status == TextFile::Status::TooLarge) {
        result.outcome = ReadOutcome::Unparsable;
        return result;
    }
    if (file.status != TextFile::Status::Ok) {
        return result;
    }
    auto value = parse_language_text(file.text);
    if (!value) {
        result.outcome = ReadOutcome::Unparsable;
        return result;
    }
    result.outcome = ReadOutcome::Ok;
    result.value = std::move(*value);
    return result;
}

// A code names a file inside the language folder only; a path separator or a NUL
// (from a hand-edited setting, say) would reach outside it.
bool is_plain_code(std::string_view code) {
    return code.find('/') == std::string_view::npos && code.find('\0') == std::string_view::npos;
}

// The built-in Polish texts in place of a pl.json that cannot be used, so that the
// interface is never left without captions.
json builtin_polish_instead_of(const fs::path& polish_file) {
    log::module("lang")->warn("Nie można użyć pliku {} — używam wbudowanych tekstów polskich",
                              polish_file.string());
    return builtin_polish_content();
}

bool usable_polish(const FileContent& polish) {
    return polish.outcome == ReadOutcome::Ok && polish.value.is_object();
}

}  // namespace

fs::path lang_dir(const AppPaths& paths) {
    const fs::path root = paths.install_root();
    if (!root.empty()) {
        fs::path candidate = root / "lang";
        std::error_code ec;
        if (fs::is_directory(candidate, ec)) {
            return candidate;
        }
    }
    return paths.current_dir() / "lang";
}

std::vector<LanguageEntry> list_languages(const AppPaths& paths, const TextFileReader& read) {
    struct Found {
        LanguageEntry entry;
        std::string file_name;
    };
    std::vector<Found> found;
    std::error_code ec;
    fs::directory_iterator it(lang_dir(paths), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string file_name = it->path().filename().string();
        const std::string text = to_valid_utf8(file_name);
        if (text.size() <= kExtension.size() || !text.ends_with(kExtension)) {
            continue;
        }
        std::string code = text;
        while (code.ends_with(kExtension)) {
            code.resize(code.size() - kExtension.size());
        }
        std::string name;
        FileContent content = read_language_file(it->path(), read);
        if (content.outcome == ReadOutcome::Ok && content.value.is_object()) {
            auto member = content.value.find("language_name");
            if (member != content.value.end() && member->is_string()) {
                name = member->get<std::string>();
            } else {
                name = to_upper(code);
            }
        } else {
            name = to_upper(code);
        }
        found.push_back({{std::move(code), std::move(name)}, file_name});
    }
    // Byte order of the codes (std::string compares as unsigned bytes); the file
    // name settles equal codes (x.json and x.json.json) so the order is stable.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.entry.code != b.entry.code) {
            return a.entry.code < b.entry.code;
        }
        return a.file_name < b.file_name;
    });
    std::vector<LanguageEntry> languages;
    languages.reserve(found.size());
    for (auto& f : found) {
        languages.push_back(std::move(f.entry));
    }
    return languages;
}

std::optional<std::string> system_language(const std::vector<LanguageEntry>& languages,
                                           const std::optional<std::string>& locale_tag) {
    if (!locale_tag || locale_tag->empty()) {
        return std::nullopt;
    }
    const std::string tag = to_lower(*locale_tag);
    const std::string base = tag.substr(0, tag.find('-'));
    const auto listed = [&](const std::string& code) {
        return std::any_of(languages.begin(), languages.end(),
                           [&](const LanguageEntry& e) { return e.code == code; });
    };
    if (listed(tag)) {
        return tag;
    }
    if (listed(base)) {
        return base;
    }
    return std::nullopt;
}

std::optional<std::string> system_language(const AppPaths& paths,
                                           const std::optional<std::string>& locale_tag) {
    if (!locale_tag || locale_tag->empty()) {
        return std::nullopt;  // nothing to match: the folder is not read
    }
    return system_language(list_languages(paths), locale_tag);
}

std::optional<std::string> system_language(const AppPaths& paths) {
    return system_language(paths, user_locale_tag());
}

LanguageChoice choose_start_language(const std::vector<LanguageEntry>& languages,
                                     std::string_view language_setting,
                                     const std::optional<std::string>& system_code) {
    const std::string candidate =
        !language_setting.empty() ? to_lower(language_setting) : system_code.value_or("");
    for (size_t i = 0; i < languages.size(); ++i) {
        if (languages[i].code == candidate) {
            return {static_cast<int>(i), languages[i].code};
        }
    }
    return {0, languages.empty() ? std::string(kBaseLanguage) : languages.front().code};
}

std::vector<std::string> language_names(const std::vector<LanguageEntry>& languages) {
    std::vector<std::string> names;
    names.reserve(languages.size());
    for (const auto& entry : languages) {
        names.push_back(entry.name);
    }
    return names;
}

void load_language(const AppPaths& paths, std::string_view code, TextSink& sink,
                   const TextFileReader& read) {
    auto logger = log::module("lang");
    const std::string lower = to_lower(code);
    const fs::path dir = lang_dir(paths);
    const fs::path file = dir / (lower + std::string(kExtension));

    FileContent language;
    if (is_plain_code(lower)) {
        language = read_language_file(file, read);
    }
    if (language.outcome == ReadOutcome::Unreadable) {
        logger->warn("Nie znaleziono pliku językowego: {}", file.string());
    } else if (language.outcome == ReadOutcome::Unparsable) {
        logger->warn("Nie można sparsować pliku językowego: {}", file.string());
    }
    json content;
    if (lower == kBaseLanguage) {
        // Polish itself: an unusable pl.json must not blank every caption.
        content =
            usable_polish(language) ? std::move(language.value) : builtin_polish_instead_of(file);
    } else {
        content = language.outcome == ReadOutcome::Ok ? std::move(language.value) : json::object();
        const fs::path polish_file = dir / (std::string(kBaseLanguage) + std::string(kExtension));
        FileContent polish = read_language_file(polish_file, read);
        json base = usable_polish(polish) ? std::move(polish.value)
                                          : builtin_polish_instead_of(polish_file);
        if (content.is_object()) {
            // One level deep: members the language lacks, lists taken whole.
            for (auto& [key, value] : base.items()) {
                if (!content.contains(key)) {
                    content[key] = std::move(value);
                }
            }
        } else {
            content = std::move(base);
        }
    }

    apply_language_texts(content, sink);

    auto scan_failed = content.find("wifi_scan_failed");
    if (scan_failed != content.end() && scan_failed->is_string() &&
        !scan_failed->get_ref<const std::string&>().empty()) {
        sink.set_text("wifi_scan_failed", scan_failed->get<std::string>());
    }
}

}  // namespace zud::lang
