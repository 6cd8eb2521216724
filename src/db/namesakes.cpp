/*
 * Builds the bracketed texts that tell employees with the same displayed name apart.
 * namesake_parts works in rounds over lists that share one index: plain texts first, then prefixed
 * texts for labels that collide, then numbers for those that still do. Each round compares
 * finished labels, not lists of parts, because the label is what has to differ.
 * namesake_labels_by_id runs the same rounds and keys the results by employee id.
 */
#include "db/namesakes.h"

#include <set>
#include <unordered_map>

namespace zud::db {

namespace {

// The indices of `labels` whose label another index has too.
std::vector<std::size_t> alike(const std::vector<std::string>& labels) {
    std::unordered_map<std::string, int> uses;
    for (const auto& label : labels)
        ++uses[label];
    std::vector<std::size_t> out;
    // Ascending order matters: namesake_parts hands out its numbers in the order of this result.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (uses[labels[i]] > 1)
            out.push_back(i);
    }
    return out;
}

}  // namespace

std::vector<std::vector<std::string>> namesake_parts(const std::vector<std::string>& names,
                                                     const std::vector<std::int64_t>& ids,
                                                     const std::vector<Worker>& workers) {
    std::unordered_map<std::string, int> uses;
    for (const auto& name : names)
        ++uses[name];
    std::unordered_map<std::int64_t, const Worker*> by_id;
    // The map points into `workers`, so it must not outlive the call; of two workers with one id
    // the first is kept.
    for (const auto& worker : workers)
        by_id.emplace(worker.id, &worker);
    auto worker_of = [&](std::size_t i) -> const Worker* {
        // `ids` may be shorter than `names`: an index past its end counts as an employee without a
        // worker.
        const auto found = i < ids.size() ? by_id.find(ids[i]) : by_id.end();
        return found == by_id.end() ? nullptr : found->second;
    };

    // Position and department, the empty ones left out.
    std::vector<std::vector<std::string>> parts(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Worker* worker = worker_of(i);
        if (uses[names[i]] < 2 || worker == nullptr)
            continue;
        for (const std::string* part : {&worker->position, &worker->department}) {
            if (!part->empty())
                parts[i].push_back(*part);
        }
    }
    std::vector<std::string> labels(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        labels[i] = namesake_label(names[i], parts[i]);

    // Namesakes whose labels are alike name their texts with what they are. A name
    // nobody else has is never changed: it is what it is.
    std::vector<bool> changed(names.size(), false);
    // The list is computed once, before any label changes, so both sides of a collision are
    // rewritten. With names "Jan", "Jan" and "Jan (A)", the first Jan having position A, indices 0
    // and 2 collide and only index 0 changes.
    for (std::size_t i : alike(labels)) {
        if (uses[names[i]] < 2)
            continue;
        changed[i] = true;
        parts[i].clear();
        if (const Worker* worker = worker_of(i)) {
            if (!worker->position.empty())
                parts[i].push_back("stanowisko: " + worker->position);
            if (!worker->department.empty())
                parts[i].push_back("dział: " + worker->department);
        }
        labels[i] = namesake_label(names[i], parts[i]);
    }

    // Those still alike get numbers in list order, each the first that makes a label
    // no other has; the labels alike nowhere are taken first.
    const std::vector<std::size_t> still = alike(labels);
    std::set<std::string> taken;
    {
        std::vector<bool> numbered(names.size(), false);
        for (std::size_t i : still)
            numbered[i] = changed[i];
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!numbered[i])
                taken.insert(labels[i]);
        }
    }
    std::unordered_map<std::string, int> next_number;
    for (std::size_t i : still) {
        if (!changed[i])
            continue;
        // The count runs on per label, and labels[i] is left unnumbered so that it stays the key.
        // Two bare "Jan" beside a lone "Jan (nr 1)" get "nr 2" and "nr 3".
        int& number = next_number[labels[i]];
        std::vector<std::string> numbered;
        std::string label;
        do {
            // Starts from the unnumbered parts on each try, so a rejected number leaves nothing
            // behind.
            numbered = parts[i];
            numbered.push_back("nr " + std::to_string(++number));
            label = namesake_label(names[i], numbered);
        } while (taken.count(label) != 0);
        taken.insert(label);
        parts[i] = std::move(numbered);
    }
    return parts;
}

std::string namesake_label(const std::string& name, const std::vector<std::string>& parts) {
    if (parts.empty())
        return name;
    std::string label = name + " (";
    // Parts are joined unescaped: the single part "A, B" reads like the parts "A" and "B".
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
        // A namesake with neither text whose bare name collides with no other label has no entry
        // either; a missing id means the bare name.
        if (!parts[i].empty())
            labels.emplace(ids[i], namesake_label(names[i], parts[i]));
    }
    return labels;
}

}  // namespace zud::db
