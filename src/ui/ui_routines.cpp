/*
 * Carries out what the workers, tags, events and reports screens ask for: filtering, sorting,
 * choosing periods, filling dialogs and wording labels. At start-up install hangs small callbacks
 * on the shared state objects; each passes its arguments to a free function here, which reads and
 * writes that same state. Workers and tags are held as a full list and a visible one, where
 * sorting reorders the full list and filtering rebuilds the visible one from it. Steps that need
 * the database write their choices into the state first and send the request afterwards.
 */
#include "ui/ui_routines.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <QByteArray>
#include <QVariantMap>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

#include "db/rules.h"
#include "db/worker_texts.h"
#include "platform/clock.h"
#include "platform/local_time.h"
#include "terminals/events.h"
#include "terminals/terminal_models.h"
#include "ui/table_rows.h"

namespace zud::ui::routines {

namespace {

// Writes the two ends one after the other and asks for no new table; a caller that wants the
// events listed again requests them once both ends are set.
void set_period(EventsState& events, UiDate start, UiDate end) {
    events.set_range_start(start);
    events.set_range_end(end);
}

// Stable sort by UTF-8 bytes of a text key; a prefix comes before the longer text.
template <class Row>
std::vector<Row> sorted(std::vector<Row> rows, QString Row::*field, bool ascending) {
    // Each key is encoded once here, not again in every comparison of the sort. Byte order puts
    // capitals before small letters and Polish letters after all ASCII ones, so "Zofia" comes
    // before "adam" and "Łukasz" after both.
    std::vector<std::pair<QByteArray, Row>> keyed;
    keyed.reserve(rows.size());
    // The key is a new byte array made before emplace_back runs, and std::move alone moves
    // nothing, so the field is still intact when it is read.
    for (auto& row : rows)
        keyed.emplace_back((row.*field).toUtf8(), std::move(row));
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
        // Descending order swaps the operands instead of negating the result. Equal keys are then
        // "not less" both ways, which std::stable_sort requires, and rows with equal keys keep
        // their former order in either direction.
        return ascending ? a.first < b.first : b.first < a.first;
    });
    std::vector<Row> out;
    out.reserve(keyed.size());
    for (auto& item : keyed)
        out.push_back(std::move(item.second));
    return out;
}

// Takes the strike-through off a table text, so that it can be compared with "--" or put into an
// input field as plain characters.
QString clean(const QString& text) {
    return QString::fromStdString(rows::remove_strike_through(text.toStdString()));
}

// Reads year, month, day, hour and minute from a sort_time text.
struct SortTime {
    int year, month, day, hour, minute;
};
// Fields are cut at fixed positions: "2025-03-14T08:05" gives 2025, 3, 14, 8 and 5. The characters
// between them are skipped, and anything after the 16th is ignored. A shorter text, or a field
// that is not a number, gives no result at all, so callers do not get a half-read time.
std::optional<SortTime> read_sort_time(const QString& text) {
    if (text.size() < 16)
        return std::nullopt;
    bool ok[5];
    SortTime t{text.mid(0, 4).toInt(&ok[0]), text.mid(5, 2).toInt(&ok[1]),
               text.mid(8, 2).toInt(&ok[2]), text.mid(11, 2).toInt(&ok[3]),
               text.mid(14, 2).toInt(&ok[4])};
    for (bool b : ok) {
        if (!b)
            return std::nullopt;
    }
    return t;
}

// Pads with a zero on the left, 5 becoming "05"; a number of two or more digits stays as it is.
QString two_digits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Now in the program's local time, the terminals' (whatever the PC's zone).
LocalTime local_now(const Clock& clock) {
    // Rounding down to the day gives local midnight, and the remainder is the time of day. Floor,
    // unlike a plain cast, keeps that remainder between 0 and 24 hours for times before 1970 too.
    const auto local =
        local_time::reading_of(std::chrono::floor<std::chrono::seconds>(clock.now()));
    auto day = std::chrono::floor<std::chrono::days>(local);
    auto time =
        std::chrono::hh_mm_ss(std::chrono::duration_cast<std::chrono::seconds>(local - day));
    return {civil_date_of(local), static_cast<int>(time.hours().count()),
            static_cast<int>(time.minutes().count())};
}

}  // namespace

