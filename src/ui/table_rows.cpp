/*
 * Turns database records into the texts shown in the worker, tag and event tables, and decides
 * which events are listed and in what order. For events, a filter and a set of texts are first
 * copied out of the globals; listed_event_items then picks record indexes, and EventRowMaker
 * builds a row from an index when one is asked for. Sorting and lookup by id read the records
 * directly where they can, so that rows need not be made. This ties the sort keys in column_inputs
 * to the fields event_row reads, and the two have to change together.
 */
#include "ui/table_rows.h"

#include <date/date.h>

#include <QString>
#include <algorithm>
#include <array>
#include <numeric>
#include <sstream>
#include <unordered_map>

#include "db/rules.h"
#include "platform/date_format.h"
#include "platform/log.h"
#include "terminals/events.h"
#include "ui/shared_globals.h"

namespace zud::ui::rows {

namespace {

constexpr std::string_view kStroke = "\xCC\xB6";  // U+0336

QString q(std::string_view text) {
    // The length is passed explicitly because a string_view need not end in a zero byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string s(const QString& text) {
    return text.toStdString();
}

date::sys_days sys_day_of(const CivilDate& day) {
    return date::sys_days{
        date::year_month_day{date::year{day.year}, date::month{day.month}, date::day{day.day}}};
}

// Trimming through QString also removes Unicode spaces such as the no-break space, which a
// byte-wise trim would leave.
std::string trim_white(std::string_view text) {
    QString trimmed = q(text).trimmed();
    return s(trimmed);
}

// Checks one end of the listed period; the error text when it is impossible.
std::optional<std::string> date_fault(const UiDate& value, bool start) {
    std::ostringstream description;
    date::month month{static_cast<unsigned>(value.month)};
    // The range is tested on the signed value, so 0, the default of a UiDate, and negative months
    // are caught here before a full date is built.
    if (value.month < 1 || value.month > 12) {
        description << month;
        return std::string(start ? "Nieprawidłowy miesiąc daty startowej: "
                                 : "Nieprawidłowy miesiąc daty końcowej: ") +
               description.str();
    }
    // date::day keeps only one byte, so an unclamped 261 would wrap to 5 and pass as a real day.
    // Clamped to 255 it fails ymd.ok().
    date::year_month_day ymd{date::year{value.year}, month,
                             date::day{static_cast<unsigned>(std::clamp(value.day, 0, 255))}};
    // Year and day are tested on the original integers, because the date types store narrower
    // values. ymd.ok() then catches days the month does not have, such as 30 February.
    if (value.year < -9999 || value.year > 9999 || value.day < 1 || !ymd.ok()) {
        description << ymd;
        return std::string(start ? "Nieprawidłowa data startowa: "
                                 : "Nieprawidłowa data końcowa: ") +
               description.str();
    }
    return std::nullopt;
}

std::string device_text(const db::EventRef& event) {
    if (event.joined_device_model() <= 0)
        return "--";
    std::string name =
        model_display_name(event.joined_device_model(), event.joined_device_connection());
    const std::string& alias = event.joined_device_alias();
    // The alias is added in brackets only when it says something new: model name M with alias Hall
    // gives "M (Hall)", while alias M gives just "M".
    if (!alias.empty() && alias != name) {
        name += " (" + alias + ")";
    }
    return name;
}

std::string kind_text(const db::EventRef& event, const EventTexts& texts) {
    using terminals::EventKind;
    using terminals::EventType;
    const std::string& type = event.event_type();
    // Only Rfid events go on to the marker below. Power-on and date records have fixed texts, and
    // an unknown type is shown as stored.
    switch (terminals::parse_event_type(type)) {
        case EventType::PowerOn:
            return "Uruchomienie";
        case EventType::Date:
            return "Zmiana daty";
        case EventType::Rfid:
            break;
        case EventType::Unknown:
            return type;
    }
    const auto& marker = event.event_marker();
    // A marker that does not parse is treated as None and shown unchanged, so an unfamiliar code
    // stays visible in the table.
    switch (terminals::parse_event_kind(marker).value_or(EventKind::None)) {
        case EventKind::Na:
        case EventKind::NaSimple:
            return texts.na;
        case EventKind::Start:
            return texts.start;
        case EventKind::Stop:
            return texts.stop;
        case EventKind::Break:
            return texts.brk;
        case EventKind::Remote:
            return texts.remote;
        case EventKind::None:
            break;
    }
    return marker;
}

void add_note(std::string& notes, const std::string& note) {
    if (!notes.empty())
        notes += "; ";
    notes += note;
}

// The "--" placeholder stays unstruck even for a deleted event, as it stands for a missing value.
std::string strike_unless_empty_mark(const std::string& text, bool deleted) {
    return deleted && text != "--" ? strike_through(text) : text;
}

}  // namespace

std::string remove_strike_through(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // In valid UTF-8 the first byte of the stroke cannot occur inside another character, so
    // stepping byte by byte matches only whole stroke characters. The marks are dropped and other
    // bytes are copied as they are.
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, kStroke.size()) == kStroke) {
            i += kStroke.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string event_weekday_abbreviation(std::string_view text) {
    // Text too short for a date, or with a character lying across byte 10, has no ten-byte date to
    // cut off and gives an empty result.
    if (text.size() < 10 || db::inside_utf8_character(text, 10))
        return {};
    auto day = db::parse_event_date(text.substr(0, 10));
    if (!day)
        return {};
    static constexpr const char* kNames[] = {"ND", "PN", "WT", "ŚR", "CZ", "PT", "SO"};
    // c_encoding() counts from Sunday as 0, so the names have to start with ND. 2024-03-05, a
    // Tuesday, has encoding 2 and gives WT.
    return kNames[date::weekday{sys_day_of(*day)}.c_encoding()];
}

std::string format_event_time_for_display(std::string_view stored, int date_format) {
    // Text that is not a stored time is returned unchanged. This check has to come before the
    // fixed offsets below, since substr throws when its start lies past the end.
    if (!db::parse_event_time(stored))
        return std::string(stored);
    // For "2024-03-05 08:15:00" the pieces are WT, then 2024, 03 and 05 in the order chosen by
    // date_format, then 08:15. Seconds are left out.
    return event_weekday_abbreviation(stored) + "   " +
           zud::order_date_parts(stored.substr(0, 4), stored.substr(5, 2), stored.substr(8, 2),
                                 date_format) +
           "   " + std::string(stored.substr(11, 5));
}

std::string format_event_time_for_display(std::string_view stored) {
    return format_event_time_for_display(stored, zud::date_format());
}

globals::WorkerTableRow worker_row(const db::Worker& worker, int name_order) {
    globals::WorkerTableRow row;
    row.department = q(worker.department);
    row.first_name = q(worker.firstName);
    row.display_name = q(display_name(worker.firstName, worker.lastName, name_order));
    row.last_name = q(worker.lastName);
    row.position = q(worker.position);
    std::string tags;
    for (const auto& token : worker.joined_tag_tokens) {
        if (!tags.empty())
            tags += "\n";
        tags += token;
    }
    row.tags_text = q(tags);
    // One line per token, matching the line breaks put into tags_text, but at least 1: three
    // tokens give 3, and a worker without tags also gives 1.
    row.tag_lines = std::max(1, static_cast<int>(worker.joined_tag_tokens.size()));
    row.worker_id = worker.id;
    row.event_count = static_cast<int>(worker.joined_event_count);
    return row;
}

std::vector<globals::WorkerTableRow> build_worker_rows(const std::vector<db::Worker>& workers,
                                                       int name_order) {
    std::vector<globals::WorkerTableRow> out;
    out.reserve(workers.size());
    for (const auto& worker : workers)
        out.push_back(worker_row(worker, name_order));
    return out;
}

std::vector<globals::TagTableRow> build_tag_rows(const std::vector<db::Tag>& tags, int name_order,
                                                 const db::EventList& events,
                                                 const WorkerLabels& labels) {
    const std::vector<std::string_view> tokens = events.tag_tokens();
    // The set holds views, not copies, so the texts behind tokens must stay in place until the
    // loop ends. It makes has_events one lookup per tag instead of a search through the events.
    const std::unordered_set<std::string_view> used(tokens.begin(), tokens.end());
    std::vector<globals::TagTableRow> out;
    out.reserve(tags.size());
    for (const auto& tag : tags) {
        globals::TagTableRow row;
        row.token = q(tag.token);
        const auto label = tag.worker_id ? labels.find(*tag.worker_id) : labels.end();
        // A label for the worker's id wins, then the joined name in the chosen name order, and an
        // unassigned tag gets an empty text.
        row.assigned_worker = label != labels.end() ? q(label->second)
                              : tag.joined_worker_name
                                  ? q(reorder_display_name(*tag.joined_worker_name, name_order))
                                  : QString();
        row.has_events = used.count(tag.token) > 0;
        // -1 stands for no worker, as it does in event_row.
        row.worker_id = tag.worker_id.value_or(-1);
        row.tag_id = tag.id;
        out.push_back(std::move(row));
    }
    return out;
}

EventTexts event_texts_of(const SharedGlobals& globals) {
    const auto& t = globals.texts();
    // The values fill EventTexts by position, so they must follow the order of its members. Nearly
    // all are strings, so two swapped entries would still compile and show the wrong text.
    return {s(t.text("lbl_event_start")),
            s(t.text("lbl_event_stop")),
            s(t.text("lbl_event_break")),
            s(t.text("lbl_event_remote")),
            s(t.text("lbl_event_na")),
            s(t.text("lbl_added_manually")),
            s(t.text("lbl_deleted_manually")),
            s(t.text("lbl_invalid_event_date")),
            s(t.text("lbl_missing_event_marker")),
            zud::date_format()};
}

EventFilter event_filter_of(const SharedGlobals& globals) {
    const auto& events = globals.events();
    EventFilter filter;
    filter.start = events.range_start();
    filter.end = events.range_end();
    filter.scheme = events.event_scheme_model();
    filter.group = events.event_group_filter();
    filter.name_order = globals.settings().name_order();
    const auto& selected = events.worker_selected()->rows();
    const auto& ids = globals.reports().worker_ids()->rows();
    // Flags and ids are matched by position, so both models must list the employees in the same
    // order. While their lengths differ, the loop stops at the shorter one.
    for (std::size_t i = 0; i < selected.size() && i < ids.size(); ++i) {
        if (selected[i] == 1)
            filter.selected_worker_ids.insert(ids[i]);
    }
    const auto& names = events.worker_names()->rows();
    const auto& labels = events.worker_labels()->rows();
    for (std::size_t i = 0; i < names.size() && i < labels.size() && i < ids.size(); ++i) {
        // Only labels that differ from the plain name are kept. For other workers event_row finds
        // no entry and uses the joined name.
        if (labels[i] != names[i])
            filter.worker_labels.emplace(ids[i], labels[i].toStdString());
    }
    return filter;
}

// The rows' texts below read, besides the filter and the texts: the worker column the
// worker's name (his label when he has a namesake: his id) and the source; the tag column the token
// and the source; the kind column the type, the marker and the source; the terminal column the
// source and the terminal's alias, model and connection; the notes the source, the type, the marker
// and whether the time is possible. The sort keys (column_inputs) name the same
// fields: a column that reads another field must be named there too.
globals::EventTableRow event_row(const db::EventRef& event, const EventFilter& filter,
                                 const EventTexts& texts) {
    const std::string& source = event.event_source();
    const std::string& type = event.event_type();
    const std::string& event_marker = event.event_marker();
    const std::string& token = event.joined_tag_token();
    const std::string time = event.date_time();
    using terminals::EventSource;
    // A source that does not parse compares unequal to each known source, so it reaches the last
    // branch and is shown as stored.
    const auto stored_source = terminals::parse_event_source(source);
    bool deleted = stored_source == EventSource::Deleted;
    std::string notes;
    std::string terminal;
    if (stored_source == EventSource::Usb) {
        terminal = device_text(event);
    } else if (stored_source == EventSource::App) {
        terminal = "--";
        add_note(notes, texts.added_manually);
    } else if (deleted) {
        terminal = device_text(event);
        add_note(notes, texts.deleted_manually);
    } else {
        terminal = source;
    }
    if (!event.valid_time())
        add_note(notes, texts.invalid_date);
    // Only Rfid events are expected to carry a marker, so terminal records without one get no
    // note.
    if (terminals::parse_event_type(type) == terminals::EventType::Rfid && event_marker.empty())
        add_note(notes, texts.missing_marker);

    std::string tag = token.empty() || token == "0000000000" ? "--" : token;
    const auto label = event.worker_id() ? filter.worker_labels.find(*event.worker_id())
                                         : filter.worker_labels.end();
    // The filter's label is used as it stands, while the joined name is first put into the chosen
    // name order.
    std::string worker = label != filter.worker_labels.end()
                             ? label->second
                             : reorder_display_name(event.joined_worker_name(), filter.name_order);
    // This runs before the row is filled, so that a blank name becomes the placeholder that is not
    // struck through.
    if (trim_white(worker).empty())
        worker = "--";
    // The different spellings of the Na marker are reduced to one name for kind_code. The visible
    // kind_label is made from the stored marker instead.
    std::string marker = db::is_na_marker(event_marker)
                             ? std::string(terminals::event_kind_name(terminals::EventKind::Na))
                             : event_marker;

    globals::EventTableRow row;
    row.display_time = q(
        strike_unless_empty_mark(format_event_time_for_display(time, texts.date_format), deleted));
    // The sort text keeps the stored form without strokes, so deleted events sort by time among
    // the others.
    row.sort_time = q(time);
    // Plain decimal text, the form EventRowMaker::field_test requires when a row is looked up by
    // id.
    row.event_id = QString::number(event.id());
    row.kind_code = q(marker);
    row.source_code = q(source);
    row.notes = q(notes);
    row.origin_label = q(strike_unless_empty_mark(terminal, deleted));
    row.tag_text = q(strike_unless_empty_mark(tag, deleted));
    row.kind_label = q(strike_unless_empty_mark(kind_text(event, texts), deleted));
    row.worker_name = q(strike_unless_empty_mark(worker, deleted));
    row.worker_id = event.worker_id().value_or(-1);
    return row;
}

globals::EventTableRow event_row(const db::Event& event, const EventFilter& filter,
                                 const EventTexts& texts) {
    // The event is wrapped in a list of one so that both overloads share one implementation. The
    // returned row owns its texts, so the list may go away.
    const db::EventList one{event};
    return event_row(one[0], filter, texts);
}

bool period_possible(const EventFilter& filter) {
    // The ends are checked separately and their order is not compared. A start after the end
    // counts as possible, but event_listed then rejects each event with a valid time.
    return !date_fault(filter.start, true) && !date_fault(filter.end, false);
}

namespace {

// Packs a date into a number that sorts like the date: 5 March 2024 becomes 20240305.
std::int64_t day_number(const UiDate& day) {
    return std::int64_t{day.year} * 10000 + day.month * 100 + day.day;
}

}  // namespace

bool event_listed(const db::EventRef& event, const EventFilter& filter) {
    const std::string& type = event.event_type();
    bool system_record = terminals::is_terminal_record(terminals::parse_event_type(type));
    // Group 0 lists events without terminal records and group 1 lists terminal records alone.
    // Other values let both through to the tests below.
    if (filter.group == 0 && system_record)
        return false;
    if (filter.group == 1 && !system_record)
        return false;
    // Group 1 ignores the employee selection. Otherwise an empty selection lists only events
    // without a worker, and a non-empty one only events of the selected workers.
    if (filter.group != 1) {
        const auto worker = event.worker_id();
        if (filter.selected_worker_ids.empty()) {
            if (worker)
                return false;
        } else if (!worker || filter.selected_worker_ids.count(*worker) == 0) {
            return false;
        }
    }
    // Dividing drops the six time digits, so 20240305081500 becomes 20240305 and compares with
    // day_number; both ends of the period are included. Events without a valid time skip this
    // test, so an impossible date does not hide them here.
    if (event.valid_time()) {
        const std::int64_t day = *event.time_number() / 1000000;
        if (day < day_number(filter.start) || day > day_number(filter.end))
            return false;
    }
    return db::event_fits_scheme(filter.scheme, event.joined_device_model(), event.event_marker(),
                                 event.event_source());
}

bool event_listed(const db::Event& event, const EventFilter& filter) {
    const db::EventList one{event};
    return event_listed(one[0], filter);
}

std::vector<std::uint32_t> listed_event_items(const db::EventList& events,
                                              const EventFilter& filter) {
    std::vector<std::uint32_t> items;
    // Returning before the period check means that an empty event list logs no error.
    if (events.empty())
        return items;
    // An impossible period lists nothing; it is reported once per rebuild.
    for (auto fault : {date_fault(filter.start, true), date_fault(filter.end, false)}) {
        if (fault) {
            log::module("db")->error("{}", *fault);
            return items;
        }
    }
    // The day range narrows the walk, and event_listed then applies the whole filter to each event
    // visited. The stored index is the item number that EventRowMaker later receives.
    events.for_each_on_days(day_number(filter.start), day_number(filter.end),
                            [&](std::size_t index, const db::EventRef& event) {
                                if (event_listed(event, filter))
                                    items.push_back(static_cast<std::uint32_t>(index));
                            });
    return items;
}

// The item is an index into the event list the maker holds, so items and list must belong
// together.
globals::EventTableRow EventRowMaker::make(std::uint32_t item) const {
    return event_row((*events_)[item], filter_, texts_);
}

std::function<bool(std::uint32_t)> EventRowMaker::field_test(int field,
                                                             const QVariant& value) const {
    // Only the id column has a shortcut that avoids making rows; other columns use the base class
    // test.
    if (field != event_id_field())
        return RowMaker::field_test(field, value);
    bool number = false;
    const QString text = value.toString();
    const qint64 id = text.toLongLong(&number);
    // Only the decimal form the rows show matches a row's text.
    if (!number || QString::number(id) != text)
        return [](std::uint32_t) { return false; };
    // The lambda captures events_ itself rather than this, so it does not depend on the maker
    // staying alive.
    return [events = events_, id](std::uint32_t item) { return (*events)[item].id() == id; };
}

namespace {

using Row = globals::EventTableRow;

// The record fields the text of `field` is made from (see event_row); nothing for a
// column not listed here, whose rows are then made to be keyed.
using ColumnInputs = std::array<std::uint32_t, 4>;
std::optional<ColumnInputs> column_inputs(QString Row::*field, const db::EventRecord& r) {
    if (field == &Row::worker_name) {
        // A namesake's label names his employee: the id tells the texts apart.
        const auto id =
            static_cast<std::uint64_t>(r.has(db::EventRecord::kHasWorker) ? r.worker_id : -1);
        // The 64-bit id is split into two halves to fit the array: 4294967301 gives 5 and 1. No
        // worker is -1, which sets all bits in both halves.
        return ColumnInputs{r.worker_name, r.event_source, static_cast<std::uint32_t>(id),
                            static_cast<std::uint32_t>(id >> 32)};
    }
    // The source belongs in the key because a deleted event has its text struck through. Without
    // it, deleted and normal events with the same tag would share one text. Unused places are zero
    // so that equal records give equal arrays.
    if (field == &Row::tag_text)
        return ColumnInputs{r.tag_token, r.event_source, 0, 0};
    if (field == &Row::kind_label)
        return ColumnInputs{r.event_type, r.event_marker, r.event_source, 0};
    if (field == &Row::origin_label)
        return ColumnInputs{r.event_source, r.device_alias,
                            static_cast<std::uint32_t>(r.device_model),
                            static_cast<std::uint32_t>(r.device_connection)};
    if (field == &Row::notes)
        return ColumnInputs{r.event_source, r.event_type, r.event_marker,
                            r.has(db::EventRecord::kValidTime) ? 1U : 0U};
    // Columns without a key still sort correctly, but the caller then has to make each of their
    // rows.
    return std::nullopt;
}

struct InputsHash {
    std::size_t operator()(const ColumnInputs& inputs) const {
        std::uint64_t h = 0x9E3779B97F4A7C15ULL;
        // Each step depends on the value before it, so the position of a number matters. A
        // collision costs only time, because the map still compares the arrays.
        for (std::uint32_t value : inputs)
            h = (h ^ value) * 0x100000001B3ULL + (h >> 29);
        return static_cast<std::size_t>(h);
    }
};

// A stable counting sort of the rows by their ranks (0 .. rank_count - 1).
std::vector<std::uint32_t> order_by_ranks(const std::vector<std::uint32_t>& rank_of_row,
                                          std::size_t rank_count, bool ascending) {
    std::vector<std::uint32_t> starts(rank_count + 1, 0);
    auto rank = [&](std::uint32_t row) {
        const std::uint32_t r = rank_of_row[row];
        // Descending order mirrors the ranks instead of reversing the result, so rows of equal
        // rank keep their model order in both directions.
        return ascending ? r : static_cast<std::uint32_t>(rank_count - 1 - r);
    };
    const auto n = static_cast<std::uint32_t>(rank_of_row.size());
    for (std::uint32_t row = 0; row < n; ++row)
        ++starts[rank(row) + 1];
    for (std::size_t r = 1; r <= rank_count; ++r)
        starts[r] += starts[r - 1];
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t row = 0; row < n; ++row)
        order[starts[rank(row)]++] = row;
    return order;
}

// The times column: a time of the stored form by its number (for such texts the number
// order is the text order), any other text by itself.
std::vector<std::uint32_t> time_order(const globals::EventTableRowListModel& model,
                                      const EventRowMaker* maker, bool ascending) {
    struct Key {
        std::int64_t code;
        std::uint32_t text;  // 0: the time is `code`, else 1 + its place in `texts`
        std::uint32_t row;
    };
    std::vector<std::string> texts;
    std::vector<Key> keys;
    keys.reserve(model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
        const auto row = static_cast<std::uint32_t>(i);
        std::uint32_t item = 0;
        // For a row not made yet the result is null and item holds its record index. Only that
        // branch uses maker, which may be null once the rows have been made.
        const Row* made = model.made_row(i, item);
        std::string text;
        if (made == nullptr) {
            if (auto code = maker->events()[item].time_number()) {
                keys.push_back({*code, 0, row});
                continue;
            }
            text = maker->make(item).sort_time.toStdString();
        } else {
            text = made->sort_time.toStdString();
            if (auto code = db::time_code(text)) {
                keys.push_back({*code, 0, row});
                continue;
            }
        }
        texts.push_back(std::move(text));
        // The text is added first, so the new size is its place plus one, which leaves 0 free to
        // mean a time with a number.
        keys.push_back({0, static_cast<std::uint32_t>(texts.size()), row});
    }
    auto before = [&texts](const Key& a, const Key& b) {
        // Two numbered times compare as integers. When either is plain text, the number is turned
        // back into its stored text, so that both sides follow the same text order.
        if (a.text == 0 && b.text == 0)
            return a.code < b.code;
        const std::string left = a.text == 0 ? db::time_text(a.code) : texts[a.text - 1];
        const std::string right = b.text == 0 ? db::time_text(b.code) : texts[b.text - 1];
        return left < right;
    };
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        // Swapping the arguments for descending order, rather than reversing the result, keeps
        // equal times in model order.
        return ascending ? before(a, b) : before(b, a);
    });
    std::vector<std::uint32_t> order;
    order.reserve(keys.size());
    for (const Key& key : keys)
        order.push_back(key.row);
    return order;
}

}  // namespace

