#include "ui/accessible_rows.h"

#include "ui/accessibility.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPointF>
#include <QQuickItem>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace zud::ui::accessibility {
namespace {

// The object names of the zero-time timers that announce once after a burst of
// changes (one per table, one per combo box).
constexpr const char* kRowTimer = "zudAccessibleRow";
constexpr const char* kEntryTimer = "zudAccessibleEntry";
// The combo box's property holding the entry last reached by the arrows.
constexpr const char* kReached = "zudAccessibleReached";
// The table's property holding the name of the row last announced, and its index.
constexpr const char* kAnnouncedName = "zudAccessibleAnnouncedName";
constexpr const char* kAnnouncedRow = "zudAccessibleAnnouncedRow";
// ... and the accessible id of the row item it was said on.
constexpr const char* kAnnouncedId = "zudAccessibleAnnouncedId";

// A single-shot zero-time timer named `name` under `item`, started by each of the
// item's `changes` (signals) that it has; null when the item has one already.
QTimer* announcing_timer(QQuickItem* item, const char* name,
                         std::initializer_list<const char*> changes) {
    if (item->findChild<QTimer*>(name, Qt::FindDirectChildrenOnly) != nullptr)
        return nullptr;
    auto* timer = new QTimer(item);
    timer->setObjectName(name);
    timer->setSingleShot(true);
    timer->setInterval(0);
    const QMetaObject* meta = item->metaObject();
    const QMetaMethod start =
        timer->metaObject()->method(timer->metaObject()->indexOfSlot("start()"));
    for (const char* change : changes) {
        const int index = meta->indexOfSignal(change);
        if (index >= 0)
            QObject::connect(item, meta->method(index), timer, start);
    }
    return timer;
}

void announce_focus(QAccessibleInterface* iface) {
    if (iface == nullptr || !iface->isValid())
        return;
    QAccessibleEvent event(iface, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

// The row item the table's view shows for `row`, or null when it has none.
QQuickItem* shown_row(QQuickItem* table, int row) {
    auto* view = qvariant_cast<QQuickItem*>(table->property("rows"));
    if (view == nullptr || row < 0 || view->metaObject()->indexOfMethod("itemAtIndex(int)") < 0)
        return nullptr;
    QQuickItem* shown = nullptr;
    QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, shown),
                              Q_ARG(int, row));
    return shown;
}

// Whether the table lists `row` (the interface of `shown`) among its children where the
// row says it is: a row the view keeps for reuse, or has not laid out on screen yet, is
// none of its rows (a screen reader given the focus there finds no place for it and
// says nothing). Under an item of the screens (the table) that is whether the row is
// in the tree, known without listing the table's rows and cells.
bool listed_by_table(QQuickItem* shown, QAccessibleInterface* row) {
    QAccessibleInterface* parent = row->parent();
    if (parent == nullptr)
        return false;
    if (qobject_cast<QQuickItem*>(parent->object()) != nullptr)
        return in_tree(shown);
    const int index = parent->indexOfChild(row);
    return index >= 0 && parent->child(index) == row;
}

void announce_current_row(QQuickItem* table) {
    if (!table->hasActiveFocus() || !table->isVisible()) {
        table->setProperty(kAnnouncedName, QVariant());
        return;
    }
    const int row = table->property("currentRow").toInt();
    QQuickItem* shown = shown_row(table, row);
    if (shown == nullptr)
        return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(shown);
    if (iface == nullptr || iface->role() != QAccessible::Row)
        return;
    // The same row again on the same item (its texts refreshed unchanged, or the item
    // reused for it by a refill) is not said twice; on another item (a refill made or
    // reused a new one for it) it is, so that the accessible focus leaves the item the
    // view pooled or destroyed.
    const QString name = iface->text(QAccessible::Name);
    const uint id = QAccessible::uniqueId(iface);
    if (table->property(kAnnouncedName).toString() == name &&
        table->property(kAnnouncedRow).toInt() == row &&
        table->property(kAnnouncedId).toUInt() == id)
        return;
    // Said once the table lists it (the view's layout or scroll that shows it comes back
    // here).
    if (!listed_by_table(shown, iface))
        return;
    table->setProperty(kAnnouncedName, name);
    table->setProperty(kAnnouncedRow, row);
    table->setProperty(kAnnouncedId, id);
    announce_focus(iface);
}

}  // namespace

