/*
 * Reads, checks and writes settings.json, with one table of keys driving both directions. Loading
 * goes from bounded file reading through UTF-8 checking to a streaming JSON reader that fills a
 * Settings record; a failure at any of these stages is logged and gives defaults. Saving
 * serializes the whole record, moves a rejected file aside if it is worth keeping, and then writes
 * the new text. The small save functions reload the record, change a few members and save it
 * again. The language provider is the state shared between calls here, guarded by a mutex.
 */
#include "main/settings/settings.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>
#include <utility>
#include <variant>

#include "main/settings/process_settings.h"
#include "platform/date_format.h"
#include "platform/durable_file.h"
#include "platform/errno_text.h"
#include "platform/json_text.h"
#include "platform/log.h"
#include "platform/log_placed.h"
#include "platform/utf8.h"

namespace zud::app {

namespace {

// ---------------------------------------------------------------------------
// The keys of settings.json, in the order they are written.

using StringMap = std::map<std::string, std::string>;
using IdList = std::vector<int64_t>;
using Member = std::variant<int32_t Settings::*, uint32_t Settings::*, bool Settings::*,
                            std::string Settings::*, StringMap Settings::*, IdList Settings::*>;

// One row of the table that ties a JSON key to a Settings member. The reader looks keys up in it
// and the serializer walks it in order, so a new setting needs a row here to be both loaded and
// saved.
struct Field {
    std::string_view key;
    // The alternative held here selects the accepted JSON type, the range check and the output
    // form; a member of a new type needs a branch in each of the visitors.
    Member member;
    // A file without a required key is rejected as a whole, so marking a new key required would
    // make existing files without it fail to load.
    bool required;
};

// clang-format off
const std::array<Field, 38> kFields{{
    {"time_sync_mode", &Settings::time_sync_mode, false},
    {"auto_sync_usb", &Settings::auto_sync_usb, false},
    {"auto_update", &Settings::auto_update, true},
    {"company_name", &Settings::company_name, true},
    {"company_addr", &Settings::company_addr, true},
    {"company_addr2", &Settings::company_addr2, false},
    {"company_tin", &Settings::company_tin, true},
    {"identifier_type", &Settings::identifier_type, false},
    {"company_logo", &Settings::company_logo, true},
    {"count_break", &Settings::count_break, true},
    {"count_remote", &Settings::count_remote, true},
    {"break_time", &Settings::break_time, true},
    {"work_time", &Settings::work_time, false},
    {"language", &Settings::language, false},
    {"name_order", &Settings::name_order, false},
    {"date_format", &Settings::date_format, false},
    {"min_break_time", &Settings::min_break_time, false},
    {"max_break_warning", &Settings::max_break_warning, false},
    {"window_maximized", &Settings::window_maximized, false},
    {"window_width", &Settings::window_width, false},
    {"window_height", &Settings::window_height, false},
    {"last_dirs", &Settings::last_dirs, false},
    {"backup_before_import", &Settings::backup_before_import, false},
    {"auto_backup_mode", &Settings::auto_backup_mode, false},
    {"last_auto_backup_date", &Settings::last_auto_backup_date, false},
    {"report_device_type", &Settings::report_device_type, false},
    {"report_start_year", &Settings::report_start_year, false},
    {"report_start_month", &Settings::report_start_month, false},
    {"report_start_day", &Settings::report_start_day, false},
    {"report_end_year", &Settings::report_end_year, false},
    {"report_end_month", &Settings::report_end_month, false},
    {"report_end_day", &Settings::report_end_day, false},
    {"report_selected_worker_ids", &Settings::report_selected_worker_ids, false},
    {"last_report_format", &Settings::last_report_format, false},
    {"pdf_margin_left", &Settings::pdf_margin_left, false},
    {"pdf_margin_right", &Settings::pdf_margin_right, false},
    {"pdf_margin_top", &Settings::pdf_margin_top, false},
    {"pdf_margin_bottom", &Settings::pdf_margin_bottom, false},
}};
// clang-format on

const Field* find_field(std::string_view key) {
    // The returned pointer refers to the constant table, so the reader can hold it for as long as
    // it needs.
    for (const auto& field : kFields) {
        if (field.key == key) {
            return &field;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Reader.

// Position of the reader in the text, for error descriptions.
std::string where(std::string_view text, size_t offset) {
    // Clamping keeps the loop below inside the text when the parser reports a position past its
    // end.
    offset = std::min(offset, text.size());
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    size_t column = std::max<size_t>(offset - line_start, 1);
    return "w wierszu " + std::to_string(line) + ", kolumnie " + std::to_string(column);
}

// Forward iterator over the text that records how far the JSON parser has read.
class TrackingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator() = default;
    // Copies share the same furthest pointer, so progress is recorded whichever copy the parser
    // advances. The variable it points to must outlive them all.
    TrackingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
    reference operator*() const { return *at_; }
    TrackingIterator& operator++() {
        ++at_;
        // The mark only moves forward: an older copy advanced over text already read doesn't pull
        // it back. A null pointer turns tracking off, as for the end iterator.
        if (furthest_ != nullptr && at_ > *furthest_) {
            *furthest_ = at_;
        }
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }
    bool operator!=(const TrackingIterator& other) const { return at_ != other.at_; }

private:
    const char* at_ = nullptr;
    const char** furthest_ = nullptr;
};

// Gives the Polish phrase that wrong_value places after "oczekiwano", hence the genitive forms.
// The integer ranges named here must agree with the limits whole_number applies.
const char* expected_text(const Member& member) {
    struct Visitor {
        const char* operator()(int32_t Settings::*) const {
            return "liczby całkowitej od -2147483648 do 2147483647";
        }
        const char* operator()(uint32_t Settings::*) const {
            return "liczby całkowitej od 0 do 4294967295";
        }
        const char* operator()(bool Settings::*) const { return "wartości true lub false"; }
        const char* operator()(std::string Settings::*) const { return "tekstu"; }
        const char* operator()(StringMap Settings::*) const {
            return "obiektu z wartościami tekstowymi";
        }
        const char* operator()(IdList Settings::*) const { return "tablicy liczb całkowitych"; }
    };
    return std::visit(Visitor{}, member);
}

// Reads the record while the parser walks the text: checks every value against
// its key's type, rejects duplicate keys and skips the values of unknown keys.
class SettingsReader : public nlohmann::json_sax<nlohmann::json> {
public:
    // Keeps a view of the text and a pointer to the caller's progress mark, so both must outlive
    // the reader. The mark must point into this same text, since fail subtracts the two addresses.
    SettingsReader(std::string_view text, const char** furthest)
        : text_(text), furthest_(furthest) {
        // The values of absent keys; the required ones are checked at the end.
        settings_.language.clear();
        // A file without these keys therefore loads with an empty language and format 0, not with
        // the values default_settings derives from the provider.
        settings_.date_format = 0;
    }

    const std::string& error() const { return error_; }
    // Moves the record out, so it is to be called once, after a successful parse.
    Settings take() { return std::move(settings_); }

    // No member type accepts null, so a known key set to null is an error and does not count as
    // absent.
    bool null() override { return scalar(Scalar::Null); }
    bool boolean(bool value) override {
        bool_ = value;
        return scalar(Scalar::Bool);
    }
    // The library calls this for negative numbers and number_unsigned for the others, so -5
    // arrives here and 5 there. A target of either signedness must therefore handle both kinds.
    bool number_integer(number_integer_t value) override {
        signed_ = value;
        return scalar(Scalar::Signed);
    }
    bool number_unsigned(number_unsigned_t value) override {
        unsigned_ = value;
        return scalar(Scalar::Unsigned);
    }
    // Covers numbers with a fraction or an exponent and integers too large for 64 bits. No setting
    // takes them, so even 1.0 is refused for an integer key.
    bool number_float(number_float_t, const string_t&) override { return scalar(Scalar::Fraction); }
    bool string(string_t& value) override {
        string_ = std::move(value);
        return scalar(Scalar::String);
    }
    // JSON text has no binary values; the base interface demands the override, and treating it as
    // null makes it an error for known keys.
    bool binary(binary_t&) override { return scalar(Scalar::Null); }

    bool start_object(std::size_t) override { return open(Container::Object); }
    bool start_array(std::size_t) override { return open(Container::Array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    // Remembers which key the next value belongs to. At depth 1 that is a table row, inside
    // last_dirs it is the folder's operation key; the two levels keep separate sets for finding
    // duplicates.
    bool key(string_t& key) override {
        number_ = false;
        // Keys nested in an unknown key's value are neither checked for duplicates nor allowed to
        // change field_.
        if (skipping_ > 0) {
            return true;
        }
        if (depth_ == 1) {
            // The insertion comes before the lookup, so a repeated unknown key is rejected as
            // well.
            if (!keys_.insert(key).second) {
                return fail("powtórzony klucz " + key);
            }
            // Null marks an unknown key, whose value scalar or open then ignores.
            field_ = find_field(key);
            return true;
        }
        // Inside last_dirs.
        if (!dir_keys_.insert(key).second) {
            return fail("powtórzony klucz " + key + " w last_dirs");
        }
        // Moving is possible only now, because the set has already taken its own copy.
        dir_key_ = std::move(key);
        return true;
    }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) override {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: <detail>"
        std::string detail = e.what();
        // The first colon followed by a space ends the library's own prefix. The prefix is cut off
        // because where gives the position in Polish.
        auto colon = detail.find(": ");
        if (colon != std::string::npos) {
            detail = detail.substr(colon + 2);
        }
        error_ = "błąd składni JSON " + where(text_, position) + ": " + detail;
        return false;
    }

private:
    enum class Scalar { Null, Bool, Signed, Unsigned, Fraction, String };
    enum class Container { Object, Array };

    bool fail(const std::string& what) {
        // The distance the parser has read stands in for the position, as the value callbacks
        // receive none.
        size_t offset = static_cast<size_t>(*furthest_ - text_.data());
        // The parser reads one character past a number before it hands the number over.
        if (number_ && offset > 0 &&
            std::string_view("0123456789+-.eE").find(text_[offset - 1]) == std::string_view::npos) {
            // In "12 " the mark is at 3, just past the space, and steps back to 2, the last digit.
            // In "12" the text ends with the number, the character before the mark is a digit, and
            // nothing is subtracted.
            --offset;
        }
        error_ = what + " " + where(text_, offset);
        return false;
    }
    bool wrong_value(const Field& field) {
        return fail("nieprawidłowa wartość klucza " + std::string(field.key) + " (oczekiwano " +
                    expected_text(field.member) + ")");
    }

    // Routes each single value by the reader's state. The order of the tests matters: skipped
    // content must be dropped first, and depths 0 and 2 must be handled before field_ is read as
    // the key of a plain setting.
    bool scalar(Scalar kind) {
        // Set before the first possible failure, since fail uses it to correct the position.
        number_ = kind == Scalar::Signed || kind == Scalar::Unsigned || kind == Scalar::Fraction;
        if (skipping_ > 0) {
            return true;
        }
        if (depth_ == 0) {
            return fail("oczekiwano obiektu JSON");
        }
        if (depth_ == 2) {
            return element(kind);
        }
        if (field_ == nullptr) {
            return true;  // value of an unknown key
        }
        const Field& field = *field_;
        // The visitor is instantiated for each member pointer type, and the constexpr branches
        // choose the matching check. A mismatch returns false without touching the member, then
        // ends the parse through wrong_value.
        bool ok = std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(settings_.*member)>;
                if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>) {
                    auto value = whole_number<T>(kind);
                    if (value) {
                        settings_.*member = *value;
                    }
                    return value.has_value();
                } else if constexpr (std::is_same_v<T, bool>) {
                    if (kind == Scalar::Bool) {
                        settings_.*member = bool_;
                    }
                    return kind == Scalar::Bool;
                } else if constexpr (std::is_same_v<T, std::string>) {
                    if (kind == Scalar::String) {
                        settings_.*member = string_;
                    }
                    return kind == Scalar::String;
                } else {
                    return false;  // a map or a list given as a single value
                }
            },
            field.member);
        return ok ? true : wrong_value(field);
    }

    // A value inside last_dirs or report_selected_worker_ids.
    bool element(Scalar kind) {
        // field_ still points to the row of last_dirs or the id list here, because keys at depth 2
        // leave it alone. That is why it can be dereferenced without a null check.
        if (in_dirs_) {
            if (kind != Scalar::String) {
                return wrong_value(*field_);
            }
            // The key was stored by the key callback just before, and duplicates were refused
            // there, so nothing read from this file is overwritten.
            settings_.last_dirs[dir_key_] = string_;
            return true;
        }
        auto id = whole_number<int64_t>(kind);
        if (!id) {
            return wrong_value(*field_);
        }
        settings_.report_selected_worker_ids.push_back(*id);
        return true;
    }

    // Converts the last number to T, or gives nothing if it does not fit or is not a whole number.
    // It reads signed_ or unsigned_ according to kind, so the callback must have filled the
    // matching one first.
    template <typename T>
    std::optional<T> whole_number(Scalar kind) const {
        if (kind == Scalar::Signed) {
            // The lower bound is compared as signed, so -1 fails for uint32_t, whose minimum is 0.
            // The upper bound is compared as unsigned, only for positive values, because a
            // negative one would turn into a huge number in the cast.
            if (signed_ < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
                (signed_ > 0 && static_cast<uint64_t>(signed_) >
                                    static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
                return std::nullopt;
            }
            return static_cast<T>(signed_);
        }
        if (kind == Scalar::Unsigned) {
            // 3000000000 is above the int32_t maximum of 2147483647 and is refused there, but fits
            // uint32_t.
            if (unsigned_ > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
                return std::nullopt;
            }
            return static_cast<T>(unsigned_);
        }
        return std::nullopt;
    }

    // Enters an object or array. Depth grows only for the record itself and for the two container
    // settings; an unknown key's value is counted in skipping_ instead, and anything else is an
    // error.
    bool open(Container kind) {
        number_ = false;
        if (skipping_ > 0) {
            // Counting the levels lets close find the bracket that ends the unknown value. For
            // [{}] the counter goes 1, 2, 1, 0.
            ++skipping_;
            return true;
        }
        if (depth_ == 0) {
            if (kind != Container::Object) {
                return fail("oczekiwano obiektu JSON");
            }
            depth_ = 1;
            return true;
        }
        if (depth_ == 2) {
            return wrong_value(*field_);  // nested value inside last_dirs or the id list
        }
        if (field_ == nullptr) {
            skipping_ = 1;  // object or array of an unknown key
            return true;
        }
        if (kind == Container::Object &&
            std::holds_alternative<StringMap Settings::*>(field_->member)) {
            // The file's map replaces the initial one instead of being merged into it.
            settings_.last_dirs.clear();
            in_dirs_ = true;
            depth_ = 2;
            return true;
        }
        if (kind == Container::Array &&
            std::holds_alternative<IdList Settings::*>(field_->member)) {
            settings_.report_selected_worker_ids.clear();
            in_dirs_ = false;
            depth_ = 2;
            return true;
        }
        // Reached when a container is given to a plain setting, or when last_dirs gets an array or
        // the id list an object.
        return wrong_value(*field_);
    }

    // Mirrors open: it leaves a skipped level first, then a container setting, and otherwise the
    // record itself. The parser guarantees matching brackets, so the kind of bracket need not be
    // passed.
    bool close() {
        number_ = false;
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        if (depth_ == 2) {
            depth_ = 1;
            in_dirs_ = false;
            return true;
        }
        // End of the record.
        depth_ = 0;
        // Required keys can be checked only at the closing brace, since they may come in any
        // order. Being in keys_ is enough: a value of the wrong type would have ended the parse
        // earlier.
        for (const auto& field : kFields) {
            if (field.required && keys_.count(std::string(field.key)) == 0) {
                return fail("brak wymaganego klucza " + std::string(field.key));
            }
        }
        return true;
    }

    std::string_view text_;
    const char** furthest_;
    Settings settings_;
    std::string error_;

    int depth_ = 0;     // 0 outside the record, 1 in it, 2 in last_dirs or the id list
    int skipping_ = 0;  // nesting inside the value of an unknown key
    bool in_dirs_ = false;
    const Field* field_ = nullptr;
    std::set<std::string> keys_;
    std::set<std::string> dir_keys_;
    std::string dir_key_;

    bool number_ = false;  // the last value was a number
    bool bool_ = false;
    int64_t signed_ = 0;
    uint64_t unsigned_ = 0;
    std::string string_;
};

// ---------------------------------------------------------------------------
// File.

std::mutex g_provider_mutex;
// Read and replaced only under g_provider_mutex. While it is empty, default_settings falls back to
// Polish.
LanguageCodeProvider g_provider;

std::shared_ptr<spdlog::logger> main_log() {
    return log::module("");
}

void log_save_failure(const std::string& message, const std::string& error) {
    main_log()->error("{}{}", message, error);
}

// Loads the current file, applies change and saves the whole record, so settings outside the
// change keep their stored values. Keys missing from the table are lost in the rewrite. If the
// file is rejected, the change is applied to defaults and save_settings deals with the old file.
// The error is both logged and returned, empty on success.
template <typename Change>
std::string read_modify_write(const AppPaths& paths, Change change,
                              const std::string& failure_message) {
    Settings settings = load_settings(paths);
    change(settings);
    std::string error = save_settings(paths, settings).error();
    if (!error.empty()) {
        log_save_failure(failure_message, error);
    }
    return error;
}

}  // namespace

LanguageCodeProvider set_language_code_provider(LanguageCodeProvider provider) {
    std::lock_guard lock(g_provider_mutex);
    // After the swap the parameter holds the previous provider, which is returned so that a caller
    // can put it back later.
    std::swap(g_provider, provider);
    return provider;
}

Settings default_settings(const LanguageCodeProvider& language) {
    Settings settings;
    std::optional<std::string> code;
    if (language) {
        code = language();
    }
    // A missing provider, a missing code and an empty code all end as "pl".
    settings.language = code && !code->empty() ? *code : "pl";
    const auto& lang = settings.language;
    // Polish, Czech and Slovak start with format 0 and other languages with 1, so "cs" gives 0 and
    // "en" gives 1.
    settings.date_format = (lang == "pl" || lang == "cs" || lang == "sk") ? 0 : 1;
    return settings;
}

Settings default_settings() {
    LanguageCodeProvider provider;
    {
        // The provider is copied under the lock but called after it is released, so a provider
        // that itself calls set_language_code_provider cannot deadlock.
        std::lock_guard lock(g_provider_mutex);
        provider = g_provider;
    }
    return default_settings(provider);
}

// Gives either settings or an error text. Nothing partial escapes: the record is taken from the
// reader only after the whole text has been accepted, including the required keys.
ParsedSettings parse_settings(std::string_view text) {
    ParsedSettings result;
    // The JSON parser would skip a byte-order mark silently; the file must not have one.
    if (utf8::starts_with_bom(text)) {
        result.error = "znacznik BOM przed wartością JSON " + where(text, 1);
        return result;
    }
    // Starts at the beginning of the text, so an error raised before anything is read has offset
    // 0.
    const char* furthest = text.data();
    SettingsReader reader(text, &furthest);
    TrackingIterator first(text.data(), &furthest);
    // The end iterator tracks nothing; given the mark, it could only distort the reported
    // positions.
    TrackingIterator last(text.data() + text.size(), nullptr);
    bool ok = false;
    try {
        // Strict mode also rejects text after the closing brace, and comments count as syntax
        // errors.
        ok = nlohmann::json::sax_parse(first, last, &reader, nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
    } catch (const std::exception& e) {
        // Callers look only at the result, so an exception thrown while parsing is turned into an
        // error text here.
        result.error = e.what();
        return result;
    }
    if (!ok) {
        // The general message covers a parse that stops without the reader having recorded a
        // reason.
        result.error = reader.error().empty() ? "nieprawidłowy JSON" : reader.error();
        return result;
    }
    result.settings = reader.take();
    return result;
}

// Writes each table row in table order, with no whitespace, whether or not the value differs from
// the default. The result holds either the JSON or an error, never both.
SerializedSettings serialize_settings(const Settings& settings) {
    SerializedSettings result;
    std::string& out = result.json;
    out.push_back('{');
    bool first = true;
    for (const auto& field : kFields) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        json_text::append_quoted(out, field.key);
        out.push_back(':');
        // Fresh for each row; the visitor has no return value, so it reports text that is not
        // UTF-8 through this variable.
        std::string bad_text;
        std::visit(
            [&](auto member) {
                const auto& value = settings.*member;
                using T = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<T, bool>) {
                    out += value ? "true" : "false";
                } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>) {
                    out += std::to_string(value);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    if (!utf8::is_valid_utf8(value)) {
                        // The visit still finishes and appends the value; the check after it
                        // throws the whole output away.
                        bad_text = std::string(field.key);
                    }
                    json_text::append_quoted(out, value);
                } else if constexpr (std::is_same_v<T, StringMap>) {
                    out.push_back('{');
                    bool first_dir = true;
                    for (const auto& [key, folder] : value) {
                        if (!utf8::is_valid_utf8(key) || !utf8::is_valid_utf8(folder)) {
                            bad_text = "last_dirs (" + key + ")";
                        }
                        if (!first_dir) {
                            out.push_back(',');
                        }
                        first_dir = false;
                        json_text::append_quoted(out, key);
                        out.push_back(':');
                        json_text::append_quoted(out, folder);
                    }
                    out.push_back('}');
                } else {
                    out.push_back('[');
                    for (size_t i = 0; i < value.size(); ++i) {
                        if (i > 0) {
                            out.push_back(',');
                        }
                        out += std::to_string(value[i]);
                    }
                    out.push_back(']');
                }
            },
            field.member);
        if (!bad_text.empty()) {
            // Half-written JSON is cleared, so a caller cannot store it by mistake. Refusing the
            // text here also avoids a file that the UTF-8 check would reject at the next load.
            result.json.clear();
            result.error = "Nie można zapisać ustawień: wartość " + bad_text +
                           " nie jest poprawnym tekstem UTF-8";
            return result;
        }
    }
    out.push_back('}');
    return result;
}

