// What keeps zud.db safe while an opening mends it: the copy of the file taken before
// the first step that removes anything, the old copies a start removes, what a full
// disk makes of a repair, and the triggers and views a file brings, switched off on
// every connection and removed after the copy.
#pragma once

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/result.h"

namespace zud::db {

namespace fs = std::filesystem;

// Takes at most one copy of the database file (VACUUM INTO a "zud_pre_dedup_"
// file beside it) before the first step that could remove rows. Later steps of
// the same pass reuse it: the copy holds every row they could remove.
class SafetyCopy {
public:
    SafetyCopy(fs::path db_path, const Clock& clock)
        : db_path_(std::move(db_path)), clock_(clock) {}
    // Success when a copy exists (taken now or earlier in this pass). On failure
    // the caller must not remove rows. A copy whose own data is synced counts as taken
    // whatever the sync of its folder says (sync_folder).
    Status ensure(SQLite::Database& db);
    const std::optional<fs::path>& path() const { return path_; }
    // The copy an earlier pass over the same file took before it changed anything (the
    // opening's first): it holds every row as found, so this pass names it and takes none.
    void use_found_copy(fs::path copy) {
        path_ = std::move(copy);
        failure_.reset();
    }
    // Forgets the copy, so the next destructive step takes a fresh one.
    void reset() {
        path_.reset();
        failure_.reset();
    }
    // A step of this pass (the copy or a repair) was stopped by a full disk.
    bool disk_full() const { return disk_full_; }
    void note_disk_full() { disk_full_ = true; }
    // Why the last copy of this pass that was asked for is not there (a full disk aside:
    // disk_full); nothing once one was taken.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    fs::path db_path_;
    const Clock& clock_;
    std::optional<fs::path> path_;
    bool disk_full_ = false;
    std::optional<std::string> failure_;
};

// "zud_pre_dedup_YYYYMMDD_HHMMSS.db" for the given UTC instant. A second copy of the
// same second is "zud_pre_dedup_YYYYMMDD_HHMMSS_2.db", and so on.
std::string safety_copy_name(std::chrono::system_clock::time_point at);
inline constexpr int kMaxSafetyCopyNumber = 10000;

// How many of these copies a start keeps at least.
inline constexpr std::size_t kSafetyCopiesKept = 5;
// Removes the copies in `folder` older than the newest `keep` (by the time and number in
// their names; other files are never touched), each with a log line, but for those a notice
// named (keep_named_safety_copies), which are never removed: the user was told they hold
// what a step removed or changed. Where the list of those copies is there but cannot be read,
// nothing is removed. Returns what it removed.
std::vector<fs::path> remove_old_safety_copies(const fs::path& folder,
                                               std::size_t keep = kSafetyCopiesKept);

// The list of the copies a notice named, beside them in the database's folder: a line of
// explanation, then the file name of each copy, one a line.
inline constexpr const char* kNamedSafetyCopiesList = "zud_kopie_zachowane.txt";
// Adds to that list every safety copy in `folder` that one of `told` (what the user is
// shown: a notice, an error) names by its path, so that no start removes it. Returns the
// copies it added; a failed write of the list is logged.
std::vector<fs::path> keep_named_safety_copies(const fs::path& folder,
                                               const std::vector<std::string>& told);
// The file names on that list; nothing when the list cannot be read (no list: empty).
std::optional<std::vector<std::string>> named_safety_copies(const fs::path& folder);

// The safety copies in `folder`, by name.
std::vector<fs::path> safety_copies_in(const fs::path& folder);
// Removes the safety copies in `folder` that a failed plan took (those not among
// `before`): the file they were taken of was not changed, so they hold nothing it does
// not. A copy that `told` (what the user reads of the failure) names stays.
void remove_copies_of_failed_plan(const fs::path& folder, const std::vector<fs::path>& before,
                                  const std::string& told);

// Whether the failure `e` of a statement on `db` (or a failure text of a file write)
// comes from a full disk.
bool disk_full_error(SQLite::Database& db, const std::exception& e);
// The free room the opening of the file at `db_path` needs at most, from the sizes of the
// file and its companions (a -wal, a -journal; beside the file a link names) and its
// journal mode: freeing that much is enough for its plan.
std::uintmax_t room_for_opening(const fs::path& db_path);
// What the user is told when a repair of the file at `db_path` stopped for want of
// space: that it needs free space, how much (room_for_opening and `extra`, what the door
// needs besides), how much there is in the folder of `db_path`, and what to do once there
// is room (`then`: at the start, to start the program again).
// The same for a door that needs `room` in `folder`.
std::string room_notice(const fs::path& folder, std::uintmax_t room, std::string_view then);
std::string repair_space_notice(const fs::path& db_path,
                                std::string_view then = "uruchom program ponownie",
                                std::uintmax_t extra = 0);

// Switches off what a database file could make a connection run on its own: its
// triggers and its views (the program's schema has neither). Every connection the
// program opens gets it. Throws when SQLite refuses.
void switch_off_triggers_and_views(SQLite::Database& db);

// Removes every trigger and view the file holds (none is the program's), after the
// copy; without the copy they stay (they cannot run on the program's connections).
// Never throws; failures are logged.
void remove_triggers_and_views(SQLite::Database& db, SafetyCopy& copy);

}  // namespace zud::db
