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
