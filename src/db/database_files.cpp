#include "db/database_files.h"

#include <spdlog/spdlog.h>

#include <system_error>

#include "platform/durable_file.h"
#include "platform/log.h"

namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

}  // namespace

fs::path with_suffix(const fs::path& path, const char* suffix) {
    fs::path out = path;
    out += suffix;
    return out;
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void remove_database_files(const fs::path& path, std::vector<fs::path>* removed) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const fs::path file = with_suffix(path, suffix);
        std::error_code ec;
        if (fs::remove(file, ec) && removed != nullptr) {
            removed->push_back(file);
        }
    }
}

fs::path staging_file(const fs::path& live_path, std::string_view use) {
    std::string name(kTemporaryPrefix);
    name += live_path.filename().string();
    name += '.';
    name += use;
    name += kTemporarySuffix;
    return live_path.parent_path() / name;
}

std::vector<fs::path> remove_leftover_staging_files(const fs::path& live_path) {
    std::vector<fs::path> removed;
    for (std::string_view use : kStagingUses) {
        remove_database_files(staging_file(live_path, use), &removed);
    }
    for (const auto& file : removed) {
        lg()->info("Usunięto pozostawiony plik tymczasowy {}", file.string());
    }
    return removed;
}

std::optional<int> next_free_number(const fs::path& folder, const std::string& stamp,
                                    const NumberedOrder& order,
                                    const std::function<std::string(int)>& name_of,
                                    int max_number) {
    long number = 1;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        auto found = order(it->path().filename().string());
        if (found && found->first == stamp && found->second >= number) {
            number = found->second + 1;
        }
    }
    for (; number <= max_number; ++number) {
        if (!present(folder / name_of(static_cast<int>(number)))) {
            return static_cast<int>(number);
        }
    }
    return std::nullopt;
}

}  // namespace zud::db