std::optional<fs::path> settings_path(const AppPaths& paths) {
    auto dir = paths.app_dir();
    if (!dir) {
        // Without an application folder there is no path: loading then gives defaults and saving
        // reports an error.
        return std::nullopt;
    }
    return *dir / kSettingsFileName;
}

namespace {

// Keeps apart the outcomes that later steps treat differently: a read error alone rejects the
// file, while refused also makes worth_keeping accept an entry that is not a regular file.
struct StoredText {
    std::string text;
    std::string read_error;  // empty when the whole text was read
    bool refused = false;    // not a regular file, or too large to be ours: not read at all
};

// The bytes of settings.json, to be checked as UTF-8 and parsed; nothing when there
// is no file to open. Opened without blocking and checked before reading, so that a
// FIFO, a device or a huge file in its place neither hangs nor floods the caller.
std::optional<StoredText> read_stored_text(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    StoredText stored;
    struct stat info {};
    // The check uses the open descriptor and not the path, so it concerns the same file that is
    // read below even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        stored.read_error = errno_text(errno);
    } else if (!S_ISREG(info.st_mode)) {
        stored.read_error = "to nie jest zwykły plik";
        stored.refused = true;
    } else if (static_cast<std::uintmax_t>(info.st_size) > kMaxSettingsFileBytes) {
        // The size message is filled in after the loop, which shares it with a file found too
        // large while reading.
        stored.refused = true;
    }
    char buffer[8192];
    // An error or a refusal from the checks above skips the loop, so a device or FIFO is never
    // read.
    while (stored.read_error.empty() && !stored.refused) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                // A signal interrupted the read before any data came; it is repeated, as this is
                // not a file error.
                continue;
            }
            stored.read_error = errno_text(errno);
            break;
        }
        if (n == 0) {
            break;
        }
        // read may return fewer bytes than asked for, so the text grows piece by piece until a
        // read returns 0.
        stored.text.append(buffer, static_cast<size_t>(n));
        // A file that grew after the check is bounded all the same.
        stored.refused = stored.text.size() > kMaxSettingsFileBytes;
    }
    ::close(fd);
    if (stored.refused) {
        // Drops what was read before the limit was passed, so a truncated text cannot be taken for
        // the file's content.
        stored.text.clear();
        if (stored.read_error.empty()) {
            stored.read_error = "plik jest większy niż 1 MiB";
        }
    }
    // Text that is not UTF-8 rejects the file without setting refused, so worth_keeping decides by
    // its type and size.
    if (stored.read_error.empty() && !utf8::is_valid_utf8(stored.text)) {
        stored.read_error = "plik nie zawiera poprawnego tekstu UTF-8";
        stored.text.clear();
    }
    return stored;
}

