#include "main/handlers/settings_page.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/durable_file.h"
#include "platform/whole_file.h"
#include "ui/shared_globals.h"

namespace zud::app {

namespace {

struct EntryRule {
    const char* name;
    SettingsEntry entry;
    double maximum;
    bool whole;  // stored as a whole number
};

constexpr double kIntMax = std::numeric_limits<int32_t>::max();

constexpr EntryRule kEntryRules[] = {
    {"work_time", SettingsEntry::WorkTime, 23, false},
    {"break_time", SettingsEntry::BreakTime, 180, true},
    {"max_break_warning", SettingsEntry::MaxBreakWarning, kIntMax, true},
    {"min_break_time", SettingsEntry::MinBreakTime, kIntMax, true},
    {"pdf_margin_left", SettingsEntry::MarginLeft, 20, true},
    {"pdf_margin_right", SettingsEntry::MarginRight, 20, true},
    {"pdf_margin_top", SettingsEntry::MarginTop, 30, true},
    {"pdf_margin_bottom", SettingsEntry::MarginBottom, 30, true},
};

const EntryRule& rule_of(SettingsEntry entry) {
    for (const auto& rule : kEntryRules) {
        if (rule.entry == entry) {
            return rule;
        }
    }
    return kEntryRules[0];
}

// The whole text as a finite decimal number, its decimal mark a point or a comma
// ("7,5" is 7.5); nothing for anything else.
std::optional<double> parse_decimal(std::string text) {
    std::replace(text.begin(), text.end(), ',', '.');
    std::string_view digits(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // from_chars takes no sign of its own: a second one is refused here.
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') {
        return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                        std::chars_format::general);
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// The shortest text that reads back as the single-precision value, without an exponent.
QString hours_text(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value),
                                      std::chars_format::fixed);
    if (error != std::errc()) {
        return QString::number(value);
    }
    return QString::fromLatin1(buffer, static_cast<qsizetype>(end - buffer));
}

bool is_letter_or_digit(char32_t c) {
    return QChar::isLetterOrNumber(c);
}

// Keeps the characters `allowed` accepts, at most `limit` of them.
template <typename Allowed>
QString keep_characters(const QString& text, qsizetype limit, Allowed allowed) {
    QString kept;
    qsizetype count = 0;
    for (char32_t c : text.toUcs4()) {
        if (count == limit) {
            break;
        }
        if (allowed(c)) {
            kept.append(QString::fromUcs4(&c, 1));
            ++count;
        }
    }
    return kept;
}

bool one_of(char32_t c, std::u32string_view signs) {
    return signs.find(c) != std::u32string_view::npos;
}

bool is_png_or_jpeg(const std::string& bytes) {
    static constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
    static constexpr std::string_view kJpeg("\xFF\xD8\xFF", 3);
    std::string_view view(bytes);
    if (!view.starts_with(kPng) && !view.starts_with(kJpeg)) {
        return false;
    }
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return !reader.read().isNull();
}

}  // namespace

std::optional<SettingsEntry> settings_entry_named(const QString& name) {
    for (const auto& rule : kEntryRules) {
        if (name == QLatin1String(rule.name)) {
            return rule.entry;
        }
    }
    return std::nullopt;
}

std::optional<QString> settings_entry_value(SettingsEntry entry, const QString& text) {
    const EntryRule& rule = rule_of(entry);
    auto value = parse_decimal(text.toStdString());
    if (!value || *value < 0 || *value > rule.maximum) {
        return std::nullopt;
    }
    if (rule.whole) {
        return QString::number(static_cast<int32_t>(std::trunc(*value)));
    }
    return hours_text(*value);
}

SettingsEntryRange settings_entry_range(SettingsEntry entry) {
    const EntryRule& rule = rule_of(entry);
    SettingsEntryRange range;
    if (rule.maximum < kIntMax) {
        range.maximum = static_cast<int>(rule.maximum);
    }
    return range;
}

QString settings_entry_range_text(SettingsEntry entry, const QString& bounded,
                                  const QString& open) {
    const SettingsEntryRange range = settings_entry_range(entry);
    QString text = range.maximum ? bounded : open;
    text.replace(QLatin1String("{min}"), QString::number(range.minimum));
    if (range.maximum) {
        text.replace(QLatin1String("{max}"), QString::number(*range.maximum));
    }
    return text;
}

QString clean_company_name(const QString& text) {
    return keep_characters(text, 48, [](char32_t c) {
        return is_letter_or_digit(c) || one_of(c, U"-/&_+\"'@() .?#%!");
    });
}

QString clean_company_address(const QString& text) {
    return keep_characters(
        text, 48, [](char32_t c) { return is_letter_or_digit(c) || one_of(c, U"./,\"'&()- "); });
}

QString clean_company_identifier(const QString& text, int identifier_type) {
    if (identifier_type == 1) {
        return keep_characters(text, 10, [](char32_t c) { return c >= U'0' && c <= U'9'; });
    }
    return keep_characters(text, 32, [](char32_t) { return true; });
}

Result<std::string> copy_company_logo(const fs::path& chosen, const fs::path& app_dir) {
    const std::string shown = chosen.filename().string();
    std::string extension = chosen.extension().string();
    if (extension.size() <= 1) {
        return fail("Plik " + shown + " nie ma rozszerzenia (png, jpg lub jpeg)");
    }
    extension.erase(0, 1);
    auto bytes = read_whole_file(chosen);
    if (!bytes) {
        return fail("Nie można odczytać pliku " + shown);
    }
    if (!is_png_or_jpeg(*bytes)) {
        return fail("Plik " + shown + " nie jest poprawnym obrazem PNG ani JPEG");
    }
    const std::string name = std::string(kCompanyImageStem) + "." + extension;
    if (auto written = write_file_durably(app_dir / name, *bytes); !written) {
        return fail("Nie można zapisać pliku " + name + ": " + written.error());
    }
    return name;
}

SettingsPageValues page_values(const ui::globals::SettingsState& page,
                               const std::string& language) {
    SettingsPageValues values;
    values.auto_update = page.auto_update();
    values.company_name = page.company_name().toStdString();
    values.company_addr = page.company_addr().toStdString();
    values.company_addr2 = page.company_addr2().toStdString();
    values.company_tin = page.company_tin().toStdString();
    values.identifier_type = page.identifier_type();
    values.company_logo = page.company_logo().toStdString();
    values.count_break = page.count_break();
    values.count_remote = page.count_remote();
    values.break_time = page.break_time();
    values.work_time = page.work_time().toStdString();
    values.language = language;
    values.min_break_time = page.min_break_time();
    values.max_break_warning = page.max_break_warning();
    values.name_order = page.name_order();
    values.date_format = page.date_format();
    values.backup_before_import = page.backup_before_import();
    values.auto_backup_mode = page.auto_backup_mode();
    return values;
}

}  // namespace zud::app
