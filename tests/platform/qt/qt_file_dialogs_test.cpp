// Qt's own dialogs (not the desktop's), driven offscreen: a timer finds the modal
// dialog once it runs, records what it shows and answers like a user.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/fake/fakes.h"
#include "platform/file_dialogs.h"
#include "platform/qt/qt_file_dialogs.h"
#include "support/file_dialog_answers.h"
#include "ui/qt_translations.h"

namespace zud::test {
namespace {

// The application object is made on first use and goes when the test run ends,
// before static destruction, as the program's own (made in main) does. A static
// QApplication would go after Qt Gui's per-thread storage, leaving the main
// thread's font cache unfreed.
std::unique_ptr<QApplication>& app_slot() {
    static std::unique_ptr<QApplication> instance;
    return instance;
}

QApplication& app() {
    static int argc = 1;
    static char name[] = "qt_file_dialogs_test";
    static char* argv[] = {name, nullptr};
    auto& instance = app_slot();
    if (!instance) {
        instance = std::make_unique<QApplication>(argc, argv);
    }
    return *instance;
}

class QtAppEnvironment : public ::testing::Environment {
public:
    void TearDown() override { app_slot().reset(); }
};

[[maybe_unused]] const auto* const qt_app_environment =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

struct Seen {
    QString directory;
    QStringList name_filters;
    QString selected_filter;
    QString default_suffix;
    QStringList selected_files;
    bool modal = false;
};

// Runs `act` on the dialog as soon as it is shown modally.
void answer_dialog(Seen& seen, std::function<void(QFileDialog&)> act) {
    auto* timer = new QTimer(&app());
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, act] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        seen.directory = dialog->directory().absolutePath();
        seen.name_filters = dialog->nameFilters();
        seen.selected_filter = dialog->selectedNameFilter();
        seen.default_suffix = dialog->defaultSuffix();
        seen.selected_files = dialog->selectedFiles();
        seen.modal = dialog->isModal();
        act(*dialog);
    });
    timer->start();
}

QString q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

TEST(QtFileDialogs, NameFilterForm) {
    EXPECT_EQ(qt_name_filter({"Obrazy", {"png", "jpg", "jpeg"}}), "Obrazy (*.png *.jpg *.jpeg)");
    EXPECT_EQ(qt_name_filter({"Baza danych", {"db"}}), "Baza danych (*.db)");
}

TEST(QtFileDialogs, OpenStartsInTheFolderAndReturnsTheChosenFile) {
    app();
    fake::TempAppPaths paths;
    fs::path folder = paths.root / "dane";
    fs::create_directories(folder);
    std::ofstream(folder / "lista.csv") << "id\n";

    QtFileDialogs dialogs(/*native=*/false);
    Seen seen;
    answer_dialog(seen, [&](QFileDialog& d) {
        d.selectFile(q(folder / "lista.csv"));
        QMetaObject::invokeMethod(&d, "accept", Qt::DirectConnection);
    });
    auto chosen = dialogs.open({{"Plik Oddzielany przecinkami", {"csv"}}}, folder);
    EXPECT_EQ(chosen, folder / "lista.csv");
    EXPECT_EQ(seen.directory, q(folder));
    EXPECT_EQ(seen.name_filters, QStringList{"Plik Oddzielany przecinkami (*.csv)"});
    EXPECT_TRUE(seen.modal);
}

TEST(QtFileDialogs, CancelGivesNothing) {
    app();
    QtFileDialogs dialogs(false);
    Seen seen;
    answer_dialog(seen, [](QFileDialog& d) { d.reject(); });
    EXPECT_EQ(dialogs.open({{"Firmware", {"bin"}}}, std::nullopt), std::nullopt);
    answer_dialog(seen, [](QFileDialog& d) { d.reject(); });
    EXPECT_EQ(dialogs.save("zud.log", {{"Plik logów", {"log"}}}, "log", std::nullopt),
              std::nullopt);
}

TEST(QtFileDialogs, SavePreselectsTheFilterAndAddsTheDefaultExtension) {
    app();
    fake::TempAppPaths paths;
    const FileFilters filters = {
        {"Arkusz kalkulacyjny Excel", {"xlsx"}}, {"Dokument PDF", {"pdf"}}, {"Plik CSV", {"csv"}}};
    struct Case {
        std::string extension;
        QString filter;
        std::string typed;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"pdf", "Dokument PDF (*.pdf)", "raport", "raport.pdf"},
        {"csv", "Plik CSV (*.csv)", "raport.xlsx", "raport.xlsx"},
        // No filter has the stored extension: the type shown decides, not the stored text.
        {"PDF", "Arkusz kalkulacyjny Excel (*.xlsx)", "raport", "raport.xlsx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        QtFileDialogs dialogs(false);
        Seen seen;
        answer_dialog(seen, [&](QFileDialog& d) {
            d.selectFile(q(paths.desktop.value() / c.typed));
            QMetaObject::invokeMethod(&d, "accept", Qt::DirectConnection);
        });
        auto chosen = dialogs.save("raport." + c.extension, filters, c.extension, paths.desktop);
        EXPECT_EQ(chosen, paths.desktop.value() / c.expected);
        EXPECT_EQ(seen.selected_filter, c.filter);
        const QString shown_extension = c.filter.section("*.", 1).chopped(1);
        EXPECT_EQ(seen.default_suffix, shown_extension);
        EXPECT_EQ(seen.directory, q(*paths.desktop));
        ASSERT_EQ(seen.selected_files.size(), 1);
        EXPECT_TRUE(seen.selected_files[0].endsWith("raport." + shown_extension));
    }
}

