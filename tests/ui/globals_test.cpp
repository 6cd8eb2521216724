// The UI globals: every default of the tables, change signals, callbacks,
// bindings, change trackers and the texts.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lang/ui_text_table.h"
#include "support/globals_fixture.h"
#include "ui/model_checks.h"
#include "ui/qt_app.h"
#include "ui/shared_globals.h"

namespace zud::ui {
namespace {

#include "globals_manifest.inc"

// Manifest entries name their global by string, so this class adds the lookup that turns such a
// name into the live object; `globals` and `checks` come from the base fixture.
class GlobalsTest : public test::GlobalsTest {
protected:
    // Compares each slot's objectName and yields nullptr when none matches. The defaults test
    // asserts on the result, so a manifest entry with an unknown global is reported there by name.
    QObject* global(const char* name) const {
        for (int i = 0; i < SharedGlobals::kSlotCount; ++i) {
            if (globals->slot(i)->objectName() == QLatin1String(name))
                return globals->slot(i);
        }
        return nullptr;
    }
};

// Turns a property value into the spelling the manifest uses for defaults, so the table test can
// compare plain strings. A type without a branch here gives "?", which matches no ordinary
// default: a new scalar type in the manifest needs its own branch.
QString spelled(const QVariant& value, const std::string& type) {
    if (type == "int")
        return QString::number(value.toInt());
    // An int64 property reaches this point as a QVariant holding a double. Going through
    // toLongLong keeps a large id in plain digits, where QString::number on the double would
    // switch to an exponent.
    if (type == "int64")
        return QString::number(value.toLongLong());
    if (type == "bool")
        return value.toBool() ? "true" : "false";
    if (type == "string")
        return value.toString();
    // Whole numbers are spelled without a fraction, so 300.0 becomes "300" and 2.5 stays "2.5".
    // The detour through long long matters from a million up: QString::number(1000000.0) gives
    // "1e+06".
    if (type == "float" || type == "length") {
        double number = value.toDouble();
        return number == std::floor(number) ? QString::number(static_cast<long long>(number))
                                            : QString::number(number);
    }
    if (type == "date")
        return value.value<UiDate>().toString();
    return "?";
}

TEST_F(GlobalsTest, EveryPropertyStartsWithTheDefaultOfItsTable) {
    // Holds the list objects met so far. The insert below fails for one met before, so a list that
    // two globals share, such as worker_names, may stand in the manifest only once.
    std::set<QObject*> list_objects;
    int checked = 0;
    for (const auto& entry : kGeneratedProperties) {
        SCOPED_TRACE(std::string(entry.global) + "." + entry.name);
        QObject* owner = global(entry.global);
        ASSERT_NE(owner, nullptr);
        QVariant value = owner->property(entry.name);
        ASSERT_TRUE(value.isValid());
        std::string type = entry.type;
        // rfind with position 0 can match only at the very start, so this is a prefix test that
        // accepts any element type.
        if (type.rfind("list<", 0) == 0) {
            auto* model = value.value<QAbstractItemModel*>();
            ASSERT_NE(model, nullptr);
            EXPECT_EQ(model->rowCount(), 0);
            // Every list property is a list object of its own.
            EXPECT_TRUE(list_objects.insert(model).second);
        } else if (std::string(entry.computed_from).empty()) {
            // Reached only by entries whose computed_from is empty. A computed property gets its
            // start value from its inputs, so for those only the existence of the property is
            // checked here.
            EXPECT_EQ(spelled(value, type).toStdString(), entry.default_value);
        }
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(std::size(kGeneratedProperties)));
}

// The expected values are written out by hand instead of being read from the manifest, so a
// default that changes in the table and the code together still fails here.
TEST_F(GlobalsTest, SpotChecksOfNamedDefaults) {
    auto& d = globals->devices();
    EXPECT_EQ(d.config_contrast(), 70);
    EXPECT_EQ(d.config_brightness(), 10);
    EXPECT_EQ(d.config_brightness_percent(), 100);
    EXPECT_DOUBLE_EQ(d.config_brightness_slider(), 10.0);
    EXPECT_EQ(d.wifi_form_request(), -1);
    EXPECT_EQ(d.pending_contrast(), -1);
    EXPECT_TRUE(d.config_usb_reader_mode());
    EXPECT_TRUE(d.config_display_supported());
    auto& e = globals->events();
    // UiDate takes day, month, year. The extra parentheses keep the macro from splitting the
    // braced value at its commas.
    EXPECT_EQ(e.range_start(), (UiDate{1, 1, 2024}));
    EXPECT_EQ(e.range_end(), (UiDate{1, 1, 2024}));
    EXPECT_EQ(e.event_scheme_model(), 715);
    EXPECT_EQ(e.selected_worker_count(), 1);
    EXPECT_EQ(e.current_row_index(), 0);
    EXPECT_EQ(e.add_hour(), "00");
    EXPECT_EQ(e.add_device_type_index(), 1);
    EXPECT_DOUBLE_EQ(e.wide_column_width(), 300);
    EXPECT_EQ(globals->workers().current_row_index(), -1);
    EXPECT_EQ(globals->tags().current_row_index(), -1);
    EXPECT_EQ(globals->reports().selected_report_row(), -1);
    EXPECT_DOUBLE_EQ(globals->reports().name_column_width(), 300);
    EXPECT_EQ(globals->app_update().app_version(), "0.1.0");
    EXPECT_TRUE(globals->firmware().progress_active());
    auto& s = globals->settings();
    EXPECT_EQ(s.language_code(), "pl");
    EXPECT_EQ(s.auto_backup_mode(), 1);
    EXPECT_EQ(s.max_break_warning(), 120);
    EXPECT_TRUE(s.backup_before_import());
    EXPECT_TRUE(s.import_keep_devices());
    EXPECT_EQ(s.pdf_margin_top(), 10);
    // A terminal row whose clock and SD card have not been read yet.
    DeviceInfos row;
    EXPECT_EQ(row.clock_state, -1);
    EXPECT_EQ(row.sd_state, -1);
    EXPECT_EQ(row.firmware_number, 0);
    EXPECT_EQ(TagTableRow{}.worker_id, -1);
}

TEST_F(GlobalsTest, GlobalsHaveTheirSlotsAndSizes) {
    // Each pair is the number of properties, then the number of callbacks. UiTexts has no row, as
    // its properties are counted against the text table in a test further down.
    const std::map<std::string, std::pair<int, int>> sizes = {{"AboutInfo", {6, 0}},
                                                              {"DevicesState", {100, 36}},
                                                              {"ReportsState", {9, 16}},
                                                              {"EventsState", {45, 22}},
                                                              {"FirmwareUpdateState", {14, 1}},
                                                              {"KeyboardReaderState", {1, 1}},
                                                              {"SettingsState", {51, 15}},
                                                              {"TagsState", {14, 10}},
                                                              {"AppUpdateState", {20, 4}},
                                                              {"NewTagState", {2, 1}},
                                                              {"WorkersState", {12, 9}},
                                                              {"ThemeColors", {34, 0}},
                                                              {"ThemeFlag", {1, 0}}};
    // operator[] starts a missing name at {0, 0}, so a global without callbacks needs no special
    // case, and a global that vanished from the manifest shows up as zeros against its expected
    // size.
    std::map<std::string, std::pair<int, int>> counted;
    for (const auto& p : kGeneratedProperties)
        ++counted[p.global].first;
    for (const auto& c : kGeneratedCallbacks)
        ++counted[c.global].second;
    // Walks the expected sizes, not the counted ones, so a new global is covered only once it has
    // a row in `sizes`.
    for (const auto& [name, size] : sizes) {
        SCOPED_TRACE(name);
        EXPECT_EQ(counted[name], size);
    }
    // The slot order is fixed: position in this array is the slot index, so a new global needs its
    // name at the matching place, and the array must hold at least kSlotCount names.
    const char* order[] = {"AboutInfo",
                           "DevicesState",
                           "ReportsState",
                           "EventsState",
                           "FirmwareUpdateState",
                           "KeyboardReaderState",
                           "SettingsState",
                           "TagsState",
                           "UiTexts",
                           "AppUpdateState",
                           "NewTagState",
                           "WorkersState",
                           "ThemeColors",
                           "ThemeFlag"};
    for (int i = 0; i < SharedGlobals::kSlotCount; ++i) {
        EXPECT_EQ(globals->slot(i)->objectName(), QLatin1String(order[i]));
    }
    // The names above fill slots 0 to 13. An index just past them answers nullptr, so callers can
    // probe a slot without knowing the count.
    EXPECT_EQ(globals->slot(14), nullptr);
}

TEST_F(GlobalsTest, EveryCallbackIsInvokableFromQmlWithItsArity) {
    for (const auto& entry : kGeneratedCallbacks) {
        SCOPED_TRACE(std::string(entry.global) + "." + entry.name);
        const QMetaObject* meta = global(entry.global)->metaObject();
        bool found = false;
        // Starting at methodOffset leaves out what the base class declares, so a callback must be
        // declared by the global's own class to count.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            QMetaMethod method = meta->method(i);
            // The type check lets only invokable methods through; signals and slots of the same
            // name are passed over. With overloads the last one decides, because each match
            // overwrites `found`.
            if (method.name() == entry.name && method.methodType() == QMetaMethod::Method) {
                found = method.parameterCount() == entry.arity;
            }
        }
        EXPECT_TRUE(found);
    }
}

// A property set to its value again changes nothing; another value signals once.
TEST_F(GlobalsTest, SettersSignalOnlyOnRealChange) {
    // The values are QVariants so that one loop can drive properties of different types and
    // classes through the meta-object.
    struct Case {
        const char* global;
        const char* property;
        QVariant same;
        QVariant other;
    };
    // `same` has to equal the start value, or the first write would already signal. The cases
    // share one set of globals, so no storage may appear twice: ReportsState.range_start would not
    // do here, because it is the same storage as EventsState.range_start, which an earlier case
    // has moved to 2 January.
    const Case cases[] = {
        {"DevicesState", "config_contrast", 70, 40},
        {"DevicesState", "config_usb_reader_mode", true, false},
        {"DevicesState", "config_idle_slider", 0.0, 2.5},
        {"DevicesState", "config_device_key", QString(), QString("AA:BB")},
        {"EventsState", "range_start", QVariant::fromValue(UiDate{1, 1, 2024}),
         QVariant::fromValue(UiDate{2, 1, 2024})},
        {"SettingsState", "language_code", QString("pl"), QString("en")},
        {"ReportsState", "range_end", QVariant::fromValue(UiDate{1, 1, 2024}),
         QVariant::fromValue(UiDate{1, 2, 2024})},
        {"AppUpdateState", "app_version", QString("0.1.0"), QString("4.1.20")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.global) + "." + c.property);
        QObject* owner = global(c.global);
        QMetaProperty property =
            owner->metaObject()->property(owner->metaObject()->indexOfProperty(c.property));
        // The spy takes the notify signal found through the meta-object, so the test also covers
        // that the property is tied to the signal its setter emits.
        QSignalSpy spy(owner, property.notifySignal());
        // setProperty returns false for a name the class does not declare, where it would only
        // create a dynamic property. The assertion stops a misspelt case from passing unnoticed.
        ASSERT_TRUE(owner->setProperty(c.property, c.same));
        EXPECT_EQ(spy.count(), 0);
        ASSERT_TRUE(owner->setProperty(c.property, c.other));
        EXPECT_EQ(spy.count(), 1);
        ASSERT_TRUE(owner->setProperty(c.property, c.other));
        EXPECT_EQ(spy.count(), 1);
    }
}

