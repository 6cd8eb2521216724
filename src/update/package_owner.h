// Whether a file belongs to a Debian package: dpkg lists the files of each installed
// package in <admin dir>/info/<package>.list, one absolute path a line. A program that
// a package installed is updated by the package manager, never by the program itself,
// whoever runs it (root can write /opt).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zud::update {

inline constexpr const char* kDpkgInfoDir = "/var/lib/dpkg/info";

// The name of the package whose file list holds `file` (as given: the caller passes the
// resolved path); nothing when no list does or the folder cannot be read.
std::optional<std::string> package_owning(const std::filesystem::path& file,
                                          const std::filesystem::path& info_dir = kDpkgInfoDir);

using PackageOwner = std::function<std::optional<std::string>(const std::filesystem::path&)>;

}  // namespace zud::update
