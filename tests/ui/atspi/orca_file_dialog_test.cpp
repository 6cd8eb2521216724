// What Orca says in the program's save dialog (Qt's own file dialog, QtFileDialogs, on a
// QApplication, as main makes it), opened from "Raporty" by real keys with Orca running
// beside (bus_session.sh --orca): the suggested file name said whole as the dialog
// opens, a typed name walked by word from its end (the request that never returned
// in Qt's own line edit), the report saved by Return and the window answering after.
// The same dialog's texts asked every text request over the bus.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "main/handlers/handlers_reports.h"
#include "orca_fixture.h"
#include "platform/qt/qt_file_dialogs.h"
#include "support/file_dialog_answers.h"
#include "text_requests.h"
#include "ui/qt_translations.h"

namespace zud::app {
namespace {

using namespace bus;
using std::chrono::milliseconds;
using test::wait_until;

// The report files the database thread wrote and would open; read on the window's
// thread while the database thread adds to it.
class OpenedFiles : public ShellOpener {
public:
    Status open(const std::string& path) override {
        std::lock_guard<std::mutex> hold(mutex_);
        opened_.push_back(path);
        return {};
    }
    std::vector<std::string> opened() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return opened_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

// The window of a workday on the reports page, both employees chosen over March, its
// reports saved through Qt's own file dialog in Polish (as the program's language
// loads Qt's translations) and written by the database thread.
class OrcaFileDialog : public OrcaWindow {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui::use_qt_translations("pl"));
        reports_opened_ = opened_;
        OrcaWindow::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        register_reports_handlers({window(), db(), paths, clock,
                                   std::make_shared<QtFileDialogs>(/*native=*/false, &boxes_),
                                   &boxes_});
        auto& events = globals().events();
        ASSERT_TRUE(wait_until([&] { return events.worker_names()->count() == 2; }));
        root().navigate(ui::RootState::Reports);
        test::settle();
        // As the employee chooser gives its choice.
        globals().reports().workers_chosen(QList<int>{1, 1});
        events.select_current_month();
        test::settle();
        ASSERT_TRUE(wait_until([&] { return events.selected_worker_count() == 2; }));
    }
    // What Orca said after `keys`, up to an utterance that holds `text` (at most 40 s:
    // Orca lags).
    std::vector<std::string> heard_after(const std::vector<std::string>& keys,
                                         const std::string& text) {
        const auto before = speech.mark();
        x_keys(keys);
        return speech.since(
            before, [&](const auto& after) { return OrcaSpeech::contains(after, text); },
            milliseconds(40000));
    }
    // The save dialog's name field, once the dialog is the modal window.
    static QLineEdit* name_field(QFileDialog& dialog) {
        return dialog.findChild<QLineEdit*>("fileNameEdit");
    }
    // Presses "Generuj wspólny raport" by Return and runs `in_dialog` in the save
    // dialog's own loop once it is open; a dialog `in_dialog` left open is cancelled and
    // the test fails. Returns once the dialog is closed.
    void save_combined_report(const std::function<void(QFileDialog&)>& in_dialog) {
        QQuickItem* button = shown("combinedReportButton");
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(wait_until([&] { return button->isEnabled(); }));
        const auto start = speech.mark();
        button->forceActiveFocus(Qt::TabFocusReason);
        test::settle();
        // Orca has followed the keyboard to the button (its name; the role is said in
        // the desktop's language).
        ASSERT_TRUE(speech.heard(start, button->property("text").toString().toStdString(),
                                 milliseconds(40000)));
        bool opened = false;
        test::when_modal<QFileDialog>(qApp, [&](QFileDialog& dialog) {
            opened = true;
            in_dialog(dialog);
            if (dialog.isVisible()) {
                ADD_FAILURE() << "the keys left the save dialog open";
                dialog.reject();
            }
        });
        // The dialog runs in the loop of the press's handler, within these keys.
        x_keys({"Return"});
        EXPECT_TRUE(wait_until([&] { return opened; })) << "no save dialog";
    }