TEST_F(GlobalsTest, CallbacksWithoutHandlerDoNothingAndHandlersGetTheArguments) {
    auto& devices = globals->devices();
    devices.set_brightness("AA", 5);  // no handler: nothing happens
    EXPECT_FALSE(devices.has_set_brightness_handler());
    // A callback that returns a value has to return something without a handler too; it gives a
    // default-constructed value, here a null QString.
    EXPECT_EQ(globals->events().shorten_label("abc"), QString());  // empty result

    std::vector<std::pair<QString, int>> calls;
    devices.on_set_brightness(
        [&](const QString& key, int level) { calls.emplace_back(key, level); });
    devices.set_brightness("AA", 5);
    devices.invoke_set_brightness("BB", 7);
    // Calls by name through the meta-object, as QML does. Caller and object live in one thread, so
    // the call is direct and the handler has run before the next line.
    QMetaObject::invokeMethod(&devices, "set_brightness", Q_ARG(QString, "CC"), Q_ARG(int, 9));
    // Three, not four: the call made before the handler was installed is dropped and not kept for
    // later.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], std::make_pair(QString("AA"), 5));
    EXPECT_EQ(calls[1], std::make_pair(QString("BB"), 7));
    EXPECT_EQ(calls[2], std::make_pair(QString("CC"), 9));

    globals->tags().on_format_reassign_question(
        [](const QString& tag, const QString& worker) { return tag + "/" + worker; });
    EXPECT_EQ(globals->tags().format_reassign_question("T1", "Jan"), "T1/Jan");
}

