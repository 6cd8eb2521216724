// The texts of Qt's widgets answer a screen reader's text requests as the window's
// own texts do (install_widget_text_accessibility): every boundary, before, at and
// after every offset from -1 to the length + 1, is the piece the one routine
// (accessible_text.h) gives, and a plain text is one attribute run; on loose widgets
// and in the real dialogs (QtFileDialogs, QtMessageBox), driven offscreen. Qt 6.4's
// own line edit never returned from the word at the end of its text.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fakes.h"
#include "platform/qt/accessible_text.h"
#include "platform/qt/qt_file_dialogs.h"
#include "platform/qt/qt_message_box.h"
#include "platform/qt/widget_accessibility.h"
#include "support/file_dialog_answers.h"

namespace zud::test {
namespace {

using accessible_text::Around;
using accessible_text::text_piece;

// The application object, made on first use and gone at the end of the run (before
// static destruction), with accessibility on as a screen reader turns it on.
std::unique_ptr<QApplication>& app_slot() {
    static std::unique_ptr<QApplication> instance;
    return instance;
}

QApplication& app() {
    static int argc = 1;
    static char name[] = "widget_accessibility_test";
    static char* argv[] = {name, nullptr};
    auto& instance = app_slot();
    if (!instance) {
        instance = std::make_unique<QApplication>(argc, argv);
        install_widget_text_accessibility();
        QAccessible::setActive(true);
    }
    return *instance;
}

class QtAppEnvironment : public ::testing::Environment {
public:
    void TearDown() override { app_slot().reset(); }
};

[[maybe_unused]] const auto* const qt_app_environment =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

const QAccessible::TextBoundaryType kBoundaries[] = {
    QAccessible::CharBoundary,      QAccessible::WordBoundary, QAccessible::SentenceBoundary,
    QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary};

QAccessibleTextInterface* text_of(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->textInterface() : nullptr;
}

// Every request on `widget`, whose text is `expected`: each answered, the piece the
// routine gives for that text, and one attribute run over the whole text.
void expect_every_request_answered(QWidget* widget, const QString& expected) {
    SCOPED_TRACE(std::string(widget->metaObject()->className()) + " '" +
                 expected.left(40).toStdString() + "'");
    QAccessibleTextInterface* text = text_of(widget);
    ASSERT_NE(text, nullptr) << "no text interface";
    const int length = text->characterCount();
    ASSERT_EQ(length, expected.size());
    ASSERT_EQ(text->text(0, length), expected);
    for (QAccessible::TextBoundaryType boundary : kBoundaries) {
        for (int offset = -1; offset <= length + 1; ++offset) {
            SCOPED_TRACE(testing::Message() << "boundary " << boundary << " offset " << offset);
            int start = -5, end = -5;
            const QString at = text->textAtOffset(offset, boundary, &start, &end);
            const auto want_at = text_piece(expected, offset, boundary, Around::At);
            EXPECT_EQ(at, want_at.text);
            EXPECT_EQ(start, want_at.start);
            EXPECT_EQ(end, want_at.end);
            const QString before = text->textBeforeOffset(offset, boundary, &start, &end);
            const auto want_before = text_piece(expected, offset, boundary, Around::Before);
            EXPECT_EQ(before, want_before.text);
            EXPECT_EQ(start, want_before.start);
            const QString after = text->textAfterOffset(offset, boundary, &start, &end);
            const auto want_after = text_piece(expected, offset, boundary, Around::After);
            EXPECT_EQ(after, want_after.text);
            EXPECT_EQ(end, want_after.end);
        }
    }
    for (int offset = 0; offset <= length; ++offset) {
        int start = -5, end = -5;
        text->attributes(offset, &start, &end);
        EXPECT_EQ(start, 0) << "run at " << offset;
        EXPECT_EQ(end, length) << "run at " << offset;
    }
}

// Loose widgets of every kind that shows a text: a file name, a label that names a
// field (its mnemonic's '&' is not shown), lines of text, a spin box's number.
TEST(WidgetText, EveryWidgetTextAnswersEveryRequest) {
    app();
    // The name field and its caption side by side, as in the save dialog.
    QWidget form;
    QLineEdit name("raport_250101_250131.xlsx", &form);
    QLineEdit one_word("zud.db");
    QLineEdit empty;
    QLabel caption("&Nazwa pliku:", &form);
    caption.setBuddy(&name);
    QLabel question("Plik raport.xlsx już istnieje.\nCzy chcesz go zastąpić?");
    QTextEdit lines;
    lines.setPlainText("Pierwsza linia.\nDruga linia");
    QPlainTextEdit plain("Jan Kowalski\nAnna Nowak\n");
    QSpinBox number;
    number.setRange(0, 999);
    number.setValue(120);
    QComboBox editable;
    editable.setEditable(true);
    editable.addItem("Arkusz kalkulacyjny Excel (*.xlsx)");
    struct Case {
        QWidget* widget;
        QString text;
    };
    const std::vector<Case> cases = {
        {&name, "raport_250101_250131.xlsx"},
        {&one_word, "zud.db"},
        {&empty, ""},
        {&caption, "Nazwa pliku:"},
        {&question, QString::fromUtf8("Plik raport.xlsx już istnieje.\nCzy chcesz go zastąpić?")},
        {&lines, "Pierwsza linia.\nDruga linia"},
        {&plain, "Jan Kowalski\nAnna Nowak\n"},
        {&number, "120"},
        {editable.lineEdit(), "Arkusz kalkulacyjny Excel (*.xlsx)"},
    };
    for (const Case& c : cases)
        expect_every_request_answered(c.widget, c.text);

    // The word at the end of the name, where Ctrl+Left from the end asks: the last
    // word whole, and the caret's offset (-2) read as the caret.
    QAccessibleTextInterface* text = text_of(&name);
    ASSERT_NE(text, nullptr);
    int start = 0, end = 0;
    EXPECT_EQ(text->textAtOffset(25, QAccessible::WordBoundary, &start, &end), "xlsx");
    EXPECT_EQ(start, 21);
    name.setCursorPosition(0);
    EXPECT_EQ(text->textAtOffset(-2, QAccessible::WordBoundary, &start, &end),
              "raport_250101_250131.");
    // Everything else is still Qt's own: the role, the name from the label, the
    // editable text.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&name);
    EXPECT_EQ(face->role(), QAccessible::EditableText);
    EXPECT_EQ(face->text(QAccessible::Name), "Nazwa pliku:");
    ASSERT_NE(face->editableTextInterface(), nullptr);
    face->editableTextInterface()->insertText(0, "nowy_");
    EXPECT_EQ(name.text(), "nowy_raport_250101_250131.xlsx");
    EXPECT_EQ(text->characterCount(), 30);
    // A password is not read.
    QLineEdit password("tajne");
    password.setEchoMode(QLineEdit::Password);
    ASSERT_NE(text_of(&password), nullptr);
    EXPECT_EQ(text_of(&password)->textAtOffset(5, QAccessible::WordBoundary, &start, &end), "");
}

// A widget's interface goes with it, and a widget made again gets a new one.
TEST(WidgetText, AWidgetsInterfaceGoesWithIt) {
    app();
    for (int round = 0; round < 3; ++round) {
        auto field = std::make_unique<QLineEdit>("plik.csv");
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(field.get());
        ASSERT_NE(face, nullptr);
        const QAccessible::Id id = QAccessible::uniqueId(face);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(field.get()), face);
        field.reset();
        EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
    }
}

// The program's save dialog (Qt's own, not the desktop's) and its question: each
// text in them answers every request while the dialog runs.
TEST(WidgetText, TheSaveDialogAndTheMessageBoxAnswerEveryRequest) {
    app();
    fake::TempAppPaths paths;
    QtFileDialogs dialogs(/*native=*/false);
    int texts_asked = 0;
    bool name_asked = false;
    when_modal<QFileDialog>(&app(), [&](QFileDialog& dialog) {
        for (QWidget* widget : dialog.findChildren<QWidget*>()) {
            QAccessibleTextInterface* text = text_of(widget);
            if (text == nullptr || !widget->isVisible())
                continue;
            ++texts_asked;
            expect_every_request_answered(widget, text->text(0, text->characterCount()));
        }
        auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        QAccessibleTextInterface* text = text_of(name);
        ASSERT_NE(text, nullptr);
        name_asked = true;
        EXPECT_EQ(text->text(0, text->characterCount()), "raport_250101_250131.xlsx");
        int start = 0, end = 0;
        EXPECT_EQ(text->textAtOffset(-1, QAccessible::WordBoundary, &start, &end), "xlsx");
        dialog.reject();
    });
    EXPECT_EQ(dialogs.save("raport_250101_250131", {{"Arkusz kalkulacyjny Excel", {"xlsx"}}},
                           "xlsx", paths.desktop),
              std::nullopt);
    EXPECT_TRUE(name_asked);
    // The name field and the captions at least ("Nazwa pliku:", "Pliki typu:", ...).
    EXPECT_GE(texts_asked, 3);

    bool box_asked = false;
    when_modal<QMessageBox>(&app(), [&](QMessageBox& box) {
        box_asked = true;
        bool question_read = false;
        for (QLabel* label : box.findChildren<QLabel*>()) {
            if (label->text() == QString::fromUtf8("Plik raport.xlsx już istnieje.\nZastąpić?")) {
                question_read = true;
                expect_every_request_answered(label, label->text());
            }
        }
        EXPECT_TRUE(question_read);
        box.done(QMessageBox::No);
    });
    QtMessageBox boxes;
    EXPECT_FALSE(boxes.ask("Zapisz jako", "Plik raport.xlsx już istnieje.\nZastąpić?"));
    EXPECT_TRUE(box_asked);
}

}  // namespace
}  // namespace zud::test
