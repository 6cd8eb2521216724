// The window and its dialogs as assistive technology sees them, offscreen through
// QAccessible: every visible text is in the accessibility tree (by itself or in the
// name of the control around it), nothing hidden is, each dialog is a dialog named
// by its title, and a press action on a disabled control does nothing.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <memory>
#include <vector>

#include "support/window_fixture.h"
#include "ui/app_window.h"
#include "ui/qt_app.h"
#include "ui/quick_probe.h"

namespace zud::ui {
namespace {

using test::settle;

struct Node {
    QAccessibleInterface* iface;
    QAccessible::Role role;
    QString name;
    bool invisible;
    QQuickItem* item;
};

void collect(QAccessibleInterface* iface, std::vector<Node>& nodes, int depth = 0) {
    if (iface == nullptr || depth > 64)
        return;
    nodes.push_back({iface, iface->role(), iface->text(QAccessible::Name),
                     iface->state().invisible != 0, qobject_cast<QQuickItem*>(iface->object())});
    for (int i = 0; i < iface->childCount(); ++i)
        collect(iface->child(i), nodes, depth + 1);
}

std::vector<Node> tree_of(QQuickWindow& window) {
    std::vector<Node> nodes;
    collect(QAccessible::queryAccessibleInterface(&window), nodes);
    return nodes;
}

bool is_within(QQuickItem* item, QQuickItem* ancestor) {
    for (QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (at == ancestor)
            return true;
    }
    return false;
}

// The visible texts under `root` that no node exposes: a node exposes a text when it
// is the text or an item around it and its name holds the text.
QStringList unexposed_texts(QQuickItem* root, const std::vector<Node>& nodes) {
    QStringList missing;
    for (QQuickItem* item : root->findChildren<QQuickItem*>()) {
        if (!item->inherits("QQuickText") || !item->isVisible() || item->opacity() == 0)
            continue;
        QString text = item->property("text").toString().trimmed();
        if (text.isEmpty())
            continue;
        bool exposed = false;
        for (const Node& node : nodes) {
            if (node.item != nullptr && !node.invisible && is_within(item, node.item) &&
                node.name.contains(text)) {
                exposed = true;
                break;
            }
        }
        if (!exposed)
            missing.push_back(text);
    }
    return missing;
}

// Nodes whose element is hidden (or marked invisible): hidden things stay out of the tree.
QStringList hidden_nodes(const std::vector<Node>& nodes) {
    QStringList hidden;
    for (const Node& node : nodes) {
        if (node.invisible || (node.item != nullptr && !node.item->isVisible()))
            hidden.push_back(node.name + " (" + QString::number(node.role) + ")");
    }
    return hidden;
}

class AccessibilityTest : public test::WindowTest {
protected:
    AccessibilityTest() : WindowTest(test::QtWarnings::Allowed) {}
    void SetUp() override {
        ASSERT_TRUE(open());
        auto& g = app->globals();
        app->root().set_version_text("4.1.20");
        g.about().set_name("Velmorandi sp. z o.o.");
        g.about().set_phone("+48 12 345 67 80");
        g.about().set_www("www.velmorandi.pl");
        g.devices().set_discovery_active(true);
        g.settings().set_db_import_error("Plik uszkodzony");
        g.settings().set_workers_import_message("Ostrzeżenie");
        g.new_tag().set_tag_token("0A1B2C3D4E");
        // A terminal's card on the devices page, with its hidden busy marks.
        DeviceInfos terminal;
        terminal.key = "A";
        terminal.model_code = 716;
        terminal.firmware_number = 14;
        terminal.connection_kind = 2;
        terminal.usb_linked = true;
        g.devices().device_infos()->append_row(terminal);
        show(1280, 900);
    }
    std::vector<Node> tree() {
        settle();
        return tree_of(app->window());
    }
};

// Each page with the sidebar: the about page's lines, the placeholder texts of the
// pages not built yet, the sidebar's counts; the hidden pages and the measuring
// labels are not in the tree.
// The same once assistive technology is active (Qt then gives more items, the scroll
// bars among them, accessible properties of their own). No control or pane is unnamed.
TEST_F(AccessibilityTest, EveryVisibleTextOfEachPageIsExposedAndNothingHiddenIs) {
    for (bool active : {false, true}) {
        QAccessible::setActive(active);
        for (int page = RootState::Workers; page <= RootState::About; ++page) {
            SCOPED_TRACE(testing::Message() << "page " << page << (active ? ", active" : ""));
            app->root().navigate(page);
            auto nodes = tree();
            EXPECT_EQ(unexposed_texts(app->window().contentItem(), nodes).join(", ").toStdString(),
                      "");
            EXPECT_EQ(hidden_nodes(nodes).join(", ").toStdString(), "");
            QStringList unnamed;
            for (const Node& node : nodes) {
                const bool named_kind =
                    node.role == QAccessible::Pane || node.role == QAccessible::Button ||
                    node.role == QAccessible::CheckBox || node.role == QAccessible::ComboBox ||
                    node.role == QAccessible::EditableText || node.role == QAccessible::Slider;
                if (named_kind && node.name.trimmed().isEmpty())
                    unnamed.push_back(QString::number(node.role));
            }
            EXPECT_EQ(unnamed.join(", ").toStdString(), "") << "roles of unnamed nodes";
        }
    }
    QAccessible::setActive(false);
    // The about page's lines themselves, each a text of its own.
    auto nodes = tree();
    QStringList names;
    for (const Node& node : nodes) {
        if (node.role == QAccessible::StaticText)
            names.push_back(node.name);
    }
    for (const char* line : {"Zodozo Zezudorar Erizi Vavar", "Wersja: ", "Kontakt",
                             "Producent Rejestratorów Czasu Pracy", "Tel: +48 12 345 67 80"}) {
        EXPECT_TRUE(names.contains(QString::fromUtf8(line)) ||
                    !names.filter(QString::fromUtf8(line)).isEmpty())
            << line;
    }
}

// Every root dialog is one node of the dialog role named by its title, holding every
// text it shows, with a name for each of its controls; a button it hides (the
// frame's "Zamknij" in the two-button dialogs) is not in the tree. The same once
// assistive technology is active.
TEST_F(AccessibilityTest, EachDialogIsADialogNamedByItsTitleWithEveryTextAndNothingHidden) {
    for (bool active : {false, true}) {
        for (auto kind : RootState::dialogs()) {
            QString name = RootState::dialog_name(kind);
            SCOPED_TRACE(name.toStdString() + (active ? ", active" : ""));
            app->root().open(kind);
            // Turning on with the dialog shown reaches its items too.
            QAccessible::setActive(active);
            auto nodes = tree();
            QObject* popup = nullptr;
            for (QObject* o : app->window().findChildren<QObject*>(name)) {
                if (o->inherits("QQuickPopup") && o->property("visible").toBool())
                    popup = o;
            }
            ASSERT_NE(popup, nullptr);
            auto* content = qvariant_cast<QQuickItem*>(popup->property("contentItem"));
            ASSERT_NE(content, nullptr);
            QString title = popup->property("title").toString();
            int dialogs = 0;
            for (const Node& node : nodes) {
                if (node.role == QAccessible::Dialog && node.item == content) {
                    EXPECT_EQ(node.name, title);
                    ++dialogs;
                }
            }
            EXPECT_EQ(dialogs, 1);
            EXPECT_EQ(unexposed_texts(content, nodes).join(", ").toStdString(), "");
            EXPECT_EQ(hidden_nodes(nodes).join(", ").toStdString(), "");
            QStringList unnamed;
            for (const Node& node : nodes) {
                const bool control =
                    node.role == QAccessible::Dialog || node.role == QAccessible::Button ||
                    node.role == QAccessible::CheckBox || node.role == QAccessible::ComboBox ||
                    node.role == QAccessible::EditableText || node.role == QAccessible::Slider;
                if (control && node.name.trimmed().isEmpty())
                    unnamed.push_back(QString::number(node.role));
            }
            EXPECT_EQ(unnamed.join(", ").toStdString(), "") << "roles of unnamed controls";
            int close_buttons = 0;
            for (const Node& node : nodes) {
                close_buttons += node.role == QAccessible::Button && node.name == "Zamknij" ? 1 : 0;
            }
            // The configuration dialog has its own footer with "Zamknij", the firmware
            // progress its greyed "Zamknij".
            const bool own_close = kind == RootState::DeviceConfigDialog ||
                                   kind == RootState::FirmwareUpdateProgressDialog;
            EXPECT_EQ(close_buttons, popup->property("closeButton").toBool() || own_close ? 1 : 0);
            app->root().close(kind);
            settle();
        }
    }
    QAccessible::setActive(false);
}

// A hidden text comes into the tree when it is shown: the download dialog's done
// line once the batch is done. Its "Zamknij" is there all along, disabled until then.
TEST_F(AccessibilityTest, ALineShownLaterJoinsTheTreeAndTheCloseButtonIsThereAllAlong) {
    struct Seen {
        int done_lines = 0;
        int close_buttons = 0;
        bool close_disabled = false;
    };
    auto seen = [&] {
        Seen s;
        for (const Node& node : tree()) {
            if (node.role == QAccessible::StaticText &&
                node.name == QString::fromUtf8("Pobieranie zdarzeń zakończone"))
                ++s.done_lines;
            if (node.role == QAccessible::Button && node.name == "Zamknij") {
                ++s.close_buttons;
                s.close_disabled = node.iface->state().disabled != 0;
            }
        }
        return s;
    };
    app->root().show_event_download();
    Seen running = seen();
    EXPECT_EQ(running.done_lines, 0);
    EXPECT_EQ(running.close_buttons, 1);
    EXPECT_TRUE(running.close_disabled);
    app->root().set_download_done(true);
    Seen done = seen();
    EXPECT_EQ(done.done_lines, 1);
    EXPECT_EQ(done.close_buttons, 1);
    EXPECT_FALSE(done.close_disabled);
}

// The press action of the sidebar's download button does nothing while the button is
// disabled, and starts a batch once it is enabled; the sidebar entries are buttons
// (radio buttons, the page shown the checked one) whose press chooses their page.
TEST_F(AccessibilityTest, PressActionsActOnlyOnEnabledControls) {
    int fetches = 0;
    app->root().fetch_all_events.set([&] { ++fetches; });
    auto press = [&](const QString& name, QAccessible::Role role = QAccessible::Button) {
        for (const Node& node : tree()) {
            if (node.role == role && node.name == name) {
                ASSERT_NE(node.iface->actionInterface(), nullptr) << name.toStdString();
                node.iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                settle();
                return;
            }
        }
        FAIL() << "no button " << name.toStdString();
    };
    auto* button = app->window().findChild<QQuickItem*>("fetchEventsButton");
    ASSERT_NE(button, nullptr);
    QSignalSpy clicks(button, SIGNAL(clicked()));
    ASSERT_FALSE(button->isEnabled());
    press("Pobierz zdarzenia");
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(fetches, 0);
    app->root().set_connected_devices(1);
    settle();
    press("Pobierz zdarzenia");
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(fetches, 1);

    press("O programie", QAccessible::RadioButton);
    EXPECT_EQ(app->root().current_page(), RootState::About);
}

}  // namespace
}  // namespace zud::ui