void follow_current_row(QQuickItem* table) {
    QTimer* timer = announcing_timer(table, kRowTimer, {"currentRowChanged()"});
    if (timer == nullptr)
        return;
    QObject::connect(timer, &QTimer::timeout, table, [table] { announce_current_row(table); });
    // Taking the keyboard (Qt announces the table itself first) the table says its row
    // again; losing it, it forgets what it said.
    QObject::connect(table, &QQuickItem::activeFocusChanged, table, [table, timer](bool) {
        table->setProperty(kAnnouncedName, QVariant());
        timer->start();
    });
    // A row that comes into view later (the view lays out or scrolls after the move) is
    // said then.
    auto* view = qvariant_cast<QQuickItem*>(table->property("rows"));
    if (view == nullptr)
        return;
    const QMetaMethod start =
        timer->metaObject()->method(timer->metaObject()->indexOfSlot("start()"));
    for (const char* change : {"countChanged()", "contentYChanged()"}) {
        const int index = view->metaObject()->indexOfSignal(change);
        if (index >= 0)
            QObject::connect(view, view->metaObject()->method(index), timer, start);
    }
    // A refill (the model reset, or its rows reordered) may show the current row on
    // another item: it is said on that one.
    auto watched = std::make_shared<std::vector<QMetaObject::Connection>>();
    auto watch_model = [timer, view, watched] {
        for (const auto& connection : *watched)
            QObject::disconnect(connection);
        watched->clear();
        auto* model =
            qobject_cast<QAbstractItemModel*>(qvariant_cast<QObject*>(view->property("model")));
        if (model == nullptr)
            return;
        auto refilled = [timer] { timer->start(); };
        watched->push_back(
            QObject::connect(model, &QAbstractItemModel::modelReset, timer, refilled));
        watched->push_back(
            QObject::connect(model, &QAbstractItemModel::layoutChanged, timer, refilled));
    };
    watch_model();
    const int model_changed = view->metaObject()->indexOfSignal("modelChanged()");
    if (model_changed >= 0) {
        auto* relay = new QTimer(timer);
        relay->setSingleShot(true);
        relay->setInterval(0);
        QObject::connect(relay, &QTimer::timeout, timer, watch_model);
        QObject::connect(view, view->metaObject()->method(model_changed), relay,
                         relay->metaObject()->method(relay->metaObject()->indexOfSlot("start()")));
    }
}

bool row_has_keyboard(const QQuickItem* row, bool current) {
    if (!current)
        return false;
    for (const QQuickItem* at = row->parentItem(); at != nullptr; at = at->parentItem()) {
        if (at->metaObject()->indexOfProperty("currentRow") >= 0 &&
            at->metaObject()->indexOfProperty("rows") >= 0)
            return at->hasActiveFocus();
    }
    return false;
}

void order_as_shown(std::vector<QQuickItem*>& children,
                    const std::function<bool(const QQuickItem*)>& is_row) {
    std::vector<std::size_t> places;
    // Each row with the top of it on the screen, mapped once.
    std::vector<std::pair<qreal, QQuickItem*>> rows;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (is_row(children[i])) {
            places.push_back(i);
            rows.emplace_back(children[i]->mapToScene(QPointF(0, 0)).y(), children[i]);
        }
    }
    if (rows.size() < 2)
        return;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < places.size(); ++k)
        children[places[k]] = rows[k].second;
}

void follow_reached_entry(QQuickItem* combo) {
    QTimer* timer = announcing_timer(
        combo, kEntryTimer,
        {"currentIndexChanged()", "highlightedIndexChanged()", "listMarkChanged()"});
    if (timer == nullptr)
        return;
    combo->setProperty(kReached, -1);
    QObject::connect(timer, &QTimer::timeout, combo, [combo] {
        if (!combo->hasActiveFocus())
            return;
        // In the open list the entry marked there; in the closed box the current one.
        auto* popup = qvariant_cast<QObject*>(combo->property("popup"));
        int reached = combo->property("currentIndex").toInt();
        if (popup != nullptr && popup->property("visible").toBool()) {
            const QVariant mark = combo->property("listMark");
            const int marked =
                mark.isValid() ? mark.toInt() : combo->property("highlightedIndex").toInt();
            if (marked >= 0)
                reached = marked;
        }
        const int count = combo->property("count").toInt();
        if (reached < 0 || reached >= count || reached == combo->property(kReached).toInt())
            return;
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(combo);
        if (box == nullptr)
            return;
        combo->setProperty(kReached, reached);
        announce_focus(box->child(box->childCount() - count + reached));
    });
    // Taking the keyboard the combo box itself has the accessible focus (Qt announces
    // it, with its value); the arrows then move it to the entries.
    QObject::connect(combo, &QQuickItem::activeFocusChanged, combo,
                     [combo](bool) { combo->setProperty(kReached, -1); });
}

int reached_entry(const QQuickItem* combo) {
    const QVariant reached = combo->property(kReached);
    return combo->hasActiveFocus() && reached.isValid() ? reached.toInt() : -1;
}

}  // namespace zud::ui::accessibility
