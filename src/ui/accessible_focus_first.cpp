#include "ui/accessible_focus_first.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <bit>
#include <chrono>
#include <functional>
#include <iterator>
#include <vector>

namespace zud::ui::accessibility {
namespace {

// The property that puts an item's descendants under the rule.
constexpr const char* kFocusFirst = "accessibleFocusFirst";
// How long the changes are held: past the zero-time timers of the key's work and
// long enough for a screen reader to have taken up the focus event before the
// changes come (Orca reads every event that has come before it takes up the next
// one it queued: a burst before it takes up the focus delays the focus).
constexpr std::chrono::milliseconds kHeldFor{250};

struct Held {
    QPointer<QObject> object;
    QAccessible::Event type;
    QAccessible::State states;              // of a state change: every state that changed
    std::function<void(QObject*)> rebuild;  // the event as it came (order-kept kinds)
};

std::vector<Held>& held() {
    static std::vector<Held> events;
    return events;
}

void (*sender)(QAccessibleEvent*) = nullptr;

// Every state that changed in `a` or in `b`.
QAccessible::State either(const QAccessible::State& a, const QAccessible::State& b) {
    return std::bit_cast<QAccessible::State>(std::bit_cast<quint64>(a) | std::bit_cast<quint64>(b));
}

bool under_the_rule(const QQuickItem* item) {
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        const QVariant flag = at->property(kFocusFirst);
        if (flag.isValid())
            return flag.toBool();
    }
    return false;
}

// Sends the held events of `only` (all of them for null), in the order held.
void send_held(const QObject* only = nullptr) {
    std::vector<Held> events;
    auto& all = held();
    if (only == nullptr) {
        events.swap(all);
    } else {
        const auto of = [only](const Held& h) { return h.object == only; };
        std::copy_if(all.begin(), all.end(), std::back_inserter(events), of);
        all.erase(std::remove_if(all.begin(), all.end(), of), all.end());
    }
    for (const Held& h : events) {
        QObject* object = h.object.data();
        // Nothing of an item gone or hidden meanwhile (a closed picker).
        auto* item = qobject_cast<QQuickItem*>(object);
        if (item == nullptr || !item->isVisible() || item->window() == nullptr || sender == nullptr)
            continue;
        if (h.rebuild) {
            h.rebuild(object);
        } else if (h.type == QAccessible::StateChanged) {
            QAccessibleStateChangeEvent event(object, h.states);
            sender(&event);
        } else {
            QAccessibleEvent event(object, h.type);
            sender(&event);
        }
    }
}

QTimer* timer() {
    static QPointer<QTimer> timer;
    if (timer == nullptr && QCoreApplication::instance() != nullptr) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(kHeldFor);
        QObject::connect(timer, &QTimer::timeout, timer, [] { send_held(); });
    }
    return timer;
}

// The event as it came, to be sent again later; null for a kind not held.
std::function<void(QObject*)> rebuilt(QAccessibleEvent* event) {
    auto send = [](QAccessibleEvent& e) {
        if (sender != nullptr)
            sender(&e);
    };
    switch (event->type()) {
        case QAccessible::ValueChanged: {
            const QVariant value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
            return [value, send](QObject* o) {
                QAccessibleValueChangeEvent e(o, value);
                send(e);
            };
        }
        case QAccessible::TextInserted: {
            auto* t = static_cast<QAccessibleTextInsertEvent*>(event);
            const int position = t->changePosition();
            const QString text = t->textInserted();
            return [position, text, send](QObject* o) {
                QAccessibleTextInsertEvent e(o, position, text);
                send(e);
            };
        }
        case QAccessible::TextRemoved: {
            auto* t = static_cast<QAccessibleTextRemoveEvent*>(event);
            const int position = t->changePosition();
            const QString text = t->textRemoved();
            return [position, text, send](QObject* o) {
                QAccessibleTextRemoveEvent e(o, position, text);
                send(e);
            };
        }
        case QAccessible::TextUpdated: {
            auto* t = static_cast<QAccessibleTextUpdateEvent*>(event);
            const int position = t->changePosition();
            const QString removed = t->textRemoved();
            const QString inserted = t->textInserted();
            return [position, removed, inserted, send](QObject* o) {
                QAccessibleTextUpdateEvent e(o, position, removed, inserted);
                send(e);
            };
        }
        case QAccessible::TextCaretMoved: {
            const int position = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
            return [position, send](QObject* o) {
                QAccessibleTextCursorEvent e(o, position);
                send(e);
            };
        }
        case QAccessible::TextSelectionChanged: {
            auto* t = static_cast<QAccessibleTextSelectionEvent*>(event);
            const int start = t->selectionStart();
            const int end = t->selectionEnd();
            return [start, end, send](QObject* o) {
                QAccessibleTextSelectionEvent e(o, start, end);
                send(e);
            };
        }
        case QAccessible::SelectionWithin:
            return [send](QObject* o) {
                QAccessibleEvent e(o, QAccessible::SelectionWithin);
                send(e);
            };
        default:
            return {};
    }
}

}  // namespace

bool held_until_focus(QAccessibleEvent* event, void (*send)(QAccessibleEvent*)) {
    const QAccessible::Event type = event->type();
    // Only events raised for an item itself (not for a child by index) are held.
    auto* item = qobject_cast<QQuickItem*>(event->object());
    if (item == nullptr || event->child() >= 0 || !under_the_rule(item))
        return false;
    // The item that takes the focus goes out with what it says now: its held
    // changes before its focus event.
    if (type == QAccessible::Focus) {
        send_held(item);
        return false;
    }
    const bool coalesced = type == QAccessible::NameChanged ||
                           type == QAccessible::DescriptionChanged ||
                           type == QAccessible::StateChanged;
    // What the item with the keyboard says (its name and states) goes out at once:
    // a screen reader speaks it.
    if (coalesced && item->window() != nullptr && item->window()->activeFocusItem() == item)
        return false;
    std::function<void(QObject*)> rebuild;
    QAccessible::State states;
    if (type == QAccessible::StateChanged) {
        states = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        if (states.focused)
            return false;
    } else if (!coalesced) {
        rebuild = rebuilt(event);
        if (!rebuild)
            return false;
    }
    QTimer* later = timer();
    if (later == nullptr)
        return false;
    sender = send;
    auto& events = held();
    if (coalesced) {
        for (Held& h : events) {
            if (h.object == item && h.type == type) {
                if (type == QAccessible::StateChanged)
                    h.states = either(h.states, states);
                return true;
            }
        }
    }
    events.push_back({item, type, states, std::move(rebuild)});
    if (!later->isActive())
        later->start();
    return true;
}

}  // namespace zud::ui::accessibility
