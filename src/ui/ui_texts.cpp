#include "ui/ui_texts.h"

#include "lang/ui_text_table.h"

namespace zud::ui {

namespace {

QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString key_of(std::string_view key) {
    return from_utf8(key);
}

}  // namespace

UiTexts::UiTexts(QObject* parent) : QQmlPropertyMap(this, parent) {
    setObjectName(QStringLiteral("UiTexts"));
    reset_to_defaults();
}

void UiTexts::reset_to_defaults() {
    // One insert of all keys: each insert of a new key rebuilds the map's
    // meta-object, so key by key the start cost grows with the square of the keys.
    QVariantHash values;
    values.reserve(static_cast<qsizetype>(lang::ui_text_properties().size()));
    for (const auto& property : lang::ui_text_properties()) {
        if (property.is_list()) {
            QStringList items;
            for (auto item : property.items)
                items.push_back(from_utf8(item));
            values.insert(key_of(property.name), items);
        } else {
            values.insert(key_of(property.name), from_utf8(property.text));
        }
    }
    insert(values);
}

QString UiTexts::text(std::string_view key) const {
    QVariant current = value(key_of(key));
    return current.typeId() == QMetaType::QString ? current.toString() : QString();
}

QStringList UiTexts::list(std::string_view key) const {
    QVariant current = value(key_of(key));
    return current.typeId() == QMetaType::QStringList ? current.toStringList() : QStringList();
}

bool UiTexts::set_text(std::string_view key, const QString& text) {
    const auto* property = lang::find_ui_text_property(key);
    if (property == nullptr || property->is_list())
        return false;
    insert(key_of(key), text);
    return true;
}

bool UiTexts::set_list(std::string_view key, const QStringList& items) {
    const auto* property = lang::find_ui_text_property(key);
    if (property == nullptr || !property->is_list())
        return false;
    insert(key_of(key), items);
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
