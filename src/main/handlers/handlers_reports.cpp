// The reports screen's callbacks: the employee choice shared with the events
// screen, the stored filters, the device-type check, the report table and its
// sort, and the report files. Employees travel by id; names only label them.
#include "main/handlers/handlers_reports.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "db/namesakes.h"
#include "main/handlers/handler_frame.h"
#include "main/handlers/screen_handlers.h"
#include "main/settings/file_picking.h"
#include "main/settings/settings.h"
#include "platform/ascii_case.h"
#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/log.h"
#include "ui/app_window.h"
#include "ui/report_table_rows.h"

namespace zud::app {

namespace reports {

namespace {

bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trim_blanks(std::string_view text) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The number of ASCII digits with at most one "." ; independent of the C locale
// (the window sets the user's, where the decimal mark may be a comma).
double read_decimal(std::string_view text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Hours as digits with at most one decimal mark, a point or a comma, between digits
// ("8", "12.9", "7,5"); nothing else.
std::optional<double> plain_hours(std::string_view typed) {
    if (typed.empty() || typed.size() > 16)
        return std::nullopt;
    std::string pointed(typed);
    std::replace(pointed.begin(), pointed.end(), ',', '.');
    const std::string_view text = pointed;
    std::size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    if (whole.empty() || (dot != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    if (!std::all_of(whole.begin(), whole.end(), ascii_digit) ||
        !std::all_of(fraction.begin(), fraction.end(), ascii_digit))
        return std::nullopt;
    return read_decimal(text);
}

}  // namespace

WorkLimit work_limit_of(std::string_view text) {
    std::string_view trimmed = trim_blanks(text);
    std::optional<double> hours;
    if (!trimmed.empty() && trimmed.back() == 'h') {
        std::string_view number = trimmed.substr(0, trimmed.size() - 1);
        if (!number.empty() && number.front() == '+')
            number.remove_prefix(1);
        if (!number.empty() && number.size() <= 9 &&
            std::all_of(number.begin(), number.end(), ascii_digit))
            hours = read_decimal(number);
    } else {
        hours = plain_hours(trimmed);
    }
    if (!hours || *hours > 24.0)
        return {};
    return {std::chrono::seconds(std::llround(*hours * 3600.0)), true};
}

std::string period_stamp(CivilDate date) {
    char out[16];
    int year = ((date.year % 100) + 100) % 100;
    std::snprintf(out, sizeof out, "%02d%02u%02u", year, date.month % 100, date.day % 100);
    return out;
}

bool valid_date(CivilDate date) {
    if (date.year < 1 || date.year > 9999 || date.month < 1 || date.month > 12 || date.day < 1)
        return false;
    return date.day <=
           static_cast<unsigned>(days_in_month(date.year, static_cast<int>(date.month)));
}

namespace {

// The letters, digits, "-" and "." of a text, without leading dots.
std::string file_text(std::string_view text) {
    const QString wide = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QString kept;
    for (char32_t c : wide.toUcs4()) {
        if (c == U'-' || c == U'.' || (c != 0xFFFD && QChar::isLetterOrNumber(c)))
            kept += QString::fromUcs4(&c, 1);
    }
    std::string out = kept.toStdString();
    std::size_t first = out.find_first_not_of('.');
    out.erase(0, first == std::string::npos ? out.size() : first);
    return out;
}

// At most `bytes` bytes of a UTF-8 text, ending before a character that would not fit.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes)
        return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

}  // namespace

std::string file_name_part(std::string_view name, std::int64_t id,
                           const std::vector<std::string>& parts) {
    std::string out = file_text(name);
    if (out.empty())
        out = "pracownik_" + std::to_string(id);
    for (const std::string& part : parts) {
        std::string kept = file_text(part);
        if (!kept.empty())
            out += "_" + kept;
    }
    return out;
}

std::string fitted_file_name(std::string_view part, std::string_view stamps, std::string_view tail,
                             std::size_t reserved) {
    const std::size_t fixed = 1 + stamps.size() + tail.size() + reserved;
    if (fixed >= kMaxFileNameBytes)
        return {};
    std::string_view kept = utf8_prefix(part, kMaxFileNameBytes - fixed);
    // A name cut after a dot would leave "._" behind: the dots go with the cut.
    if (kept.size() < part.size()) {
        while (!kept.empty() && kept.back() == '.')
            kept.remove_suffix(1);
    }
    if (kept.empty())
        return {};
    std::string out(kept);
    out += "_";
    out += stamps;
    out += tail;
    return out;
}

SeparateFileNames::SeparateFileNames(fs::path folder, std::string extension, std::string stamps)
    : folder_(std::move(folder)), extension_(std::move(extension)), stamps_(std::move(stamps)) {}

bool SeparateFileNames::taken(const std::string& file_name) const {
    if (given_.count(ascii_lower(file_name)) != 0)
        return true;
    std::error_code ec;
    return fs::exists(folder_ / file_name, ec);
}

Result<fs::path> SeparateFileNames::next(std::string_view name, std::int64_t id,
                                         const std::vector<std::string>& parts) {
    const std::string part = file_name_part(name, id, parts);
    const std::string dot_extension = extension_.empty() ? "" : "." + extension_;
    std::string file_name = fitted_file_name(part, stamps_, dot_extension);
    for (int n = 2; !file_name.empty() && taken(file_name); ++n) {
        std::string tail(1, '_');
        tail.append(std::to_string(n)).append(dot_extension);
        file_name = fitted_file_name(part, stamps_, tail);
    }
    if (file_name.empty()) {
        std::string too_long = "Nazwa pliku raportu byłaby dłuższa niż ";
        too_long.append(std::to_string(kMaxFileNameBytes)).append(" bajtów: ").append(part);
        too_long.append("_").append(stamps_).append(dot_extension);
        return fail(too_long);
    }
    fs::path path = folder_ / file_name;
    if (path.parent_path() != folder_ || path.filename() != file_name || file_name == "." ||
        file_name == "..")
        return fail("Nazwa pliku raportu wychodzi poza wybrany folder: " + file_name);
    given_.insert(ascii_lower(file_name));
    return path;
}

std::string chosen_extension(const fs::path& chosen) {
    std::string extension = chosen.extension().string();
    if (extension.size() <= 1)
        return "xlsx";
    return extension.substr(1);
}

ChosenWorkers chosen_workers(const std::vector<int>& flags, const std::vector<std::string>& names,
                             const std::vector<std::int64_t>& ids,
                             const std::vector<std::vector<std::string>>& parts) {
    ChosenWorkers chosen;
    std::size_t rows = std::min({flags.size(), names.size(), ids.size()});
    for (std::size_t i = 0; i < rows; ++i) {
        if (flags[i] != 1 || ids[i] < 0)
            continue;
        chosen.names.push_back(names[i]);
        chosen.ids.push_back(ids[i]);
        chosen.parts.push_back(i < parts.size() ? parts[i] : std::vector<std::string>{});
    }
    return chosen;
}

bool utf8_less(const QString& a, const QString& b) {
    // UTF-16 units compare like the UTF-8 bytes of their characters except that
    // surrogates (U+D800-DFFF, characters above U+FFFF) must come after U+E000-FFFF.
    auto rank = [](char16_t u) -> std::uint32_t {
        return u >= 0xD800 && u <= 0xDFFF ? u + 0x2000u : u >= 0xE000 ? u - 0x800u : u;
    };
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* x = reinterpret_cast<const char16_t*>(a.utf16());
    const char16_t* y = reinterpret_cast<const char16_t*>(b.utf16());
    for (qsizetype i = 0; i < n; ++i) {
        if (x[i] != y[i])
            return rank(x[i]) < rank(y[i]);
    }
    return a.size() < b.size();
}

void sort_report_rows(ui::globals::ReportsState& reports, int column, bool ascending) {
    using Row = ui::globals::ReportTableRow;
    QString Row::*field = column == 0   ? &Row::worker_name
                          : column == 1 ? &Row::start_datetime
                          : column == 2 ? &Row::end_datetime
                          : column == 3 ? &Row::duration
                          : column == 4 ? &Row::kind
                                        : &Row::notes;
    // Rows made when shown are keyed from their lines, without making them.
    if (auto order = ui::report_sort_order(*reports.report_rows(), column, ascending)) {
        reports.report_rows()->reorder_rows(*order);
        return;
    }
    const auto& rows = reports.report_rows()->rows();
    std::vector<std::pair<const QString*, std::uint32_t>> keys;
    keys.reserve(rows.size());
    for (const Row& row : rows)
        keys.emplace_back(&(row.*field), static_cast<std::uint32_t>(keys.size()));
    std::stable_sort(keys.begin(), keys.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? utf8_less(*a.first, *b.first) : utf8_less(*b.first, *a.first);
    });
    std::vector<std::uint32_t> order;
    order.reserve(keys.size());
    for (const auto& key : keys)
        order.push_back(key.second);
    reports.report_rows()->reorder_rows(order);
}

}  // namespace reports

namespace {

using namespace reports;
using ui::EventsState;
using ui::ReportsState;
using ui::SharedGlobals;
using ui::UiDate;

auto lg() {
    return log::module("");
}

CivilDate civil(const UiDate& date) {
    return CivilDate{date.year, static_cast<unsigned>(std::max(date.month, 0)),
                     static_cast<unsigned>(std::max(date.day, 0))};
}

std::vector<std::string> names_of(const EventsState& events) {
    std::vector<std::string> names;
    names.reserve(events.worker_names()->size());
    for (const QString& name : events.worker_names()->rows())
        names.push_back(name.toStdString());
    return names;
}

std::vector<std::int64_t> ids_of(const ReportsState& reports) {
    const auto& rows = reports.worker_ids()->rows();
    return {rows.begin(), rows.end()};
}

// The employees of the workers table with the texts that tell namesakes apart.
std::vector<db::Worker> posts_of(const SharedGlobals& globals) {
    std::vector<db::Worker> workers;
    for (const auto& row : globals.workers().worker_rows()->rows()) {
        db::Worker worker;
        worker.id = row.worker_id;
        worker.position = row.position.toStdString();
        worker.department = row.department.toStdString();
        workers.push_back(std::move(worker));
    }
    return workers;
}

ChosenWorkers chosen_by(const SharedGlobals& globals, const std::vector<int>& flags) {
    const std::vector<std::string> names = names_of(globals.events());
    const std::vector<std::int64_t> ids = ids_of(globals.reports());
    return chosen_workers(flags, names, ids, db::namesake_parts(names, ids, posts_of(globals)));
}

ChosenWorkers chosen_now(const SharedGlobals& globals) {
    return chosen_by(globals, globals.events().worker_selected()->rows());
}

// Shows a failure of a report request in the window's report message dialog.
void tell_user(ui::AppWindow& window, const std::string& text) {
    lg()->error("{}", text);
    window.globals().reports().set_report_message(QString::fromStdString(text));
    window.root().open(ui::RootState::ReportMessageDialog);
}

// The period of the screens; a failure text when it cannot be reported on.
struct Period {
    CivilDate first;
    CivilDate last;
};
Result<Period> period_of(const EventsState& events) {
    Period period{civil(events.range_start()), civil(events.range_end())};
    if (!valid_date(period.first) || !valid_date(period.last))
        return fail(
            "Nieprawidłowa data okresu raportu: " + events.range_start().toString().toStdString() +
            " – " + events.range_end().toString().toStdString());
    if (period.last < period.first)
        return fail("Data początkowa jest późniejsza niż końcowa");
    return period;
}

// The work-time limit of the settings; an unreadable value is logged once per text.
class WorkLimitReader {
public:
    std::chrono::seconds operator()(const QString& text) {
        std::string value = text.toStdString();
        WorkLimit limit = work_limit_of(value);
        if (!limit.valid && warned_ != value) {
            warned_ = value;
            lg()->warn("Nieczytelny limit czasu pracy \"{}\": przyjmuję 24 godziny", value);
        }
        return limit.limit;
    }

private:
    std::optional<std::string> warned_;
};

db::ReportSelection selection_of(const SharedGlobals& globals, const Period& period,
                                 WorkLimitReader& work_limit) {
    const auto& settings = globals.settings();
    db::ReportSelection selection;
    selection.report_device_type = globals.events().event_scheme_model();
    selection.first_day = period.first;
    selection.last_day = period.last;
    selection.max_break_warning = settings.max_break_warning();
    selection.work_time_limit = work_limit(settings.work_time());
    selection.min_break_time = std::chrono::hours(settings.min_break_time());
    return selection;
}

db::ReportFileOptions file_options(const SharedGlobals& globals, const fs::path& path) {
    const auto& settings = globals.settings();
    db::ReportFileOptions file;
    file.output_file = path.string();
    file.count_break = settings.count_break() ? 1 : 0;
    file.count_remote = settings.count_remote() ? 1 : 0;
    file.break_time = settings.break_time();
    file.report_kind = globals.reports().report_type();
    file.company_name = settings.company_name().toStdString();
    file.company_addr = settings.company_addr().toStdString();
    file.company_addr2 = settings.company_addr2().toStdString();
    file.company_tin = settings.company_tin().toStdString();
    file.company_logo = settings.company_logo().toStdString();
    file.margin_left = settings.pdf_margin_left();
    file.margin_right = settings.pdf_margin_right();
    file.margin_top = settings.pdf_margin_top();
    file.margin_bottom = settings.pdf_margin_bottom();
    return file;
}

// Writes a flag list (1 or 0 per employee row) with the count, the summary and
// the first chosen name.
void write_selection(SharedGlobals& globals, std::vector<int> flags) {
    auto& events = globals.events();
    const auto& names = events.worker_names()->rows();
    const auto& labels = events.worker_labels()->rows();
    flags.resize(names.size(), 0);
    int count = 0;
    QString first;
    QString first_label;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        flags[i] = flags[i] == 1 ? 1 : 0;
        if (flags[i] == 1 && count++ == 0) {
            first = names[i];
            first_label = i < labels.size() ? labels[i] : names[i];
        }
    }
    if (flags != events.worker_selected()->rows())
        events.worker_selected()->reset_rows(flags);
    events.set_selected_worker_count(count);
    events.set_selected_workers_summary(count == 0   ? QString()
                                        : count == 1 ? first_label
                                                     : globals.texts().text("lbl_multi_workers"));
    globals.reports().set_selected_worker_name(first);
}

struct ReportHandlers {
    ui::AppWindow& window;
    Sender<db::DbCommand> db;
    const AppPaths& paths;
    std::shared_ptr<FileDialogs> dialogs;
    WorkLimitReader work_limit;
    bool restored = false;
    std::optional<std::vector<std::int64_t>> start_worker_ids;

