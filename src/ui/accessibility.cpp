#include "ui/accessibility.h"

#include "ui/accessible_events.h"

#include <QtQml/qqml.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleObject>
#include <QAccessibleTextInterface>
#include <QAccessibleValueInterface>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "platform/qt/accessible_text.h"
#include "ui/accessible_rows.h"

namespace zud::ui::accessibility {

// The text requests are answered by the routine Qt's widget texts answer them by too.
using accessible_text::Around;
using accessible_text::attribute_run;
using accessible_text::text_piece;
using accessible_text::TextPiece;

namespace {

// The object name of a combo box's announcing timer (one per combo box).
constexpr const char* kAnnounceTimer = "zudAccessibleAnnounce";

// The object behind an item's `Accessible` attached properties: the one the QML
// engine holds for the item, which the item's `Accessible.*` bindings write. A
// control built while assistive technology is active can carry a second, blank one
// among its children (Qt 6.4's control constructor makes it before the engine makes
// its own), so the first child of that class is not necessarily it.
QObject* attached_of(const QQuickItem* item) {
    auto* object = const_cast<QQuickItem*>(item);
    for (QObject* child : item->children()) {
        if (!child->inherits("QQuickAccessibleAttached"))
            continue;
        QQmlAttachedPropertiesFunc make =
            qmlAttachedPropertiesFunction(object, child->metaObject());
        QObject* held =
            make != nullptr ? qmlAttachedPropertiesObject(object, make, false) : nullptr;
        return held != nullptr ? held : child;
    }
    return nullptr;
}

// In the tree: the item declares accessible properties and is not ignored.
bool exposed(const QQuickItem* item) {
    QObject* attached = attached_of(item);
    return attached != nullptr && !attached->property("ignored").toBool();
}

// What a kept list of the exposed items under an item depends on: each item the
// listing went through (what an unexposed one holds, whether each is in the tree, where
// a row stands); any change to one of them makes the list stale. (The roles the items
// declare are fixed; that of the item listed is followed.)
class ChildrenWatch : public QObject {
    Q_OBJECT
public:
    bool stale() const { return stale_; }
    // An exposed item listed; `row`: one of a table's rows, listed in the order shown.
    void follow_listed(QQuickItem* item, bool row) {
        follow_attached(attached_of(item), false);
        if (row)
            connect(item, &QQuickItem::yChanged, this, &ChildrenWatch::changed);
    }
    // An unexposed item gone through, `holds_rows` where rows were listed from under it.
    void follow_between(QQuickItem* item, bool holds_rows) {
        connect(item, &QQuickItem::childrenChanged, this, &ChildrenWatch::changed);
        follow_attached(attached_of(item), false);
        if (holds_rows)
            connect(item, &QQuickItem::yChanged, this, &ChildrenWatch::changed);
    }
    // The item whose children are listed: what it holds, and its own role (a table
    // lists its rows in the order shown).
    void follow_root(QQuickItem* item) {
        connect(item, &QQuickItem::childrenChanged, this, &ChildrenWatch::changed);
        follow_attached(attached_of(item), true);
    }
public slots:
    void changed() { stale_ = true; }

private:
    void follow_attached(QObject* attached, bool role) {
        if (attached == nullptr)
            return;
        // The attached objects are all of one class: its signals are looked up once.
        static const QMetaObject* known = nullptr;
        static QMetaMethod ignored_changed;
        static QMetaMethod role_changed;
        const QMetaObject* meta = attached->metaObject();
        if (meta != known) {
            known = meta;
            ignored_changed = meta->method(meta->indexOfSignal("ignoredChanged()"));
            role_changed = meta->method(meta->indexOfSignal("roleChanged()"));
        }
        static const QMetaMethod slot =
            staticMetaObject.method(staticMetaObject.indexOfSlot("changed()"));
        if (ignored_changed.isValid())
            connect(attached, ignored_changed, this, slot);
        if (role && role_changed.isValid())
            connect(attached, role_changed, this, slot);
    }

