// Qt's own texts in the program's language: the file dialogs, the message boxes and
// the entries of the text inputs' context menu come from Qt's translation catalogue
// of the chosen language (Debian: qt6-translations-l10n).
#pragma once

#include <QString>
#include <string>

class QObject;

namespace zud::ui {

// Qt's folder of translation catalogues.
QString qt_translations_folder();

// Replaces the Qt catalogue installed before by "qt_<code>.qm" of `folder` (with
// its qtbase, qtdeclarative... parts); without one for the language Qt speaks its own
// English. Returns whether a catalogue was installed. UI thread only.
bool use_qt_translations(const std::string& code, const QString& folder = qt_translations_folder());

// A QQmlApplicationEngine installs, at its first load, Qt's catalogue of the
// desktop's locale as a translator it owns; that one would answer before or after ours
// whatever the program's language is. It is taken out here, so that Qt's texts
// follow only the catalogue use_qt_translations installs. UI thread only.
void drop_engine_qt_translations(QObject& engine);

}  // namespace zud::ui
