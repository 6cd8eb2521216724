#include "ui/accessible_events.h"

#include "ui/accessible_focus_first.h"

#include <QAccessibleInterface>
#include <QHash>
#include <QObject>
#include <QQuickItem>
#include <QString>

namespace zud::ui::accessibility {
namespace {

struct Told {
    QString name;
    QString description;
    bool name_read = false;
    bool description_read = false;
};

// What clients last read of each object, until the object goes.
QHash<const QObject*, Told>& told_texts() {
    static QHash<const QObject*, Told> texts;
    return texts;
}

bool installed = false;

void filter(QAccessibleEvent* event);

// The platform's bridge takes the event while no handler is installed.
void send(QAccessibleEvent* event) {
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&filter);
}

void filter(QAccessibleEvent* event) {
    if (!passes(event) || held_until_focus(event, &send))
        return;
    send(event);
}

// The text a change event is about, as the object's interface answers now.
QString current(QAccessibleEvent* event, QAccessible::Text kind) {
    QAccessibleInterface* face = event->accessibleInterface();
    return face != nullptr && face->isValid() ? face->text(kind) : QString();
}

// A name or description change a client can use: it read the old text, and the
// text now differs from it (what it reads now is recorded as told).
bool changed_for_a_client(QAccessibleEvent* event, QAccessible::Text kind) {
    // The item with the keyboard is the one a screen reader speaks of: a change of it
    // goes out even unread.
    auto* item = qobject_cast<QQuickItem*>(event->object());
    const bool focused = item != nullptr && item->hasActiveFocus();
    auto found = told_texts().find(event->object());
    if (found == told_texts().end())
        return focused;
    const bool name = kind == QAccessible::Name;
    if (!(name ? found->name_read : found->description_read))
        return focused;
    const QString before = name ? found->name : found->description;
    // Reading it records it as told.
    return current(event, kind) != before;
}

}  // namespace

void told(const QObject* object, QAccessible::Text kind, const QString& text) {
    if (object == nullptr || (kind != QAccessible::Name && kind != QAccessible::Description))
        return;
    auto& texts = told_texts();
    auto found = texts.find(object);
    if (found == texts.end()) {
        found = texts.insert(object, Told{});
        QObject::connect(object, &QObject::destroyed, [object] { told_texts().remove(object); });
    }
    if (kind == QAccessible::Name) {
        found->name = text;
        found->name_read = true;
    } else {
        found->description = text;
        found->description_read = true;
    }
}

bool passes(QAccessibleEvent* event) {
    const QAccessible::Event type = event->type();
    if (type == QAccessible::Focus || type == QAccessible::ObjectHide ||
        type == QAccessible::ObjectDestroyed || type == QAccessible::ObjectCreated)
        return true;
    auto* item = qobject_cast<QQuickItem*>(event->object());
    if (item == nullptr)
        return true;
    if (type == QAccessible::StateChanged) {
        const QAccessible::State changed =
            static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        if (changed.focused)
            return true;
    }
    if (!item->isVisible() || item->window() == nullptr)
        return false;
    QAccessibleInterface* face = event->accessibleInterface();
    const bool text = face != nullptr && face->role() == QAccessible::StaticText;
    if (text && type == QAccessible::ObjectShow)
        return false;
    if (text && type == QAccessible::StateChanged) {
        const QAccessible::State changed =
            static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        QAccessible::State sensitivity;
        sensitivity.disabled = true;
        if (changed == sensitivity)
            return false;
    }
    if (type == QAccessible::NameChanged)
        return changed_for_a_client(event, QAccessible::Name);
    if (type == QAccessible::DescriptionChanged)
        return changed_for_a_client(event, QAccessible::Description);
    return true;
}

void install_event_filter() {
    if (installed)
        return;
    installed = true;
    QAccessible::installUpdateHandler(&filter);
}

}  // namespace zud::ui::accessibility
