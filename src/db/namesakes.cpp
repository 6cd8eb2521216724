#include "db/namesakes.h"

#include <unordered_map>

namespace zud::db {

std::vector<std::vector<std::string>> namesake_parts(const std::vector<std::string>& names,
                                                     const std::vector<std::int64_t>& ids,
                                                     const std::vector<Worker>& workers) {
    std::unordered_map<std::string, int> uses;
    for (const auto& name : names)
        ++uses[name];
    std::unordered_map<std::int64_t, const Worker*> by_id;
    for (const auto& worker : workers)
        by_id.emplace(worker.id, &worker);

    std::vector<std::vector<std::string>> parts(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto found = i < ids.size() ? by_id.find(ids[i]) : by_id.end();
        if (uses[names[i]] < 2 || found == by_id.end())
            continue;
        for (const std::string* part : {&found->second->position, &found->second->department}) {
            if (!part->empty())
                parts[i].push_back(*part);
        }
    }
    return parts;
}

std::string namesake_label(const std::string& name, const std::vector<std::string>& parts) {
    if (parts.empty())
        return name;
    std::string label = name + " (";
    for (std::size_t i = 0; i < parts.size(); ++i)
        label += (i > 0 ? ", " : "") + parts[i];
    return label + ")";
}

std::map<std::int64_t, std::string> namesake_labels_by_id(const std::vector<std::string>& names,
                                                          const std::vector<std::int64_t>& ids,
                                                          const std::vector<Worker>& workers) {
    const auto parts = namesake_parts(names, ids, workers);
    std::map<std::int64_t, std::string> labels;
    for (std::size_t i = 0; i < names.size() && i < ids.size(); ++i) {
        if (!parts[i].empty())
            labels.emplace(ids[i], namesake_label(names[i], parts[i]));
    }
    return labels;
}

}  // namespace zud::db