std::vector<std::uint32_t> event_sort_order(const globals::EventTableRowListModel& model,
                                            QString Row::*field, bool ascending) {
    const auto* maker = dynamic_cast<const EventRowMaker*>(model.row_maker());
    if (maker == nullptr) {
        (void)model.rows();  // rows of another maker are made, then keyed by their texts
    }
    if (field == &Row::sort_time)
        return time_order(model, maker, ascending);
    // Each row's text as a number of `texts`; rows of records equal in what the column
    // shows share the text, made once.
    std::vector<std::string> texts;
    std::unordered_map<std::string, std::uint32_t> text_numbers;
    auto number_of = [&](std::string text) {
        // Equal texts get the same number even when they come from different records, so their
        // rows tie in the sort. The number is the text's place in texts.
        auto [at, fresh] =
            text_numbers.try_emplace(std::move(text), static_cast<std::uint32_t>(texts.size()));
        if (fresh)
            texts.push_back(at->first);
        return at->second;
    };
    std::unordered_map<ColumnInputs, std::uint32_t, InputsHash> by_inputs;
    std::vector<std::uint32_t> text_of_row(model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
        std::uint32_t item = 0;
        const Row* made = model.made_row(i, item);
        if (made != nullptr) {
            text_of_row[i] = number_of((made->*field).toStdString());
            continue;
        }
        const auto inputs = column_inputs(field, maker->events()[item].record());
        if (!inputs) {
            text_of_row[i] = number_of((maker->make(item).*field).toStdString());
            continue;
        }
        // The 0 is only a placeholder: a new key makes one row and stores the number of its text,
        // and later records with the same key reuse it. With many events by few workers, few rows
        // are made.
        auto [at, fresh] = by_inputs.try_emplace(*inputs, 0);
        if (fresh)
            at->second = number_of((maker->make(item).*field).toStdString());
        text_of_row[i] = at->second;
    }
    // The texts ranked in byte order (std::string compares as unsigned bytes).
    std::vector<std::uint32_t> by_text(texts.size());
    std::iota(by_text.begin(), by_text.end(), 0U);
    std::sort(by_text.begin(), by_text.end(),
              [&texts](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
    // Inverts the sorted list: texts {"PN", "CZ"} give by_text {1, 0}, so PN gets rank 1 and CZ
    // rank 0. The loop below replaces each row's text number by that rank.
    std::vector<std::uint32_t> rank(texts.size());
    for (std::size_t r = 0; r < by_text.size(); ++r)
        rank[by_text[r]] = static_cast<std::uint32_t>(r);
    for (std::uint32_t& text : text_of_row)
        text = rank[text];
    return order_by_ranks(text_of_row, texts.size(), ascending);
}

int event_id_field() {
    // The role table is searched once, on the first call, and the result is kept for later ones.
    static const int field = [] {
        const auto roles = globals::EventTableRow::role_names();
        for (auto it = roles.begin(); it != roles.end(); ++it)
            if (it.value() == "event_id")
                return it.key() - Qt::UserRole - 1;
        return -1;
    }();
    return field;
}

void reselect_pending_event_row(globals::EventsState& events) {
    QString pending = events.pending_select_event_id();
    if (pending.isEmpty())
        return;
    const int at = events.event_rows()->index_of(event_id_field(), QVariant(pending));
    // The pending id is cleared only once its row is found. If the event is not listed yet, the id
    // stays, and a later call can still select it.
    if (at >= 0) {
        events.set_current_row_index(at);
        events.set_pending_select_event_id(QString());
    }
}

}  // namespace zud::ui::rows
