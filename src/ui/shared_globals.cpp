/*
 * Builds the UI globals, links them to each other and hands them to a QML engine. The constructor
 * creates the objects, evaluates their bindings and then attaches the change trackers, in that
 * order, because the later steps dereference the earlier objects. From then on property and model
 * signals drive the work: employee names feed the reports page, filter changes are saved, and
 * palette changes refresh the theme. expose_to stores the container on the engine, and
 * engine_global_object reads it back to find a global by slot number.
 */
#include "ui/shared_globals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJSEngine>
#include <QQmlEngine>
#include <QVariant>

#include "ui/calendar.h"
#include "ui/device_rows.h"
#include "ui/qml_singletons.h"
#include "ui/runtime/change_tracker.h"
#include "ui/runtime/engine_global.h"
#include "ui/ui_routines.h"

// The type registration of the module Zud (generated from the declared types).
void qml_register_types_Zud();

namespace zud::ui {

namespace {

// expose_to writes this dynamic property and globals_of reads it, so both have to use the same
// key.
constexpr const char* kEngineProperty = "_zud_shared_globals";

// An engine without the property yields an invalid QVariant, which converts to a null pointer, and
// the cast passes that on as null.
SharedGlobals* globals_of(QQmlEngine* engine) {
    return qobject_cast<SharedGlobals*>(engine->property(kEngineProperty).value<QObject*>());
}

QString utf8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

SharedGlobals::SharedGlobals(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("SharedGlobals"));
    // Created in slot order; each starts with the defaults of its table.
    about_ = new AboutInfo(this);
    devices_ = new DevicesState(this);
    reports_ = new ReportsState(this);
    events_ = new EventsState(this);
    firmware_ = new FirmwareUpdateState(this);
    keyboard_reader_ = new KeyboardReaderState(this);
    settings_ = new SettingsState(this);
    tags_ = new TagsState(this);
    texts_ = new UiTexts(this);
    app_update_ = new AppUpdateState(this);
    new_tag_ = new NewTagState(this);
    workers_ = new WorkersState(this);
    theme_colors_ = new ThemeColors(this);
    theme_flag_ = new ThemeFlag(this);