TEST_F(GlobalsTest, HandlerIsOutOfItsSlotWhileItRunsAndComesBackAfterwards) {
    auto& reader = globals->keyboard_reader();
    int first = 0;
    int second = 0;
    bool nested_ran = false;
    // The outer call raises `first` to 1 with the slot empty. The nested call therefore finds no
    // handler and returns, `first` stays 1 and `nested_ran` stays false. Were the handler left in
    // place while it runs, this would recurse without end.
    reader.on_answer_format_prompt([&](bool) {
        ++first;
        // Invoked again from inside: the slot is empty meanwhile, so nothing runs.
        EXPECT_FALSE(reader.has_answer_format_prompt_handler());
        reader.answer_format_prompt(true);
        nested_ran = first > 1;
    });
    reader.answer_format_prompt(true);
    EXPECT_EQ(first, 1);
    EXPECT_FALSE(nested_ran);
    // The handler is put back after it returns, so a callback can be invoked again without being
    // installed again.
    EXPECT_TRUE(reader.has_answer_format_prompt_handler());
    // A later question replaces the handler: the answer goes to the last one.
    reader.on_answer_format_prompt([&](bool) { ++second; });
    reader.answer_format_prompt(false);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// The cases fit one reading: saving needs a non-empty input that differs from the connected
// network, and the change drops the link when, on top of that, a connection exists. "Biuro" while
// connected to "Hala" gives both; "Hala" while not connected gives only the first.
TEST_F(GlobalsTest, WifiBindingsFollowTheirInputs) {
    struct Case {
        QString input;
        bool connected;
        QString connected_ssid;
        bool save_enabled;
        bool drops_link;
    };
    const Case cases[] = {
        {"", false, "", false, false},        {"Hala", false, "", true, false},
        {"Hala", true, "Hala", false, false}, {"Biuro", true, "Hala", true, true},
        {"", true, "Hala", false, false},
    };
    auto& d = globals->devices();
    // Created before the first case so that it sees the whole run, including changes between the
    // three setters of one case.
    QSignalSpy save_spy(&d, &DevicesState::wifi_save_enabledChanged);
    for (const auto& c : cases) {
        // The bindings recompute after each single setter, so they pass through half-updated
        // inputs. For "Hala" connected, saving turns off no later than the third setter, when the
        // connected name equals the input, and that counts as one change.
        d.set_wifi_ssid_input(c.input);
        d.set_wifi_connected(c.connected);
        d.set_wifi_connected_ssid(c.connected_ssid);
        EXPECT_EQ(d.wifi_save_enabled(), c.save_enabled) << c.input.toStdString();
        EXPECT_EQ(d.wifi_change_drops_link(), c.drops_link) << c.input.toStdString();
        // Reads the same value through the meta-object, the way QML gets it, so the getter and the
        // declared property cannot drift apart.
        EXPECT_EQ(d.property("wifi_save_enabled").toBool(), c.save_enabled);
    }
    // The change signal fires on the value's changes: false, true, false, true, false.
    EXPECT_EQ(save_spy.count(), 4);
}

// The alias result's success follows its code at once, so the handler of the
// result's count reads it already.
TEST_F(GlobalsTest, AliasResultOkFollowsTheCode) {
    auto& d = globals->devices();
    bool seen = false;
    // The handler runs inside set_alias_result_count, so `seen` holds what a listener reads at the
    // very moment the count changes.
    QObject::connect(&d, &DevicesState::alias_result_countChanged,
                     [&] { seen = d.alias_result_ok(); });
    for (const auto& [code, ok] : {std::pair{"OK_ALIAS", true}, std::pair{"ERR_ALIAS", false},
                                   std::pair{"OK_ALIAS", true}, std::pair{"", false}}) {
        // The code goes first and the count second. Listeners wait for the count, so with the
        // order swapped they would read the success of the previous result.
        d.set_alias_result_code(code);
        // Raising the count makes each result a new event, even one whose code equals the code
        // before it; setting an equal code alone would signal nothing.
        d.set_alias_result_count(d.alias_result_count() + 1);
        EXPECT_EQ(seen, ok) << code;
        EXPECT_EQ(d.property("alias_result_ok").toBool(), ok) << code;
    }
}

// The name starts as a binding on the first entry of EventsState.worker_names and is empty while
// that list is empty. The first explicit write ends the binding for good.
TEST_F(GlobalsTest, SelectedWorkerNameFollowsTheFirstNameUntilWritten) {
    auto& reports = globals->reports();
    EXPECT_EQ(reports.selected_worker_name(), "");
    QSignalSpy spy(&reports, &ReportsState::selected_worker_nameChanged);
    globals->events().worker_names()->reset_rows({"Jan Kowalski", "Anna Nowak"});
    EXPECT_EQ(reports.selected_worker_name(), "Jan Kowalski");
    EXPECT_EQ(spy.count(), 1);
    reports.set_selected_worker_name("Anna Nowak");
    // The new list does not even contain the written name, yet the name stays: after a write no
    // later list may overwrite the choice.
    globals->events().worker_names()->reset_rows({"Piotr Zieliński"});
    EXPECT_EQ(reports.selected_worker_name(), "Anna Nowak");
    EXPECT_FALSE(reports.selected_worker_name_is_bound());
}

TEST_F(GlobalsTest, AliasesOfReportsStateAreTheEventsStateStorage) {
    auto& events = globals->events();
    auto& reports = globals->reports();
    QSignalSpy reports_spy(&reports, &ReportsState::range_startChanged);
    QSignalSpy events_spy(&events, &EventsState::range_startChanged);
    // Written through one global and read through the other. There is one stored value, but each
    // class emits its own change signal, so bindings on either side are refreshed.
    reports.set_range_start(UiDate{5, 3, 2025});
    EXPECT_EQ(events.range_start(), (UiDate{5, 3, 2025}));
    EXPECT_EQ(reports_spy.count(), 1);
    EXPECT_EQ(events_spy.count(), 1);
    // These compare pointers, not rows: both globals must hand out the same list object, so an
    // edit through one is an edit of the other.
    EXPECT_EQ(reports.worker_selected(), events.worker_selected());
    EXPECT_EQ(reports.worker_names(), events.worker_names());
    events.set_selected_workers_summary("Jan");
    EXPECT_EQ(reports.property("selected_workers_summary").toString(), "Jan");
}

TEST_F(GlobalsTest, ListModelsReplaceRowsAndChangeSingleRows) {
    auto* rows = globals->workers().worker_rows();
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    // Aggregate initialisation follows the field order of the struct: the third value is
    // display_name and the last is worker_id. Inserting a field shifts the values after it.
    WorkerTableRow jan{"IT", "Jan", "Jan Kowalski", "Kowalski", "Dev", "", 1, 7};
    rows->reset_rows({jan});
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(rows->generation(), 1u);
    auto edited = jan;
    edited.position = "Lead";
    rows->set_row(0, edited);
    rows->set_row(0, edited);  // equal row: no signal
    rows->set_row(3, edited);  // bad index: nothing
    EXPECT_EQ(changed.count(), 1);
    // The generation counts whole-list replacements only. It is 1 after reset_rows and stays 1
    // through set_row, which is how a new list can be told from an edited one.
    EXPECT_EQ(rows->generation(), 1u);
    QVariantMap map = rows->get(0).toMap();
    EXPECT_EQ(map.value("position").toString(), "Lead");
    EXPECT_EQ(map.value("worker_id").toLongLong(), 7);
    // roleNames maps role number to name, so key() searches it backwards to find the number that
    // data() expects.
    EXPECT_EQ(rows->data(rows->index(0), rows->roleNames().key("display_name")).toString(),
              "Jan Kowalski");
    // Scalar lists can be written entry by entry from QML.
    auto* selected = globals->events().worker_selected();
    selected->reset_rows({0, 0});
    // set() reports whether the write was taken. Index 1 of two entries is accepted, index 2 is
    // past the end, and a list of structs refuses even a valid index because it has no single
    // scalar to write.
    EXPECT_TRUE(selected->set(1, 1));
    EXPECT_FALSE(selected->set(2, 1));
    EXPECT_FALSE(rows->set(0, 1));
    EXPECT_EQ(selected->rows(), (std::vector<int>{0, 1}));
}

// Every list model keeps the item-model contract through the changes the program
// makes: whole lists replaced (longer, shorter, empty, equal), rows appended,
// removed and changed in place, scalar entries written from QML.
TEST_F(GlobalsTest, ListModelsKeepTheItemModelContract) {
    int lists = 0;
    for (const auto& entry : kGeneratedProperties)
        lists += std::string(entry.type).rfind("list<", 0) == 0 ? 1 : 0;
    EXPECT_EQ(checks->model_count(), lists);  // every list of the tables is checked
    auto* workers = globals->workers().worker_rows();
    WorkerTableRow jan{"IT", "Jan", "Jan Kowalski", "Kowalski", "Dev", "", 1, 7};
    WorkerTableRow anna{"HR", "Anna", "Anna Nowak", "Nowak", "Kadry", "", 2, 8};
    // The steps below carry no expectations of their own: `checks` watches the models and collects
    // breaches of the contract in failures(). A new kind of list change should get a step here.
    workers->reset_rows({jan, anna, jan});
    workers->reset_rows({anna});
    workers->reset_rows({anna});
    // From one row the list grows to two, has its second row replaced, and shrinks back to one.
    // remove_row(5) is then out of range and must change nothing and signal nothing.
    workers->append_row(jan);
    workers->set_row(1, anna);
    workers->remove_row(0);
    workers->remove_row(5);
    workers->clear();
    // Appending after clear() covers the insert into an empty list, and it leaves a row for the
    // data loop at the end.
    workers->append_row(jan);

    auto* names = globals->events().worker_names();
    names->reset_rows({"Jan", "Anna", "Piotr"});
    names->set_row(2, "Paweł");
    names->remove_row(1);
    names->append_row("Zofia");
    auto* selected = globals->events().worker_selected();
    selected->reset_rows({0, 1, 0});
    EXPECT_TRUE(selected->set(0, 1));
    EXPECT_FALSE(selected->set(3, 1));
    auto* ids = globals->reports().worker_ids();
    ids->reset_rows({7, 8});
    ids->set_row(0, 9);
    ids->clear();
    // Whatever the model is, its data at every row and role answers.
    for (QAbstractItemModel* model :
         {static_cast<QAbstractItemModel*>(workers), static_cast<QAbstractItemModel*>(names),
          static_cast<QAbstractItemModel*>(selected)}) {
        // All three models hold rows by now: one worker, three names, three selection entries.
        // worker_ids is left out because it was just cleared and would give the loop nothing to
        // read. An empty string still counts as valid data; only an unset QVariant fails.
        for (int row = 0; row < model->rowCount(); ++row)
            for (int role : model->roleNames().keys())
                EXPECT_TRUE(model->data(model->index(row, 0), role).isValid());
    }
}

// The checks find a model that breaks the contract: rows that change without a
// signal.
// What QML reads of the globals: a list property through count and get(), a 64-bit
// database id as an exact number (up to 2^53 - 1, as JavaScript numbers hold it)
// that QML cannot write.
TEST_F(GlobalsTest, QmlReadsListsByCountAndGetAndIdsAsExactNumbers) {
    for (const auto& entry : kGeneratedProperties) {
        if (std::string(entry.type) != "int64")
            continue;
        SCOPED_TRACE(std::string(entry.global) + "." + entry.name);
        const QMetaObject* meta = global(entry.global)->metaObject();
        QMetaProperty property = meta->property(meta->indexOfProperty(entry.name));
        ASSERT_TRUE(property.isValid());
        // The C++ side keeps 64-bit integers while the declared property type is double, the
        // number type of JavaScript. QML gets read access only, so C++ remains the one writer of
        // ids.
        EXPECT_EQ(property.metaType(), QMetaType::fromType<double>());
        EXPECT_FALSE(property.isWritable());
    }

    QQmlEngine engine;
    // Has to come before setData, which compiles the document and resolves `import Zud`.
    globals->expose_to(engine);
    QQmlComponent component(&engine);
    // `listed` tests the count before calling get(0), so an empty list is never read. The strict
    // comparison does no type conversion, so it holds only if the id and the list entry both
    // arrive as numbers.
    component.setData(R"(import QtQml
import Zud
QtObject {
    readonly property double id: EventsState.add_worker_id
    readonly property int count: ReportsState.worker_ids.count
    readonly property bool listed: count > 0 && ReportsState.worker_ids.get(0) === id
}
)",
                      QUrl(QStringLiteral("qrc:/globals_probe.qml")));
    // create() returns null when the document does not compile, so the assertion prints the
    // component's own error text.
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_NE(probe, nullptr) << component.errorString().toStdString();
    struct Case {
        qint64 id;
        std::vector<qint64> listed;
        int count;
        bool same;
    };
    // 9007199254740991. Up to this value a double holds every integer exactly; beyond it
    // neighbouring integers start to share one representation.
    constexpr qint64 kLargest = (qint64{1} << 53) - 1;
    const Case cases[] = {
        {-1, {}, 0, false},
        {41, {41, 7}, 2, true},
        {kLargest, {kLargest}, 1, true},
        {kLargest - 1, {kLargest}, 1, false},
    };
    // One probe object lives through all cases, so its bindings have to follow each new id and
    // list. The last case sets two neighbours at the top of the range against each other: if
    // either were rounded on its way to QML, they could compare equal and `listed` would be true.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        globals->events().set_add_worker_id(c.id);
        globals->reports().worker_ids()->reset_rows(c.listed);
        EXPECT_EQ(probe->property("id").toDouble(), static_cast<double>(c.id));
        EXPECT_EQ(static_cast<qint64>(probe->property("id").toDouble()), c.id);
        EXPECT_EQ(probe->property("count").toInt(), c.count);
        EXPECT_EQ(probe->property("listed").toBool(), c.same);
    }
}

