// Installation of a verified update into the application root (the folder above the
// program's folder) of a per-user installation. A root the user cannot write, which a
// package manager looks after, is refused.
//
// Every staged file is first copied beside its destination as "<name>.new", synced and
// hashed again; only when all copies match is each destination linked as "<name>.old"
// and its new file renamed over it, so no destination (the program least of all) is
// ever absent. A failure on the way moves the old files back. Success removes the old
// and the staged files.
//
// A journal beside the program, written durably before the first copy and again before
// the first rename, lets the next start finish a swap that a kill cut short, or put
// every old file back, before anything else runs.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "update/download.h"

namespace zud::update {

// A further file's path: relative, components of letters, digits, ".", "_" and "-"
// only, no "." or ".." component, no empty component.
bool is_valid_rel_path(std::string_view rel_path);

// The folder that contains the program's folder (the program's folder when that is "/").
std::filesystem::path application_root(const std::filesystem::path& program);

// Whether this user may create and rename files in a folder.
using CanWrite = std::function<bool(const std::filesystem::path& folder)>;
bool user_can_write(const std::filesystem::path& folder);

// The journal of an installation, in the program's folder.
inline constexpr const char* kSwapJournalName = ".update_swap_journal";

// Called after each step of an installation ("journal-copy", "copy", "journal-swap",
// "link", "rename"); the tests stop the process there as a kill would.
using InstallStepHook = std::function<void(std::string_view step)>;

// Installs `update` for the program at `program`. The error text says why nothing was
// changed.
zud::Status install_update(const std::filesystem::path& program, const DownloadedUpdate& update,
                           const CanWrite& can_write = user_can_write,
                           const InstallStepHook& after_step = {});

// What start-up found of an installation that did not end.
enum class InstallRecovery {
    None,         // no journal: the last installation ended
    CopyRemoved,  // cut short while copying: its ".new" files removed, nothing was swapped
    Finished,     // cut short while swapping: the remaining new files moved in
    RolledBack,   // cut short while swapping: every old file put back
    Unreadable,   // a journal that could not be read, left for the user (logged)
};

// Removes what a kill while the journal was written left beside `program` (the
// journal's hidden temporary file), then reads the journal, finishes or undoes what it
// records (logged) and removes it. The swap is finished when the program file was already replaced
// and each remaining new file still matches its digest; otherwise every old file goes back.
InstallRecovery recover_interrupted_install(const std::filesystem::path& program);

}  // namespace zud::update
