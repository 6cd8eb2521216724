#include "ui/app_window.h"

#include <QAccessible>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QJSEngine>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QQmlContext>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <future>
#include <utility>

#include "ui/accessibility.h"
#include "ui/qml_singletons.h"
#include "ui/qt_translations.h"
#include "ui/root/root_rules.h"
#include "ui/root/window_icon.h"
#include "ui/theme.h"

namespace zud::ui {

namespace {

constexpr const char* kEngineProperty = "_zud_root_state";

// The application's font is the program's (texts without a font of their own take it).
void keep_program_font() {
    const QFont wanted = theme::program_font();
    const QFont current = QGuiApplication::font();
    if (current.family() != wanted.family() || current.pixelSize() != wanted.pixelSize())
        QGuiApplication::setFont(wanted);
}

// Puts the program's font back whenever another font is set on the application.
class ProgramFontKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() &&
            event->type() == QEvent::ApplicationFontChange)
            keep_program_font();
        return false;
    }
};

// The popup (dialog) an item lies in: the nearest popup item above it, else null.
QQuickItem* popup_of(QQuickItem* item) {
    for (QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (at->inherits("QQuickPopupItem"))
            return at;
    }
    return nullptr;
}

// Tab and Shift+Tab stay among the controls of the popup that has the keyboard
// (modal or not): past its last control Tab comes back to its first.
class PopupTabFence : public QObject {
public:
    explicit PopupTabFence(QQuickWindow* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            return false;
        const bool backward = key->key() == Qt::Key_Backtab ||
                              (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
            return false;
        QQuickItem* focused = window_->activeFocusItem();
        QQuickItem* popup = popup_of(focused);
        if (popup == nullptr)
            return false;
        // The window's own chain, followed until it is back inside the popup.
        QQuickItem* next = focused;
        for (int steps = 0; steps < 100000; ++steps) {
            next = next->nextItemInFocusChain(!backward);
            if (next == nullptr || next == focused)
                break;
            if (popup->isAncestorOf(next)) {
                next->forceActiveFocus(backward ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                break;
            }
        }
        return true;
    }

private:
    QQuickWindow* window_;
};

// The popup shown on top of the window's overlay (the last of the highest z), or null.
QQuickItem* top_popup(QQuickWindow& window) {
    QQuickItem* top = nullptr;
    for (QQuickItem* layer : window.contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem* item : layer->childItems()) {
            if (item->inherits("QQuickPopupItem") && item->isVisible() &&
                (top == nullptr || item->z() >= top->z()))
                top = item;
        }
    }
    return top;
}

// The popups shown on the window's overlay, bottom first: by z, then in the order
// they were shown.
QList<QQuickItem*> shown_popups(QQuickWindow& window) {
    QList<QQuickItem*> popups;
    for (QQuickItem* layer : window.contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem* item : layer->childItems()) {
            if (item->inherits("QQuickPopupItem") && item->isVisible())
                popups.push_back(item);
        }
    }
    std::stable_sort(popups.begin(), popups.end(),
                     [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    return popups;
}

// While a modal dialog is shown, the keyboard is in it or in a popup over it (a
// drop-down, a date picker, a dialog it opened), never on the page behind it. Where
// it is anywhere else as a key comes (before the key is delivered), or once the focus
// has moved there, the top modal dialog takes it back on the control of it that had
// it last (its `keyboard`, FocusReturn.comeBack). When the window has the keyboard
// again (the user was in another program, a message box over the dialog closed) the
// dialog takes it back the same way, with the focus ring of that control.
class ModalKeyboardFence : public QObject {
public:
    explicit ModalKeyboardFence(QQuickWindow* window) : QObject(window), window_(window) {
        later_.setSingleShot(true);
        later_.setInterval(0);
        QObject::connect(&later_, &QTimer::timeout, this, [this] { keep(); });
        // Once the focus changes of a closing or opening popup are through.
        QObject::connect(window, &QQuickWindow::activeFocusItemChanged, this, [this] {
            if (window_->isActive())
                later_.start();
        });
        QObject::connect(window, &QWindow::activeChanged, this, [this] {
            if (window_->isActive()) {
                back_ = true;
                later_.start();
            }
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ &&
            (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
            keep();
        return false;
    }

private:
    void keep() {
        const bool back = std::exchange(back_, false);
        const QList<QQuickItem*> popups = shown_popups(*window_);
        qsizetype top = popups.size() - 1;
        while (top >= 0 && (popups[top]->parent() == nullptr ||
                            !popups[top]->parent()->property("modal").toBool()))
            --top;
        if (top < 0)
            return;
        const qsizetype at = popups.indexOf(popup_of(window_->activeFocusItem()));
        // A popup over the dialog has it, or the dialog itself while the window kept it.
        if (at > top || (at == top && !back))
            return;
        QObject* dialog = popups[top]->parent();
        if (auto* keyboard = dialog->property("keyboard").value<QObject*>())
            QMetaObject::invokeMethod(keyboard, "comeBack");
        else
            popups[top]->forceActiveFocus(Qt::PopupFocusReason);
        // Qt Quick tells the focus of the window's item as the window gets the keyboard,
        // before it tells the window active: a screen reader then takes the window for
        // where the keyboard is, and says its frame with "1 unfocused dialog" and not the
        // dialog's control. That control's focus is told again after the window's.
        if (back) {
            if (QQuickItem* focused = window_->activeFocusItem()) {
                QAccessibleEvent told(focused, QAccessible::Focus);
                QAccessible::updateAccessibility(&told);
            }
        }
    }

    QQuickWindow* window_;
    QTimer later_;
    // The window has just got the keyboard back.
    bool back_ = false;
};

// The shown and enabled item of that object name under `at` at the scene point, the
// overlay's popups left out.
QQuickItem* shown_item_at(QQuickItem* at, const QString& name, QPointF scene) {
    if (!at->isVisible() || at->inherits("QQuickOverlay"))
        return nullptr;
    if (at->objectName() == name && at->isEnabled() && at->contains(at->mapFromScene(scene)))
        return at;
    for (QQuickItem* child : at->childItems()) {
        if (QQuickItem* found = shown_item_at(child, name, scene))
            return found;
    }
    return nullptr;
}

// A press beside the top popup, when that popup asks for it (`closesOnPressBeside`,
// the period's date popups), cancels it and reaches nothing behind it, its release
// neither; only the item it names (`pressBesideReaches`, the page's other date button)
// still takes the press, so that one click there both closes this popup and presses it.
class PopupPressFence : public QObject {
public:
    explicit PopupPressFence(QQuickWindow* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_)
            return false;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                if (swallowing_)
                    return true;
                swallowing_ = press_beside(static_cast<QMouseEvent*>(event)->scenePosition());
                return swallowing_;
            case QEvent::MouseMove:
                return swallowing_;
            case QEvent::MouseButtonRelease:
                if (!swallowing_)
                    return false;
                swallowing_ = static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
                return true;
            default:
                return false;
        }
    }

private:
    // Cancels the top popup where the press lies beside it and it asks for that; true
    // when the press is to reach nothing more.
    bool press_beside(QPointF scene) {
        QQuickItem* card = top_popup(*window_);
        QObject* popup = card != nullptr ? card->parent() : nullptr;
        if (popup == nullptr || !popup->property("closesOnPressBeside").toBool() ||
            card->contains(card->mapFromScene(scene)))
            return false;
        const QString reaches = popup->property("pressBesideReaches").toString();
        const bool passes =
            !reaches.isEmpty() && shown_item_at(window_->contentItem(), reaches, scene) != nullptr;
        QMetaObject::invokeMethod(popup, "cancel");
        return !passes;
    }

    QQuickWindow* window_;
    bool swallowing_ = false;
};

}  // namespace

RootState* AppRootSingleton::create(QQmlEngine* engine, QJSEngine*) {
    auto* root = engine != nullptr
                     ? qobject_cast<RootState*>(engine->property(kEngineProperty).value<QObject*>())
                     : nullptr;
    if (root != nullptr)
        QJSEngine::setObjectOwnership(root, QJSEngine::CppOwnership);
    return root;
}

AppWindow::AppWindow() = default;

AppWindow::~AppWindow() {
    // The QML tree goes first: its bindings read the globals.
    engine_.reset();
}

std::unique_ptr<AppWindow> AppWindow::create(std::string& error, const QUrl& source) {
    error.clear();
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        error = "Brak aplikacji graficznej Qt (QGuiApplication)";
        return nullptr;
    }
    // The window icon is drawn on another thread while the QML loads (painting on a
    // QImage needs no GUI thread); the window gets it before it is shown.
    std::future<QImage> icon = std::async(std::launch::async, root::window_icon_image);
    std::unique_ptr<AppWindow> app(new AppWindow());
    app->globals_ = new SharedGlobals(app.get());
    app->root_ = new RootState(app.get());
    install_result_dialog_handlers(*app->root_, *app->globals_);
    app->root_->attach(*app->globals_);

    accessibility::install();
    // A desktop theme (KDE's, qt6ct) offers its own font and controls style: the
    // window keeps the program's, which its fixed widths are made for, also when the
    // theme sets its font on the application later (qt6ct does once the event loop
    // runs, and again when its settings change). The colour scheme still follows
    // the desktop's palette.
    keep_program_font();
    QCoreApplication::instance()->installEventFilter(new ProgramFontKeeper(app.get()));
    if (QQuickStyle::name() != QLatin1String(theme::kControlsStyle))
        QQuickStyle::setStyle(QLatin1String(theme::kControlsStyle));
    app->engine_ = std::make_unique<QQmlApplicationEngine>();
    auto& engine = *app->engine_;
    app->globals_->expose_to(engine);
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject*>(app->root_));

