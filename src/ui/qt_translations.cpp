/*
 * Keeps at most one catalogue of the program's choice installed, owned by a function-local static.
 * A change of language takes the old one out before the new one is loaded, so a failed load leaves
 * none. The translators an engine owns never pass through that static and are removed separately.
 */
#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "platform/log.h"

namespace zud::ui {

namespace {

// The catalogue installed now; it lives until the next one replaces it.
std::unique_ptr<QTranslator>& installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

QString qt_translations_folder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool use_qt_translations(const std::string& code, const QString& folder) {
    auto& current = installed();
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    const QString name = QStringLiteral("qt_") + QString::fromStdString(code);
    if (code.empty() || !translator->load(name, folder)) {
        log::module("")->info("Brak tłumaczeń Qt dla języka {} w {}: teksty Qt po angielsku", code,
                              folder.toStdString());
        return false;
    }
    // The application does not take ownership of the translator, so it has to be kept in
    // installed() for as long as it is in use.
    QCoreApplication::installTranslator(translator.get());
    current = std::move(translator);
    return true;
}

void drop_engine_qt_translations(QObject& engine) {
    for (QTranslator* own : engine.findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(own);
        delete own;
    }
}

}  // namespace zud::ui