TEST_F(GlobalsTest, ModelChecksFindABrokenModel) {
    class Broken : public QAbstractListModel {
    public:
        int rowCount(const QModelIndex& parent = QModelIndex()) const override {
            return parent.isValid() ? 0 : rows;
        }
        QVariant data(const QModelIndex& index, int) const override {
            return index.isValid() && index.row() < rows ? QVariant(index.row()) : QVariant();
        }
        void grow_silently() {
            // The row count goes from 1 to 2 without the signals for inserted rows. layoutChanged
            // announces only a new arrangement of the rows already known, so an observer's count
            // no longer fits.
            ++rows;
            emit layoutChanged();
        }
        int rows = 1;
    };
    Broken broken;
    checks->add(&broken);
    broken.grow_silently();
    EXPECT_FALSE(checks->failures().isEmpty());
    // The recorded failure belongs to this test alone, so a fresh object takes over. Replacing it
    // here also retires the old one while `broken`, a local it was watching, still exists.
    checks = std::make_unique<test::ModelChecks>(*globals);  // the fixture's own check stays clean
}

// Change trackers --------------------------------------------------------------

TEST_F(GlobalsTest, IdleSliderFollowsBrightnessAndDimming) {
    // With dimming off the slider takes the brightness; with dimming on, the smaller of brightness
    // and idle level. It starts at 0.0 although the brightness starts at 10, because trackers act
    // on changes and not on start values.
    auto& d = globals->devices();
    d.set_config_idle_brightness(4);
    test::drain_events();
    EXPECT_DOUBLE_EQ(d.config_idle_slider(), 0.0);  // dimming off: the level does not act
    d.set_config_brightness(7);
    test::drain_events();
    EXPECT_DOUBLE_EQ(d.config_idle_slider(), 7.0);  // follows the brightness
    d.set_config_idle_dimming(true);
    test::drain_events();
    EXPECT_DOUBLE_EQ(d.config_idle_slider(), 4.0);  // min(7, 4)
    d.set_config_brightness(3);
    test::drain_events();
    EXPECT_DOUBLE_EQ(d.config_idle_slider(), 3.0);  // min(3, 4)
    // min(3, 2): with dimming on, a change of the idle level alone moves the slider too.
    d.set_config_idle_brightness(2);
    test::drain_events();
    EXPECT_DOUBLE_EQ(d.config_idle_slider(), 2.0);
}

