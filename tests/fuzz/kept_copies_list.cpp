// zud_kopie_zachowane.txt, the list in which older versions kept the safety copies a notice
// named, as found beside seven copies of an older version and a kept one: the reader of
// the list and the start's removal of old copies that takes it over. Every name it reads is
// a line of the list (neither empty nor a comment); every copy it names keeps its bytes,
// under its name or under the name with the kept mark; the kept copy and the newest five
// stay; the list goes only once each copy it names carries the mark.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/safety_copy.h"
#include "fuzz/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string copy_name(int day) {
    return "zud_pre_dedup_2024010" + std::to_string(day) + "_080000.db";
}
std::string kept_name(int day) {
    return "zud_pre_dedup_2024010" + std::to_string(day) + "_080000_zachowana.db";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zud::db;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const fs::path folder = zud::fuzz::temp_folder() / "kopie";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    for (int day = 1; day <= 7; ++day) {
        zud::fuzz::write_file(folder / copy_name(day), "kopia " + std::to_string(day));
    }
    zud::fuzz::write_file(folder / kept_name(8), "zachowana");
    zud::fuzz::write_file(folder / kNamedSafetyCopiesList, text);

    const auto names = named_safety_copies(folder);
    if (!names) {
        __builtin_trap();  // a regular file within the bound is always read
    }
    for (const auto& name : *names) {
        if (name.empty() || name.front() == '#' || name.find('\n') != std::string::npos ||
            text.find(name) == std::string_view::npos) {
            __builtin_trap();
        }
    }
    if (parse_named_safety_copies(text) != *names) {
        __builtin_trap();
    }
    const std::set<std::string> listed(names->begin(), names->end());

    remove_old_safety_copies(folder);
    const bool list_left = fs::exists(fs::symlink_status(folder / kNamedSafetyCopiesList));
    for (int day = 1; day <= 7; ++day) {
        const std::string held = "kopia " + std::to_string(day);
        const bool named = listed.count(copy_name(day)) != 0;
        const bool as_found = fs::exists(folder / copy_name(day));
        const bool kept = fs::exists(folder / kept_name(day));
        if (as_found && zud::fuzz::read_file(folder / copy_name(day)) != held) {
            __builtin_trap();
        }
        if (kept && zud::fuzz::read_file(folder / kept_name(day)) != held) {
            __builtin_trap();
        }
        // Named or among the newest five (days 4 to 7 and the kept one): still there.
        if ((named || day >= 4) && !as_found && !kept) {
            __builtin_trap();
        }
        // Only a named copy takes the mark; the list goes once each has.
        if ((kept && !named) || (named && as_found && !list_left)) {
            __builtin_trap();
        }
    }
    if (zud::fuzz::read_file(folder / kept_name(8)) != "zachowana") {
        __builtin_trap();
    }
    fs::remove_all(folder, ec);
    return 0;
}
