#include "ui/namesakes.h"

#include <QStringList>
#include <unordered_map>

namespace zud::ui {

std::vector<QString> namesake_labels(const std::vector<std::string>& names,
                                     const std::vector<std::int64_t>& ids,
                                     const std::vector<db::Worker>& workers) {
    std::unordered_map<std::string, int> uses;
    for (const auto& name : names)
        ++uses[name];
    std::unordered_map<std::int64_t, const db::Worker*> by_id;
    for (const auto& worker : workers)
        by_id.emplace(worker.id, &worker);

    std::vector<QString> labels;
    labels.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        QString label = QString::fromStdString(names[i]);
        const auto found = i < ids.size() ? by_id.find(ids[i]) : by_id.end();
        if (uses[names[i]] > 1 && found != by_id.end()) {
            QStringList parts;
            for (const std::string* part : {&found->second->position, &found->second->department}) {
                if (!part->empty())
                    parts.push_back(QString::fromStdString(*part));
            }
            if (!parts.isEmpty())
                label += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        labels.push_back(std::move(label));
    }
    return labels;
}

}  // namespace zud::ui