    bool stale_ = false;
};

QAccessible::Role role_of(const QQuickItem* item);

// The exposed items under `item`, each in place of the unexposed items around it; each
// item gone through followed by `watch` where there is one, `rows` (a table's) among
// them. Whether a row was listed.
bool exposed_children(const QQuickItem* item, std::vector<QQuickItem*>& out,
                      ChildrenWatch* watch = nullptr, bool rows = false) {
    bool listed_row = false;
    for (QQuickItem* child : item->childItems()) {
        if (exposed(child)) {
            out.push_back(child);
            if (watch != nullptr) {
                const bool row = rows && role_of(child) == QAccessible::Row;
                watch->follow_listed(child, row);
                listed_row = listed_row || row;
            }
        } else {
            const bool held = exposed_children(child, out, watch, rows);
            if (watch != nullptr)
                watch->follow_between(child, held);
            listed_row = listed_row || held;
        }
    }
    return listed_row;
}

QRect screen_rect(const QQuickItem* item) {
    if (item == nullptr || item->window() == nullptr)
        return {};
    QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return scene.toAlignedRect().translated(item->window()->mapToGlobal(QPoint(0, 0)));
}

bool bool_property(const QObject* object, const char* name) {
    return object != nullptr && object->property(name).toBool();
}

QObject* combo_popup(const QQuickItem* combo) {
    return qvariant_cast<QObject*>(combo->property("popup"));
}

bool popup_open(const QQuickItem* combo) {
    return bool_property(combo_popup(combo), "visible");
}

QString combo_text_at(QQuickItem* combo, int row) {
    QString text;
    QMetaObject::invokeMethod(combo, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, row));
    return text;
}

// One entry of a combo box's list: a list item that exists whether the list is open
// or not, valid while the combo box has that many entries.
class ComboRow : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ComboRow(QQuickItem* combo, int row) : combo_(combo), row_(row) {}

    bool isValid() const override { return combo_ && row_ < combo_->property("count").toInt(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return combo_ ? combo_->window() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return combo_ ? QAccessible::queryAccessibleInterface(combo_) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? combo_text_at(combo_, row_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!combo_)
            return {};
        // While the list is open, the entry's own row; otherwise the combo box.
        QObject* popup = combo_popup(combo_);
        auto* list = popup != nullptr && popup->property("visible").toBool()
                         ? qvariant_cast<QQuickItem*>(popup->property("contentItem"))
                         : nullptr;
        QQuickItem* entry = nullptr;
        if (list != nullptr && list->metaObject()->indexOfMethod("itemAtIndex(int)") >= 0)
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, entry),
                                      Q_ARG(int, row_));
        return screen_rect(entry != nullptr ? entry : combo_.data());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!combo_)
            return s;
        s.selectable = true;
        // Only an entry taken is selected: the entry that only a pick chooses
        // (pickOnlyIndex) is merely marked while it is the current one.
        const QVariant pick_only = combo_->property("pickOnlyIndex");
        s.selected = combo_->property("currentIndex").toInt() == row_ &&
                     !(pick_only.isValid() && pick_only.toInt() == row_);
        // The entry the arrows reached has the accessible focus (the combo box keeps
        // the keyboard).
        s.focusable = true;
        s.focused = reached_entry(combo_) == row_;
        s.disabled = !combo_->isEnabled();
        s.offscreen = !popup_open(combo_);
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name != pressAction() || !isValid() || !combo_->isEnabled())
            return;
        combo_->setProperty("currentIndex", row_);
        QMetaObject::invokeMethod(combo_, "activated", Q_ARG(int, row_));
        if (QObject* popup = combo_popup(combo_))
            QMetaObject::invokeMethod(popup, "close");
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QQuickItem> combo_;
    int row_;
};

// A text input or text edit the user cannot type in.
bool read_only_input(const QQuickItem* item) {
    return (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) &&
           bool_property(item, "readOnly");
}

// What a name says: the combining long stroke overlay (U+0336) only draws a struck
// text; the words are the text without it.
QString spoken(QString text) {
    return text.remove(QChar(0x0336));
}

