// The rules of the settings page that the handlers apply: which typed entries are
// stored, how the company texts are cleaned, how a logo is taken into the
// application folder, and the page's values as the settings record takes them.
#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <string>

#include "main/settings/settings.h"
#include "platform/result.h"

namespace zud::ui::globals {
class SettingsState;
}

namespace zud::app {

namespace fs = std::filesystem;

// The typed entries of the work-time and reports tabs, by the name the page uses.
enum class SettingsEntry {
    WorkTime,         // hours, 0 to 23 with fractions, stored as text
    BreakTime,        // minutes, 0 to 180
    MaxBreakWarning,  // minutes, not negative
    MinBreakTime,     // hours, not negative
    MarginLeft,       // millimetres, 0 to 20
    MarginRight,      // millimetres, 0 to 20
    MarginTop,        // millimetres, 0 to 30
    MarginBottom,     // millimetres, 0 to 30
};
// "work_time", "break_time", "max_break_warning", "min_break_time", "pdf_margin_left",
// "pdf_margin_right", "pdf_margin_top", "pdf_margin_bottom"; nothing for another name.
std::optional<SettingsEntry> settings_entry_named(const QString& name);

// The value an entry stores for the typed text, as the text the property takes
// ("12.9", "7"); nothing when the text is not valid for the entry. The whole text
// must be a decimal number (sign, digits, fraction after a point or a comma,
// exponent; no blanks): "7,5" stores "7.5". "nan",
// "inf", an empty text and a number outside the entry's range are not valid.
// Whole-number entries keep the whole part (12.7 gives 12).
std::optional<QString> settings_entry_value(SettingsEntry entry, const QString& text);

// The values an entry stores: from `minimum` to `maximum`, or any not below `minimum`
// where it has no maximum worth telling (the minutes and hours of the break warnings).
struct SettingsEntryRange {
    int minimum = 0;
    std::optional<int> maximum;
};
SettingsEntryRange settings_entry_range(SettingsEntry entry);

// The entry's range in words, for a screen reader: `bounded` with {min} and {max}
// replaced ("Dozwolone wartości: od {min} do {max}."), or `open` with {min} where the
// entry has no maximum.
QString settings_entry_range_text(SettingsEntry entry, const QString& bounded, const QString& open);

// The company texts as settings.json receives them: letters and digits (any
// script) and the listed signs, at most 48 characters; the identifier as its
// ASCII digits (at most 10) for identifier type 1, else its first 32 characters.
QString clean_company_name(const QString& text);
QString clean_company_address(const QString& text);
QString clean_company_identifier(const QString& text, int identifier_type);

// The name a logo takes in the application folder: "company_image." and the
// chosen file's extension, its letter case kept.
inline constexpr const char* kCompanyImageStem = "company_image";

// Copies a chosen PNG or JPEG logo into `app_dir` as company_image.<ext> with the
// durable write and returns that file name. Refused: a file without an extension,
// one that cannot be read, one that is no PNG or JPEG picture Qt can decode. On
// failure the folder is as it was.
Result<std::string> copy_company_logo(const fs::path& chosen, const fs::path& app_dir);

// The page's values from the settings global; `language` is the code to store.
SettingsPageValues page_values(const ui::globals::SettingsState& page, const std::string& language);

}  // namespace zud::app
