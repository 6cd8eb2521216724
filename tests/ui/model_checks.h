// QAbstractItemModelTester on every list model of the globals: while a ModelChecks
// lives, each model's resets, row inserts and removals and data changes are checked
// against the item-model contract. The testers report through Qt's warnings (the
// "qt.modeltest" category); failures() gives what they found.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QMetaProperty>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <set>
#include <vector>

#include "ui/shared_globals.h"

namespace zud::test {

class ModelChecks {
public:
    explicit ModelChecks(const ui::SharedGlobals& globals) {
        current() = this;
        previous_ = qInstallMessageHandler(&ModelChecks::handle);
        std::set<QAbstractItemModel*> seen;
        for (int i = 0; i < ui::SharedGlobals::kSlotCount; ++i) {
            const QObject* global = globals.slot(i);
            const QMetaObject* meta = global->metaObject();
            for (int p = meta->propertyOffset(); p < meta->propertyCount(); ++p) {
                auto* model = meta->property(p).read(global).value<QAbstractItemModel*>();
                if (model != nullptr && seen.insert(model).second)
                    add(model);
            }
        }
    }
    ~ModelChecks() {
        testers_.clear();
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    ModelChecks(const ModelChecks&) = delete;
    ModelChecks& operator=(const ModelChecks&) = delete;

    // Checks one more model (one made by a test).
    void add(QAbstractItemModel* model) {
        testers_.push_back(std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Warning));
    }
    int model_count() const { return static_cast<int>(testers_.size()); }
    const QStringList& failures() const { return failures_; }

private:
    static ModelChecks*& current() {
        static ModelChecks* checks = nullptr;
        return checks;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        ModelChecks* self = current();
        if (self != nullptr && context.category != nullptr &&
            qstrcmp(context.category, "qt.modeltest") == 0) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                self->failures_.push_back(text);
            return;
        }
        QtMessageHandler previous = self != nullptr ? self->previous_ : nullptr;
        if (previous != nullptr)
            previous(type, context, text);
    }

    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;
    QStringList failures_;
    QtMessageHandler previous_ = nullptr;
};

}  // namespace zud::test