// The role an item declares (Accessible.role), else the one its kind has: the
// controls keep theirs out of reach (Qt's own interface asks a private method),
// so they are named here by class, most derived first.
QAccessible::Role role_of(const QQuickItem* item) {
    QObject* attached = attached_of(item);
    auto declared = attached != nullptr
                        ? static_cast<QAccessible::Role>(attached->property("role").toInt())
                        : QAccessible::NoRole;
    // A read-only input shows a text the user cannot change: it is read out as a
    // text, not as a field to type in. This comes before the declared role: a text
    // field declares the editable-text role itself once assistive technology
    // connects, read-only or not.
    if (read_only_input(item) &&
        (declared == QAccessible::NoRole || declared == QAccessible::EditableText))
        return QAccessible::StaticText;
    if (declared != QAccessible::NoRole)
        return declared;
    struct Kind {
        const char* class_name;
        QAccessible::Role role;
    };
    static const Kind kinds[] = {
        {"QQuickCheckDelegate", QAccessible::CheckBox},
        {"QQuickRadioDelegate", QAccessible::RadioButton},
        {"QQuickSwitchDelegate", QAccessible::CheckBox},
        {"QQuickItemDelegate", QAccessible::ListItem},
        {"QQuickMenuItem", QAccessible::MenuItem},
        {"QQuickTabButton", QAccessible::PageTab},
        {"QQuickCheckBox", QAccessible::CheckBox},
        {"QQuickRadioButton", QAccessible::RadioButton},
        {"QQuickSwitch", QAccessible::CheckBox},
        {"QQuickAbstractButton", QAccessible::Button},
        {"QQuickComboBox", QAccessible::ComboBox},
        {"QQuickTabBar", QAccessible::PageTabList},
        {"QQuickSpinBox", QAccessible::SpinBox},
        {"QQuickSlider", QAccessible::Slider},
        {"QQuickRangeSlider", QAccessible::Slider},
        {"QQuickDial", QAccessible::Dial},
        {"QQuickProgressBar", QAccessible::ProgressBar},
        {"QQuickScrollBar", QAccessible::ScrollBar},
        {"QQuickScrollIndicator", QAccessible::Indicator},
        {"QQuickBusyIndicator", QAccessible::Indicator},
        {"QQuickPageIndicator", QAccessible::Indicator},
        {"QQuickGroupBox", QAccessible::Grouping},
        {"QQuickToolBar", QAccessible::ToolBar},
        {"QQuickPane", QAccessible::Pane},
        {"QQuickTextInput", QAccessible::EditableText},
        {"QQuickTextEdit", QAccessible::EditableText},
        {"QQuickText", QAccessible::StaticText},
        {"QQuickImage", QAccessible::Graphic},
        {"QQuickListView", QAccessible::List},
    };
    for (const Kind& kind : kinds) {
        if (item->inherits(kind.class_name))
            return kind.role;
    }
    if (item->inherits("QQuickPopupItem")) {
        QObject* popup = item->parent();
        if (popup != nullptr && popup->inherits("QQuickMenu"))
            return QAccessible::PopupMenu;
        if (popup != nullptr && popup->inherits("QQuickToolTip"))
            return QAccessible::ToolTip;
        return QAccessible::Dialog;
    }
    return QAccessible::Client;
}

bool one_of(QAccessible::Role role, std::initializer_list<QAccessible::Role> roles) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

bool has_value(QAccessible::Role role) {
    return one_of(role, {QAccessible::Slider, QAccessible::SpinBox, QAccessible::ProgressBar,
                         QAccessible::ScrollBar, QAccessible::Dial});
}

// A column header is pressed to sort its table, a day cell of a date picker to pick it.
bool pressable(QAccessible::Role role) {
    return one_of(role, {QAccessible::Button, QAccessible::CheckBox, QAccessible::RadioButton,
                         QAccessible::ComboBox, QAccessible::PageTab, QAccessible::MenuItem,
                         QAccessible::ListItem, QAccessible::Link, QAccessible::ButtonMenu,
                         QAccessible::ColumnHeader, QAccessible::Cell});
}

// The exposed item that holds the keyboard of `item`'s window: the one with the active
// focus or, where that one is not in the tree (the text input inside a control), the
// nearest exposed item around it. Only it says it is focused; the dialog or the
// focus scopes around it do not.
const QQuickItem* keyboard_holder(const QQuickItem* item) {
    const QQuickWindow* window = item->window();
    if (window == nullptr)
        return nullptr;
    for (const QQuickItem* at = window->activeFocusItem(); at != nullptr; at = at->parentItem()) {
        if (at == window->contentItem())
            return nullptr;
        if (exposed(at))
            return at;
    }
    return nullptr;
}

// The dialog an item is shown in: its nearest exposed ancestor of the dialog role.
QQuickItem* dialog_of(const QQuickItem* item) {
    for (QQuickItem* at = item->parentItem(); at != nullptr; at = at->parentItem()) {
        if (exposed(at) && role_of(at) == QAccessible::Dialog)
            return at;
    }
    return nullptr;
}

QString declared(const QQuickItem* item, const char* property) {
    QObject* attached = attached_of(item);
    return attached != nullptr ? attached->property(property).toString() : QString();
}