    SharedGlobals& globals() { return window.globals(); }

    void save_filters() {
        auto& events = globals().events();
        Settings settings = load_settings(paths);
        settings.report_device_type = events.event_scheme_model();
        UiDate start = events.range_start();
        UiDate end = events.range_end();
        settings.report_start_year = start.year;
        settings.report_start_month = start.month;
        settings.report_start_day = start.day;
        settings.report_end_year = end.year;
        settings.report_end_month = end.month;
        settings.report_end_day = end.day;
        settings.report_selected_worker_ids = chosen_now(globals()).ids;
        if (Status saved = save_settings(paths, settings); !saved)
            lg()->error("Błąd zapisu filtrów Zdarzenia/Raporty: {}", saved.error());
    }

    void restore_filters() {
        if (restored)
            return;
        restored = true;
        const std::vector<std::int64_t> saved =
            start_worker_ids ? *start_worker_ids : load_settings(paths).report_selected_worker_ids;
        if (saved.empty())
            return;
        const auto ids = ids_of(globals().reports());
        std::vector<int> flags(ids.size(), 0);
        bool any = false;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] >= 0 && std::find(saved.begin(), saved.end(), ids[i]) != saved.end()) {
                flags[i] = 1;
                any = true;
            }
        }
        if (!any)
            return;
        write_selection(globals(), std::move(flags));
        globals().events().request_event_table();
        globals().reports().generate_report_table();
    }