// "settings.json.rejected-20260307-143005" for the local time now.
std::string rejected_copy_name() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    // The stamp takes 15 characters and a terminator, well within the buffer. It is precise to a
    // second, so two files rejected in the same second get the same base name; move_rejected_aside
    // resolves that with a suffix.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return std::string(kSettingsFileName) + ".rejected-" + stamp;
}

// Whether a rejected entry is kept aside: a non-empty regular file, or whatever else the
// reader refused to read (a FIFO, a device, a link to one of them, a file too large). A
// link is moved as a link: what it points to stays as it is. An empty file holds nothing
// to keep; a folder in its place is left as it is (a save then fails).
bool worth_keeping(const fs::path& path, const StoredText& stored) {
    struct stat info {};
    // lstat describes the entry itself, whereas read_stored_text follows links. If the entry has
    // vanished since it was read, there is nothing to keep.
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return false;
    }
    return stored.refused || (S_ISREG(info.st_mode) && info.st_size > 0);
}

// Why the reader rejects the stored text; empty when it gives settings.
std::string rejection_of(const StoredText& stored) {
    // A read error comes first, as the text is then empty or incomplete and parsing it would give
    // a misleading reason.
    if (!stored.read_error.empty()) {
        return stored.read_error;
    }
    auto parsed = parse_settings(stored.text);
    return parsed.settings ? std::string() : parsed.error;
}