// What a dialog says, in the order shown: its texts and its read-only values (as
// "caption: value"), each a sentence. Left out: the title (its name), a caption said by
// the control it names, controls, and what is hidden. The roles inside which texts are
// looked for: the plain items that lay out the body.
void said_in(const QQuickItem* item, std::vector<QString>& said, std::vector<QString>& names) {
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible())
            continue;
        if (!exposed(child)) {
            said_in(child, said, names);
            continue;
        }
        const QAccessible::Role role = role_of(child);
        if (role == QAccessible::StaticText) {
            const QString text = spoken(child->property("text").toString()).trimmed();
            QString name = spoken(declared(child, "name")).trimmed();
            if (read_only_input(child)) {
                said.push_back(name.isEmpty() || name == text ? text : name + ": " + text);
                names.push_back(name);
            } else {
                said.push_back(text.isEmpty() ? name : text);
                names.push_back({});
            }
        } else if (one_of(role, {QAccessible::Client, QAccessible::Pane, QAccessible::Grouping,
                                 QAccessible::Section, QAccessible::Form})) {
            said_in(child, said, names);
        } else {
            // A control says its own name: a caption before it that repeats the name is
            // its label, not part of what the dialog says.
            names.push_back(spoken(declared(child, "name")).trimmed());
            said.push_back({});
        }
    }
}

QString dialog_says(const QQuickItem* dialog) {
    std::vector<QString> said;
    std::vector<QString> names;
    said_in(dialog, said, names);
    const QString title = spoken(declared(dialog, "name")).trimmed();
    QStringList sentences;
    for (std::size_t i = 0; i < said.size(); ++i) {
        const QString& text = said[i];
        if (text.isEmpty() || text == title)
            continue;
        if (i + 1 < said.size() && names[i].isEmpty() && names[i + 1] == text)
            continue;
        const QChar last = text.back();
        sentences << (QStringLiteral(".!?:").contains(last) ? text : text + '.');
    }
    return sentences.join(' ');
}

// The text an input shows: a password only masked.
QString input_text(const QQuickItem* item) {
    const bool masked =
        item->inherits("QQuickTextInput") && item->property("echoMode").toInt() != 0;
    return item->property(masked ? "displayText" : "text").toString();
}

// The item's property holding the text last announced of it.
constexpr const char* kAnnouncedText = "zudAccessibleText";

