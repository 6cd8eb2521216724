// The texts of Qt Widgets the program shows (the file dialogs' fields and captions,
// the message boxes' texts) answer a screen reader's text requests as the program's
// own items do: by character, word, sentence, line and paragraph through the one
// routine of accessible_text.h, and a plain text is one attribute run. Qt 6.4's own
// interfaces loop for good on a word request at the end of a line edit's text and
// answer its attribute run as empty (a screen reader then cuts the last character
// of what it says); a label has no text interface at all.
#pragma once

namespace zud {

// Installs the accessible factory that wraps Qt's interfaces of the widget texts
// (QLineEdit, QTextEdit, QPlainTextEdit, spin boxes' fields, QLabel) and of combo
// boxes (the file dialogs' type box: the entry a key makes current in the closed box
// takes the accessible focus, so that a screen reader says it, which Qt 6.4's own
// interface does not let it): every other request goes to Qt's own interface.
// Once per process, after the QApplication is made (the factory installed last is
// asked first); later calls do nothing.
void install_widget_text_accessibility();

}  // namespace zud