// Up to a width of 1280 the columns stay at 200 and 300. The first 100 px beyond are halved
// between them, the next 100 go to the wide column alone, and further width changes nothing. A
// page of 1430 has 150 extra: a is 50, b is 50, giving 250 and 400.
EventColumns event_columns(double width) {
    double e = std::max(width - 1280.0, 0.0);
    double a = std::min(e, 100.0) / 2.0;
    double b = std::min(std::max(e - 100.0, 0.0), 100.0);
    return {200.0 + a, 300.0 + a + b};
}

// The first 360 px beyond 1280 are split in three, one part for the wide column and one for each
// of the two narrow ones; after that the wide column alone gains up to 30 more. A page of 1700 has
// 420 extra: a is 120, r is 60, giving 450 and 300.
WorkerColumns worker_columns(double width) {
    double e = std::max(width - 1280.0, 0.0);
    double a = std::min(e, 360.0) / 3.0;
    double r = std::max(e - 360.0, 0.0);
    return {300.0 + a + std::min(r, 30.0), 180.0 + a};
}

// Grows from 300 pixel for pixel with the page beyond 1280 and stops at 450, which is reached at a
// width of 1430.
double report_name_column(double width) {
    return std::min(std::max(width - 1280.0, 0.0) + 300.0, 450.0);
}

