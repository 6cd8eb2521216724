// The callbacks of the globals that the UI answers itself, without the
// database or a device: filters, sorts, column widths, name clean-up, label
// shortening, the period presets and the preparation of the event dialogs.
#pragma once

#include <QtQml/qqml.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "ui/shared_globals.h"

namespace zud::ui::routines {

// Registers the handlers below on their callbacks. `clock` must outlive the globals.
void install(SharedGlobals& globals, const Clock& clock);

// Column widths by page width.
struct EventColumns {
    double narrow;
    double wide;
};
EventColumns event_columns(double width);
struct WorkerColumns {
    double wide;
    double narrow;
};
WorkerColumns worker_columns(double width);
double report_name_column(double width);

QString sanitize_name_text(const QString& text);

// Why the database would refuse to store the four texts for the employee of
// `worker_id` (-1: a new employee): the rule of the four fields (the field named,
// 0 first name to 3 department), else another listed employee with the same four
// texts (field -1). Nothing when it would store them.
struct SaveRefusal {
    int field = -1;
    QString text;
};
std::optional<SaveRefusal> save_refusal(const std::vector<WorkerTableRow>& listed, qint64 worker_id,
                                        const QString& first_name, const QString& last_name,
                                        const QString& position, const QString& department);
QString shorten_label(const QString& text);
// The text of the employees box of the events and reports pages for `count` chosen
// employees: "<prefix> N <suffix> ▼" for two or more, the one employee's `label`
// and " ▼" for one, "<prefix> 0 <suffix> ▼" for none (or a negative count).
QString workers_box_text(int count, const QString& label, const QString& prefix,
                         const QString& suffix);
// The name the employees box of both pages gives assistive technology: `caption` (the
// box's label, "Pracownicy:") and the box's text without the drawn arrow.
QString workers_box_name(int count, const QString& label, const QString& prefix,
                         const QString& suffix, const QString& caption);

// What a dialog whose values are stored on one Return tells assistive technology of them:
// "caption: value" for each pair, joined by ", ". A caption is said without its closing
// colon; an empty value is said as `none`; a blank caption leaves the value alone. Blanks
// around both are dropped; a caption without its value (a shorter list) is said as `none`.
QString values_said(const QStringList& captions, const QStringList& values, const QString& none);

// The QML face of the text routines the pages need before any handler is registered
// (import Zud; TextRoutines.workers_box_text(...)).
class TextRoutinesApi : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TextRoutines)
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString workers_box_text(int count, const QString& label, const QString& prefix,
                                         const QString& suffix) const {
        return routines::workers_box_text(count, label, prefix, suffix);
    }
    Q_INVOKABLE QString workers_box_name(int count, const QString& label, const QString& prefix,
                                         const QString& suffix, const QString& caption) const {
        return routines::workers_box_name(count, label, prefix, suffix, caption);
    }
    Q_INVOKABLE QStringList kind_names(int device_type_index, const QString& swipe,
                                       const QStringList& options) const;
    Q_INVOKABLE QStringList family_names() const;
    Q_INVOKABLE QString values_said(const QStringList& captions, const QStringList& values,
                                    const QString& none) const {
        return routines::values_said(captions, values, none);
    }
};

// The visible rows: those whose lower-cased fields contain the lower-cased text.
std::vector<WorkerTableRow> filter_worker_rows(const std::vector<WorkerTableRow>& rows,
                                               const QString& text);
std::vector<TagTableRow> filter_tag_rows(const std::vector<TagTableRow>& rows, const QString& text);

// Whether deleting an employee waits for the dialog: one with tags or stored
// events does (the dialog tells what goes with him), one with neither does not.
bool delete_asks_first(const WorkerTableRow& row);

void filter_workers(WorkersState& workers, const QString& text);
void sort_worker_rows(WorkersState& workers, int column, bool ascending);
void filter_tags(TagsState& tags, const QString& text);
void sort_tag_rows(TagsState& tags, int column, bool ascending);
// Re-orders the event table stably by one column's text in UTF-8 byte order (a
// prefix first): 0 employee, 1 tag, 2 stored time, 3 kind, 4 origin, any other notes.
void sort_event_rows(EventsState& events, int column, bool ascending);

// Period presets on `today`.
void select_whole_period(EventsState& events);
void select_current_month(EventsState& events, CivilDate today);
void select_previous_month(EventsState& events, CivilDate today);
// A preset of the reports page by its button: 0 whole period, 1 previous month,
// any other the current month.
void select_report_preset(EventsState& events, int kind, CivilDate today);

// The stored kind codes of the event-type lists, by position: Break, Stop, Start,
// Remote, NA; empty out of range. The edit dialog's type index is such a position.
QString type_code(int type_index);
// The kind codes the add dialog offers for a terminal family: the four kinds of a
// K716x terminal (device type 1), else the one kind of the simple terminals (NA).
QStringList kind_codes(int device_type_index);
// The names of those kinds as the add dialog lists them, from the window's texts:
// the swipe's name alone for a simple terminal, the first four of the type options
// (empty where the list is shorter) for a K716x terminal.
QStringList kind_names(int device_type_index, const QString& swipe, const QStringList& options);
// The terminal families by device-type index: the model names, the same in every language.
QStringList family_names();
// The model code of an event scheme choice: 716 for the typed scheme (1), else 715.
int scheme_model(int scheme_index);
// The choice of a scheme's model code, the other way: 1 for the typed scheme's
// code, else 0 (the simple scheme).
int scheme_index(int model);
// An event row's kind and source: whether it is deleted (its action restores it),
// and whether the edit dialog may change it (a work event that is not deleted).
bool event_deleted(const QString& source_code);
bool event_editable(const QString& kind_code, const QString& source_code);
// Whether TagsState.add_tag takes the typed text (upper-cased first).
bool valid_tag_token(const QString& typed);

// The add-event dialog starts from the current row (and asks for the tags of its
// employee), else from `now` (the program's local time,
// the terminals', whatever the PC's zone). The edit dialog takes the current row's
// event id, employee id, employee and tag with its date, time and kind.
struct LocalTime {
    CivilDate date;
    int hour = 0;
    int minute = 0;
};
void prepare_add_dialog(EventsState& events, const LocalTime& now);
void prepare_edit_dialog(EventsState& events);
// The tag field of the add-event dialog follows the employee it shows. An employee
// chosen there: the field is emptied and his tags are asked for, the first to be
// proposed. His tags arrive: the list takes them (a list of another employee, asked
// for before, is dropped), and the first is proposed where asked; each proposal
// reaches the dialog, also one of the tag it proposed last time.
void choose_add_worker(EventsState& events, qint64 worker_id);
void apply_worker_tags(EventsState& events, qint64 worker_id, const std::vector<QString>& tags);

// The tab of the configuration dialog after the tab bar chose `tab`: the alias
// tab only while config_alias_only, the work-mode tab in place of a display or
// Wi-Fi tab the terminal or the program cannot use.
void choose_config_tab(DevicesState& devices, int tab);

QString format_reassign_question(const QString& question, const QString& token,
                                 const QString& worker);

}  // namespace zud::ui::routines