TEST_F(GlobalsTest, TrackersActFromTheEventLoopOncePerChange) {
    auto& d = globals->devices();
    // The setter only leaves the change to be noticed; the tracker compares with its recorded
    // value when events are drained. Here 10 goes to 5, 6 and back to 10, so it sees no difference
    // and the slider stays at 0.0 instead of becoming 10.0.
    d.set_config_brightness(5);
    EXPECT_DOUBLE_EQ(d.config_idle_slider(), 0.0);  // not inside the setter
    d.set_config_brightness(6);
    d.set_config_brightness(10);  // back to the recorded value before the check runs
    test::drain_events();
    EXPECT_DOUBLE_EQ(d.config_idle_slider(), 0.0);
}

TEST_F(GlobalsTest, FiltersAreNotSavedBeforeTheStoredOnesHaveBeenRestored) {
    auto& events = globals->events();
    auto& reports = globals->reports();
    std::vector<std::string> calls;
    // Both handlers log into one vector, so the test can check the order of restoring and saving
    // as well as their number.
    reports.on_save_filters([&] { calls.push_back("save"); });
    reports.on_restore_filters([&] {
        calls.push_back("restore");
        // The stored selection is applied: the second employee.
        events.worker_selected()->reset_rows({0, 1});
    });
    // Start-up writes the stored period and scheme before any list exists.
    reports.set_range_start(UiDate{1, 2, 2025});
    reports.set_range_end(UiDate{28, 2, 2025});
    // Trackers between the scheme and its index already work before the lists are loaded: 716 sets
    // event_scheme to 1. Only saving is held back, since storing now would overwrite the filters
    // that are still to be restored.
    reports.set_event_scheme_model(716);
    test::drain_events();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(reports.event_scheme(), 1);

    // The first refresh: an empty selection list and the names.
    events.worker_selected()->reset_rows({0, 0});
    // The names are what triggers the restore, so the selection list is put in place first; the
    // restore handler then replaces it with the stored selection.
    events.worker_names()->reset_rows({"Jan", "Anna"});
    test::drain_events();
    EXPECT_TRUE(reports.workers_loaded());
    ASSERT_FALSE(calls.empty());
    // The restore handler replaces a tracked list, so a save may follow it. The test therefore
    // fixes only that the restore comes first and happens once.
    EXPECT_EQ(calls.front(), "restore");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "restore"), 1);

    // From now on every filter change is stored, once per change.
    calls.clear();
    reports.set_range_start(UiDate{1, 3, 2025});
    test::drain_events();
    EXPECT_EQ(calls, (std::vector<std::string>{"save"}));
    // A later list does not restore again.
    calls.clear();
    events.worker_names()->reset_rows({"Jan", "Anna", "Piotr"});
    test::drain_events();
    EXPECT_TRUE(calls.empty());
}