    QStringList problems;
    QObject::connect(&engine, &QQmlEngine::warnings, [&problems](const QList<QQmlError>& list) {
        for (const auto& item : list)
            problems.push_back(item.toString());
    });
    engine.load(source);
    drop_engine_qt_translations(engine);  // installed by the engine's first load
    QObject::disconnect(&engine, &QQmlEngine::warnings, nullptr, nullptr);
    QObject* root_object = engine.rootObjects().isEmpty() ? nullptr : engine.rootObjects().first();
    app->window_ = qobject_cast<QQuickWindow*>(root_object);
    if (app->window_ == nullptr) {
        if (problems.isEmpty()) {
            problems.push_back(root_object == nullptr
                                   ? QStringLiteral("Nie załadowano okna: ") + source.toString()
                                   : QStringLiteral("Element główny nie jest oknem: ") +
                                         source.toString());
        }
        error = problems.join('\n').toStdString();
        return nullptr;
    }
    app->window_->installEventFilter(new PopupTabFence(app->window_));
    app->window_->installEventFilter(new PopupPressFence(app->window_));
    app->window_->installEventFilter(new ModalKeyboardFence(app->window_));
    // The controls and the popups take the window's font.
    app->window_->setProperty("font", theme::program_font());
    app->window_->setIcon(QIcon(QPixmap::fromImage(icon.get())));
    app->fit_to_screen();
    QObject::connect(app->window_, &QWindow::screenChanged, app.get(),
                     [window = app.get()] { window->fit_to_screen(); });
    return app;
}