    void select_all_workers(bool selected) {
        auto& events = globals().events();
        const int rows = static_cast<int>(events.worker_names()->size());
        events.worker_selected()->reset_rows(
            std::vector<int>(static_cast<std::size_t>(rows), selected ? 1 : 0));
        events.set_selected_worker_count(selected ? rows : 0);
        // The new flag list is stored by the filters' change watch (save_filters).
    }

    void workers_chosen(const QList<int>& selection) {
        write_selection(globals(), std::vector<int>(selection.begin(), selection.end()));
        globals().events().request_event_table();
        // A changed flag list is stored by the filters' change watch (save_filters).
        // The device-type answer sets the scheme and asks for the report table: one
        // table per choice. Without employees there is nothing to ask for.
        if (globals().events().selected_worker_count() == 0) {
            clear_report_table();
            return;
        }
        globals().reports().check_device_types();
    }

    void check_device_types() {
        ChosenWorkers chosen = chosen_now(globals());
        if (chosen.ids.empty())
            return;
        Period period{civil(globals().events().range_start()),
                      civil(globals().events().range_end())};
        if (!valid_date(period.first) || !valid_date(period.last)) {
            lg()->warn("Nieprawidłowy okres {} – {}: nie sprawdzam rodzaju urządzeń",
                       globals().events().range_start().toString().toStdString(),
                       globals().events().range_end().toString().toStdString());
            return;
        }
        send_db_command(db, db::CheckDeviceTypes{period.first, period.last, std::move(chosen.names),
                                                 std::move(chosen.ids)});
    }