TEST_F(GlobalsTest, ListTrackersSeeNewListsNotRowEdits) {
    auto& events = globals->events();
    auto& reports = globals->reports();
    // Opens the gate for saving by hand, so the test needs no restore step.
    reports.set_workers_loaded(true);
    int saves = 0;
    reports.on_save_filters([&] { ++saves; });
    events.worker_selected()->reset_rows({0, 1});
    test::drain_events();
    EXPECT_EQ(saves, 1);
    events.worker_selected()->set_row(0, 1);  // an entry changes: same list object
    test::drain_events();
    EXPECT_EQ(saves, 1);
    events.worker_selected()->reset_rows({1, 1});  // equal rows, new list
    // Two replacements before one drain end in a single save, so the total goes from 1 to 2. Equal
    // rows still count, because the tracker looks for a new list and does not compare contents.
    events.worker_selected()->reset_rows({1, 1});
    test::drain_events();
    EXPECT_EQ(saves, 2);
}

// Index and scheme follow each other in both directions: 0 with 715, 1 with 716. Writing one makes
// a tracker set the other; the write back then carries an equal value, which signals nothing, and
// the exchange ends.
TEST_F(GlobalsTest, SchemeTrackersSettleAfterOneExchange) {
    auto& events = globals->events();
    auto& reports = globals->reports();
    reports.set_workers_loaded(true);
    int saves = 0;
    reports.on_save_filters([&] { ++saves; });
    reports.set_event_scheme(1);
    test::drain_events();
    EXPECT_EQ(events.event_scheme_model(), 716);
    EXPECT_EQ(reports.event_scheme(), 1);
    // Two properties changed, but the exchange is one filter change to the user of the callback,
    // so one save is expected.
    EXPECT_EQ(saves, 1);
    events.set_event_scheme_model(715);
    test::drain_events();
    EXPECT_EQ(reports.event_scheme(), 0);
    EXPECT_EQ(events.event_scheme_model(), 715);
    EXPECT_EQ(saves, 2);
}

