#include "platform/qt/qt_file_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QString>
#include <QStringList>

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
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    prepare(dialog, native_, filters, initial_folder);
    if (!filters.empty()) {
        dialog.selectNameFilter(
            qt_name_filter(filters[save_filter_index(filters, default_extension)]));
    }
    dialog.setDefaultSuffix(QString::fromStdString(default_extension));
    if (!default_name.empty()) {
        dialog.selectFile(QString::fromStdString(default_name));
    }
    auto chosen = run(dialog);
    if (!chosen) {
        return std::nullopt;
    }
    return with_default_extension(*chosen, default_extension);
}

}  // namespace zud