// The type picked in the dialog decides the file's extension: of the suggested name kept
// as it stands (bare, or with the extension of the type it was suggested with), of a
// name typed without one of the offered extensions; an offered extension typed wins. The
// question before overwriting names the file of the picked type.
TEST(QtFileDialogs, TheTypePickedDecidesTheExtension) {
    app();
    fake::TempAppPaths paths;
    const fs::path folder = paths.desktop.value();
    const FileFilters filters = {
        {"Arkusz kalkulacyjny Excel", {"xlsx"}}, {"Dokument PDF", {"pdf"}}, {"Plik CSV", {"csv"}}};
    struct Case {
        const char* suggested;
        std::string last_format;
        QString picked;
        const char* typed;     // nothing: the suggested name kept
        const char* existing;  // a file already in the folder
        std::string expected;
        bool asked;  // whether the dialog asks before overwriting
    };
    const Case cases[] = {
        {"raport_250101_250131", "xlsx", "Dokument PDF (*.pdf)", nullptr, nullptr,
         "raport_250101_250131.pdf", false},
        {"raport_250101_250131", "pdf", "Plik CSV (*.csv)", nullptr, nullptr,
         "raport_250101_250131.csv", false},
        {"raport_250101_250131", "csv", "Arkusz kalkulacyjny Excel (*.xlsx)", nullptr, nullptr,
         "raport_250101_250131.xlsx", false},
        {"Raport_250101_250131.xlsx", "xlsx", "Plik CSV (*.csv)", nullptr, nullptr,
         "Raport_250101_250131.csv", false},
        {"J.Kowalski_250101_250131", "xlsx", "Dokument PDF (*.pdf)", nullptr, nullptr,
         "J.Kowalski_250101_250131.pdf", false},
        {"raport", "xlsx", "Dokument PDF (*.pdf)", "karta", nullptr, "karta.pdf", false},
        {"raport", "xlsx", "Dokument PDF (*.pdf)", "karta.v2", nullptr, "karta.v2.pdf", false},
        {"raport", "xlsx", "Dokument PDF (*.pdf)", "karta.CSV", nullptr, "karta.CSV", false},
        // Only the file of the picked type is asked about.
        {"raport", "xlsx", "Dokument PDF (*.pdf)", nullptr, "raport.xlsx", "raport.pdf", false},
        {"raport", "xlsx", "Dokument PDF (*.pdf)", nullptr, "raport.pdf", "raport.pdf", true},
        {"raport", "pdf", "Plik CSV (*.csv)", "karta", "karta.csv", "karta.csv", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.suggested) + " " + c.picked.toStdString() + " " +
                     (c.typed ? c.typed : "kept"));
        for (const auto& entry : fs::directory_iterator(folder)) {
            fs::remove(entry.path());
        }
        if (c.existing) {
            std::ofstream(folder / c.existing) << "x";
        }
        QtFileDialogs dialogs(false);
        Seen seen;
        QString question;
        answer_dialog(seen, [&](QFileDialog& d) {
            pick_file_type(d, c.picked);
            if (c.typed) {
                d.selectFile(q(folder / c.typed));
            }
            // The question before overwriting, answered yes.
            when_modal<QMessageBox>(&d, [&question](QMessageBox& box) {
                question = box.text();
                box.button(QMessageBox::Yes)->click();
            });
            QMetaObject::invokeMethod(&d, "accept", Qt::DirectConnection);
        });
        auto chosen = dialogs.save(c.suggested, filters, c.last_format, folder);
        EXPECT_EQ(chosen, folder / c.expected);
        EXPECT_EQ(!question.isEmpty(), c.asked) << question.toStdString();
        if (c.asked) {
            EXPECT_TRUE(question.contains(QString::fromStdString(c.expected)))
                << question.toStdString();
        }
    }
}