TEST_F(GlobalsTest, ThemeFollowsTheWindowSystemPalette) {
    // The palette belongs to the whole application and outlives this fixture's globals, so it is
    // kept here and put back at the end for the tests that follow.
    QPalette original = QGuiApplication::palette();
    struct Case {
        QColor window;
        int scheme;
        bool dark;
    };
    const Case cases[] = {{QColor(0x20, 0x20, 0x20), 1, true},
                          {QColor(0xf0, 0xf0, 0xf0), 2, false}};
    for (const auto& c : cases) {
        QPalette palette = original;
        palette.setColor(QPalette::Window, c.window);
        // Set explicitly so that the result does not depend on the highlight colour of the machine
        // running the test.
        palette.setColor(QPalette::Highlight, QColor(0x00, 0x78, 0xd4));
        QGuiApplication::setPalette(palette);
        // The theme learns of a new palette through events, so without the drain the colours of
        // the previous case would be read.
        test::drain_events();
        auto& theme = globals->theme_colors();
        EXPECT_EQ(theme.color_scheme(), c.scheme);
        EXPECT_EQ(globals->theme_flag().dark_mode(), c.dark);
        // The selection colour is not the platform's accent: none is reported.
        EXPECT_EQ(theme.system_accent().alpha(), 0);
        EXPECT_EQ(theme.accent(), c.dark ? QColor(0x60, 0xcd, 0xff) : QColor(0x00, 0x5f, 0xb8));
        EXPECT_EQ(theme.foreground(), c.dark ? QColor(0xff, 0xff, 0xff) : QColor(0x1a, 0x1a, 0x1a));
        EXPECT_EQ(theme.text_on_accent(), QColor(255, 255, 255));
    }
    QGuiApplication::setPalette(original);
}

// One flag tells the dark scheme: no other global carries a dark switch of its own.
TEST_F(GlobalsTest, ThemeFlagDarkModeIsTheOnlyDarkFlag) {
    QStringList flags;
    for (const auto& entry : kGeneratedProperties) {
        if (std::string(entry.type) == "bool" && QString(entry.name).contains("dark"))
            flags.push_back(QString(entry.global) + "." + entry.name);
    }
    // Comparing the whole list makes a failure print the name of the extra flag. Only bool
    // properties with lowercase "dark" in their name are collected.
    EXPECT_EQ(flags, QStringList{"ThemeFlag.dark_mode"});
}