// Announces what changed between the text last announced of `item` and the one it
// shows now: the characters inserted, those removed, or both at one offset.
void announce_text_change(QQuickItem* item) {
    const QString before = item->property(kAnnouncedText).toString();
    const QString now = input_text(item);
    if (before == now)
        return;
    item->setProperty(kAnnouncedText, now);
    const qsizetype shorter = std::min(before.size(), now.size());
    qsizetype head = 0;
    while (head < shorter && before[head] == now[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    const QString removed = before.mid(head, before.size() - head - tail);
    const QString inserted = now.mid(head, now.size() - head - tail);
    const int at = static_cast<int>(head);
    if (removed.isEmpty()) {
        QAccessibleTextInsertEvent event(item, at, inserted);
        QAccessible::updateAccessibility(&event);
    } else if (inserted.isEmpty()) {
        QAccessibleTextRemoveEvent event(item, at, removed);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(item, at, removed, inserted);
        QAccessible::updateAccessibility(&event);
    }
}

// Relays a text input's change signals (its class is private to Qt, so they are
// connected by name) to announce_text_change.
class TextWatch : public QObject {
    Q_OBJECT
public:
    explicit TextWatch(QQuickItem* item) : QObject(item), item_(item) {}
public slots:
    void changed() { announce_text_change(item_); }

private:
    QQuickItem* item_;
};

// A text input announces each change of its text (typed, deleted, pasted or set),
// once, as it happens, before the caret's move that follows. Watched once.
void follow_text_changes(QQuickItem* item) {
    if (item->property(kAnnouncedText).isValid())
        return;
    item->setProperty(kAnnouncedText, input_text(item));
    auto* watch = new TextWatch(item);
    const QMetaMethod slot =
        watch->metaObject()->method(watch->metaObject()->indexOfSlot("changed()"));
    const QMetaObject* meta = item->metaObject();
    for (const char* signal : {"textChanged()", "displayTextChanged()"}) {
        const int index = meta->indexOfSignal(signal);
        if (index >= 0)
            QObject::connect(item, meta->method(index), watch, slot);
    }
}

// The children of `item` in the tree: its exposed items, a table's rows among them in
// the order shown (not the order its view made them).
std::vector<QQuickItem*> listed_children(const QQuickItem* item, bool table,
                                         ChildrenWatch* watch = nullptr) {
    std::vector<QQuickItem*> out;
    exposed_children(item, out, watch, table);
    if (table)
        order_as_shown(out,
                       [](const QQuickItem* child) { return role_of(child) == QAccessible::Row; });
    return out;
}

// An item of the screens that declares accessible properties: see accessibility.h.
class Item : public QAccessibleObject,
             public QAccessibleActionInterface,
             public QAccessibleTextInterface,
             public QAccessibleEditableTextInterface,
             public QAccessibleValueInterface {
public:
    explicit Item(QQuickItem* item) : QAccessibleObject(item) {
        // Assistive technology hears of an item turning disabled or enabled.
        QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
            QAccessible::State changed;
            changed.disabled = true;
            QAccessibleStateChangeEvent event(item, changed);
            QAccessible::updateAccessibility(&event);
        });
        // A combo box announces what it shows and its selected entry whenever they
        // change, also when the list changes under it (not only on a choice): its
        // change signals start a zero-time timer, whose timeout announces once.
        if (item->inherits("QQuickComboBox") &&
            item->findChild<QTimer*>(kAnnounceTimer) == nullptr) {
            auto* timer = new QTimer(item);
            timer->setObjectName(kAnnounceTimer);
            timer->setSingleShot(true);
            timer->setInterval(0);
            QObject::connect(timer, &QTimer::timeout, item, [item] {
                QAccessibleValueChangeEvent value(item, item->property("displayText"));
                QAccessible::updateAccessibility(&value);
                QAccessibleEvent selection(item, QAccessible::SelectionWithin);
                QAccessible::updateAccessibility(&selection);
            });
            const QMetaObject* meta = item->metaObject();
            const QMetaMethod start =
                timer->metaObject()->method(timer->metaObject()->indexOfSlot("start()"));
            for (const char* signal : {"displayTextChanged()", "currentIndexChanged()"}) {
                const int index = meta->indexOfSignal(signal);
                if (index >= 0)
                    QObject::connect(item, meta->method(index), timer, start);
            }
        }
        if (item->inherits("QQuickComboBox"))
            follow_reached_entry(item);
        if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
            follow_text_changes(item);
        // A data table (its role may not be declared yet while the item is built).
        if (item->metaObject()->indexOfProperty("currentRow") >= 0 &&
            item->metaObject()->indexOfProperty("rows") >= 0)
            follow_current_row(item);
    }
    ~Item() override {
        for (QAccessible::Id id : rows_)
            QAccessible::deleteAccessibleInterface(id);
    }

    QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
    QObject* attached() const { return attached_of(item()); }
    bool text_input() const { return role() == QAccessible::EditableText; }
    // A combo box reads out the entry it shows as its text.
    bool text_item() const { return text_input() || role() == QAccessible::StaticText || combo(); }
    bool combo() const { return role() == QAccessible::ComboBox; }
    bool enabled() const { return item()->isEnabled(); }
    bool takes_keyboard() const {
        return item()->activeFocusOnTab() || item()->property("focusPolicy").toInt() != 0;
    }
    bool writable() const { return enabled() && !bool_property(item(), "readOnly"); }
    bool password() const {
        return text_input() && item()->property("echoMode").toInt() != 0;  // 0: TextInput.Normal
    }

    QWindow* window() const override { return item()->window(); }
    QAccessible::Role role() const override { return role_of(item()); }
    QRect rect() const override { return screen_rect(item()); }

    QAccessibleInterface* parent() const override {
        if (item()->window() == nullptr)
            return nullptr;
        for (QQuickItem* at = item()->parentItem(); at != nullptr; at = at->parentItem()) {
            if (at == item()->window()->contentItem())
                break;
            if (exposed(at))
                return QAccessible::queryAccessibleInterface(at);
        }
        return QAccessible::queryAccessibleInterface(item()->window());
    }
    std::vector<QQuickItem*> items() const {
        if (role() != QAccessible::Table)
            return listed_children(item(), false);
        // A table's children are kept from one ask to the next: a screen reader asks
        // for the place of the row it is given and for the rows around it, and each
        // listing goes through every row and cell. They are listed again once anything
        // the listing went through has changed (ChildrenWatch): the view making,
        // pooling, reusing or destroying rows, a row scrolled into or out of view, rows
        // moved by a refill, a sort, an insertion or a removal.
        const bool kept = watch_ != nullptr && !watch_->stale() &&
                          std::none_of(kept_.begin(), kept_.end(),
                                       [](const QPointer<QQuickItem>& at) { return at.isNull(); });
        if (kept)
            return std::vector<QQuickItem*>(kept_.begin(), kept_.end());
        watch_ = std::make_unique<ChildrenWatch>();
        watch_->follow_root(item());
        std::vector<QQuickItem*> out = listed_children(item(), true, watch_.get());
        kept_.assign(out.begin(), out.end());
        return out;
    }
    int row_count() const { return combo() ? item()->property("count").toInt() : 0; }
    int childCount() const override { return static_cast<int>(items().size()) + row_count(); }
    QAccessibleInterface* child(int index) const override {
        auto children = items();
        if (index < 0)
            return nullptr;
        if (index < static_cast<int>(children.size()))
            return QAccessible::queryAccessibleInterface(children[index]);
        int row = index - static_cast<int>(children.size());
        if (row >= row_count())
            return nullptr;
        while (static_cast<int>(rows_.size()) <= row) {
            rows_.push_back(QAccessible::registerAccessibleInterface(
                new ComboRow(item(), static_cast<int>(rows_.size()))));
        }
        return QAccessible::accessibleInterface(rows_[row]);
    }
    // Asked for every event a screen reader takes: the children are listed once.
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr)
            return -1;
        const auto children = items();
        auto* of = qobject_cast<QQuickItem*>(child->object());
        for (std::size_t i = 0; of != nullptr && i < children.size(); ++i) {
            if (children[i] == of)
                return static_cast<int>(i);
        }
        for (std::size_t row = 0; row < rows_.size(); ++row) {
            if (QAccessible::accessibleInterface(rows_[row]) == child)
                return static_cast<int>(children.size() + row);
        }
        return -1;
    }

    // What a client reads is recorded: a change is announced only against it.
    QString text(QAccessible::Text t) const override {
        QString read = text_of(t);
        told(object(), t, read);
        return read;
    }
    QString text_of(QAccessible::Text t) const {
        QObject* a = attached();
        switch (t) {
            case QAccessible::Name: {
                QString name = a != nullptr ? a->property("name").toString() : QString();
                if (name.isEmpty() && role() == QAccessible::StaticText)
                    return spoken(item()->property("text").toString());
                return spoken(name);
            }
            case QAccessible::Description: {
                QString description =
                    a != nullptr ? a->property("description").toString() : QString();
                // A screen reader says a text's name, not its content: the value a
                // read-only input shows is its description too.
                if (description.isEmpty() && read_only_input(item()))
                    return shown_text();
                // A dialog's question or outcome: what its body says.
                if (description.isEmpty() && role() == QAccessible::Dialog)
                    return dialog_says(item());
                return description;
            }
            case QAccessible::Value:
                if (text_input() || read_only_input(item()))
                    return shown_text();
                if (combo())
                    return item()->property("displayText").toString();
                if (has_value(role()))
                    return currentValue().toString();
                return {};
            default:
                return {};
        }
    }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t == QAccessible::Value && text_input())
            replace_all(text);
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        QObject* a = attached();
        QAccessible::Role r = role();
        // A control's button keeps its check state and press in its own properties.
        bool button = item()->inherits("QQuickAbstractButton");
        s.checkable =
            bool_property(a, "checkable") || (button && bool_property(item(), "checkable"));
        s.checked = bool_property(a, "checked") || (button && bool_property(item(), "checked"));
        s.checkStateMixed =
            bool_property(a, "checkStateMixed") ||
            (button && item()->property("checkState").toInt() == Qt::PartiallyChecked);
        // A text field flags itself editable once assistive technology connects,
        // read-only or not: a read-only input is not.
        s.editable = (bool_property(a, "editable") && !read_only_input(item())) ||
                     r == QAccessible::EditableText;
        s.multiLine = bool_property(a, "multiLine");
        s.readOnly = bool_property(a, "readOnly") || read_only_input(item());
        s.selectable = bool_property(a, "selectable");
        s.selected = bool_property(a, "selected");
        s.pressed = bool_property(a, "pressed") || (button && bool_property(item(), "pressed"));
        s.defaultButton = bool_property(a, "defaultButton");
        s.passwordEdit = bool_property(a, "passwordEdit") || password();
        s.searchEdit = bool_property(a, "searchEdit");
        s.selectableText = bool_property(a, "selectableText");
        // Qt's attached state calls every item focusable; here it is what takes the focus.
        // A read-only input (a text) takes it only where Tab stops on it.
        s.focusable = read_only_input(item()) ? item()->activeFocusOnTab()
                                              : item()->activeFocusOnTab() ||
                                                    item()->property("focusPolicy").toInt() != 0 ||
                                                    pressable(r) || r == QAccessible::EditableText;
        s.focused = item()->hasActiveFocus() && keyboard_holder(item()) == item();
        // A table's row the keyboard is on has the accessible focus (the table keeps
        // the keyboard and its keys).
        if (r == QAccessible::Row && s.selectable) {
            s.focusable = true;
            s.focused = row_has_keyboard(item(), s.selected);
        }
        s.invisible = !item()->isVisible();
        s.disabled = !enabled();
        if (combo()) {
            s.expandable = true;
            s.expanded = popup_open(item());
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        switch (type) {
            case QAccessible::ActionInterface:
                return static_cast<QAccessibleActionInterface*>(this);
            case QAccessible::TextInterface:
                return text_item() ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
            case QAccessible::EditableTextInterface:
                return text_input() ? static_cast<QAccessibleEditableTextInterface*>(this)
                                    : nullptr;
            case QAccessible::ValueInterface:
                return has_value(role()) ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
            default:
                return nullptr;
        }
    }

    // Actions: none of them acts while the item is disabled.
    QStringList actionNames() const override {
        QStringList names;
        QAccessible::Role r = role();
        if (r == QAccessible::CheckBox || r == QAccessible::RadioButton)
            names << toggleAction();
        if (pressable(r))
            names << pressAction();
        if (has_value(r) && r != QAccessible::ProgressBar)
            names << increaseAction() << decreaseAction();
        if (state().focusable)
            names << setFocusAction();
        return names;
    }
    void doAction(const QString& name) override {
        if (!enabled() || !actionNames().contains(name))
            return;
        if (name == setFocusAction()) {
            item()->forceActiveFocus(Qt::OtherFocusReason);
            return;
        }
        // A press acts as a click does: a control that takes the keyboard takes it
        // first, so that a dialog its action opens gives the keyboard back to it.
        if ((name == pressAction() || name == toggleAction()) && takes_keyboard())
            item()->forceActiveFocus(Qt::OtherFocusReason);
        if (name == pressAction() && combo()) {
            if (QObject* popup = combo_popup(item()))
                QMetaObject::invokeMethod(popup, popup_open(item()) ? "close" : "open");
        } else {
            // The item's own handler (Accessible.onPressAction and the like).
            const char* signal = name == pressAction()      ? "pressAction"
                                 : name == toggleAction()   ? "toggleAction"
                                 : name == increaseAction() ? "increaseAction"
                                                            : "decreaseAction";
            QMetaObject::invokeMethod(attached(), signal);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // A text of a dialog is part of what the dialog says (its description): it
    // labels the dialog, so a screen reader says the description whole rather than
    // the longer texts alone.
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        QVector<QPair<QAccessibleInterface*, QAccessible::Relation>> out;
        if (!(match & QAccessible::Labelled) || role() != QAccessible::StaticText)
            return out;
        if (QQuickItem* dialog = dialog_of(item())) {
            if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(dialog))
                out.push_back({face, QAccessible::Labelled});
        }
        return out;
    }

    // Text: the shown text of a text or text input (a password only masked).
    QString shown_text() const {
        return item()->property(password() || combo() ? "displayText" : "text").toString();
    }
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        int from = item()->property("selectionStart").toInt();
        int to = item()->property("selectionEnd").toInt();
        if (index == 0 && from != to) {
            *start = from;
            *end = to;
        }
    }
    int selectionCount() const override {
        return item()->property("selectionStart").toInt() !=
                       item()->property("selectionEnd").toInt()
                   ? 1
                   : 0;
    }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0 && text_input())
            QMetaObject::invokeMethod(item(), "deselect");
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0 && text_input())
            QMetaObject::invokeMethod(item(), "select", Q_ARG(int, start), Q_ARG(int, end));
    }
    int cursorPosition() const override { return item()->property("cursorPosition").toInt(); }
    void setCursorPosition(int position) override {
        if (text_input())
            item()->setProperty("cursorPosition", position);
    }
    QString text(int start, int end) const override { return shown_text().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(shown_text().size()); }
    QRect characterRect(int offset) const override {
        if (!text_input() || item()->window() == nullptr)
            return {};
        QRectF local;
        QMetaObject::invokeMethod(item(), "positionToRectangle", Q_RETURN_ARG(QRectF, local),
                                  Q_ARG(int, offset));
        QRectF scene = item()->mapRectToScene(local);
        return scene.toAlignedRect().translated(item()->window()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& point) const override {
        if (!text_input() || item()->window() == nullptr)
            return -1;
        QPointF local =
            item()->mapFromScene(QPointF(point - item()->window()->mapToGlobal(QPoint(0, 0))));
        int position = -1;
        QMetaObject::invokeMethod(item(), "positionAt", Q_RETURN_ARG(int, position),
                                  Q_ARG(qreal, local.x()), Q_ARG(qreal, local.y()), Q_ARG(int, 0));
        return position;
    }
    void scrollToSubstring(int, int) override {}
    // By boundary (accessible_text.h); -2 is the caret, as AT-SPI asks it.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                             int* end) const override {
        return piece(offset, boundary, Around::Before, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                         int* end) const override {
        return piece(offset, boundary, Around::At, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                            int* end) const override {
        return piece(offset, boundary, Around::After, start, end);
    }
    QString piece(int offset, QAccessible::TextBoundaryType boundary, Around where, int* start,
                  int* end) const {
        if (offset == -2)
            offset = cursorPosition();
        TextPiece found = text_piece(shown_text(), offset, boundary, where);
        *start = found.start;
        *end = found.end;
        return found.text;
    }
    // One run of no attributes over the whole text: a screen reader reads the text
    // run by run.
    QString attributes(int offset, int* start, int* end) const override {
        attribute_run(shown_text(), offset, start, end);
        return {};
    }

    // Editable text: a change made this way counts as the user's own typing.
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        QString now = item()->property("text").toString();
        start = std::clamp(start, 0, static_cast<int>(now.size()));
        end = std::clamp(end, start, static_cast<int>(now.size()));
        replace_all(now.left(start) + text + now.mid(end));
    }
    void replace_all(const QString& text) {
        if (!text_input() || !writable() || item()->property("text").toString() == text)
            return;
        item()->setProperty("text", text);
        QMetaObject::invokeMethod(item(), "textEdited");
    }

    // Value (sliders, spin boxes, progress bars, scroll bars), in the units shown
    // beside the control: an item that shows its value scaled (a level 0-10 as a
    // percent) declares the factor as its `valueScale` property.
    double value_scale() const {
        bool ok = false;
        const double scale = item()->property("valueScale").toDouble(&ok);
        return ok && scale > 0 ? scale : 1.0;
    }
    QVariant scaled(const char* name) const {
        const QVariant value = item()->property(name);
        const double scale = value_scale();
        return scale == 1.0 || !value.isValid() ? value : QVariant(value.toDouble() * scale);
    }
    QVariant currentValue() const override { return scaled("value"); }
    void setCurrentValue(const QVariant& value) override {
        if (!enabled() || role() == QAccessible::ProgressBar)
            return;
        const double scale = value_scale();
        item()->setProperty("value", scale == 1.0 ? value : QVariant(value.toDouble() / scale));
    }
    QVariant maximumValue() const override { return scaled("to"); }
    QVariant minimumValue() const override { return scaled("from"); }
    QVariant minimumStepSize() const override { return scaled("stepSize"); }

private:
    mutable std::vector<QAccessible::Id> rows_;
    // A table's children as last listed, and what they depend on (null: none kept).
    mutable std::vector<QPointer<QQuickItem>> kept_;
    mutable std::unique_ptr<ChildrenWatch> watch_;
};

}  // namespace

QAccessibleInterface* control_factory(const QString&, QObject* object) {
    // Asked with the most derived class name first, before Qt's factory sees the
    // item as a QQuickItem: the answer does not depend on the order of installation.
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item == nullptr)
        return nullptr;
    if (attached_of(item) == nullptr)
        return nullptr;
    return new Item(item);
}

std::vector<QQuickItem*> children_listed_now(const QQuickItem* item) {
    return listed_children(item, role_of(item) == QAccessible::Table);
}

bool in_tree(const QQuickItem* item) {
    return item != nullptr && exposed(item);
}

void install() {
    QAccessible::installFactory(&control_factory);
    install_event_filter();
}

}  // namespace zud::ui::accessibility

#include "accessibility.moc"