// A name changed after the dialog closed (the picked type's extension added or swapped
// in) is the file written, so a file of that name already there is asked about first, in
// the dialog's own words; "Nie" takes the user back to the dialog, and a cancel there
// gives nothing to write.
TEST(QtFileDialogs, TheFileReplacedIsTheFileAskedAbout) {
    app();
    ASSERT_TRUE(ui::use_qt_translations("pl"));
    fake::TempAppPaths paths;
    const fs::path folder = paths.desktop.value();
    const FileFilters reports = {
        {"Arkusz kalkulacyjny Excel", {"xlsx"}}, {"Dokument PDF", {"pdf"}}, {"Plik CSV", {"csv"}}};
    const FileFilters database = {{"Baza danych", {"db"}}};
    const QString pdf = "Dokument PDF (*.pdf)";
    struct Case {
        const FileFilters& filters;
        const char* suggested;
        std::string last_format;
        QString picked;                      // empty: the type preselected
        const char* typed;                   // after the pick; nothing: the suggested name kept
        std::vector<std::string> existing;   // files already there ("@name": a dangling link)
        std::vector<bool> answers;           // to the questions in turn (Tak: true)
        std::vector<std::string> asked;      // the files asked about, in turn
        std::optional<std::string> written;  // nothing: no file to write
    };
    const Case cases[] = {
        {database,
         "ZUD.db",
         "db",
         "",
         "kopia.txt",
         {"kopia.txt.db"},
         {true},
         {"kopia.txt.db"},
         "kopia.txt.db"},
        {database,
         "ZUD.db",
         "db",
         "",
         "kopia.txt",
         {"kopia.txt.db"},
         {false},
         {"kopia.txt.db"},
         std::nullopt},
        {database, "ZUD.db", "db", "", "kopia.txt", {}, {}, {}, "kopia.txt.db"},
        // The dialog asks about the name typed, then the program about the one written.
        {database,
         "ZUD.db",
         "db",
         "",
         "kopia.txt",
         {"kopia.txt", "kopia.txt.db"},
         {true, true},
         {"kopia.txt", "kopia.txt.db"},
         "kopia.txt.db"},
        {reports,
         "raport",
         "xlsx",
         pdf,
         "raport 12.2026",
         {"raport 12.2026.pdf"},
         {true},
         {"raport 12.2026.pdf"},
         "raport 12.2026.pdf"},
        {reports,
         "raport",
         "xlsx",
         pdf,
         "raport 12.2026",
         {"raport 12.2026.pdf"},
         {false},
         {"raport 12.2026.pdf"},
         std::nullopt},
        // The suggested name as the desktop's dialog leaves it when another type is picked.
        {reports,
         "raport",
         "xlsx",
         pdf,
         "raport.xlsx",
         {"raport.pdf"},
         {true},
         {"raport.pdf"},
         "raport.pdf"},
        {reports,
         "raport",
         "xlsx",
         pdf,
         "raport.xlsx",
         {"raport.xlsx", "raport.pdf"},
         {true, false},
         {"raport.xlsx", "raport.pdf"},
         std::nullopt},
        // A link to nowhere would be replaced by the file written as well.
        {reports,
         "raport",
         "xlsx",
         pdf,
         "raport 12.2026",
         {"@raport 12.2026.pdf"},
         {false},
         {"raport 12.2026.pdf"},
         std::nullopt},
        // Qt's own dialog swapped the extension itself: one question, the dialog's.
        {reports,
         "raport",
         "xlsx",
         pdf,
         nullptr,
         {"raport.pdf"},
         {true},
         {"raport.pdf"},
         "raport.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.suggested) + " " + c.picked.toStdString() + " " +
                     (c.typed ? c.typed : "kept") + " " + std::to_string(c.existing.size()) +
                     (c.written ? " written" : " not written"));
        for (const auto& entry : fs::directory_iterator(folder)) {
            fs::remove(entry.path());
        }
        for (const auto& name : c.existing) {
            if (name.starts_with('@')) {
                fs::create_symlink(folder / "brak" / "pliku", folder / name.substr(1));
            } else {
                std::ofstream(folder / name) << "stary";
            }
        }
        struct Question {
            QString caption;
            QString text;
            QString no;
        };
        std::vector<Question> questions;
        int openings = 0;
        QString dialog_title;
        QString reopened_name;
        QString reopened_type;
        // The user: answers each dialog and question as it shows, until the case ends. The
        // dialog is answered from a queued call, so that this timer, idle again, finds the
        // question the dialog asks meanwhile.
        bool dialog_answered = false;
        QObject user;
        auto* timer = new QTimer(&user);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [&] {
            QWidget* shown = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<QFileDialog*>(shown);
            if (dialog == nullptr) {
                dialog_answered = false;
            }
            if (auto* box = qobject_cast<QMessageBox*>(shown)) {
                if (box->property("answered").toBool()) {
                    return;
                }
                box->setProperty("answered", true);
                questions.push_back({box->windowTitle(), box->text(),
                                     box->button(QMessageBox::No)->text().remove('&')});
                const size_t turn = questions.size() - 1;
                const bool yes = turn < c.answers.size() && c.answers[turn];
                box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
                return;
            }
            if (dialog == nullptr || !dialog->isVisible() || dialog_answered) {
                return;
            }
            dialog_answered = true;
            if (++openings == 1) {
                dialog_title = dialog->windowTitle();
                if (!c.picked.isEmpty()) {
                    pick_file_type(*dialog, c.picked);
                }
                if (c.typed) {
                    dialog->selectFile(q(folder / c.typed));
                }
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            } else {
                reopened_name = dialog->selectedFiles().value(0);
                reopened_type = dialog->selectedNameFilter();
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            }
        });
        timer->start();
        auto chosen = QtFileDialogs(false).save(c.suggested, c.filters, c.last_format, folder);

        // Each question word for word the dialog's own, about the file named first.
        const QString own_words = QString::fromUtf8(" już istnieje.\nCzy chcesz go zastąpić?");
        std::vector<std::string> asked;
        for (const auto& question : questions) {
            EXPECT_TRUE(question.text.endsWith(own_words)) << question.text.toStdString();
            asked.push_back(question.text.chopped(own_words.size()).toStdString());
            EXPECT_EQ(question.caption, dialog_title);
            EXPECT_EQ(question.no, "Nie");
        }
        EXPECT_EQ(asked, c.asked);
        if (c.written) {
            EXPECT_EQ(chosen, folder / *c.written);
            EXPECT_EQ(openings, 1);
        } else {
            EXPECT_EQ(chosen, std::nullopt);
            // "Nie" took the user back to the dialog, on the name and type given.
            EXPECT_EQ(openings, 2);
            EXPECT_EQ(reopened_name.toStdString(), (folder / c.typed).string());
            EXPECT_EQ(reopened_type.toStdString(),
                      (c.picked.isEmpty() ? qt_name_filter(c.filters[0]) : c.picked).toStdString());
        }
    }
    EXPECT_FALSE(ui::use_qt_translations("xx"));
}