    std::shared_ptr<OpenedFiles> opened_ = std::make_shared<OpenedFiles>();
};

// Orca says the suggested name whole (to its last letter) as the dialog opens; in a
// typed name End, Ctrl+Left and Ctrl+Right are answered and the word reached said;
// Return saves the report under the typed name with the type's extension, and the
// window answers the keys after.
TEST_F(OrcaFileDialog, TheSaveDialogsNameIsSaidWholeAndWalkedByWord) {
    const std::string suggested = "raport_zbiorczy_250301_250331.xlsx";
    std::filesystem::path folder;
    save_combined_report([&](QFileDialog& dialog) {
        QLineEdit* name = name_field(dialog);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text().toStdString(), suggested);
        folder = dialog.directory().absolutePath().toStdString();
        // The dialog takes the keyboard as a window manager gives it to a new window.
        const auto opening = speech.mark();
        x_keys({});
        const auto heard = speech.since(
            opening, [&](const auto& after) { return OrcaSpeech::contains(after, suggested); },
            milliseconds(40000));
        EXPECT_TRUE(OrcaSpeech::contains(heard, suggested)) << OrcaSpeech::joined(heard);
        ASSERT_TRUE(wait_until([&] { return name->hasFocus(); }));

        // The suggested name replaced by one typed.
        x_keys({"Control+a"});
        x_type("raport marzec");
        ASSERT_EQ(name->text().toStdString(), "raport marzec");
        auto said_here = said_after({"End"}, "");
        EXPECT_EQ(name->cursorPosition(), 13);
        said_here = said_after({"Control+Left"}, "marzec");
        EXPECT_EQ(name->cursorPosition(), 7);
        EXPECT_TRUE(said(said_here, "marzec")) << OrcaSpeech::joined(said_here);
        said_here = said_after({"Control+Left"}, "raport");
        EXPECT_EQ(name->cursorPosition(), 0);
        EXPECT_TRUE(said(said_here, "raport")) << OrcaSpeech::joined(said_here);
        said_here = said_after({"Control+Right"}, "raport");
        EXPECT_EQ(name->cursorPosition(), 7);
        EXPECT_TRUE(said(said_here, "raport")) << OrcaSpeech::joined(said_here);
        // The keys still reach the field, and Return saves.
        x_keys({"End"});
        x_type("x");
        EXPECT_EQ(name->text().toStdString(), "raport marzecx");
        x_keys({"BackSpace", "Return"});
    });
    const std::string written = (folder / "raport marzec.xlsx").string();
    EXPECT_TRUE(wait_until([&] { return !opened_->opened().empty(); })) << "no report was written";
    const auto files = opened_->opened();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::filesystem::path(files.front()), std::filesystem::path(written));
    EXPECT_TRUE(std::filesystem::is_regular_file(written)) << written;
    EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown.front().text;

    // The window answers keys after the dialog: Tab moves its keyboard.
    QQuickWindow& quick = window().window();
    QQuickItem* before = quick.activeFocusItem();
    x_keys({"Tab"});
    EXPECT_TRUE(wait_until([&] { return quick.activeFocusItem() != before; }));
}

// The type box says the type it shows as it takes the keyboard, and each type the
// arrows reach; the report is saved with the extension of the type picked.
TEST_F(OrcaFileDialog, TheFileTypeBoxSaysItsEntryAndEachTypeReached) {
    std::filesystem::path folder;
    save_combined_report([&](QFileDialog& dialog) {
        auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        folder = dialog.directory().absolutePath().toStdString();
        const auto opening = speech.mark();
        x_keys({});
        ASSERT_TRUE(
            speech.heard(opening, "raport_zbiorczy_250301_250331.xlsx", milliseconds(40000)));
        speech.settled(opening, milliseconds(1500), milliseconds(10000));
        std::vector<std::string> heard;
        for (int tab = 0; tab < 8 && !types->hasFocus(); ++tab)
            heard = said_after({"Tab"});
        ASSERT_TRUE(types->hasFocus());
        EXPECT_TRUE(OrcaSpeech::contains(heard, "Arkusz kalkulacyjny Excel (*.xlsx)"))
            << OrcaSpeech::joined(heard);
        for (const auto& [key, type] :
             {std::pair{"Down", "Dokument PDF (*.pdf)"}, std::pair{"Down", "Plik CSV (*.csv)"},
              std::pair{"Up", "Dokument PDF (*.pdf)"}}) {
            SCOPED_TRACE(key);
            heard = heard_after({key}, type);
            EXPECT_EQ(types->currentText().toStdString(), type);
            EXPECT_TRUE(OrcaSpeech::contains(heard, type)) << OrcaSpeech::joined(heard);
        }
        x_keys({"Return"});
    });
    EXPECT_TRUE(wait_until([&] { return !opened_->opened().empty(); })) << "no report was written";
    const auto files = opened_->opened();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::filesystem::path(files.front()), folder / "raport_zbiorczy_250301_250331.pdf");
}