// A settings.json that load_settings rejects still holds what the user entered (the
// company data, the margins, the remembered folders). Before defaults replace it, it
// is moved aside as settings.json.rejected-<date>-<time> and the log says so.
// Returns an error text, empty when the move succeeded; `kept_as` receives the copy's path.
std::string move_rejected_aside(const fs::path& path, fs::path* kept_as) {
    // Computed once, so all attempts share one time stamp and differ only in the suffix.
    const std::string base = rejected_copy_name();
    // The first attempt uses the plain name, the second adds "-2", and the last adds "-100". The
    // limit keeps the search finite.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        fs::path kept =
            path.parent_path() / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
        int err = rename_without_replacing(path, kept);
        // A taken name means an earlier rejected copy, which must survive, so the next suffix is
        // tried. Other errors would not go away with a new name and end the search.
        if (err == EEXIST) {
            continue;
        }
        if (err != 0) {
            return "Nie można zachować odrzuconego pliku " + path.string() +
                   " przed zapisem: " + errno_text(err);
        }
        log::write_placed(
            *main_log(), spdlog::level::warn, kept,
            "Odrzucony plik settings.json zachowano jako {} przed zapisaniem nowych ustawień",
            kept);
        // Saving passes null because it needs no path; the start-up notice shows the path to the
        // user.
        if (kept_as != nullptr) {
            *kept_as = kept;
        }
        return {};
    }
    return "Nie można zachować odrzuconego pliku " + path.string() +
           " przed zapisem: zbyt wiele zachowanych kopii";
}

