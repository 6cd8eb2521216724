/*
 * Searches the package file lists one by one for a line equal to the given path and derives the
 * package name from the name of the matching list.
 */
#include "update/package_owner.h"

#include <fstream>
#include <system_error>

namespace zud::update {

namespace fs = std::filesystem;

std::optional<std::string> package_owning(const fs::path& file, const fs::path& info_dir) {
    std::error_code ec;
    fs::directory_iterator it(info_dir, ec);
    if (ec) {
        return std::nullopt;
    }
    const std::string wanted = file.string();
    for (const fs::directory_entry& entry : it) {
        const fs::path& list = entry.path();
        if (list.extension() != ".list") {
            continue;
        }
        std::ifstream in(list);
        std::string line;
        while (std::getline(in, line)) {
            // The whole line must match, so a listed folder does not claim the files below it.
            if (line == wanted) {
                // "name.list", or "name:arch.list" for a package of a foreign architecture.
                std::string name = list.stem().string();
                // Without a colon, find gives npos and substr keeps the whole name.
                return name.substr(0, name.find(':'));
            }
        }
    }
    return std::nullopt;
}

}  // namespace zud::update