void AppWindow::restore_geometry(bool maximized, std::uint32_t width, std::uint32_t height) {
    if (maximized) {
        window_->setWindowStates(Qt::WindowMaximized);
        return;
    }
    QScreen* screen = window_->screen();
    QSize size = root::restored_window_size(width, height, window_->devicePixelRatio(),
                                            screen != nullptr ? screen->availableSize() : QSize());
    if (!size.isEmpty())
        window_->resize(size);
    fit_to_screen();
}

void AppWindow::fit_to_screen() {
    QScreen* screen = window_->screen();
    const QSize available = screen != nullptr ? screen->availableSize() : QSize();
    window_->setMinimumSize(root::window_minimum_size(available));
    const QSize fitted = root::window_size_on_screen(window_->size(), available);
    if (fitted != window_->size())
        window_->resize(fitted);
}

void AppWindow::show() {
    if (window_->windowStates() & Qt::WindowMaximized)
        window_->showMaximized();
    else
        window_->show();
}

int AppWindow::run() {
    show();
    int code = QGuiApplication::exec();
    window_->hide();
    return code;
}

void install_result_dialog_handlers(RootState& root, SharedGlobals& globals) {
    RootState* r = &root;
    NewTagState* new_tag = &globals.new_tag();
    FirmwareUpdateState* firmware = &globals.firmware();
    root.show_new_tag_dialog.set([r, new_tag](const QString& tag, const QString& device_name) {
        new_tag->set_tag_token(tag);
        new_tag->set_source_device_name(device_name);
        r->set_polling_enabled(false);
        r->open(RootState::NewTagDialog);
    });
    root.show_wifi_result_dialog.set([r](const QString& code) {
        r->store_wifi_result_code(code);
        r->open(RootState::WifiConfigResultDialog);
    });
    root.show_time_sync_result_dialog.set(
        [r](const QString& code, const QString& device_name, const QString& note) {
            r->store_time_sync_result(code, device_name, note);
            r->open(RootState::TimeSyncResultDialog);
        });
    auto firmware_result = [r, firmware](const QString& device_key, RootState::Dialog dialog) {
        if (device_key != firmware->device_key())
            return;
        r->close(RootState::FirmwareUpdateProgressDialog);
        r->open(dialog);
    };
    root.show_firmware_update_failed_dialog.set([firmware_result](const QString& device_key) {
        firmware_result(device_key, RootState::FirmwareUpdateFailedDialog);
    });
    root.show_firmware_update_done_dialog.set([firmware_result](const QString& device_key) {
        firmware_result(device_key, RootState::FirmwareUpdateDoneDialog);
    });
    root.show_device_clear_result_dialog.set([r](const QString& code) {
        r->store_device_clear_result_code(code);
        r->open(RootState::DeviceClearDialog);
    });
}

}  // namespace zud::ui
