// Installation of a verified update into the application root (the folder above the
// program's folder) of a per-user installation. A root the user cannot write, which a
// package manager looks after, is refused.
//
// Every staged file is first copied beside its destination as "<name>.new", synced and
// hashed again; only when all copies match are the destinations moved to "<name>.old"
// and the new files moved into place. A failure on the way moves the old files back.
// Success removes the old and the staged files.
#pragma once

#include <filesystem>
#include <functional>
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

// Installs `update` for the program at `program`. The error text says why nothing was
// changed.
zud::Status install_update(const std::filesystem::path& program, const DownloadedUpdate& update,
                           const CanWrite& can_write = user_can_write);

}  // namespace zud::update
