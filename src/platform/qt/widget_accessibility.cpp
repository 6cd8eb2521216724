#include "platform/qt/widget_accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QTextDocumentFragment>
#include <QWidget>

#include "platform/qt/accessible_text.h"

namespace zud {
namespace {

using accessible_text::Around;

// Set while Qt's own interface of a widget is being made: the factory leaves that
// one to Qt's.
bool making_qt_interface = false;

// The widgets that show a text a screen reader reads by pieces (Qt's interfaces of
// the first four have a text interface, a label's has none), and combo boxes.
bool wrapped(const QObject* object) {
    return object->inherits("QLineEdit") || object->inherits("QTextEdit") ||
           object->inherits("QPlainTextEdit") || object->inherits("QAbstractSpinBox") ||
           object->inherits("QLabel") || object->inherits("QComboBox");
}

// The entry a key made current in a closed combo box that has the keyboard takes the
// accessible focus, so that a screen reader says it: Qt 6.4 tells a screen reader of
// the change only by a selection change of the box, whose selected entry it cannot
// give (it has no selection interface on the bus), and Orca says nothing.
void focus_current_entry(QComboBox& box, int index) {
    if (index < 0 || !box.hasFocus())
        return;
    QAbstractItemView* entries = box.view();
    if (entries == nullptr || entries->isVisible())
        return;  // an open list tells of its entries itself
    QAccessibleEvent focus(entries, QAccessible::Focus);
    focus.setChild(index);
    QAccessible::updateAccessibility(&focus);
}

// A label's text as it is shown: markup read as the label reads it, the mnemonic's
// '&' left out where a buddy makes it one ("&&" is one '&').
QString shown_label_text(const QLabel& label) {
    const QString text = label.text();
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich)
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    if (label.buddy() == nullptr)
        return text;
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// Qt's interface of a widget text with the text requests answered by the routine
// of accessible_text.h (and of a combo box, whose entries reached are said).
// Everything else is Qt's own answer. Qt's interface stays
// in Qt's register of interfaces (it was made through it) under an id nobody is
// given; this one removes it as it goes.
class WidgetText : public QAccessibleInterface, public QAccessibleTextInterface {
public:
    WidgetText(QWidget* widget, QAccessibleInterface* qt)
        : widget_(widget), qt_(qt), qt_id_(QAccessible::uniqueId(qt)) {
        if (auto* box = qobject_cast<QComboBox*>(widget)) {
            entry_reached_ =
                QObject::connect(box, &QComboBox::currentIndexChanged, box,
                                 [box](int index) { focus_current_entry(*box, index); });
        }
    }
    ~WidgetText() override {
        QObject::disconnect(entry_reached_);
        QAccessible::deleteAccessibleInterface(qt_id_);
    }
    WidgetText(const WidgetText&) = delete;
    WidgetText& operator=(const WidgetText&) = delete;

