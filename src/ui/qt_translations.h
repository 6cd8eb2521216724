// Qt's own texts in the program's language: the file dialogs, the message boxes and
// the entries of the text inputs' context menu come from Qt's translation catalogue
// of the chosen language (Debian: qt6-translations-l10n).
#pragma once

#include <QString>
#include <string>

namespace zud::ui {

// Qt's folder of translation catalogues.
QString qt_translations_folder();

// Replaces the Qt catalogue installed before by "qt_<code>.qm" of `folder` (with
// its qtbase, qtdeclarative... parts); without one for the language Qt speaks its own
// English. Returns whether a catalogue was installed. UI thread only.
bool use_qt_translations(const std::string& code, const QString& folder = qt_translations_folder());

}  // namespace zud::ui