// Works on whole code points, so a letter stored as a surrogate pair is tested and kept as one
// character. Letters and digits of any script pass along with space, hyphen and full stop:
// "O'Neil_2" becomes "ONeil2". Spaces at the ends are not trimmed.
QString sanitize_name_text(const QString& text) {
    QString out;
    for (char32_t c : text.toUcs4()) {
        bool keep = c == U' ' || c == U'-' || c == U'.' || QChar::isLetterOrNumber(c);
        if (keep)
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// The rules for the texts are checked before the search for a duplicate, so a text refused on its
// own is reported against its field. No value means that nothing was refused.
std::optional<SaveRefusal> save_refusal(const std::vector<WorkerTableRow>& listed, qint64 worker_id,
                                        const QString& first_name, const QString& last_name,
                                        const QString& position, const QString& department) {
    if (auto refused = db::worker_texts_refusal(first_name.toStdString(), last_name.toStdString(),
                                                position.toStdString(), department.toStdString())) {
        return SaveRefusal{static_cast<int>(refused->field), QString::fromStdString(refused->text)};
    }
    for (const auto& row : listed) {
        // The worker's own row is passed over, otherwise saving him unchanged would be refused.
        // All four texts must match exactly, letter case included; a namesake in another
        // department is accepted.
        if (row.worker_id != worker_id && row.first_name == first_name &&
            row.last_name == last_name && row.position == position &&
            row.department == department) {
            // Field -1 says that the refusal belongs to the combination and not to one input. A
            // negative worker_id marks a worker who is being added, which selects the first
            // wording.
            return SaveRefusal{
                -1, worker_id < 0
                        ? QStringLiteral("Pracownik o takim imieniu, nazwisku, stanowisku i dziale "
                                         "jest już w bazie danych.")
                        : QStringLiteral("Inny pracownik ma już takie imię, nazwisko, stanowisko "
                                         "i dział.")};
        }
    }
    return std::nullopt;
}

// Up to 28 characters stay whole. From 29 on, the first 27 and an ellipsis are kept, so the result
// is again 28 long. Counting code points avoids cutting a surrogate pair in half.
QString shorten_label(const QString& text) {
    auto code_points = text.toUcs4();
    if (code_points.size() < 29)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(code_points.constData()), 27) +
           QStringLiteral("…");
}

QString workers_box_text(int count, const QString& label, const QString& prefix,
                         const QString& suffix) {
    static const QString arrow = QStringLiteral(" \u25BC");
    // One selected worker is shown by his label, any other number as a count between prefix and
    // suffix. A negative count reads as 0.
    if (count == 1)
        return label + arrow;
    return prefix + QChar(' ') + QString::number(count >= 2 ? count : 0) + QChar(' ') + suffix +
           arrow;
}

// The same wording as workers_box_text without the arrow and with the caption in front; the two
// must stay in step. Trimming removes the leading space that an empty caption would leave.
QString workers_box_name(int count, const QString& label, const QString& prefix,
                         const QString& suffix, const QString& caption) {
    const QString text =
        count == 1
            ? label
            : prefix + QChar(' ') + QString::number(count >= 2 ? count : 0) + QChar(' ') + suffix;
    return (caption + QChar(' ') + text).trimmed();
}

std::vector<WorkerTableRow> filter_worker_rows(const std::vector<WorkerTableRow>& rows,
                                               const QString& text) {
    // Both sides are lowered, so letter case does not matter, and an empty text lets every row
    // through. The typed text is not trimmed: a space at its end must be found too. Matching rows
    // keep the order of the input, which lets a sort survive the filter.
    QString needle = text.toLower();
    std::vector<WorkerTableRow> out;
    for (const auto& row : rows) {
        if (needle.isEmpty() || row.display_name.toLower().contains(needle) ||
            row.position.toLower().contains(needle) || row.department.toLower().contains(needle) ||
            row.tags_text.toLower().contains(needle)) {
            out.push_back(row);
        }
    }
    return out;
}

std::vector<TagTableRow> filter_tag_rows(const std::vector<TagTableRow>& rows,
                                         const QString& text) {
    QString needle = text.toLower();
    std::vector<TagTableRow> out;
    for (const auto& row : rows) {
        if (needle.isEmpty() || row.token.toLower().contains(needle) ||
            row.assigned_worker.toLower().contains(needle)) {
            out.push_back(row);
        }
    }
    return out;
}

// Starts from the full list each time, so rows hidden by a longer text return when it is
// shortened. The text is not stored here; sort_worker_rows reads it from filter_text.
void filter_workers(WorkersState& workers, const QString& text) {
    workers.visible_worker_rows()->reset_rows(
        filter_worker_rows(workers.worker_rows()->rows(), text));
}

// A column number other than 0, 1 or 2 sorts by the tags. The full list is sorted first and the
// visible one rebuilt from it, which keeps the filter in force and puts its rows in the new order.
void sort_worker_rows(WorkersState& workers, int column, bool ascending) {
    QString WorkerTableRow::*key = column == 0   ? &WorkerTableRow::display_name
                                   : column == 1 ? &WorkerTableRow::position
                                   : column == 2 ? &WorkerTableRow::department
                                                 : &WorkerTableRow::tags_text;
    workers.worker_rows()->reset_rows(sorted(workers.worker_rows()->rows(), key, ascending));
    filter_workers(workers, workers.filter_text());
}

void filter_tags(TagsState& tags, const QString& text) {
    tags.visible_tag_rows()->reset_rows(filter_tag_rows(tags.tag_rows()->rows(), text));
}

// Works like sort_worker_rows: column 0 is the token, any other the assigned worker, and the
// visible rows are rebuilt afterwards with the current filter.
void sort_tag_rows(TagsState& tags, int column, bool ascending) {
    QString TagTableRow::*key = column == 0 ? &TagTableRow::token : &TagTableRow::assigned_worker;
    tags.tag_rows()->reset_rows(sorted(tags.tag_rows()->rows(), key, ascending));
    filter_tags(tags, tags.filter_text());
}

// Column 2 uses sort_time, not the time as displayed, whose day or month may come first.
void sort_event_rows(EventsState& events, int column, bool ascending) {
    QString EventTableRow::*key = column == 0   ? &EventTableRow::worker_name
                                  : column == 1 ? &EventTableRow::tag_text
                                  : column == 2 ? &EventTableRow::sort_time
                                  : column == 3 ? &EventTableRow::kind_label
                                  : column == 4 ? &EventTableRow::origin_label
                                                : &EventTableRow::notes;
    // Rows not made yet stay so: their keys come from the records.
    const std::vector<std::uint32_t> order =
        rows::event_sort_order(*events.event_rows(), key, ascending);
    // The order holds positions in the list as it stands now, so it has to be applied before
    // anything else changes the rows.
    events.event_rows()->reorder_rows(order);
}

void select_whole_period(EventsState& events) {
    set_period(events, UiDate{1, 1, 2000}, UiDate{31, 12, 2099});
}

// The period runs to the last day of the month, not to today: on 14 February 2024 it is 1 to 29
// February.
void select_current_month(EventsState& events, CivilDate today) {
    int month = static_cast<int>(today.month);
    set_period(events, UiDate{1, month, today.year},
               UiDate{days_in_month(today.year, month), month, today.year});
}

void select_previous_month(EventsState& events, CivilDate today) {
    int year = today.year;
    int month = static_cast<int>(today.month) - 1;
    // January steps back to December of the year before: in January 2025 month becomes 0, then 12,
    // and year 2024, giving 1 to 31 December 2024.
    if (month < 1) {
        month = 12;
        --year;
    }
    set_period(events, UiDate{1, month, year}, UiDate{days_in_month(year, month), month, year});
}

namespace {

// The kinds by their position in the event-type lists.
using terminals::EventKind;
// The kind indexes in the dialogs are positions in this array, and the kinds before kTypedKinds
// must stay together at its front. A new order here also needs the same order in the option texts
// given to kind_names.
constexpr std::array<EventKind, 5> kTypeCodes = {
    EventKind::Break, EventKind::Stop, EventKind::Start, EventKind::Remote, EventKind::Na};
constexpr int kTypedKinds = 4;  // the first four belong to the K716x terminals

// The position of a stored kind code in kTypeCodes; -1 for another kind.
int type_index(const QString& kind) {
    const auto known = terminals::parse_event_kind(kind.toStdString());
    for (std::size_t i = 0; known && i < kTypeCodes.size(); ++i) {
        if (*known == kTypeCodes[i])
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

// The reverse of type_index: 2 gives the name of the Start kind. An index outside the array gives
// an empty text.
QString type_code(int index) {
    if (index < 0 || index >= static_cast<int>(kTypeCodes.size()))
        return QString();
    const auto name = terminals::event_kind_name(kTypeCodes[static_cast<std::size_t>(index)]);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// Device type 1 offers the four typed kinds; any other index offers the single remaining one.
// kind_names must return as many entries in the same order, because a chosen position is used for
// both lists.
QStringList kind_codes(int device_type_index) {
    QStringList codes;
    if (device_type_index == 1) {
        for (int i = 0; i < kTypedKinds; ++i)
            codes.push_back(type_code(i));
    } else {
        codes.push_back(type_code(kTypedKinds));
    }
    return codes;
}

QStringList kind_names(int device_type_index, const QString& swipe, const QStringList& options) {
    if (device_type_index != 1)
        return {swipe};
    QStringList names;
    // Missing option texts become empty names, which keeps the list at four entries and in line
    // with kind_codes.
    for (int i = 0; i < kTypedKinds; ++i)
        names.push_back(i < options.size() ? options[i] : QString());
    return names;
}

QStringList family_names() {
    return {QStringLiteral("K715x / K725x"), QStringLiteral("K716x")};
}

// Joins captions and values by position into one sentence. "Start :" with "08:05" gives "Start:
// 08:05", as the colon and the spaces around it are removed before a new one is added. A blank or
// absent value is read as `none`, an empty caption leaves the value alone, and values beyond the
// last caption are dropped.
QString values_said(const QStringList& captions, const QStringList& values, const QString& none) {
    QStringList said;
    for (qsizetype i = 0; i < captions.size(); ++i) {
        QString caption = captions[i].trimmed();
        while (caption.endsWith(u':'))
            caption = caption.chopped(1).trimmed();
        QString value = i < values.size() ? values[i].trimmed() : QString();
        if (value.isEmpty())
            value = none;
        said.push_back(caption.isEmpty() ? value : caption + QStringLiteral(": ") + value);
    }
    return said.join(QStringLiteral(", "));
}

QStringList TextRoutinesApi::kind_names(int device_type_index, const QString& swipe,
                                        const QStringList& options) const {
    return routines::kind_names(device_type_index, swipe, options);
}

QStringList TextRoutinesApi::family_names() const {
    return routines::family_names();
}

// Tags or recorded events are what make the question necessary; a worker with neither needs none.
bool delete_asks_first(const WorkerTableRow& row) {
    return !row.tags_text.isEmpty() || row.event_count != 0;
}

int scheme_model(int scheme_index) {
    return terminals::scheme_code(scheme_index == 1 ? terminals::EventScheme::Typed
                                                    : terminals::EventScheme::Simple);
}

// Turns a scheme code back into a position in the choice: 1 for the typed scheme, 0 for whatever
// does not read as typed.
int scheme_index(int model) {
    return terminals::scheme_of_code(model) == terminals::EventScheme::Typed ? 1 : 0;
}

bool event_deleted(const QString& source_code) {
    return terminals::parse_event_source(source_code.toStdString()) ==
           terminals::EventSource::Deleted;
}

// A deleted event is refused whatever its kind, and so is one whose kind has no place in
// kTypeCodes, since the edit dialog could not show it.
bool event_editable(const QString& kind_code, const QString& source_code) {
    return !event_deleted(source_code) && type_index(kind_code) >= 0;
}

// The check runs on the form that tag_token_as_entered makes of the typed text, not on the raw
// characters.
bool valid_tag_token(const QString& typed) {
    return db::valid_tag_token(db::tag_token_as_entered(typed.toStdString()));
}

namespace {

// The serial rises even when the tag is the same as before, so a repeated proposal is still
// noticed. It is raised last, so whoever reacts to it finds the new tag in place.
void propose_tag(EventsState& events, const QString& tag) {
    events.set_proposed_tag(tag);
    events.set_proposed_tag_serial(events.proposed_tag_serial() + 1);
}

}  // namespace

// The id and the propose flag are set before the request, because apply_worker_tags checks both
// when the answer arrives. Emptying the list and the proposal first keeps the previous employee's
// tags from being offered while the answer is awaited.
void choose_add_worker(EventsState& events, qint64 worker_id) {
    events.set_tags_worker_id(worker_id);
    events.worker_tags()->reset_rows({});
    propose_tag(events, QString());
    events.set_propose_first_tag(true);
    events.request_worker_tags(worker_id);
}

void apply_worker_tags(EventsState& events, qint64 worker_id, const std::vector<QString>& tags) {
    // An answer for an employee who is no longer the chosen one is dropped: if 5 and then 8 are
    // picked quickly, the tags of 5 must not fill the list of 8.
    if (worker_id != events.tags_worker_id())
        return;
    events.worker_tags()->reset_rows(tags);
    // The flag is used up by the first answer, so tags that arrive again later refresh the list
    // without overwriting the tag field. An employee without tags gets an empty proposal.
    if (events.propose_first_tag()) {
        events.set_propose_first_tag(false);
        propose_tag(events, tags.empty() ? QString() : tags.front());
    }
}

void prepare_add_dialog(EventsState& events, const LocalTime& now) {
    // Opening the dialog must not replace the row's own tag with the employee's first one; only
    // choose_add_worker turns the proposal on.
    events.set_propose_first_tag(false);
    const EventTableRow* row = events.event_rows()->row(events.current_row_index());
    // The tags of the row's employee, none without one; the tag field keeps the row's tag.
    events.set_tags_worker_id(row != nullptr ? row->worker_id : -1);
    events.worker_tags()->reset_rows({});
    if (row != nullptr) {
        QString worker = clean(row->worker_name);
        QString tag = clean(row->tag_text);
        // The table shows "--" where there is no name; the input field has to be empty instead.
        // The tag below is treated alike.
        events.set_add_worker_name(worker == "--" ? QString() : worker);
        events.set_add_worker_id(row->worker_id);
        events.set_add_tag_text(tag == "--" ? QString() : tag);
        const int kind = type_index(row->kind_code);
        // A Start row has kind 2 and gives device type 1 with kind index 2. The fifth kind and an
        // unknown one both give device type 0, whose list has one entry, hence index 0.
        const bool typed = kind >= 0 && kind < kTypedKinds;
        events.set_add_device_type_index(typed ? 1 : 0);
        events.set_add_kind_index(typed ? kind : 0);
        if (auto t = read_sort_time(row->sort_time)) {
            // The year list begins at 2020 and the months count from 0, so March 2025 becomes year
            // index 5 and month index 2. The day is stored as it is.
            events.set_add_year_index(t->year - 2020);
            events.set_add_month_index(t->month - 1);
            events.set_add_day(t->day);
            events.set_add_hour(two_digits(t->hour));
            events.set_add_minute(two_digits(t->minute));
        }
    } else {
        // With no current row the dialog starts at the present local time, without employee or
        // tag, on device type 1 and its first kind.
        events.set_add_year_index(now.date.year - 2020);
        events.set_add_month_index(static_cast<int>(now.date.month) - 1);
        events.set_add_day(static_cast<int>(now.date.day));
        events.set_add_hour(two_digits(now.hour));
        events.set_add_minute(two_digits(now.minute));
        events.set_add_worker_name(QString());
        events.set_add_worker_id(-1);
        events.set_add_tag_text(QString());
        events.set_add_device_type_index(1);
        events.set_add_kind_index(0);
    }
    // Raised after all fields are written, so a dialog that reacts to the serial reads a complete
    // set of values. The tags are asked for afterwards, and only when the row named an employee,
    // as -1 stands for none.
    events.set_add_dialog_serial(events.add_dialog_serial() + 1);
    if (events.tags_worker_id() >= 0)
        events.request_worker_tags(events.tags_worker_id());
}

void prepare_edit_dialog(EventsState& events) {
    const EventTableRow* row = events.event_rows()->row(events.current_row_index());
    // The event and its employee are taken now: the dialog saves to them even
    // when the list is refilled or another row is chosen while it is open.
    events.set_edit_event_id(row != nullptr ? row->event_id : QString());
    events.set_edit_worker_id(row != nullptr ? row->worker_id : -1);
    QString worker = row != nullptr ? clean(row->worker_name) : QString();
    QString tag = row != nullptr ? clean(row->tag_text) : QString();
    events.set_edit_worker_name(worker);
    // Only the tag's "--" turns into an empty field; the name is passed on as the table shows it.
    events.set_edit_tag_text(tag == "--" ? QString() : tag);
    if (row != nullptr) {
        if (auto t = read_sort_time(row->sort_time)) {
            events.set_edit_year_index(t->year - 2020);
            events.set_edit_month_index(t->month - 1);
            events.set_edit_day(t->day);
            events.set_edit_hour(two_digits(t->hour));
            events.set_edit_minute(two_digits(t->minute));
        }
        const int kind = type_index(row->kind_code);
        // Unlike in the add dialog, the index here runs over all five kinds: Start gives 2 with
        // device type 1, the fifth kind gives 4 with device type 0.
        events.set_edit_kind_index(kind >= 0 && kind < kTypedKinds ? kind : kTypedKinds);
        events.set_edit_device_type_index(kind == kTypedKinds ? 0 : 1);
    }
    events.set_edit_dialog_serial(events.edit_dialog_serial() + 1);
}

// Replaces a tab the device cannot show. The alias-only case comes first because it rules out
// every tab but 0; otherwise an unavailable tab 3 or 2 falls back to 1. The fallback is not 2, so
// a move away from 3 needs no second look at the Wi-Fi features.
void choose_config_tab(DevicesState& devices, int tab) {
    if (devices.config_alias_only() && tab != 0) {
        tab = 0;
    } else if (!devices.config_display_supported() && tab == 3) {
        tab = 1;
    } else if (!devices.wifi_features_enabled() && tab == 2) {
        tab = 1;
    }
    devices.set_config_tab(tab);
}

// Kind 0 is the whole period, 1 the previous month and any other number the current month. Only
// the dates are written; the caller starts the refresh.
void select_report_preset(EventsState& events, int kind, CivilDate today) {
    if (kind == 0)
        select_whole_period(events);
    else if (kind == 1)
        select_previous_month(events, today);
    else
        select_current_month(events, today);
}

QString format_reassign_question(const QString& question, const QString& token,
                                 const QString& worker) {
    QString text = question;
    text.replace(QStringLiteral("{tag}"), token);
    text.replace(QStringLiteral("{worker}"), worker);
    return text;
}

namespace {

// The workers page: its filter, sort, delete question, name rules and column widths.
void install_workers(WorkersState* workers) {
    workers->on_filter_workers([workers](const QString& text) { filter_workers(*workers, text); });
    workers->on_sort_worker_rows(
        [workers](int column, bool ascending) { sort_worker_rows(*workers, column, ascending); });
    workers->on_delete_asks_first([workers](int row_index) {
        // The index counts the rows on screen, so it is looked up in the visible list and not in
        // the full one. An index outside it, such as -1 for no selection, answers false.
        const auto& rows = workers->visible_worker_rows()->rows();
        return row_index >= 0 && static_cast<std::size_t>(row_index) < rows.size() &&
               delete_asks_first(rows[static_cast<std::size_t>(row_index)]);
    });
    workers->on_sanitize_name_text([](const QString& text) { return sanitize_name_text(text); });
    workers->set_worker_text_max_chars(static_cast<int>(db::kWorkerTextMaxChars));
    workers->on_save_refusal([workers](qint64 worker_id, const QString& first, const QString& last,
                                       const QString& position, const QString& department) {
        QVariantMap answer;
        // The full list is searched, so a duplicate hidden by the filter is still found. An empty
        // map tells the page that saving may go ahead.
        if (auto refused = save_refusal(workers->worker_rows()->rows(), worker_id, first, last,
                                        position, department)) {
            answer.insert(QStringLiteral("field"), refused->field);
            answer.insert(QStringLiteral("text"), refused->text);
        }
        return answer;
    });
    workers->on_page_width_changed([workers](double width) {
        auto columns = worker_columns(width);
        workers->set_wide_column_width(columns.wide);
        workers->set_first_narrow_column_width(columns.narrow);
        workers->set_second_narrow_column_width(columns.narrow);
    });
}

// The tags page: its filter, sort, the typed tag's check and the reassign question.
void install_tags(TagsState* tags, UiTexts* texts) {
    tags->on_filter_tags([tags](const QString& text) { filter_tags(*tags, text); });
    tags->on_sort_tag_rows(
        [tags](int column, bool ascending) { sort_tag_rows(*tags, column, ascending); });
    tags->on_valid_tag_token([](const QString& typed) { return valid_tag_token(typed); });
    tags->on_format_reassign_question([texts](const QString& token, const QString& worker) {
        // The question's template is looked up at each call, so a text replaced after install is
        // the one used.
        return format_reassign_question(texts->text("popup_reassign_tag_question"), token, worker);
    });
}

// The events page's table: column widths, sort, labels and what a row's kind allows.
void install_event_table(EventsState* events) {
    events->on_page_width_changed([events](double width) {
        auto columns = event_columns(width);
        events->set_narrow_column_width(columns.narrow);
        events->set_wide_column_width(columns.wide);
    });
    events->on_sort_event_rows(
        [events](int column, bool ascending) { sort_event_rows(*events, column, ascending); });
    events->on_shorten_label([](const QString& text) { return shorten_label(text); });
    events->on_event_editable(
        [](const QString& kind, const QString& source) { return event_editable(kind, source); });
    events->on_event_deleted([](const QString& source) { return event_deleted(source); });
    events->on_kind_codes([](int device_type_index) { return kind_codes(device_type_index); });
    // Inside this lambda type_index is the parameter, a position in the list, and hides the
    // function of that name.
    events->on_type_code([](int type_index) { return type_code(type_index); });
}

// The events page's choices: the scheme, the period and its presets, and the event dialogs.
void install_event_choices(EventsState* events, ReportsState* reports, const Clock* time) {
    // The events page's scheme also becomes the reports page's choice.
    events->on_choose_event_scheme([events, reports](int index) {
        reports->set_event_scheme(index);
        events->set_event_scheme_model(scheme_model(index));
        events->request_event_table();
    });
    // A day chosen for one end of the period is both screens' period: it is written,
    // then the terminal types it holds are asked for, then the event table.
    events->on_choose_period_day(
        [events, reports](bool period_start, int day, int month, int year) {
            if (period_start) {
                events->set_range_start(UiDate{day, month, year});
            } else {
                events->set_range_end(UiDate{day, month, year});
            }
            reports->check_device_types();
            events->request_event_table();
        });
    events->on_prepare_add_dialog(
        [events, time] { prepare_add_dialog(*events, local_now(*time)); });
    events->on_prepare_edit_dialog([events] { prepare_edit_dialog(*events); });
    events->on_choose_add_worker(
        [events](qint64 worker_id) { choose_add_worker(*events, worker_id); });
    // Each preset sets the period, then asks for the event table again.
    events->on_select_whole_period([events] {
        select_whole_period(*events);
        events->request_event_table();
    });
    events->on_select_current_month([events, time] {
        select_current_month(*events, time->local_today());
        events->request_event_table();
    });
    events->on_select_previous_month([events, time] {
        select_previous_month(*events, time->local_today());
        events->request_event_table();
    });
}

// The reports page: its column width, labels, scheme and the period presets it shares
// with the events page.
void install_reports(EventsState* events, ReportsState* reports, const Clock* time) {
    reports->on_page_width_changed(
        [reports](double width) { reports->set_name_column_width(report_name_column(width)); });
    reports->on_shorten_label([](const QString& text) { return shorten_label(text); });
    // These three only set the period, which lives in the events state for both pages. The refresh
    // belongs to on_apply_preset, or to the events page's own presets.
    reports->on_select_whole_period([events] { select_whole_period(*events); });
    reports->on_select_current_month(
        [events, time] { select_current_month(*events, time->local_today()); });
    reports->on_select_previous_month(
        [events, time] { select_previous_month(*events, time->local_today()); });
    reports->on_choose_event_scheme([reports](int index) {
        reports->set_event_scheme_model(scheme_model(index));
        reports->generate_report_table();
    });
    // A preset sets the period, asks which terminal types it holds, then the event table.
    reports->on_apply_preset([events, reports, time](int kind) {
        select_report_preset(*events, kind, time->local_today());
        reports->check_device_types();
        events->request_event_table();
    });
}

}  // namespace

// The callbacks keep plain pointers to parts of `globals` and to `clock`, so both must outlive
// every call made through them.
void install(SharedGlobals& globals, const Clock& clock) {
    install_workers(&globals.workers());
    install_tags(&globals.tags(), &globals.texts());
    install_event_table(&globals.events());
    install_event_choices(&globals.events(), &globals.reports(), &clock);
    install_reports(&globals.events(), &globals.reports(), &clock);
}

}  // namespace zud::ui::routines
