// The list models of the UI globals: one model object per list property, kept
// for the life of its global. "Replacing" a list resets the model's rows (the
// model emits modelReset, which list watchers take as a new list even when the
// rows are equal); changing single rows emits dataChanged only.
//
// A large list can be reset to rows made on demand (reset_made_rows): the model then
// holds, per row, the number of an item of a RowMaker and makes a row only when it
// is asked for (data, get, row), keeping what it made. rows() makes every row that is
// still missing, once.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// The type of the list properties as QML sees them: count and get() are declared
// here, so the QML tools know them (the module describes it without a QML name).
class ListModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    QML_ANONYMOUS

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

// Makes the rows of a list reset with ListModel::reset_made_rows from item numbers.
template <class T>
class RowMaker {
public:
    virtual ~RowMaker() = default;
    virtual T make(std::uint32_t item) const = 0;
    // A test whether the row made from an item holds `value` in field `field` (the
    // row's field_value numbering); by default the row is made and compared.
    virtual std::function<bool(std::uint32_t)> field_test(int field, const QVariant& value) const {
        return [this, field, value](std::uint32_t item) {
            if constexpr (RowTraits<T>::kScalar)
                return RowTraits<T>::to_variant(make(item)) == value;
            else
                return make(item).field_value(field) == value;
        };
    }
};

