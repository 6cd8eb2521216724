// The application folder belongs to the user alone: it and every folder the program
// makes in it are 0700, every file the program writes in it 0600, whatever the umask
// (the database holds terminal authorisations, the log names and tag numbers). Files
// the user saves elsewhere (reports, exports) keep the umask like any program's.
//
//   set_private_folder(app_dir);                 // once, at start
//   create_folders(app_dir / "Backups");         // 0700 inside the private folder
//   write_file_durably(app_dir / "settings.json", text);  // 0600
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <system_error>

namespace zud {

namespace fs = std::filesystem;

inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Sets the private folder of the process (an absolute path; empty: none). Its resolved
// form (links followed) counts as well, so a path that reaches it through a link is in it.
void set_private_folder(const fs::path& folder);
std::optional<fs::path> private_folder();

// Whether `path` (absolute, as written or resolved) is the private folder or lies in it.
bool in_private_folder(const fs::path& path);

// The mode a new file at `path` is created with before the umask: kPrivateFileMode in
// the private folder, 0666 elsewhere.
mode_t new_file_mode(const fs::path& path);

// Sets a file just created at `path` (open as `fd`) to kPrivateFileMode when it lies in
// the private folder, whatever the umask took away or left. 0 or an errno value.
int make_private_if_inside(int fd, const fs::path& path);

// Creates `folder` with its missing parents; each one in the private folder (the private
// folder itself included) is created as kPrivateFolderMode and an existing one set so.
std::error_code create_folders(const fs::path& folder);

// Brings what earlier versions left in the private folder to its modes: the folder and
// every folder below it 0700, every regular file 0600. Links are not followed; what
// cannot be changed is passed over.
void make_private_tree(const fs::path& folder);

}  // namespace zud
