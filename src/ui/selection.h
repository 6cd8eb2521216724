// Selections that follow their item, not its position, when the database thread
// refills the lists: the current worker, tag and event rows by their ids, and the
// employees chosen for the events and reports pages by employee id.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "ui/shared_globals.h"

namespace zud::ui::selection {

// The flags (1 selected, 0 not) of `new_ids`: an id keeps the flag it had in
// `old_ids`/`old_flags`; an id new to the list starts unselected.
std::vector<int> flags_by_id(const std::vector<qint64>& old_ids, const std::vector<int>& old_flags,
                             const std::vector<qint64>& new_ids);

// Gives the employee list's selection flags to the new list of names and ids
// (the old ids are those the flags were set for), with the selected count and
// summary (empty, the one name, or lbl_multi_workers). The flag model is replaced
// only when the flags change.
void carry_worker_flags(SharedGlobals& globals, const std::vector<qint64>& old_ids,
                        const std::vector<qint64>& new_ids, const std::vector<QString>& new_names);

// The ids of the current worker, tag and event rows, taken before a refill and
// looked up again after it: a row that is still listed stays current wherever it
// now is; one that is gone leaves no row current.
class CurrentRows {
public:
    explicit CurrentRows(const SharedGlobals& globals);
    // With `events` false the event table's current row is left as it is (its caller
    // follows it through the rows' changes).
    void restore(SharedGlobals& globals, bool events = true) const;

private:
    std::optional<qint64> worker_id_;
    std::optional<qint64> tag_id_;
    std::optional<QString> event_id_;
};

}  // namespace zud::ui::selection