// Before a save replaces settings.json: a rejected entry worth keeping is moved aside.
// Returns an error text, empty when the save may go on.
std::string keep_rejected_file(const fs::path& path) {
    // The file is read again right before the save, so the decision rests on its present content
    // and not on what was loaded earlier.
    auto stored = read_stored_text(path);
    // The tests run from cheap to costly, with the parse last. A missing file, an empty one and a
    // valid one all let the save go on.
    if (!stored || !worth_keeping(path, *stored) || rejection_of(*stored).empty()) {
        return {};
    }
    return move_rejected_aside(path, nullptr);
}

// The settings of the stored text as load_settings gives them, its failure logged once:
// a file refused or not read whole is not parsed (it holds no text to parse).
Settings settings_of(const std::optional<StoredText>& stored) {
    // A missing file is the normal first start, so it gives defaults without a log entry.
    if (!stored) {
        return default_settings();
    }
    if (!stored->read_error.empty()) {
        main_log()->error("Błąd odczytu settings.json: {}", stored->read_error);
        return default_settings();
    }
    auto parsed = parse_settings(stored->text);
    if (!parsed.settings) {
        main_log()->error("Błąd parsowania settings.json: {}", parsed.error);
        return default_settings();
    }
    return std::move(*parsed.settings);
}

}  // namespace

