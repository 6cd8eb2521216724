// A disk of limited room for the family test: every file under one folder shares a budget
// of bytes, enforced where the program writes: SQLite's files (a layer under the program's
// own file layer, so that a write refused here is one the program counts as a want of room)
// and the durable writes (a file layer over the Linux one). A write that would take the
// files under the folder past the budget fails as on a full disk (SQLITE_FULL with ENOSPC,
// ENOSPC). The most the files ever held is measured on the way, for the room a door needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>

namespace zud::db::family {

namespace fs = std::filesystem;

// Puts the layer under SQLite's default one; once per process, before the program's own
// layer is put over it (db::keep_database_files_private, which this calls).
void install_disk_layer();

// The folder whose files share the budget, and the budget (no limit: unlimited()).
void set_disk(const fs::path& root, std::uint64_t capacity);
constexpr std::uint64_t unlimited() {
    return std::numeric_limits<std::uint64_t>::max();
}
// The bytes the files under the folder hold now.
std::uint64_t disk_usage();
// The most they held since the last reset_peak() (at least what they hold now).
std::uint64_t disk_peak();
void reset_peak();
// How many writes the budget refused since the last reset_peak().
std::uint64_t disk_refusals();

}  // namespace zud::db::family
