// Helpers of the offscreen window tests: running the event loop, finding an item by
// its objectName and where it is on the screen, the shown dialogs, and collecting
// the warnings Qt writes.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>

namespace zud::test {

// Runs the queued work and the deferred deletions (closed dialogs) of the event loop.
inline void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs the queued work and lays the window out (a grab polishes and renders).
inline void settle_window(QQuickWindow& window) {
    settle();
    (void)window.grabWindow();
}

// Which items a search of the item tree may answer with.
enum class Hidden { Found, Skipped };

// The first item of that objectName at or below root, by the item tree: Repeater
// and ListView delegates are not QObject children. With Hidden::Skipped an item
// that is not visible is passed over (its children are still searched).
inline QQuickItem* find_item(QQuickItem* root, const QString& name, Hidden hidden = Hidden::Found) {
    if (root == nullptr)
        return nullptr;
    if (root->objectName() == name && (hidden == Hidden::Found || root->isVisible()))
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = find_item(child, name, hidden))
            return found;
    return nullptr;
}

// The shown popup of that objectName (the dialog host parents dialogs to the
// window's overlay), or null.
inline QObject* dialog(QQuickWindow& window, const QString& name) {
    for (QObject* o : window.findChildren<QObject*>(name))
        if (o->inherits("QQuickPopup") && o->property("visible").toBool())
            return o;
    return nullptr;
}

// An element of a dialog's content, by its objectName; a missing dialog or element
// fails the test.
inline QQuickItem* inside(QObject* popup, const QString& name, Hidden hidden = Hidden::Found) {
    EXPECT_NE(popup, nullptr) << name.toStdString();
    if (popup == nullptr)
        return nullptr;
    auto* found =
        find_item(qvariant_cast<QQuickItem*>(popup->property("contentItem")), name, hidden);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// The terminal's card (a "deviceRow" of the devices page) that holds `item`, or null.
inline QQuickItem* card_holding(QQuickItem* item) {
    for (QQuickItem* at = item; at != nullptr; at = at->parentItem())
        if (at->objectName() == "deviceRow")
            return at;
    return nullptr;
}

// The shown card of the terminal `key` at or below `at`, or null.
inline QQuickItem* card_with_key(QQuickItem* at, const QString& key) {
    if (at == nullptr || !at->isVisible())
        return nullptr;
    if (at->objectName() == "deviceRow" && at->property("key").toString() == key)
        return at;
    for (QQuickItem* child : at->childItems())
        if (QQuickItem* found = card_with_key(child, key))
            return found;
    return nullptr;
}

inline QRectF scene_rect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

inline QPoint centre_of(QQuickItem* item) {
    return scene_rect(item).center().toPoint();
}

// Whether `item` has the keyboard and shows its focus ring: a control of the style by
// its visual focus (which a focus given by a click or handed back by a closing popup
// does not draw), a framed button by its 2 px border, a text input by its frame while
// it has the keyboard.
inline bool shows_focus_ring(QQuickItem* item) {
    if (item == nullptr || !item->hasActiveFocus())
        return false;
    if (item->property("visualFocus").isValid())
        return item->property("visualFocus").toBool();
    if (auto* border = item->property("border").value<QObject*>())
        return border->property("width").toInt() == 2;
    return item->property("cursorPosition").isValid();
}

// Collects the warnings Qt writes while it lives (debug and info lines and the test
// machine's runtime-folder notice are left out).
class Warnings {
public:
    Warnings() {
        current() = this;
        previous_ = qInstallMessageHandler(&Warnings::handle);
    }
    ~Warnings() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    Warnings(const Warnings&) = delete;
    Warnings& operator=(const Warnings&) = delete;
    QStringList messages;

private:
    static Warnings*& current() {
        static Warnings* w = nullptr;
        return w;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtDebugMsg || type == QtInfoMsg || text.startsWith("QStandardPaths:"))
            return;
        if (current() != nullptr)
            current()->messages.push_back(text);
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace zud::test