// Loads the settings and, unlike load_settings, moves a damaged file aside at once and returns a
// notice for the user. It is meant to run before the first save, while the rejected file is still
// in place.
StartSettings load_settings_at_start(const AppPaths& paths) {
    auto path = settings_path(paths);
    if (!path) {
        return {default_settings(), std::nullopt};
    }
    // One reading serves the settings, the verdict and the notice, so they cannot disagree if the
    // file changes meanwhile.
    const auto stored = read_stored_text(*path);
    StartSettings start{settings_of(stored), std::nullopt};
    // An empty file also leaves here: it gave defaults and a log entry, but there is no content to
    // tell the user about.
    if (!stored || !worth_keeping(*path, *stored)) {
        return start;
    }
    const std::string reason = rejection_of(*stored);
    if (reason.empty()) {
        return start;
    }
    start.settings = default_settings();
    std::string text = "Plik ustawień " + path->string() + " jest uszkodzony (" + reason +
                       "). Program działa z ustawieniami domyślnymi.";
    fs::path kept;
    // A failed move does not stop the start. The notice then carries the error, and since the file
    // is still in place, a later save tries to move it again before writing.
    if (auto error = move_rejected_aside(*path, &kept); !error.empty()) {
        main_log()->error("{}", error);
        start.notice = text + " " + error + ".";
    } else {
        start.notice = text + " Uszkodzony plik zachowano jako " + kept.string() +
                       "; wpisane w nim wartości można z niego odczytać.";
    }
    return start;
}

