// The events screen's callbacks: events added, corrected, deleted and restored by
// hand, the tags of the employee chosen in the add dialog, the event table, the
// main window's page change and the selection carried over from the reports page.
// Employees and events travel by their database ids, never by a shown name.
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/handlers/handler_frame.h"
#include "main/handlers/screen_handlers.h"
#include "platform/log.h"
#include "terminals/events.h"
#include "ui/app_window.h"

namespace zud::app {

namespace {

std::string text(const QString& value) {
    return value.toStdString();
}

// An event id text as the rows carry it: an optional sign, then decimal digits
// only; anything else (also an overflow) is -1, which names no event.
std::int64_t event_id_of(const QString& value) {
    const QString trimmed = value.startsWith('+') ? value.mid(1) : value;
    if (trimmed.isEmpty())
        return -1;
    for (int i = 0; i < trimmed.size(); ++i) {
        if (!(trimmed[i].isDigit() && trimmed[i].unicode() < 128) && !(i == 0 && trimmed[i] == '-'))
            return -1;
    }
    bool ok = false;
    const qint64 id = trimmed.toLongLong(&ok);
    return ok ? id : -1;
}

// A tag text as the dialogs show it: "--" and "" mean no tag.
std::string tag_of(const QString& value) {
    return value == QStringLiteral("--") ? std::string() : text(value);
}

std::optional<std::int64_t> worker_of(qint64 worker_id) {
    if (worker_id < 0)
        return std::nullopt;
    return worker_id;
}

// Why an event of that tag cannot be added (the database stores a hand-entered event
// only with a stored tag, and keeps no tag of an unusable token in the list); empty
// when it may be sent. The sentences are the language's; the refusal of no tag names the
// page where a tag is given and the window a new tag opens, as the user meets it: a
// terminal's, titled by the terminal and asking what to do, or the desk reader's.
QString add_refusal(const std::vector<ui::TagTableRow>& stored, const QString& tag,
                    const ui::UiTexts& texts) {
    const QString token = QString::fromStdString(tag_of(tag));
    if (token.isEmpty()) {
        QString text = texts.text("lbl_add_refusal_no_tag");
        text.replace(QStringLiteral("{page}"), texts.text("nav_tags"));
        text.replace(QStringLiteral("{add}"), texts.text("btn_add_tag"));
        text.replace(QStringLiteral("{device}"), texts.text("lbl_device_prefix"));
        text.replace(QStringLiteral("{question}"), texts.text("lbl_new_tag_detected") +
                                                       QStringLiteral(" ") +
                                                       texts.text("lbl_new_tag_what_to_do"));
        text.replace(QStringLiteral("{reader}"), texts.text("popup_new_rfid_title"));
        return text;
    }
    for (const auto& row : stored) {
        if (row.token == token)
            return QString();
    }
    return texts.text("lbl_add_refusal_unknown_tag").replace(QStringLiteral("{tag}"), token);
}

}  // namespace

void register_events_handlers(const ScreenServices& services) {
    ui::SharedGlobals& globals = services.window.globals();
    ui::RootState& root = services.window.root();
    ui::EventsState& events = globals.events();
    ui::ReportsState* reports = &globals.reports();
    const Sender<db::DbCommand> db = services.db;

    // Each add is numbered: its answer names the number, so that it reaches the dialog that
    // sent it, never one opened after that dialog was closed.
    events.on_add_event([db, sent = std::make_shared<qint64>(0)](
                            qint64 worker_id, const QString& tag, const QString& kind_code,
                            const QString& date_time) {
        db::AddEvent command;
        command.request = static_cast<std::uint64_t>(++*sent);
        command.event_marker = text(kind_code);
        command.tag_token = tag_of(tag);
        command.event_type = terminals::event_type_name(terminals::EventType::Rfid);
        command.occurred_at = text(date_time);
        command.worker_id = worker_of(worker_id);
        if (!send_db_command(db, std::move(command)))
            return qint64{0};  // no answer comes: the dialog stays with what was typed
        log::module("")->info("Add event triggered");
        return *sent;
    });

    // The dialog asks before add_event: a refusal keeps it open with what was typed.
    ui::TagsState* tags = &globals.tags();
    ui::UiTexts* texts = &globals.texts();
    events.on_add_refusal([tags, texts](const QString& tag) {
        return add_refusal(tags->tag_rows()->rows(), tag, *texts);
    });

    events.on_edit_event([db](const QString& event_id, qint64 worker_id, const QString& tag,
                              const QString& date_time, const QString& kind_code) {
        log::module("")->info("Edit event triggered");
        db::EditEvent command;
        command.event_id = event_id_of(event_id);
        command.tag_token = tag_of(tag);
        // Only events read by a terminal or entered by hand can be edited: tag events.
        command.event_type = terminals::event_type_name(terminals::EventType::Rfid);
        command.occurred_at = text(date_time);
        command.event_marker = text(kind_code);
        command.worker_id = worker_of(worker_id);
        return qint64{send_answered(db, std::move(command))};
    });

    events.on_delete_event([db](const QString& event_id) {
        log::module("")->info("Delete event triggered");
        send_db_command(db, db::DeleteEvent{event_id_of(event_id)});
    });

    events.on_request_worker_tags([db](qint64 worker_id) {
        log::module("")->info("Employee changed to: {}", worker_id);
        db::GetTagsForWorker command;
        command.worker_id = worker_id;
        send_db_command(db, std::move(command));
    });

    events.on_request_event_table([db] { send_db_command(db, db::GenerateEventTable{}); });

    events.on_sync_selection_from_report([db, reports, names_of = &events] {
        const int index = reports->selected_report_row();
        if (index < 0)
            return;
        const ui::ReportTableRow* row = reports->report_rows()->row(index);
        if (row == nullptr)
            return;
        db::SyncEventSelectionFromReport command;
        // The row shows a namesake by his label: the events are looked up by the name.
        command.worker_name = text(row->worker_name);
        const auto& ids = reports->worker_ids()->rows();
        const auto& names = names_of->worker_names()->rows();
        for (std::size_t i = 0; i < ids.size() && i < names.size(); ++i) {
            if (ids[i] == row->worker_id) {
                command.worker_name = text(names[i]);
                break;
            }
        }
        command.period_start = text(row->start_datetime);
        command.period_end = text(row->end_datetime);
        send_db_command(db, std::move(command));
    });

    // The sidebar: the events page asks for its table, the reports page for its
    // own. (The window then looks up the reports page's row among the events.)
    QPointer<ui::AppWindow> window = services.window.as_weak();
    root.page_changed.set([db, window](int page) {
        if (page == ui::RootState::Events) {
            send_db_command(db, db::GenerateEventTable{});
        } else if (page == ui::RootState::Reports && window) {
            window->globals().reports().generate_report_table();
        }
    });
}

}  // namespace zud::app
