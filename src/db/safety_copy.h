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
// the same pass reuse it: the copy holds every row they could remove. A copy byte for
// byte like one beside it (the same file put back or imported again, cleaned up alike;
// one with a -wal or -journal beside it, or on the older versions' list, aside) is not
// written again: the pass names the one beside (one that had lost the kept mark takes the
// name the new copy would have taken, the mark with it).
class SafetyCopy {
public:
    SafetyCopy(fs::path db_path, const Clock& clock)
        : db_path_(std::move(db_path)), clock_(clock) {}
    // Success when a copy exists (taken now or earlier in this pass, or the kept one like
    // it: path() names it). On failure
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

// "zud_pre_dedup_YYYYMMDD_HHMMSS_zachowana.db" for the given UTC instant: the name of a
// copy this version takes. A second copy of the same second is
// "zud_pre_dedup_YYYYMMDD_HHMMSS_2_zachowana.db", and so on.
std::string safety_copy_name(std::chrono::system_clock::time_point at);
inline constexpr int kMaxSafetyCopyNumber = 10000;
// What marks a copy as kept in its own name, before ".db": no start removes such a copy.
// Every copy this version takes carries it from the moment it appears, since each may be
// what a notice names; one that no text told to the user names once its pass is told loses
// it (release_unnamed_safety_copies). Copies without it ("zud_pre_dedup_YYYYMMDD_HHMMSS.db",
// "…_2.db", also those of older versions) are kept among the newest only
// (remove_old_safety_copies).
inline constexpr std::string_view kKeptCopyMark = "_zachowana";
// Whether `file_name` is a safety copy carrying that mark.
bool is_kept_safety_copy_name(std::string_view file_name);

// How many of the newest copies a start keeps at least, of either kind.
inline constexpr std::size_t kSafetyCopiesKept = 5;
// Removes the copies of older versions in `folder` older than the newest `keep` copies (by
// the time and number in their names; other files and the kept copies are never touched),
// each with a log line. First the list of older versions (kNamedSafetyCopiesList), read
// once: each copy it names takes the kept mark in its name, and the list goes once every
// one it names that is there carries the mark. Where the list is there but is refused or
// cannot be read, nothing is removed. Returns what it removed.
std::vector<fs::path> remove_old_safety_copies(const fs::path& folder,
                                               std::size_t keep = kSafetyCopiesKept);

// Takes the kept mark off the copies in `folder` that this process took (or gave the mark
// back to, copy_like) and that no text passed to keep_named_safety_copies has named: what is
// told of their pass is told, and nothing the user read names them. They then go as the old
// copies do (remove_old_safety_copies, run here). Returns their new paths. A copy that was
// named keeps its mark for good; one that cannot be renamed keeps it too.
std::vector<fs::path> release_unnamed_safety_copies(const fs::path& folder);

// The list in which older versions kept the copies a notice named, beside them in the
// database's folder: a line of explanation, then the file name of each copy, one a line.
inline constexpr const char* kNamedSafetyCopiesList = "zud_kopie_zachowane.txt";
// The most that list may hold: far above the names of every copy a folder may hold.
inline constexpr std::size_t kNamedSafetyCopiesListMaxBytes = 4 * 1024 * 1024;
// The kept copies in `folder` that one of `told` (what the user is shown: a notice, an
// error) names by its path, each told in the log as kept for good. They carry the mark
// since they were taken, so nothing is written; release_unnamed_safety_copies leaves them.
std::vector<fs::path> keep_named_safety_copies(const fs::path& folder,
                                               const std::vector<std::string>& told);
// The file names on that list; nothing when it is there but cannot be read or is refused
// (a FIFO, a device, a link, a folder or more than kNamedSafetyCopiesListMaxBytes: at once,
// told in the log); no list: empty.
std::optional<std::vector<std::string>> named_safety_copies(const fs::path& folder);
// The file names that text of the list holds: each line that is neither empty nor begins
// with '#', without a closing "\r".
std::vector<std::string> parse_named_safety_copies(std::string_view text);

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
