// The window tests' fixture: the program's window (or a small probe window written
// for one test) on the UI globals, offscreen, with the finds every window test
// makes, and the bare globals with their models checked. The clicks stay with the
// binaries: tests/ui/quick_clicks.h where Qt Widgets is not linked,
// tests/main/window_clicks.h where it is.
#pragma once

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFile>
#include <QList>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"
#include "ui/root_state.h"
#include "ui/shared_globals.h"

namespace zud::test {

// Opens the window of that QML (the program's own unless told) into `into`, on the
// tests' QGuiApplication unless one is there; false, and the test failed, where it
// does not open.
[[nodiscard]] inline bool open_window(std::unique_ptr<ui::AppWindow>& into,
                                      const QUrl& source = QUrl(ui::kAppWindowSource)) {
    if (QCoreApplication::instance() == nullptr)
        qt_app();  // unless the binary made its own (a QApplication)
    std::string error;
    into = ui::AppWindow::create(error, source);
    if (into == nullptr)
        ADD_FAILURE() << "the window did not open: " << error;
    return into != nullptr;
}

// Writes the QML text as Probe.qml into `dir` and opens it as the window.
[[nodiscard]] inline bool open_probe_window(std::unique_ptr<ui::AppWindow>& into,
                                            QTemporaryDir& dir, const char* qml) {
    QFile file(dir.filePath("Probe.qml"));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "no probe file in " << dir.path().toStdString();
        return false;
    }
    file.write(qml);
    file.close();
    return open_window(into, QUrl::fromLocalFile(file.fileName()));
}

// Every item of that objectName at or below root, by the item tree (list rows have no
// QObject parent).
inline void find_all(QQuickItem* root, const QString& name, QList<QQuickItem*>& out) {
    if (root == nullptr)
        return;
    if (root->objectName() == name)
        out.push_back(root);
    for (QQuickItem* child : root->childItems())
        find_all(child, name, out);
}

// The item of that objectName among the window's QObject children; a missing item
// fails the test.
inline QQuickItem* named_item(QQuickWindow& window, const QString& name) {
    auto* found = window.findChild<QQuickItem*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// The shown popup of that objectName once the window is laid out, or null.
inline QObject* shown_dialog(QQuickWindow& window, const QString& name) {
    settle_window(window);
    return dialog(window, name);
}

// A node of the window's accessibility tree, as assistive technology reads it.
struct AccessibleNode {
    QAccessible::Role role;
    QString name;
    bool invisible;
    QQuickItem* item;  // null for a node that is no item (the window)
};

// The window's accessibility tree, depth first.
inline std::vector<AccessibleNode> accessible_tree(QQuickWindow& window) {
    std::vector<AccessibleNode> nodes;
    std::function<void(QAccessibleInterface*, int)> collect = [&](QAccessibleInterface* at,
                                                                  int depth) {
        if (at == nullptr || depth > 64)
            return;
        nodes.push_back({at->role(), at->text(QAccessible::Name), at->state().invisible != 0,
                         qobject_cast<QQuickItem*>(at->object())});
        for (int i = 0; i < at->childCount(); ++i)
            collect(at->child(i), depth + 1);
    };
    collect(QAccessible::queryAccessibleInterface(&window), 0);
    return nodes;
}

// A press by assistive technology (QAccessible's press action), then the queued work run.
inline void press_accessibly(QQuickItem* target) {
    ASSERT_NE(target, nullptr);
    auto* iface = QAccessible::queryAccessibleInterface(target);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
}

// Whether a search of the item tree looks inside the items it answers with.
enum class Inside { Searched, Skipped };

// The items below root (root left out) that `match`, depth first in the item tree.
template <typename Match>
std::vector<QQuickItem*> items_below(QQuickItem* root, Match match,
                                     Inside inside = Inside::Searched) {
    std::vector<QQuickItem*> out;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        for (QQuickItem* child : at->childItems()) {
            const bool matched = match(child);
            if (matched)
                out.push_back(child);
            if (!matched || inside == Inside::Searched)
                walk(child);
        }
    };
    if (root != nullptr)
        walk(root);
    return out;
}