    // The report table emptied; the next request asks for a table again.
    void clear_report_table() {
        globals().report_tables().current.reset();
        globals().reports().report_rows()->clear();
    }

    void generate_report_table() {
        ChosenWorkers chosen = chosen_now(globals());
        if (chosen.ids.empty()) {
            clear_report_table();
            return;
        }
        auto period = period_of(globals().events());
        if (!period) {
            lg()->warn("Tabela raportu pominięta: {}", period.error());
            clear_report_table();
            return;
        }
        db::ReportSelection selection = selection_of(globals(), *period, work_limit);
        // The table shown, or on its way, is kept while nothing it is made from changed.
        ui::ReportTableRequests& requests = globals().report_tables();
        ui::ReportTableKey key{selection, chosen.names, chosen.ids, requests.lists,
                               zud::date_format()};
        if (requests.current == key)
            return;
        // No rows of another request meanwhile.
        globals().reports().report_rows()->clear();
        requests.current = std::move(key);
        requests.names.clear();
        // A namesake is shown by his label, as his report files name him; the messages
        // carry the bare name.
        for (std::size_t i = 0; i < chosen.names.size(); ++i)
            requests.names.push_back(QString::fromStdString(db::namesake_label(
                chosen.names[i],
                i < chosen.parts.size() ? chosen.parts[i] : std::vector<std::string>{})));
        const std::uint64_t request = ++requests.request;
        if (chosen.ids.size() == 1) {
            send_db_command(db, db::GenerateReportTable{selection, std::move(chosen.names.front()),
                                                        chosen.ids.front(), request});
        } else {
            send_db_command(db, db::GenerateReportTableMulti{selection, std::move(chosen.names),
                                                             std::move(chosen.ids), request});
        }
    }