// Every colour pair of the ThemeColors table is what the screens get, in both schemes,
// and the colours change with the scheme at once.
TEST_F(GlobalsTest, EveryThemeColourIsItsTablePairInBothSchemes) {
    QPalette original = QGuiApplication::palette();
    // The table writes a colour as light, then dark. A default of "#005FB8 / #60CDFF" gives
    // capture 1 for the light scheme and capture 2 for the dark one.
    static const QRegularExpression pair(R"(^(#[0-9A-Fa-f]+) / (#[0-9A-Fa-f]+)$)");
    auto colour = [](const QString& text) {
        // #AARRGGBB or #RRGGBB, as Qt reads them.
        return QColor(text);
    };
    int pairs = 0;
    // Dark comes twice so that both directions of the switch are covered, and so that colours left
    // over from the light pass would be found.
    for (bool dark : {true, false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette palette = original;
        palette.setColor(QPalette::Window,
                         dark ? QColor(0x20, 0x20, 0x20) : QColor(0xf3, 0xf3, 0xf3));
        QGuiApplication::setPalette(palette);
        test::drain_events();
        ASSERT_EQ(globals->theme_flag().dark_mode(), dark);
        for (const auto& entry : kGeneratedProperties) {
            auto match = pair.match(QString::fromUtf8(entry.default_value));
            if (std::string(entry.global) != "ThemeColors" || !match.hasMatch())
                continue;
            SCOPED_TRACE(entry.name);
            QColor expected = colour(match.captured(dark ? 2 : 1));
            ASSERT_TRUE(expected.isValid());
            EXPECT_EQ(globals->theme_colors().property(entry.name).value<QColor>(), expected);
            ++pairs;
        }
    }
    // Thirty of the 34 ThemeColors properties are pairs, each checked in three passes. The count
    // keeps the test from passing when the pattern stops matching the table.
    EXPECT_EQ(pairs, 3 * 30);
    QGuiApplication::setPalette(original);
}

// UiTexts ----------------------------------------------------------------------

TEST_F(GlobalsTest, TextsStartWithTheTableDefaults) {
    auto& texts = globals->texts();
    int count = 0;
    for (const auto& property : lang::ui_text_properties()) {
        SCOPED_TRACE(std::string(property.name));
        if (property.is_list()) {
            QStringList items;
            for (auto item : property.items)
                items.push_back(QString::fromUtf8(item.data(), item.size()));
            EXPECT_EQ(texts.list(property.name), items);
        } else {
            EXPECT_EQ(texts.text(property.name),
                      QString::fromUtf8(property.text.data(), property.text.size()));
        }
        ++count;
    }
    EXPECT_EQ(count, 516);
    // One property per table entry, in the table's order and of its kind.
    const QMetaObject* meta = texts.metaObject();
    // The properties inherited from QObject come first in the meta-object, so the texts start at
    // this offset.
    const int offset = QObject::staticMetaObject.propertyCount();
    ASSERT_EQ(meta->propertyCount() - offset, 516);
    int index = offset;
    for (const auto& property : lang::ui_text_properties()) {
        // Table and declared properties are walked in step, so an entry inserted in only one of
        // them shifts all the names after it and fails here.
        QMetaProperty meta_property = meta->property(index++);
        EXPECT_EQ(std::string_view(meta_property.name()), property.name);
        EXPECT_EQ(meta_property.metaType(), property.is_list() ? QMetaType::fromType<QStringList>()
                                                               : QMetaType::fromType<QString>());
        // Texts change at run time, and a QML binding reads a property again only when its notify
        // signal fires.
        EXPECT_TRUE(meta_property.hasNotifySignal());
    }
    EXPECT_EQ(texts.text("btn_close"), "Zamknij");
    EXPECT_EQ(texts.text("lbl_event_na"), "Start/Stop");
    EXPECT_EQ(texts.list("event_type_codes"),
              (QStringList{"Break", "Stop", "Start", "Remote", "NA"}));
}

TEST_F(GlobalsTest, TextSinkWritesKnownKeysOnly) {
    auto& texts = globals->texts();
    UiTextsSink sink(texts);
    QSignalSpy cancel_changed(&texts, &UiTexts::btn_cancelChanged);
    QSignalSpy close_changed(&texts, &UiTexts::btn_closeChanged);
    sink.set_text("btn_cancel", "Cancel");
    // This and the next call must be ignored: the first key does not exist, the second names a
    // list and gets a single text. The list written to btn_cancel below is the same mismatch the
    // other way round.
    sink.set_text("no_such_key", "x");
    sink.set_text("month_names", "not a list");
    sink.set_list("day_short_names", {"Mo", "Tu", "Żó"});
    sink.set_list("btn_cancel", {"x"});
    EXPECT_EQ(texts.text("btn_cancel"), "Cancel");
    EXPECT_EQ(cancel_changed.count(), 1);
    EXPECT_EQ(close_changed.count(), 0);
    // QObject::setProperty would have created a dynamic property for the unknown key; an invalid
    // value shows that the sink did not.
    EXPECT_FALSE(texts.property("no_such_key").isValid());
    EXPECT_EQ(texts.list("month_names").size(), 12);
    EXPECT_EQ(texts.list("day_short_names"), (QStringList{"Mo", "Tu", "Żó"}));
    texts.reset_to_defaults();
    EXPECT_EQ(texts.text("btn_cancel"), "Anuluj");
    // The reset signals like any other write. The second signal is the step from "Cancel" back to
    // the default, and it lets bound screens follow.
    EXPECT_EQ(cancel_changed.count(), 2);
}

TEST_F(GlobalsTest, AboutSinkWritesTheSixContactTexts) {
    // Every field gets a different text, so two swapped setters cannot pass, and the non-ASCII
    // letters show that the encoding survives the way into the properties.
    AboutInfoSink sink(globals->about());
    sink.set_name("Firma Ą");
    sink.set_address("ul. Długa 1");
    sink.set_phone("123");
    sink.set_email("a@b.pl");
    sink.set_www("b.pl");
    sink.set_url("https://b.pl");
    auto& about = globals->about();
    EXPECT_EQ(about.name(), "Firma Ą");
    EXPECT_EQ(about.address(), "ul. Długa 1");
    EXPECT_EQ(about.phone(), "123");
    EXPECT_EQ(about.email(), "a@b.pl");
    EXPECT_EQ(about.www(), "b.pl");
    EXPECT_EQ(about.url(), "https://b.pl");
}

}  // namespace
}  // namespace zud::ui
