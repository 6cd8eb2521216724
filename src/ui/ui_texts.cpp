/*
 * Keeps the UI's texts and string lists by key, with the UI text table deciding which keys exist
 * and which of them are lists. A key is turned into its table position, and that one number
 * addresses texts_, lists_ and the change signal alike. The defaults and the language module's
 * sink both write through set_text and set_list, so a signal is raised only for a value that
 * differs.
 */
#include "ui/ui_texts.h"

#include <optional>

#include "lang/ui_text_table.h"

namespace zud::ui {

namespace {

QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The table position of a key (also its place among the properties).
std::optional<std::size_t> index_of(std::string_view key) {
    // The lookup has to return a pointer into the ui_text_properties() array itself, since
    // subtracting the array's start is what yields the position.
    const auto* property = lang::find_ui_text_property(key);
    if (property == nullptr)
        return std::nullopt;
    return static_cast<std::size_t>(property - lang::ui_text_properties().data());
}

}  // namespace

UiTexts::UiTexts(QObject* parent) : UiTextsProperties(parent) {
    static_assert(kCount > 0);
    setObjectName(QStringLiteral("UiTexts"));
    reset_to_defaults();
}

void UiTexts::reset_to_defaults() {
    const auto properties = lang::ui_text_properties();
    // Entries from kCount on have no slot in texts_ or lists_ and are skipped.
    for (std::size_t index = 0; index < properties.size() && index < kCount; ++index) {
        const auto& property = properties[index];
        if (property.is_list()) {
            QStringList items;
            for (auto item : property.items)
                items.push_back(from_utf8(item));
            set_list(property.name, items);
        } else {
            set_text(property.name, from_utf8(property.text));
        }
    }
}

QString UiTexts::text(std::string_view key) const {
    auto index = index_of(key);
    if (!index || *index >= kCount || lang::ui_text_properties()[*index].is_list())
        return {};
    return texts_[*index];
}

QStringList UiTexts::list(std::string_view key) const {
    auto index = index_of(key);
    if (!index || *index >= kCount || !lang::ui_text_properties()[*index].is_list())
        return {};
    return lists_[*index];
}

bool UiTexts::set_text(std::string_view key, const QString& text) {
    auto index = index_of(key);
    // A list key is refused just as an unknown one is, so a list's slot in texts_ is not written.
    if (!index || *index >= kCount || lang::ui_text_properties()[*index].is_list())
        return false;
    if (texts_[*index] != text) {
        texts_[*index] = text;
        notify_changed(*index);
    }
    return true;
}

bool UiTexts::set_list(std::string_view key, const QStringList& items) {
    auto index = index_of(key);
    if (!index || *index >= kCount || !lang::ui_text_properties()[*index].is_list())
        return false;
    // Equal items still count as success but raise no signal, so bindings stay quiet when a
    // language repeats the list.
    if (lists_[*index] != items) {
        lists_[*index] = items;
        notify_changed(*index);
    }
    return true;
}

void UiTextsSink::set_text(std::string_view key, const std::string& text) {
    texts_.set_text(key, from_utf8(text));
}

void UiTextsSink::set_list(std::string_view key, const std::vector<std::string>& items) {
    QStringList list;
    for (const auto& item : items)
        list.push_back(from_utf8(item));
    texts_.set_list(key, list);
}

}  // namespace zud::ui
