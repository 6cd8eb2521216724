/*
 * Keeps a user's selections attached to items rather than positions while lists are replaced.
 * CurrentRows copies the ids of the current worker, tag and event rows when constructed, and
 * restore finds their new places, so it has to be built before the refill and restored after it.
 * carry_worker_flags does the same for the employee flags through flags_by_id, then derives the
 * selected count and summary from the result.
 */
#include "ui/selection.h"

#include <unordered_map>

#include "ui/table_rows.h"

namespace zud::ui::selection {

namespace {

template <class Row>
const Row* row_at(const ListModel<Row>& model, int index) {
    return model.row(index);
}

// Linear search that returns the first match, or -1, which restore passes on as no current row.
template <class Row, class Id>
int index_of(const ListModel<Row>& model, Id Row::*member, const Id& id) {
    const auto& rows = model.rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].*member == id)
            return static_cast<int>(i);
    return -1;
}

}  // namespace

std::vector<int> flags_by_id(const std::vector<qint64>& old_ids, const std::vector<int>& old_flags,
                             const std::vector<qint64>& new_ids) {
    std::unordered_map<qint64, int> held;
    // Pairs beyond the shorter list are ignored, and a repeated old id keeps its last flag. Old
    // ids {4, 7} with flags {0, 1} and new ids {7, 9} give {1, 0}.
    for (std::size_t i = 0; i < old_ids.size() && i < old_flags.size(); ++i)
        held[old_ids[i]] = old_flags[i];
    std::vector<int> flags;
    flags.reserve(new_ids.size());
    for (qint64 id : new_ids) {
        auto it = held.find(id);
        flags.push_back(it != held.end() && it->second != 0 ? 1 : 0);
    }
    return flags;
}

void carry_worker_flags(SharedGlobals& globals, const std::vector<qint64>& old_ids,
                        const std::vector<qint64>& new_ids, const std::vector<QString>& new_names) {
    auto& events = globals.events();
    auto* selected = events.worker_selected();
    std::vector<int> flags = flags_by_id(old_ids, selected->rows(), new_ids);
    // Resetting unchanged flags would notify the tracker on this model in SharedGlobals for
    // nothing.
    if (flags != selected->rows())
        selected->reset_rows(flags);
    int count = 0;
    QString only;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] == 0)
            continue;
        ++count;
        // Holds the last selected name, which is used only when the count is 1.
        if (i < new_names.size())
            only = new_names[i];
    }
    events.set_selected_worker_count(count);
    events.set_selected_workers_summary(count == 0   ? QString()
                                        : count == 1 ? only
                                                     : globals.texts().text("lbl_multi_workers"));
}

CurrentRows::CurrentRows(const SharedGlobals& globals) {
    // A null row leaves the id unset, and restore then does not touch that table's index.
    if (const auto* row =
            row_at(*globals.workers().visible_worker_rows(), globals.workers().current_row_index()))
        worker_id_ = row->worker_id;
    if (const auto* row =
            row_at(*globals.tags().visible_tag_rows(), globals.tags().current_row_index()))
        tag_id_ = row->tag_id;
    if (const auto* row =
            row_at(*globals.events().event_rows(), globals.events().current_row_index()))
        event_id_ = row->event_id;
}

void CurrentRows::restore(SharedGlobals& globals, bool events) const {
    if (worker_id_) {
        globals.workers().set_current_row_index(index_of(*globals.workers().visible_worker_rows(),
                                                         &WorkerTableRow::worker_id, *worker_id_));
    }
    if (tag_id_) {
        globals.tags().set_current_row_index(
            index_of(*globals.tags().visible_tag_rows(), &TagTableRow::tag_id, *tag_id_));
    }
    if (event_id_ && events) {
        // The event rows may be made on demand: the id is looked up without making them.
        const int index =
            globals.events().event_rows()->index_of(rows::event_id_field(), QVariant(*event_id_));
        globals.events().set_current_row_index(index);
    }
}

}  // namespace zud::ui::selection
