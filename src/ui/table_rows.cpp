#include "ui/table_rows.h"

#include <date/date.h>

#include <QString>
#include <algorithm>
#include <sstream>

#include "db/rules.h"
#include "platform/date_format.h"
#include "platform/log.h"
#include "ui/shared_globals.h"

namespace zud::ui::rows {

namespace {

constexpr std::string_view kStroke = "\xCC\xB6";  // U+0336

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string s(const QString& text) {
    return text.toStdString();
}

date::sys_days sys_day_of(const CivilDate& day) {
    return date::sys_days{
        date::year_month_day{date::year{day.year}, date::month{day.month}, date::day{day.day}}};
}

std::string trim_white(std::string_view text) {
    QString trimmed = q(text).trimmed();
    return s(trimmed);
}

// Checks one end of the listed period; the error text when it is impossible.
std::optional<std::string> date_fault(const UiDate& value, bool start) {
    std::ostringstream description;
    date::month month{static_cast<unsigned>(value.month)};
    if (value.month < 1 || value.month > 12) {
        description << month;
        return std::string(start ? "Nieprawidłowy miesiąc daty startowej: "
                                 : "Nieprawidłowy miesiąc daty końcowej: ") +
               description.str();
    }
    date::year_month_day ymd{date::year{value.year}, month,
                             date::day{static_cast<unsigned>(std::clamp(value.day, 0, 255))}};
    if (value.year < -9999 || value.year > 9999 || value.day < 1 || !ymd.ok()) {
        description << ymd;
        return std::string(start ? "Nieprawidłowa data startowa: "
                                 : "Nieprawidłowa data końcowa: ") +
               description.str();
    }
    return std::nullopt;
}

date::year_month_day ymd_of(const UiDate& value) {
    return {date::year{value.year}, date::month{static_cast<unsigned>(value.month)},
            date::day{static_cast<unsigned>(value.day)}};
}

std::string device_text(const db::Event& event) {
    if (event.joined_device_model <= 0)
        return "--";
    std::string name =
        model_display_name(event.joined_device_model, event.joined_device_connection);
    if (!event.joined_device_alias.empty() && event.joined_device_alias != name) {
        name += " (" + event.joined_device_alias + ")";
    }
    return name;
}

std::string kind_text(const db::Event& event, const EventTexts& texts) {
    if (event.eventType == "PowerON")
        return "Uruchomienie";
    if (event.eventType == "Date")
        return "Zmiana daty";
    if (event.eventType != "RFID")
        return event.eventType;
    const auto& marker = event.eventMarker;
    if (db::is_na_marker(marker))
        return texts.na;
    if (marker == "Start")
        return texts.start;
    if (marker == "Stop")
        return texts.stop;
    if (marker == "Break")
        return texts.brk;
    if (marker == "Remote")
        return texts.remote;
    return marker;
}

void add_note(std::string& notes, const std::string& note) {
    if (!notes.empty())
        notes += "; ";
    notes += note;
}

std::string strike_unless_empty_mark(const std::string& text, bool deleted) {
    return deleted && text != "--" ? strike_through(text) : text;
}

}  // namespace

std::string remove_strike_through(std::string_view text) {
    std::string out;
    out.reserve(text.size());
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
    if (text.size() < 10 || db::inside_utf8_character(text, 10))
        return {};
    auto day = db::parse_event_date(text.substr(0, 10));
    if (!day)
        return {};
    static constexpr const char* kNames[] = {"ND", "PN", "WT", "ŚR", "CZ", "PT", "SO"};
    return kNames[date::weekday{sys_day_of(*day)}.c_encoding()];
}

std::string format_event_time_for_display(std::string_view stored) {
    if (!db::parse_event_time(stored))
        return std::string(stored);
    return event_weekday_abbreviation(stored) + "   " +
           zud::order_date_parts(stored.substr(0, 4), stored.substr(5, 2), stored.substr(8, 2)) +
           "   " + std::string(stored.substr(11, 5));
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
    row.tag_lines = std::max(1, static_cast<int>(worker.joined_tag_tokens.size()));
    row.worker_id = worker.id;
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
                                                 const db::EventList& events) {
    std::unordered_set<std::string_view> used;
    used.reserve(events.size());
    for (const auto& event : events)
        used.insert(event.joined_tag_token);
    std::vector<globals::TagTableRow> out;
    out.reserve(tags.size());
    for (const auto& tag : tags) {
        globals::TagTableRow row;
        row.token = q(tag.token);
        row.assigned_worker = tag.joined_worker_name
                                  ? q(reorder_display_name(*tag.joined_worker_name, name_order))
                                  : QString();
        row.has_events = used.count(tag.token) > 0;
        row.worker_id = tag.worker_id.value_or(-1);
        row.tag_id = tag.id;
        out.push_back(std::move(row));
    }
    return out;
}

EventTexts event_texts_of(const SharedGlobals& globals) {
    const auto& t = globals.texts();
    return {s(t.text("lbl_event_start")),
            s(t.text("lbl_event_stop")),
            s(t.text("lbl_event_break")),
            s(t.text("lbl_event_remote")),
            s(t.text("lbl_event_na")),
            s(t.text("lbl_added_manually")),
            s(t.text("lbl_deleted_manually")),
            s(t.text("lbl_invalid_event_date")),
            s(t.text("lbl_missing_event_marker"))};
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
    for (std::size_t i = 0; i < selected.size() && i < ids.size(); ++i) {
        if (selected[i] == 1)
            filter.selected_worker_ids.insert(ids[i]);
    }
    return filter;
}

globals::EventTableRow event_row(const db::Event& event, const EventFilter& filter,
                                 const EventTexts& texts) {
    bool deleted = event.eventSource == "DELETED";
    bool valid_date = db::parse_event_time(event.dateTime).has_value();
    std::string notes;
    std::string terminal;
    if (event.eventSource == "USB") {
        terminal = device_text(event);
    } else if (event.eventSource == "APP") {
        terminal = "--";
        add_note(notes, texts.added_manually);
    } else if (deleted) {
        terminal = device_text(event);
        add_note(notes, texts.deleted_manually);
    } else {
        terminal = event.eventSource;
    }
    if (!valid_date)
        add_note(notes, texts.invalid_date);
    if (event.eventType == "RFID" && event.eventMarker.empty())
        add_note(notes, texts.missing_marker);

    std::string tag = event.joined_tag_token.empty() || event.joined_tag_token == "0000000000"
                          ? "--"
                          : event.joined_tag_token;
    std::string worker = reorder_display_name(event.joined_worker_name, filter.name_order);
    if (trim_white(worker).empty())
        worker = "--";
    std::string marker = db::is_na_marker(event.eventMarker) ? "NA" : event.eventMarker;

    globals::EventTableRow row;
    row.display_time =
        q(strike_unless_empty_mark(format_event_time_for_display(event.dateTime), deleted));
    row.sort_time = q(event.dateTime);
    row.event_id = QString::number(event.id);
    row.kind_code = q(marker);
    row.source_code = q(event.eventSource);
    row.notes = q(notes);
    row.origin_label = q(strike_unless_empty_mark(terminal, deleted));
    row.tag_text = q(strike_unless_empty_mark(tag, deleted));
    row.kind_label = q(strike_unless_empty_mark(kind_text(event, texts), deleted));
    row.worker_name = q(strike_unless_empty_mark(worker, deleted));
    row.worker_id = event.worker_id.value_or(-1);
    return row;
}

bool period_possible(const EventFilter& filter) {
    return !date_fault(filter.start, true) && !date_fault(filter.end, false);
}

bool event_listed(const db::Event& event, const EventFilter& filter) {
    bool system_record = event.eventType == "Date" || event.eventType == "PowerON";
    if (filter.group == 0 && system_record)
        return false;
    if (filter.group == 1 && !system_record)
        return false;
    if (filter.group != 1) {
        if (filter.selected_worker_ids.empty()) {
            if (event.worker_id)
                return false;
        } else if (!event.worker_id || filter.selected_worker_ids.count(*event.worker_id) == 0) {
            return false;
        }
    }
    if (auto time = db::parse_event_time(event.dateTime)) {
        auto when = sys_day_of(time->date());
        if (when < date::sys_days{ymd_of(filter.start)} ||
            when > date::sys_days{ymd_of(filter.end)})
            return false;
    }
    return db::event_fits_scheme(filter.scheme, event.joined_device_model, event.eventMarker,
                                 event.eventSource);
}

std::vector<globals::EventTableRow> build_event_rows(const db::EventList& events,
                                                     const EventFilter& filter,
                                                     const EventTexts& texts) {
    std::vector<globals::EventTableRow> out;
    if (events.empty())
        return out;
    // An impossible period lists nothing; it is reported once per rebuild.
    for (auto fault : {date_fault(filter.start, true), date_fault(filter.end, false)}) {
        if (fault) {
            log::module("db")->error("{}", *fault);
            return out;
        }
    }
    for (const auto& event : events) {
        if (event_listed(event, filter))
            out.push_back(event_row(event, filter, texts));
    }
    return out;
}

void reselect_pending_event_row(globals::EventsState& events) {
    QString pending = events.pending_select_event_id();
    if (pending.isEmpty())
        return;
    const auto& rows = events.event_rows()->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].event_id == pending) {
            events.set_current_row_index(static_cast<int>(i));
            events.set_pending_select_event_id(QString());
            return;
        }
    }
}

}  // namespace zud::ui::rows