std::optional<std::string> keep_rejected_settings_at_start(const AppPaths& paths) {
    // Called for its side effect of moving the file; the loaded settings are dropped and only the
    // notice is passed on.
    return load_settings_at_start(paths).notice;
}

// Reads the file anew on each call and never moves or changes it. The caller gets usable settings
// in every case and learns of a failure only from the log.
Settings load_settings(const AppPaths& paths) {
    auto path = settings_path(paths);
    if (!path) {
        return default_settings();  // no Documents folder: as if there were no file
    }
    return settings_of(read_stored_text(*path));
}

Status save_settings(const AppPaths& paths, const Settings& settings) {
    // Serializing comes first, so text that cannot be written fails before the stored file is
    // touched.
    auto serialized = serialize_settings(settings);
    if (!serialized.error.empty()) {
        return fail(serialized.error);
    }
    auto path = settings_path(paths);
    if (!path) {
        return fail("Nie odnaleziono folderu Dokumenty użytkownika");
    }
    // Must come before the write, which would otherwise destroy the rejected content. If the file
    // can't be moved aside, the save is given up and the file stays as it is.
    if (auto error = keep_rejected_file(*path); !error.empty()) {
        return fail(error);
    }
    return write_file_durably(*path, serialized.json);
}

// Stores the folder under its key and leaves the other remembered folders alone. A failure is only
// logged, so it does not disturb the operation for which the file was chosen.
void save_last_dir(const AppPaths& paths, std::string_view operation_key, const fs::path& folder) {
    read_modify_write(
        paths,
        [&](Settings& settings) {
            settings.last_dirs[std::string(operation_key)] = folder.string();
        },
        "Błąd zapisu ostatnio używanego katalogu (" + std::string(operation_key) + "): ");
}