// Every text of the open save dialog, the name field and the captions, answers every
// text request over the bus (every boundary, before, at and after every offset from
// -1 to the length + 1) in time, as the window's own texts do, its name field a
// plain text of one attribute run.
TEST_F(OrcaFileDialog, EveryTextOfTheSaveDialogAnswersEveryTextRequestOverTheBus) {
    save_combined_report([&](QFileDialog& dialog) {
        QLineEdit* name = name_field(dialog);
        ASSERT_NE(name, nullptr);
        const std::string text = name->text().toStdString();
        // Read as Qt names it from its caption.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(name);
        ASSERT_NE(face, nullptr);
        const std::string label = face->text(QAccessible::Name).toStdString();
        EXPECT_EQ(label, "Nazwa pliku:");
        const auto pieces = expect_pieces_answered("text", label, text);
        EXPECT_EQ(answer(pieces, "word_start", "at", -1), "xlsx (30-34)");
        EXPECT_EQ(answer(pieces, "word_start", "at", 34), "xlsx (30-34)");
        EXPECT_EQ(answer(pieces, "word_start", "before", 30),
                  "raport_zbiorczy_250301_250331. (0-30)");
        EXPECT_EQ(answer(pieces, "char", "before", 34), "x (33-34)");
        // The dialog's captions ("Szukaj w:", "Nazwa pliku:", "Pliki typu:") are texts
        // that answer too.
        int captions = 0;
        for (QLabel* caption : dialog.findChildren<QLabel*>()) {
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(caption);
            if (!caption->isVisible() || read == nullptr || read->textInterface() == nullptr ||
                read->text(QAccessible::Name).isEmpty())
                continue;
            ++captions;
            const QString shown =
                read->textInterface()->text(0, read->textInterface()->characterCount());
            expect_pieces_answered("label", read->text(QAccessible::Name).toStdString(),
                                   shown.toStdString());
        }
        EXPECT_GE(captions, 2);
        dialog.reject();
    });
    EXPECT_TRUE(opened_->opened().empty());
}

// The question the dialog asks before it replaces a file answers every text request
// over the bus too: its text, a label, by every boundary at every offset; "Nie"
// takes the user back to the dialog.
TEST_F(OrcaFileDialog, TheQuestionBeforeReplacingAFileAnswersEveryTextRequestOverTheBus) {
    save_combined_report([&](QFileDialog& dialog) {
        const std::filesystem::path taken =
            std::filesystem::path(dialog.directory().absolutePath().toStdString()) /
            "raport_zbiorczy_250301_250331.xlsx";
        std::ofstream(taken) << "x";
        bool asked = false;
        test::when_modal<QMessageBox>(qApp, [&](QMessageBox& box) {
            asked = true;
            int questions = 0;
            for (QLabel* label : box.findChildren<QLabel*>()) {
                if (!label->isVisible() || !label->text().contains("raport_zbiorczy"))
                    continue;
                ++questions;
                const std::string text = label->text().toStdString();
                const auto pieces = expect_pieces_answered("label", text, text);
                EXPECT_NE(answer(pieces, "word_start", "at", -1), "no answer");
            }
            EXPECT_EQ(questions, 1);
            box.done(QMessageBox::No);
        });
        x_keys({});
        x_keys({"Return"});
        EXPECT_TRUE(asked) << "no question before replacing the file";
        EXPECT_TRUE(dialog.isVisible());
        dialog.reject();
    });
    EXPECT_TRUE(opened_->opened().empty());
}

}  // namespace
}  // namespace zud::app

int main(int argc, char** argv) {
    // For the life of the process, as the other tests' application (tests/ui/qt_app.h):
    // ending it at the end of main unloads the OpenGL driver the window drew with, and
    // what that driver keeps would then be told as leaks of a module no longer known.
    new QApplication(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