    // The alias source is set before wire_bindings evaluates the bindings of reports_. The
    // trackers come last, so signals sent during that first evaluation reach no tracker.
    reports_->bind_alias_source(events_);
    wire_bindings();
    install_trackers();
    // Without an application object there is nothing to filter, and theme bindings are then not
    // refreshed on palette changes.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

SharedGlobals::~SharedGlobals() {
    // The filter is removed before the QObject base destructor deletes the children, since
    // eventFilter uses theme_colors_ and theme_flag_.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

// The array order is the slot numbering that QML singletons rely on: 0 is about_, 3 is events_ and
// 8 is texts_. UiTexts::kSlot has to name the place of texts_, or the cast in
// UiTextsSingleton::create yields null. A new global needs a place here and a larger kSlotCount.
QObject* SharedGlobals::slot(int index) const {
    std::array<QObject*, kSlotCount> globals{
        about_, devices_, reports_,    events_,  firmware_, keyboard_reader_, settings_,
        tags_,  texts_,   app_update_, new_tag_, workers_,  theme_colors_,    theme_flag_};
    if (index < 0 || index >= kSlotCount)
        return nullptr;
    return globals[static_cast<std::size_t>(index)];
}

void SharedGlobals::wire_bindings() {
    // selected_worker_name follows the first employee name until it is written.
    auto* names = events_->worker_names();
    // Replacing, inserting, removing or editing names can each change which name comes first, so
    // all four signals lead to the same re-evaluation. With reports_ as the context object, the
    // connections end when it is destroyed.
    connect(names, &QAbstractItemModel::modelReset, reports_,
            [this] { reports_->reevaluate_selected_worker_name(); });
    connect(names, &QAbstractItemModel::rowsInserted, reports_,
            [this] { reports_->reevaluate_selected_worker_name(); });
    connect(names, &QAbstractItemModel::rowsRemoved, reports_,
            [this] { reports_->reevaluate_selected_worker_name(); });
    connect(names, &QAbstractItemModel::dataChanged, reports_,
            [this] { reports_->reevaluate_selected_worker_name(); });
    devices_->refresh_bindings();
    reports_->refresh_bindings();
    settings_->refresh_bindings();
    theme_colors_->refresh_bindings();
    theme_flag_->refresh_bindings();
}

bool SharedGlobals::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object also sees events sent to other objects, so the receiver
    // is checked as well as the type. The base class result is returned so that the event
    // continues on its way.
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange) {
        theme_colors_->refresh_bindings();
        theme_flag_->refresh_bindings();
    }
    return QObject::eventFilter(watched, event);
}

void SharedGlobals::install_trackers() {
    auto* devices = devices_;
    auto* events = events_;
    auto* reports = reports_;

    // DevicesState: the idle slider follows brightness, idle level and dimming.
    auto idle_follow_all = [devices] {
        // With brightness 80 and idle level 30 the slider shows 30 while dimming is on and 80
        // while it is off. An idle level of 90 is capped to 80, so the slider does not exceed the
        // brightness.
        devices->set_config_idle_slider(
            devices->config_idle_dimming()
                ? std::min(devices->config_brightness(), devices->config_idle_brightness())
                : devices->config_brightness());
    };
    auto idle_follow_level = [devices] {
        // With dimming off the slider shows the plain brightness, so a new idle level must not
        // move it.
        if (devices->config_idle_dimming()) {
            devices->set_config_idle_slider(
                std::min(devices->config_brightness(), devices->config_idle_brightness()));
        }
    };
    auto* brightness = new ChangeTracker(
        devices, std::function<int()>([devices] { return devices->config_brightness(); }),
        idle_follow_all);
    connect(devices, &DevicesState::config_brightnessChanged, brightness, &ChangeTracker::notify);
    auto* idle_level = new ChangeTracker(
        devices, std::function<int()>([devices] { return devices->config_idle_brightness(); }),
        idle_follow_level);
    connect(devices, &DevicesState::config_idle_brightnessChanged, idle_level,
            &ChangeTracker::notify);
    auto* dimming = new ChangeTracker(
        devices, std::function<bool()>([devices] { return devices->config_idle_dimming(); }),
        idle_follow_all);
    connect(devices, &DevicesState::config_idle_dimmingChanged, dimming, &ChangeTracker::notify);

    // EventsState: the listed filters are stored whenever they change, but only
    // once the stored filters have been read back: before the first employee list
    // arrives a save would overwrite the stored selection with an empty one.
    auto save_filters = [reports] {
        if (reports->workers_loaded())
            reports->save_filters();
    };
    auto* scheme = new ChangeTracker(
        events, std::function<int()>([events] { return events->event_scheme_model(); }),
        [events, reports, save_filters] {
            // The scheme index is set before the save, so save_filters runs with the new scheme in
            // place. Setting it also emits event_schemeChanged when the index differs, which leads
            // to the report_scheme tracker below.
            reports->set_event_scheme(routines::scheme_index(events->event_scheme_model()));
            save_filters();
        });
    connect(events, &EventsState::event_scheme_modelChanged, scheme, &ChangeTracker::notify);
    auto* range_end = new ChangeTracker(
        events, std::function<UiDate()>([events] { return events->range_end(); }), save_filters);
    connect(events, &EventsState::range_endChanged, range_end, &ChangeTracker::notify);
    auto* range_start = new ChangeTracker(
        events, std::function<UiDate()>([events] { return events->range_start(); }), save_filters);
    connect(events, &EventsState::range_startChanged, range_start, &ChangeTracker::notify);
    auto* selected_model = events->worker_selected();
    // A list has no single value to compare, so generation() stands in for its contents. The
    // tracker is notified by modelReset, not by dataChanged.
    auto* selected = new ChangeTracker(
        events, std::function<quint64()>([selected_model] { return selected_model->generation(); }),
        save_filters);
    connect(selected_model, &QAbstractItemModel::modelReset, selected, &ChangeTracker::notify);
    auto* names_model = events->worker_names();
    auto* names = new ChangeTracker(
        events, std::function<quint64()>([names_model] { return names_model->generation(); }),
        [reports, names_model] {
            // Runs for the first non-empty name list only, since workers_loaded is true
            // afterwards. The flag is set before restore_filters, so filter changes made during
            // the restore already pass the check in save_filters above.
            if (!reports->workers_loaded() && !names_model->empty()) {
                reports->set_workers_loaded(true);
                reports->restore_filters();
            }
        });
    connect(names_model, &QAbstractItemModel::modelReset, names, &ChangeTracker::notify);

    // ReportsState: the scheme choice sets the scheme's model code.
    auto* report_scheme = new ChangeTracker(
        reports, std::function<int()>([reports] { return reports->event_scheme(); }), [reports] {
            reports->set_event_scheme_model(routines::scheme_model(reports->event_scheme()));
        });
    connect(reports, &ReportsState::event_schemeChanged, report_scheme, &ChangeTracker::notify);
}

void SharedGlobals::expose_to(QQmlEngine& engine) {
    // The property holds a plain pointer without ownership, so this object has to outlive the
    // engine's use of the globals.
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject*>(this));
    // The module's types are registered when an engine first imports it; the read
    // of the registration's address keeps it linked in from the static library.
    static void (*volatile const registration)() = &qml_register_types_Zud;
    (void)registration;
}

// Returns null for a null engine, an engine that expose_to has not prepared, or a slot out of
// range.
QObject* engine_global_object(QQmlEngine* engine, int slot) {
    SharedGlobals* globals = engine != nullptr ? globals_of(engine) : nullptr;
    QObject* global = globals != nullptr ? globals->slot(slot) : nullptr;
    // The global is a child of SharedGlobals, which deletes it. Without CppOwnership the engine
    // could delete it too.
    if (global != nullptr)
        QJSEngine::setObjectOwnership(global, QJSEngine::CppOwnership);
    return global;
}

UiTexts* UiTextsSingleton::create(QQmlEngine* engine, QJSEngine*) {
    return qobject_cast<UiTexts*>(engine_global_object(engine, UiTexts::kSlot));
}

// The setters of this sink turn UTF-8 text into QString and call the matching AboutInfo setter.
// The sink keeps a reference, so the AboutInfo has to outlive it.
void AboutInfoSink::set_name(const std::string& value) {
    about_.set_name(utf8(value));
}
void AboutInfoSink::set_address(const std::string& value) {
    about_.set_address(utf8(value));
}
void AboutInfoSink::set_phone(const std::string& value) {
    about_.set_phone(utf8(value));
}
void AboutInfoSink::set_email(const std::string& value) {
    about_.set_email(utf8(value));
}
void AboutInfoSink::set_www(const std::string& value) {
    about_.set_www(utf8(value));
}
void AboutInfoSink::set_url(const std::string& value) {
    about_.set_url(utf8(value));
}

}  // namespace zud::ui