void save_last_report_format(const AppPaths& paths, std::string_view extension) {
    read_modify_write(
        paths, [&](Settings& settings) { settings.last_report_format = std::string(extension); },
        "Błąd zapisu ostatnio używanego formatu raportu: ");
}

// The date is stored as given, without any check of its form.
void save_last_auto_backup_date(const AppPaths& paths, const std::string& date) {
    read_modify_write(
        paths, [&](Settings& settings) { settings.last_auto_backup_date = date; },
        "Błąd zapisu daty ostatniej automatycznej kopii zapasowej: ");
}

// All four margins go into one save, so a failure cannot leave only some of them stored. Unlike
// the other small saves, this one returns the error text to its caller, empty on success.
std::string save_pdf_margins(const AppPaths& paths, int32_t left, int32_t right, int32_t top,
                             int32_t bottom) {
    return read_modify_write(
        paths,
        [&](Settings& settings) {
            settings.pdf_margin_left = left;
            settings.pdf_margin_right = right;
            settings.pdf_margin_top = top;
            settings.pdf_margin_bottom = bottom;
        },
        "Błąd zapisu marginesów PDF: ");
}

void save_window_size(const AppPaths& paths, const WindowGeometry& window) {
    read_modify_write(
        paths,
        [&](Settings& settings) {
            settings.window_maximized = window.maximized;
            // The size of a maximized window is not stored, so the last normal size survives. With
            // 1200 by 800 in the file, closing maximized changes only the flag, and 1200 by 800
            // remains available for the restored window.
            if (!window.maximized) {
                settings.window_width = window.width;
                settings.window_height = window.height;
            }
        },
        "Błąd zapisu rozmiaru okna: ");
}

// Lays the page's values over the stored record and returns the result without saving it. Starting
// from the file preserves what the page does not carry, such as the remembered folders, window
// size, report choices, PDF margins and the two clock synchronisation settings.
Settings settings_from_ui(const AppPaths& paths, const SettingsPageValues& page) {
    Settings settings = load_settings(paths);
    settings.auto_update = page.auto_update;
    settings.company_name = page.company_name;
    settings.company_addr = page.company_addr;
    settings.company_addr2 = page.company_addr2;
    settings.company_tin = page.company_tin;
    settings.identifier_type = page.identifier_type;
    settings.company_logo = page.company_logo;
    settings.count_break = page.count_break;
    settings.count_remote = page.count_remote;
    settings.break_time = page.break_time;
    settings.work_time = page.work_time;
    settings.language = page.language;
    settings.min_break_time = page.min_break_time;
    settings.max_break_warning = page.max_break_warning;
    settings.name_order = page.name_order;
    settings.date_format = page.date_format;
    settings.backup_before_import = page.backup_before_import;
    settings.auto_backup_mode = page.auto_backup_mode;
    return settings;
}

// Publishes the values that other threads read without loading the file. It does not save
// anything, so after a change it has to be called in addition to save_settings.
void apply_process_settings(const Settings& settings) {
    // Any mode other than 1 clears the flag. The stores are separate, so a reader may briefly see
    // the new value of one setting beside the old value of another.
    TIME_SYNC_MODE_FLAG.store(settings.time_sync_mode == 1);
    AUTO_SYNC_USB_FLAG.store(settings.auto_sync_usb);
    zud::set_date_format(settings.date_format);
}

}  // namespace zud::app