// The items in the order of their left edges on the window.
inline void sort_left_to_right(std::vector<QQuickItem*>& items) {
    std::sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) {
        return scene_rect(a).left() < scene_rect(b).left();
    });
}

// Whether Qt's warnings while a test runs fail it.
enum class QtWarnings { Fail, Allowed };

// A test on an open window: `app` is the window with its globals; a test whose Qt
// warnings are allowed says so to the constructor.
class WindowTest : public ::testing::Test {
protected:
    explicit WindowTest(QtWarnings qt_warnings = QtWarnings::Fail) {
        if (qt_warnings == QtWarnings::Fail)
            warnings.emplace();
    }

    // The program's window, not shown yet: the test sets its handlers and rows, then
    // calls show(). False (and the test failed) where the window does not open.
    [[nodiscard]] bool open() { return open_window(app); }
    // The window at that size, shown on that page, laid out.
    void show(int width, int height, std::optional<int> page = std::nullopt) {
        window().resize(width, height);
        window().show();
        if (page)
            app->root().navigate(*page);
        settle();
    }
    // A probe window of that QML, shown.
    void open_probe(const char* qml) {
        ASSERT_TRUE(open_probe_window(app, dir, qml));
        window().show();
        settle();
    }
    void TearDown() override {
        if (app)
            app->window().hide();
        app.reset();
        if (warnings) {
            EXPECT_TRUE(warnings->messages.isEmpty())
                << warnings->messages.join('\n').toStdString();
        }
    }

    QQuickWindow& window() { return app->window(); }
    ui::SharedGlobals& globals() { return app->globals(); }
    void settle_window() { test::settle_window(window()); }

    // The item of that objectName among the window's QObject children; a missing
    // item fails the test.
    QQuickItem* item(const QString& name) { return named_item(window(), name); }
    // The first item of that objectName by the item tree (delegates and hidden items
    // included); a missing item fails the test.
    QQuickItem* tree_item(const QString& name) {
        QQuickItem* found = find_item(window().contentItem(), name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // The first shown item of that objectName by the item tree (delegates included);
    // a missing item fails the test.
    QQuickItem* shown_item(const QString& name) {
        QQuickItem* found = find_item(window().contentItem(), name, Hidden::Skipped);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Every item of that objectName under `under` (the window's content unless told).
    QList<QQuickItem*> all(const QString& name, QQuickItem* under = nullptr) {
        QList<QQuickItem*> out;
        find_all(under != nullptr ? under : window().contentItem(), name, out);
        return out;
    }
    // The shown popup of that objectName after the window is laid out, or null.
    QObject* shown_dialog(const QString& name) { return test::shown_dialog(window(), name); }

    // A press by assistive technology (QAccessible's press action).
    static void press(QQuickItem* target) { press_accessibly(target); }

    // What a callback that sends a numbered change returns: the next number, answered as
    // the database thread answers it (posted to the UI thread): stored, unless
    // `changes_stored` is false (refused, the user told why).
    qint64 answer_change() {
        const qint64 request = ++changes_sent;
        ui::RootState* root = &app->root();
        QMetaObject::invokeMethod(
            root,
            [root, request, stored = changes_stored] {
                emit root->change_answered(request, stored);
            },
            Qt::QueuedConnection);
        return request;
    }
    qint64 changes_sent = 0;
    bool changes_stored = true;

    // A probe window's `log` property, which its handlers append to.
    QString log() const { return app->window().property("log").toString(); }
    void clear_log() { app->window().setProperty("log", QString()); }
    // Calls a function of the probe window that answers an object (a popup it opened).
    QObject* call(const char* function, const QVariant& arg = {}) {
        QVariant result;
        if (arg.isValid())
            QMetaObject::invokeMethod(&window(), function, Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(QVariant, arg));
        else
            QMetaObject::invokeMethod(&window(), function, Q_RETURN_ARG(QVariant, result));
        settle();
        return result.value<QObject*>();
    }

    std::optional<Warnings> warnings;
    QTemporaryDir dir;
    std::unique_ptr<ui::AppWindow> app;
};

}  // namespace zud::test
