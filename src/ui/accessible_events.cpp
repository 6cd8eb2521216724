#include "ui/accessible_events.h"

#include "ui/accessible_focus_first.h"

#include <QAccessibleInterface>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <utility>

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

std::function<void(QAccessibleEvent*)>& observer() {
    static std::function<void(QAccessibleEvent*)> seen;
    return seen;
}

void filter(QAccessibleEvent* event);

// The platform's bridge takes the event while no handler is installed.
void send(QAccessibleEvent* event) {
    if (observer())
        observer()(event);
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&filter);
}

// The caret of the text that moved last: where it was last said to be, when, and
// a move held back while the moves come as a held key's repeats.
struct Caret {
    QPointer<QObject> text;
    int sent = -1;
    QElapsedTimer sent_at;
    QElapsedTimer since;
    int held = -1;
    QTimer* timer = nullptr;
};

Caret& caret() {
    static Caret state;
    return state;
}

void send_caret(QObject* text, int position) {
    QAccessibleTextCursorEvent event(text, position);
    if (!held_until_focus(&event, &send))
        send(&event);
}

void send_held_caret() {
    Caret& c = caret();
    const int position = std::exchange(c.held, -1);
    if (position < 0 || !c.text || position == c.sent)
        return;
    c.sent = position;
    c.sent_at.restart();
    send_caret(c.text.data(), position);
}

// Takes the caret event: it goes out once the work of its key is done (after the
// change of the text the key made, which Qt may report after the move), unless it
// repeats the offset said last. The moves of a held key's repeats go out one each
// kCaretRepeat, the newest in place of those before it, the last once they stop.
void hold_caret(QAccessibleTextCursorEvent* event) {
    Caret& c = caret();
    if (c.timer == nullptr) {
        c.timer = new QTimer;
        c.timer->setSingleShot(true);
        QObject::connect(c.timer, &QTimer::timeout, [] { send_held_caret(); });
    }
    const int position = event->cursorPosition();
    if (c.text != event->object()) {
        // Another text: what was held of the one before goes first.
        c.timer->stop();
        send_held_caret();
        c.text = event->object();
        c.sent = -1;
        c.since.invalidate();
    }
    // The same move reported again (Qt reports a key's move twice).
    if (c.held >= 0 ? position == c.held : position == c.sent)
        return;
    const bool repeat = c.since.isValid() && c.since.elapsed() < kCaretRepeat.count();
    c.since.restart();
    c.held = position;
    if (!repeat) {
        c.timer->start(0);
    } else if (!c.timer->isActive()) {
        // A repeat: the newest move goes out kCaretRepeat after the one sent last.
        const qint64 waited = c.sent_at.isValid() ? c.sent_at.elapsed() : 0;
        c.timer->start(static_cast<int>(std::max<qint64>(kCaretRepeat.count() - waited, 0)));
    }
}

void filter(QAccessibleEvent* event) {
    if (!passes(event))
        return;
    if (event->type() == QAccessible::TextCaretMoved) {
        hold_caret(static_cast<QAccessibleTextCursorEvent*>(event));
        return;
    }
    if (held_until_focus(event, &send))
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

void observe_sent(std::function<void(QAccessibleEvent*)> seen) {
    observer() = std::move(seen);
}

void install_event_filter() {
    if (installed)
        return;
    installed = true;
    QAccessible::installUpdateHandler(&filter);
}

}  // namespace zud::ui::accessibility
