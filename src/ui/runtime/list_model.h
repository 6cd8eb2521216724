// The list models of the UI globals: one model object per list property, kept
// for the life of its global. "Replacing" a list resets the model's rows (the
// model emits modelReset, which list watchers take as a new list even when the
// rows are equal); changing single rows emits dataChanged only.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zud::ui {

// How a row type appears to QML: its roles and the value of each field.
// Record rows specialise it in generated code; scalar rows are below.
template <class T>
struct RowTraits;

template <class T>
struct ScalarRowTraits {
    static constexpr bool kScalar = true;
    static QHash<int, QByteArray> role_names() { return {{Qt::DisplayRole, "display"}}; }
    static QVariant data(const T& row, int role) {
        return role == Qt::DisplayRole ? QVariant::fromValue(row) : QVariant();
    }
    static QVariant to_variant(const T& row) { return QVariant::fromValue(row); }
    static bool from_variant(const QVariant& value, T& row) {
        if (!value.canConvert<T>())
            return false;
        row = value.value<T>();
        return true;
    }
};

template <>
struct RowTraits<QString> : ScalarRowTraits<QString> {};
template <>
struct RowTraits<int> : ScalarRowTraits<int> {};
template <>
struct RowTraits<qint64> : ScalarRowTraits<qint64> {};

class ListModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }
    // The row as a value (scalar lists) or a map of its fields (record lists).
    Q_INVOKABLE virtual QVariant get(int row) const = 0;
    // Writes one entry of a scalar list; false for record lists, a bad index or type.
    Q_INVOKABLE virtual bool set(int row, const QVariant& value) = 0;
    // How many times the whole list has been replaced.
    quint64 generation() const { return generation_; }

signals:
    void countChanged();

protected:
    void begin_replace() { beginResetModel(); }
    void end_replace(int old_count) {
        ++generation_;
        endResetModel();
        if (old_count != rowCount())
            emit countChanged();
    }

private:
    quint64 generation_ = 0;
};

template <class T>
class ListModel final : public ListModelBase {
public:
    using Row = T;
    using ListModelBase::ListModelBase;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
            return {};
        return RowTraits<T>::data(rows_[static_cast<std::size_t>(index.row())], role);
    }
    QHash<int, QByteArray> roleNames() const override { return RowTraits<T>::role_names(); }

    QVariant get(int row) const override {
        if (row < 0 || row >= rowCount())
            return {};
        return RowTraits<T>::to_variant(rows_[static_cast<std::size_t>(row)]);
    }
    bool set(int row, const QVariant& value) override {
        if constexpr (RowTraits<T>::kScalar) {
            T converted{};
            if (row < 0 || row >= rowCount() || !RowTraits<T>::from_variant(value, converted)) {
                return false;
            }
            set_row(row, std::move(converted));
            return true;
        } else {
            (void)row;
            (void)value;
            return false;
        }
    }

    const std::vector<T>& rows() const { return rows_; }
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    // Bounds-checked: nullptr for an index outside the list.
    const T* row(int index) const {
        if (index < 0 || index >= rowCount())
            return nullptr;
        return &rows_[static_cast<std::size_t>(index)];
    }

    // Replaces the whole list; always counts as a new list.
    void reset_rows(std::vector<T> rows) {
        int old_count = rowCount();
        begin_replace();
        rows_ = std::move(rows);
        end_replace(old_count);
    }
    void clear() { reset_rows({}); }

    // The same rows in a new order: row i becomes the old row order[i] (`order` holds
    // every index once). Moves the rows instead of copying them; counts as a new list.
    void reorder_rows(const std::vector<std::uint32_t>& order) {
        if (order.size() != rows_.size())
            return;
        int old_count = rowCount();
        begin_replace();
        std::vector<T> next;
        next.reserve(rows_.size());
        for (std::uint32_t i : order)
            next.push_back(std::move(rows_[i]));
        rows_ = std::move(next);
        end_replace(old_count);
    }

    // Changes one row in place; nothing happens for an equal row or a bad index.
    void set_row(int index, T value) {
        if (index < 0 || index >= rowCount())
            return;
        auto& slot = rows_[static_cast<std::size_t>(index)];
        if (slot == value)
            return;
        slot = std::move(value);
        QModelIndex changed = this->index(index);
        emit dataChanged(changed, changed);
    }
    void append_row(T value) {
        int at = rowCount();
        beginInsertRows(QModelIndex(), at, at);
        rows_.push_back(std::move(value));
        endInsertRows();
        emit countChanged();
    }
    // Inserts one row before `index` (at the end for the row count); nothing for a bad index.
    void insert_row(int index, T value) {
        if (index < 0 || index > rowCount())
            return;
        beginInsertRows(QModelIndex(), index, index);
        rows_.insert(rows_.begin() + index, std::move(value));
        endInsertRows();
        emit countChanged();
    }
    void remove_row(int index) {
        if (index < 0 || index >= rowCount())
            return;
        beginRemoveRows(QModelIndex(), index, index);
        rows_.erase(rows_.begin() + index);
        endRemoveRows();
        emit countChanged();
    }

private:
    std::vector<T> rows_;
};

using StringListModel = ListModel<QString>;
using IntListModel = ListModel<int>;
using IdListModel = ListModel<qint64>;

}  // namespace zud::ui
