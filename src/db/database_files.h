// The files of a database on disk: the file with SQLite's companions beside it, the
// hidden staging copies the program makes next to zud.db, and the numbered names of the
// copies it writes within one second.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/whole_file.h"

namespace zud::db {

namespace fs = std::filesystem;

// `path` with `suffix` appended to its name, a companion of a database file ("-wal",
// "-shm", "-journal"): zud::with_suffix (platform/whole_file.h).
using zud::with_suffix;
// A database file's path with the names of the companions SQLite uses beside it, formed once.
struct DatabaseFiles {
    explicit DatabaseFiles(const fs::path& path)
        : main(path),
          journal(with_suffix(path, "-journal")),
          wal(with_suffix(path, "-wal")),
          shm(with_suffix(path, "-shm")) {}
    fs::path main;
    fs::path journal;
    fs::path wal;
    fs::path shm;
};

// The file a symbolic link at `path` names, followed to its end; `path` itself when it is
// no link (or the link leads nowhere). SQLite reads a link as that file, with its
// companions beside it.
fs::path linked_file(const fs::path& path);

// Whether anything lies at `path`, a dangling link included.
bool present(const fs::path& path);

// Removes the database file at `path` together with its -journal, -wal and -shm
// (whichever of them exist); what it removed is added to `removed`.
void remove_database_files(const fs::path& path, std::vector<fs::path>* removed = nullptr);

// Copies the file `from` to `to` (replaced, made the user's alone, 0600), byte for byte,
// with plain reads and writes: 0, or the errno of the first failure (ENOSPC, EDQUOT or
// EFBIG where the disk or the file's size limit has no room). A failed copy is removed.
int copy_file_bytes(const fs::path& from, const fs::path& to);

// The hidden file the program stages beside the database at `live_path` for `use`
// ("import": the copy an import or a restore prepares; "probe": the copy the door's
// judging opens), a temporary name of a durable write.
fs::path staging_file(const fs::path& live_path, std::string_view use);
// Removes the staging files beside `live_path` (with SQLite's companions) that a run cut
// short left; only the database thread writes them, so none is in use when it starts.
// Returns what it removed.
std::vector<fs::path> remove_leftover_staging_files(const fs::path& live_path);

// The second and the number a file's name gives it among the copies of one kind, or
// nothing for a name of another kind.
using NumberedOrder =
    std::function<std::optional<std::pair<std::string, long>>(const std::string&)>;
// The number of a new copy of the second `stamp` in `folder`: one past the highest number
// that `order` reads among the names of that second there (1 when there is none), and
// past every name `name_of` gives that is taken, so that the names keep the order of the
// copies. Nothing when no number up to `max_number` is free.
std::optional<int> next_free_number(const fs::path& folder, const std::string& stamp,
                                    const NumberedOrder& order,
                                    const std::function<std::string(int)>& name_of, int max_number);

}  // namespace zud::db
