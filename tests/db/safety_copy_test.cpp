// The old safety copies a start removes, and the copies a notice named, which it never does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "db/safety_copy.h"
#include "platform/fake/fakes.h"
#include "support/files.h"

namespace zud::db {
namespace {

namespace fs = std::filesystem;

std::string copy_name(int day) {
    return "zud_pre_dedup_202401" + std::string(day < 10 ? "0" : "") + std::to_string(day) +
           "_080000.db";
}

std::vector<std::string> copies_left(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& copy : safety_copies_in(folder)) {
        names.push_back(copy.filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Eight copies of eight days: the newest five stay, and of the older ones those a notice
// named; a list that cannot be read keeps every copy.
TEST(SafetyCopies, AStartRemovesOnlyOldCopiesNoNoticeNamed) {
    struct Case {
        const char* name;
        std::vector<int> named;  // the days of the copies notices named
        bool list_unreadable = false;
        std::vector<int> left;
    };
    const Case cases[] = {
        {"no notice named any", {}, false, {4, 5, 6, 7, 8}},
        {"notices named two old ones and a new one", {1, 3, 8}, false, {1, 3, 4, 5, 6, 7, 8}},
        {"every one named", {1, 2, 3, 4, 5, 6, 7, 8}, false, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"the list cannot be read", {}, true, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::TempAppPaths paths;
        const fs::path folder = *paths.documents;
        for (int day = 1; day <= 8; ++day) {
            test::write_file(folder / copy_name(day), "kopia " + std::to_string(day));
        }
        test::write_file(folder / "zud.db", "baza");
        std::vector<std::string> told;
        for (int day : c.named) {
            told.push_back("Usunięto zdarzenia (usuniętych zdarzeń: 1; są w kopii " +
                           (folder / copy_name(day)).string() + ").");
        }
        EXPECT_EQ(keep_named_safety_copies(folder, told).size(), c.named.size());
        if (c.list_unreadable) {
            fs::create_directory(folder / kNamedSafetyCopiesList);
        }
        remove_old_safety_copies(folder);
        std::vector<std::string> left;
        for (int day : c.left) {
            left.push_back(copy_name(day));
        }
        EXPECT_EQ(copies_left(folder), left);
        EXPECT_TRUE(fs::exists(folder / "zud.db"));
        // A second start removes nothing more.
        remove_old_safety_copies(folder);
        EXPECT_EQ(copies_left(folder), left);
    }
}

// A copy is named by its path: the same file name in another folder, or a text that names
// none, marks nothing; a copy named twice is listed once, in the order it was first named.
TEST(SafetyCopies, ACopyIsListedOnceWhenATextNamesItsPath) {
    fake::TempAppPaths paths;
    const fs::path folder = *paths.documents;
    for (int day = 1; day <= 3; ++day) {
        test::write_file(folder / copy_name(day), "kopia");
    }
    const std::string elsewhere = (*paths.desktop / copy_name(1)).string();
    EXPECT_TRUE(keep_named_safety_copies(folder, {"Kopia " + elsewhere, "Nic", ""}).empty());
    EXPECT_EQ(*named_safety_copies(folder), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(folder / kNamedSafetyCopiesList));

    const std::string second = (folder / copy_name(2)).string();
    const std::string first = (folder / copy_name(1)).string();
    EXPECT_EQ(keep_named_safety_copies(folder, {"w kopii " + second + ")."}),
              std::vector<fs::path>{folder / copy_name(2)});
    EXPECT_EQ(keep_named_safety_copies(folder, {"w kopii " + second, "i " + first + "."}),
              std::vector<fs::path>{folder / copy_name(1)});
    EXPECT_EQ(*named_safety_copies(folder), (std::vector<std::string>{copy_name(2), copy_name(1)}));
    const std::string list = test::read_file(folder / kNamedSafetyCopiesList);
    EXPECT_EQ(list.substr(0, 2), "# ");
    std::string lines = copy_name(2);
    lines.append("\n").append(copy_name(1)).append("\n");
    EXPECT_EQ(list.substr(list.find('\n') + 1), lines) << list;
}

}  // namespace
}  // namespace zud::db
