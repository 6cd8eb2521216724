// The one folder a fuzz target may write in: made under the system's temporary
// folder at the first use and removed when the process ends.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zud::fuzz {

inline const std::filesystem::path& temp_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "zud_fuzz_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(temp_folder(), ec);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

}  // namespace zud::fuzz
