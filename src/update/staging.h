// The private staging folder of downloaded updates: $XDG_CACHE_HOME/Velmorandi/update
// (or ~/.cache/...), created 0700 and used only when it is a real directory of this
// user with mode 0700. Its files are opened without following symbolic links.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "update/update_source.h"

namespace zud::update {

inline constexpr const char* kProgramTmpName = "app_update.tmp";
inline constexpr const char* kProgramName = "app_update";
// A further file's staged name: "app_update_aux_" and its index in the manifest.
std::string aux_staged_name(std::size_t index);

// Removes what a download cut short by a kill left in `dir`: the program's partial and
// complete staged files and the further files (each logged). A download never spans
// two runs of the program, so at start none of them is in use. Returns the removed files.
std::vector<std::filesystem::path> remove_partial_downloads(const std::filesystem::path& dir);

// The folder from the environment (XDG_CACHE_HOME, else HOME/.cache).
zud::Result<std::filesystem::path> default_staging_dir(const EnvLookup& env);

// Creates the folder (and missing parents) and checks that it is private.
zud::Status prepare_private_dir(const std::filesystem::path& dir);

// A file written from the start: created or truncated, mode 0600, O_NOFOLLOW.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // `mode` applies when the file is created.
    zud::Status open(const std::filesystem::path& path, unsigned mode = 0600);
    zud::Status write(std::string_view bytes);
    // The permission bits, whatever the umask left.
    zud::Status set_mode(unsigned mode);
    // fsync and close.
    zud::Status finish();
    void close();

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// The lowercase SHA-256 of a file opened without following a symbolic link.
zud::Result<std::string> hash_file(const std::filesystem::path& path);

}  // namespace zud::update