    std::optional<fs::path> ask_for_file(const std::string& default_name) {
        return pick_file_to_save(*dialogs, paths, default_name, report_filters(),
                                 load_settings(paths).last_report_format, kExportReport);
    }

    void send_file_command(db::DbCommand command) {
        if (!send_db_command(db, std::move(command)))
            tell_user(window, "Nie można utworzyć raportu: baza danych nie przyjmuje poleceń.");
    }

    void request_report_file() {
        ChosenWorkers chosen = chosen_now(globals());
        if (chosen.ids.size() != 1)
            return;
        auto period = period_of(globals().events());
        if (!period) {
            tell_user(window, period.error());
            return;
        }
        const std::string& name = chosen.names.front();
        const std::int64_t id = chosen.ids.front();
        lg()->info("Generate report for employee: {}", name);
        // Room is left for the extension the dialog adds.
        auto chosen_path = ask_for_file(
            fitted_file_name(file_name_part(name, id, chosen.parts.front()),
                             period_stamp(period->first) + "_" + period_stamp(period->last), "",
                             kDialogExtensionBytes));
        if (!chosen_path)
            return;
        db::ReportSelection selection = selection_of(globals(), *period, work_limit);
        send_file_command(
            db::GenerateReportFile{selection, name, id, file_options(globals(), *chosen_path)});
    }