    bool isValid() const override { return widget_ != nullptr && qt_->isValid(); }
    QObject* object() const override { return qt_->object(); }
    QWindow* window() const override { return qt_->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        return qt_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return qt_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return qt_->childAt(x, y); }
    QAccessibleInterface* parent() const override { return qt_->parent(); }
    QAccessibleInterface* child(int index) const override { return qt_->child(index); }
    int childCount() const override { return qt_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return qt_->indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override { return qt_->text(t); }
    void setText(QAccessible::Text t, const QString& text) override { qt_->setText(t, text); }
    QRect rect() const override { return qt_->rect(); }
    QAccessible::Role role() const override { return qt_->role(); }
    QAccessible::State state() const override { return qt_->state(); }
    QColor foregroundColor() const override { return qt_->foregroundColor(); }
    QColor backgroundColor() const override { return qt_->backgroundColor(); }
    void virtual_hook(int id, void* data) override { qt_->virtual_hook(id, data); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return qt_text() != nullptr || label() != nullptr
                       ? static_cast<QAccessibleTextInterface*>(this)
                       : nullptr;
        return qt_->interface_cast(type);
    }

    // The text: Qt's text interface where the widget has one, else the label's.
    void selection(int index, int* start, int* end) const override {
        if (QAccessibleTextInterface* t = qt_text())
            t->selection(index, start, end);
        else
            *start = *end = 0;
    }
    int selectionCount() const override {
        QAccessibleTextInterface* t = qt_text();
        return t != nullptr ? t->selectionCount() : 0;
    }
    void addSelection(int start, int end) override {
        if (QAccessibleTextInterface* t = qt_text())
            t->addSelection(start, end);
    }
    void removeSelection(int index) override {
        if (QAccessibleTextInterface* t = qt_text())
            t->removeSelection(index);
    }
    void setSelection(int index, int start, int end) override {
        if (QAccessibleTextInterface* t = qt_text())
            t->setSelection(index, start, end);
    }
    int cursorPosition() const override {
        QAccessibleTextInterface* t = qt_text();
        return t != nullptr ? t->cursorPosition() : 0;
    }
    void setCursorPosition(int position) override {
        if (QAccessibleTextInterface* t = qt_text())
            t->setCursorPosition(position);
    }
    QString text(int start, int end) const override {
        if (QAccessibleTextInterface* t = qt_text())
            return t->text(start, end);
        return whole().mid(start, end - start);
    }
    int characterCount() const override {
        QAccessibleTextInterface* t = qt_text();
        return t != nullptr ? t->characterCount() : static_cast<int>(whole().size());
    }
    QRect characterRect(int offset) const override {
        QAccessibleTextInterface* t = qt_text();
        return t != nullptr ? t->characterRect(offset) : QRect();
    }
    int offsetAtPoint(const QPoint& point) const override {
        QAccessibleTextInterface* t = qt_text();
        return t != nullptr ? t->offsetAtPoint(point) : -1;
    }
    void scrollToSubstring(int start, int end) override {
        if (QAccessibleTextInterface* t = qt_text())
            t->scrollToSubstring(start, end);
    }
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
    // One run of no attributes over the whole text, as the window's texts answer:
    // every text the program shows is plain (Qt's line edit answers an empty run at
    // every offset, and a screen reader then says its text a character short).
    QString attributes(int offset, int* start, int* end) const override {
        accessible_text::attribute_run(whole(), offset, start, end);
        return {};
    }

private:
    QAccessibleTextInterface* qt_text() const { return qt_->textInterface(); }
    QLabel* label() const { return qobject_cast<QLabel*>(widget_.data()); }
    QString whole() const {
        if (QAccessibleTextInterface* t = qt_text())
            return t->text(0, t->characterCount());
        if (QLabel* shown = label())
            return shown_label_text(*shown);
        return {};
    }
    QString piece(int offset, QAccessible::TextBoundaryType boundary, Around where, int* start,
                  int* end) const {
        if (offset == -2)
            offset = cursorPosition();
        const accessible_text::TextPiece found =
            accessible_text::text_piece(whole(), offset, boundary, where);
        *start = found.start;
        *end = found.end;
        return found.text;
    }

    QPointer<QWidget> widget_;
    QAccessibleInterface* qt_;
    QAccessible::Id qt_id_;
    QMetaObject::Connection entry_reached_;
};

QAccessibleInterface* widget_text_factory(const QString& class_name, QObject* object) {
    if (making_qt_interface || object == nullptr || !object->isWidgetType())
        return nullptr;
    // Asked with the most derived class name first, then each base class: one answer
    // per widget, at the first question.
    if (class_name != QLatin1String(object->metaObject()->className()) || !wrapped(object))
        return nullptr;
    making_qt_interface = true;
    QAccessibleInterface* qt = QAccessible::queryAccessibleInterface(object);
    making_qt_interface = false;
    if (qt == nullptr)
        return nullptr;
    return new WidgetText(static_cast<QWidget*>(object), qt);
}

}  // namespace

void install_widget_text_accessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&widget_text_factory);
        return true;
    }();
    (void)installed;
}

}  // namespace zud
