// UiTexts: every visible text of the UI as a property named by its language
// key (texts and lists of strings), each with its own change signal, so QML
// binds to UiTexts.<key> and a language change updates every text shown. The
// properties are generated from the UI text table; they start with its Polish
// defaults.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

#include "globals_generated.h"
#include "lang/text_sink.h"

namespace zud::ui {

// The base named in full: the QML type registration reads the name as written.
class UiTexts : public zud::ui::globals::UiTextsProperties {
    Q_OBJECT

public:
    static constexpr int kSlot = 8;
    explicit UiTexts(QObject* parent = nullptr);

    // Every property back to its default.
    void reset_to_defaults();

    // The current text of a key; empty for an unknown key or a list.
    QString text(std::string_view key) const;
    QStringList list(std::string_view key) const;
    // Writes a known key; an unknown key is ignored (false).
    bool set_text(std::string_view key, const QString& text);
    bool set_list(std::string_view key, const QStringList& items);
};

// Where the language module writes the texts: UTF-8 in, QString properties out.
class UiTextsSink : public lang::TextSink {
public:
    explicit UiTextsSink(UiTexts& texts) : texts_(texts) {}
    void set_text(std::string_view key, const std::string& text) override;
    void set_list(std::string_view key, const std::vector<std::string>& items) override;

private:
    UiTexts& texts_;
};

}  // namespace zud::ui