    void generate_combined_reports(const QList<int>& flags, bool combined) {
        ChosenWorkers chosen = chosen_by(globals(), std::vector<int>(flags.begin(), flags.end()));
        auto period = period_of(globals().events());
        if (!period) {
            tell_user(window, period.error());
            return;
        }
        const std::string stamps = period_stamp(period->first) + "_" + period_stamp(period->last);
        auto chosen_path = ask_for_file((combined ? "raport_zbiorczy_" : "raport_") + stamps);
        if (!chosen_path)
            return;
        db::ReportSelection selection = selection_of(globals(), *period, work_limit);
        if (combined) {
            send_file_command(db::GenerateReportCombined{selection, std::move(chosen.names),
                                                         std::move(chosen.ids),
                                                         file_options(globals(), *chosen_path)});
            return;
        }
        // One run for the database thread, which tells once how it went; an employee
        // whose file name cannot be made is in it too, with the reason.
        SeparateFileNames files(chosen_path->parent_path(), chosen_extension(*chosen_path), stamps);
        db::GenerateSeparateReports run;
        for (std::size_t i = 0; i < chosen.ids.size(); ++i) {
            auto path = files.next(chosen.names[i], chosen.ids[i], chosen.parts[i]);
            db::SeparateReport report{{selection, chosen.names[i], chosen.ids[i],
                                       file_options(globals(), path ? *path : fs::path())},
                                      path ? std::string() : path.error()};
            run.reports.push_back(std::move(report));
        }
        if (!run.reports.empty())
            send_file_command(std::move(run));
    }
};

}  // namespace

void register_reports_handlers(const ScreenServices& services) {
    auto state = std::make_shared<ReportHandlers>(ReportHandlers{services.window,
                                                                 services.db,
                                                                 services.paths,
                                                                 services.file_dialogs,
                                                                 {},
                                                                 false,
                                                                 services.start_worker_ids});
    auto& reports = services.window.globals().reports();

    reports.on_save_filters([state] { state->save_filters(); });
    reports.on_restore_filters([state] { state->restore_filters(); });
    reports.on_select_all_workers([state](bool selected) { state->select_all_workers(selected); });
    reports.on_workers_chosen([state](const QList<int>& flags) { state->workers_chosen(flags); });
    reports.on_check_device_types([state] { state->check_device_types(); });
    reports.on_generate_report_table([state] { state->generate_report_table(); });
    reports.on_sort_report_rows([state](int column, bool ascending) {
        zud::app::reports::sort_report_rows(state->globals().reports(), column, ascending);
    });
    // The presses that open a file dialog return first (pick_later).
    QObject* window = &services.window;
    reports.on_request_report_file([state, window](const QString&, const QString&) {
        pick_later(window, [state] { state->request_report_file(); });
    });
    reports.on_generate_combined_reports([state, window](const QString&, const QList<int>& flags,
                                                         bool combined) {
        pick_later(window,
                   [state, flags, combined] { state->generate_combined_reports(flags, combined); });
    });
}

}  // namespace zud::app
