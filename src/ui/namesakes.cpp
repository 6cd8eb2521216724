/*
 * Works out the namesake parts over the whole list in one call, then joins name i with part i, so
 * the labels keep the order and length of `names`.
 */
#include "ui/namesakes.h"

namespace zud::ui {

std::vector<QString> namesake_labels(const std::vector<std::string>& names,
                                     const std::vector<std::int64_t>& ids,
                                     const std::vector<db::Worker>& workers) {
    const auto parts = db::namesake_parts(names, ids, workers);
    std::vector<QString> labels;
    labels.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        labels.push_back(QString::fromStdString(db::namesake_label(names[i], parts[i])));
    return labels;
}

}  // namespace zud::ui