template <class T>
class ListModel final : public ListModelBase {
public:
    using Row = T;
    using ListModelBase::ListModelBase;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        const T* at = row(index.row());
        return at ? RowTraits<T>::data(*at, role) : QVariant();
    }
    QHash<int, QByteArray> roleNames() const override { return RowTraits<T>::role_names(); }

    QVariant get(int index) const override {
        const T* at = row(index);
        return at ? RowTraits<T>::to_variant(*at) : QVariant();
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

    // Every row, made now where still missing.
    const std::vector<T>& rows() const {
        if (maker_) {
            std::vector<T> all;
            all.reserve(entries_.size());
            for (auto& entry : entries_)
                all.push_back(entry.made ? std::move(*entry.made) : maker_->make(entry.item));
            entries_.clear();
            maker_.reset();
            rows_ = std::move(all);
        }
        return rows_;
    }
    std::size_t size() const { return maker_ ? entries_.size() : rows_.size(); }
    bool empty() const { return size() == 0; }
    // Bounds-checked: nullptr for an index outside the list. Valid until the list changes.
    const T* row(int index) const {
        if (index < 0 || index >= rowCount())
            return nullptr;
        const auto at = static_cast<std::size_t>(index);
        if (!maker_)
            return &rows_[at];
        Entry& entry = entries_[at];
        if (!entry.made)
            entry.made = std::make_unique<T>(maker_->make(entry.item));
        return entry.made.get();
    }
    // The first row holding `value` in field `field` (field_value numbering); -1 for none.
    // Rows not made yet are tested by their maker, without being made.
    int index_of(int field, const QVariant& value) const {
        if constexpr (RowTraits<T>::kScalar) {
            (void)field;
            for (std::size_t i = 0; i < size(); ++i)
                if (RowTraits<T>::to_variant(*row(static_cast<int>(i))) == value)
                    return static_cast<int>(i);
            return -1;
        } else {
            if (!maker_) {
                for (std::size_t i = 0; i < rows_.size(); ++i)
                    if (rows_[i].field_value(field) == value)
                        return static_cast<int>(i);
                return -1;
            }
            auto test = maker_->field_test(field, value);
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                const Entry& entry = entries_[i];
                if (entry.made ? entry.made->field_value(field) == value : test(entry.item))
                    return static_cast<int>(i);
            }
            return -1;
        }
    }
    // Whether the rows are made on demand (reset_made_rows, nothing since needed them all).
    bool made_on_demand() const { return maker_ != nullptr; }
    // The maker of the rows not made yet; nullptr when every row is made.
    const RowMaker<T>* row_maker() const { return maker_.get(); }
    // Row `index` (in range) as it stands, without making it: the row when it is made (or
    // was set), else nullptr with `item` set to its maker's item.
    const T* made_row(std::size_t index, std::uint32_t& item) const {
        if (!maker_)
            return &rows_[index];
        const Entry& entry = entries_[index];
        item = entry.item;
        return entry.made.get();
    }

    // Replaces the whole list; always counts as a new list.
    void reset_rows(std::vector<T> rows) {
        int old_count = rowCount();
        begin_replace();
        rows_ = std::move(rows);
        entries_.clear();
        maker_.reset();
        end_replace(old_count);
    }
    // Replaces the whole list by the rows `maker` makes from `items`, made when asked for.
    void reset_made_rows(std::shared_ptr<const RowMaker<T>> maker,
                         const std::vector<std::uint32_t>& items) {
        int old_count = rowCount();
        begin_replace();
        rows_.clear();
        entries_.clear();
        entries_.resize(items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            entries_[i].item = items[i];
        maker_ = std::move(maker);
        end_replace(old_count);
    }
    // The same with the items 0..count-1, in their order.
    void reset_made_rows(std::shared_ptr<const RowMaker<T>> maker, std::size_t count) {
        int old_count = rowCount();
        begin_replace();
        rows_.clear();
        entries_.clear();
        entries_.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            entries_[i].item = static_cast<std::uint32_t>(i);
        maker_ = std::move(maker);
        end_replace(old_count);
    }
    void clear() { reset_rows({}); }

    // The same rows in a new order: row i becomes the old row order[i] (`order` holds
    // every index once). Moves the rows instead of copying them (rows not made yet stay
    // unmade); counts as a new list.
    void reorder_rows(const std::vector<std::uint32_t>& order) {
        if (order.size() != size())
            return;
        int old_count = rowCount();
        begin_replace();
        if (maker_) {
            std::vector<Entry> next;
            next.reserve(entries_.size());
            for (std::uint32_t i : order)
                next.push_back(std::move(entries_[i]));
            entries_ = std::move(next);
        } else {
            std::vector<T> next;
            next.reserve(rows_.size());
            for (std::uint32_t i : order)
                next.push_back(std::move(rows_[i]));
            rows_ = std::move(next);
        }
        end_replace(old_count);
    }

    // Changes one row in place; nothing happens for an equal row or a bad index.
    void set_row(int index, T value) {
        const T* slot = row(index);
        if (!slot || *slot == value)
            return;
        if (maker_)
            entries_[static_cast<std::size_t>(index)].made = std::make_unique<T>(std::move(value));
        else
            rows_[static_cast<std::size_t>(index)] = std::move(value);
        QModelIndex changed = this->index(index);
        emit dataChanged(changed, changed);
    }
    void append_row(T value) { insert_row(rowCount(), std::move(value)); }
    // Inserts one row before `index` (at the end for the row count); nothing for a bad index.
    void insert_row(int index, T value) {
        if (index < 0 || index > rowCount())
            return;
        beginInsertRows(QModelIndex(), index, index);
        if (maker_) {
            Entry entry;
            entry.made = std::make_unique<T>(std::move(value));
            entries_.insert(entries_.begin() + index, std::move(entry));
        } else {
            rows_.insert(rows_.begin() + index, std::move(value));
        }
        endInsertRows();
        emit countChanged();
    }
    void remove_row(int index) {
        if (index < 0 || index >= rowCount())
            return;
        beginRemoveRows(QModelIndex(), index, index);
        if (maker_)
            entries_.erase(entries_.begin() + index);
        else
            rows_.erase(rows_.begin() + index);
        endRemoveRows();
        emit countChanged();
    }

private:
    // A row made on demand: its item, and the row once made (or set).
    struct Entry {
        std::uint32_t item = 0;
        std::unique_ptr<T> made;
    };
    mutable std::vector<T> rows_;
    mutable std::vector<Entry> entries_;
    mutable std::shared_ptr<const RowMaker<T>> maker_;
};

using StringListModel = ListModel<QString>;
using IntListModel = ListModel<int>;
using IdListModel = ListModel<qint64>;

}  // namespace zud::ui
