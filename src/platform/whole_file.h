// A file's path with a suffix appended to its name, and a file read whole: small file
// helpers that the database's files, the update and the readers of chosen files share.
#pragma once

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace zud {

namespace fs = std::filesystem;

// `path` with `suffix` appended to its name ("zud.db" and "-wal": "zud.db-wal").
inline fs::path with_suffix(const fs::path& path, const char* suffix) {
    fs::path out = path;
    out += suffix;
    return out;
}

// The bytes of the file at `path`, or nothing when it cannot be opened or read; `err`
// (where given) then holds the errno of the failure (EIO for a read that failed midway).
inline std::optional<std::string> read_whole_file(const fs::path& path, int* err = nullptr) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (err != nullptr) {
            *err = errno != 0 ? errno : ENOENT;
        }
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        if (err != nullptr) {
            *err = EIO;
        }
        return std::nullopt;
    }
    return bytes;
}

}  // namespace zud
