#include "platform/qt/qt_file_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <system_error>

#include "platform/qt/widget_accessibility.h"

namespace zud {

namespace {

QStringList name_filters(const FileFilters& filters) {
    QStringList list;
    for (const auto& filter : filters) {
        list << qt_name_filter(filter);
    }
    return list;
}

QString from_path(const fs::path& path) {
    return QFile::decodeName(path.c_str());
}

std::optional<fs::path> run(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) {
        return std::nullopt;
    }
    return fs::path(QFile::encodeName(chosen.first()).toStdString());
}

void prepare(QFileDialog& dialog, bool native, const FileFilters& filters,
             const std::optional<fs::path>& initial_folder) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, !native);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!filters.empty()) {
        dialog.setNameFilters(name_filters(filters));
    }
    if (initial_folder) {
        dialog.setDirectory(from_path(*initial_folder));
    }
}

// The extension a file of this type gets; none for a filter without one.
std::string first_extension(const FileFilter& filter) {
    return filter.extensions.empty() ? std::string() : filter.extensions.front();
}

// The position of the filter shown as `shown` in the dialog's list of types.
std::optional<size_t> shown_filter(const FileFilters& filters, const QString& shown) {
    for (size_t i = 0; i < filters.size(); ++i) {
        if (qt_name_filter(filters[i]) == shown) {
            return i;
        }
    }
    return std::nullopt;
}

// The question Qt's own Save dialog asks before it replaces `name`, in its words.
QString replace_question(const QString& name) {
    return QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(name);
}

// The Save dialog's title, which its own question bears as well.
QString save_title(const QFileDialog& dialog) {
    return dialog.windowTitle().isEmpty() ? QFileDialog::tr("Save As") : dialog.windowTitle();
}

}  // namespace

QString qt_name_filter(const FileFilter& filter) {
    QStringList patterns;
    for (const auto& extension : filter.extensions) {
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    }
    return QString::fromStdString(filter.description) + QStringLiteral(" (") +
           patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

std::optional<fs::path> QtFileDialogs::open(const FileFilters& filters,
                                            const std::optional<fs::path>& initial_folder) {
    // Its name field and captions answer a screen reader as the window's texts do
    // (installed before the dialog makes its widgets).
    install_widget_text_accessibility();
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    prepare(dialog, native_, filters, initial_folder);
    if (!filters.empty()) {
        dialog.selectNameFilter(qt_name_filter(filters.front()));
    }
    return run(dialog);
}

std::optional<fs::path> QtFileDialogs::save(const std::string& default_name,
                                            const FileFilters& filters,
                                            const std::string& default_extension,
                                            const std::optional<fs::path>& initial_folder) {
    install_widget_text_accessibility();
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    prepare(dialog, native_, filters, initial_folder);
    // The file written for the name confirmed in the dialog.
    std::function<fs::path(const fs::path&)> written;
    std::string suggested = default_name;
    if (filters.empty()) {
        dialog.setDefaultSuffix(QString::fromStdString(default_extension));
        written = [&default_extension](const fs::path& chosen) {
            return with_default_extension(chosen, default_extension);
        };
    } else {
        const size_t preselected = save_filter_index(filters, default_extension);
        // The suggested name shows the preselected type's extension; Qt's own dialog swaps
        // it for another type's when the user picks that type.
        if (!default_name.empty()) {
            suggested = with_type_extension(default_name, filters,
                                            first_extension(filters[preselected]), default_name)
                            .string();
        }
        dialog.selectNameFilter(qt_name_filter(filters[preselected]));
        // A name typed without an extension gets the picked type's, so the question before
        // overwriting names the file that will be written.
        dialog.setDefaultSuffix(QString::fromStdString(first_extension(filters[preselected])));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog, &filters](const QString& shown) {
                             if (auto picked = shown_filter(filters, shown)) {
                                 dialog.setDefaultSuffix(
                                     QString::fromStdString(first_extension(filters[*picked])));
                             }
                         });
        written = [&dialog, &filters, &suggested, preselected](const fs::path& chosen) {
            const size_t picked =
                shown_filter(filters, dialog.selectedNameFilter()).value_or(preselected);
            return with_type_extension(chosen, filters, first_extension(filters[picked]),
                                       suggested);
        };
    }
    if (!suggested.empty()) {
        dialog.selectFile(QString::fromStdString(suggested));
    }
    for (;;) {
        auto chosen = run(dialog);
        if (!chosen) {
            return std::nullopt;
        }
        const fs::path file = written(*chosen);
        // The dialog asked (if at all) about the name it returned. Another name that is
        // taken gets the same question; "No" takes the user back to the dialog, as the
        // dialog's own question does.
        std::error_code error;
        if (file == *chosen || !fs::exists(fs::symlink_status(file, error)) ||
            boxes_.ask(save_title(dialog).toStdString(),
                       replace_question(from_path(file.filename())).toStdString())) {
            return file;
        }
        dialog.selectFile(from_path(*chosen));
    }
}

}  // namespace zud