// The question about a name changed after the dialog goes to the message boxes the
// dialogs were given.
TEST(QtFileDialogs, TheQuestionGoesToTheMessageBoxesGiven) {
    app();
    fake::TempAppPaths paths;
    const fs::path folder = paths.desktop.value();
    std::ofstream(folder / "kopia.txt.db") << "stary";
    fake::RecordingMessageBox boxes;
    boxes.answers = {true};
    QtFileDialogs dialogs(false, &boxes);
    Seen seen;
    QString title;
    answer_dialog(seen, [&](QFileDialog& d) {
        title = d.windowTitle();
        d.selectFile(q(folder / "kopia.txt"));
        QMetaObject::invokeMethod(&d, "accept", Qt::DirectConnection);
    });
    auto chosen = dialogs.save("ZUD.db", {{"Baza danych", {"db"}}}, "db", folder);
    EXPECT_EQ(chosen, folder / "kopia.txt.db");
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].caption, title.toStdString());
    EXPECT_TRUE(boxes.asked[0].text.starts_with("kopia.txt.db ")) << boxes.asked[0].text;
    EXPECT_TRUE(boxes.shown.empty());
}

// Qt's own dialog speaks the program's language once Qt's catalogue of that language
// is installed, and its English again after a change to a language Qt has none for.
TEST(QtFileDialogs, TheDialogsOwnTextsFollowTheChosenLanguage) {
    app();
    auto texts_of_open_dialog = [] {
        QStringList texts;
        QtFileDialogs dialogs(false);
        Seen seen;
        answer_dialog(seen, [&texts](QFileDialog& d) {
            texts << d.windowTitle();
            for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
                if (auto* label = d.findChild<QLabel*>(name)) {
                    texts << label->text();
                }
            }
            for (auto* button : d.findChildren<QPushButton*>()) {
                texts << button->text().remove('&');
            }
            d.reject();
        });
        (void)dialogs.open({{"Plik CSV", {"csv"}}}, std::nullopt);
        return texts;
    };
    ASSERT_TRUE(ui::use_qt_translations("pl"));
    const QStringList polish = texts_of_open_dialog();
    for (const char* expected : {"Otwórz", "Szukaj w:", "Anuluj"}) {
        EXPECT_TRUE(polish.contains(QString::fromUtf8(expected)))
            << expected << " in " << polish.join('|').toStdString();
    }
    EXPECT_FALSE(polish.contains("Look in:")) << polish.join('|').toStdString();

    EXPECT_FALSE(ui::use_qt_translations("xx"));
    const QStringList english = texts_of_open_dialog();
    EXPECT_TRUE(english.contains("Look in:")) << english.join('|').toStdString();
    EXPECT_TRUE(english.contains("Cancel")) << english.join('|').toStdString();
}

}  // namespace
}  // namespace zud::test
