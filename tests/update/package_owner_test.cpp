// The program's package, found in dpkg's file lists.
#include <gtest/gtest.h>

#include "support/files.h"
#include "update/package_owner.h"
#include "update/temp_dir.h"

namespace zud::update {
namespace {

using testing::TempDir;
using zud::test::write_file;

TEST(PackageOwning, TheListThatNamesTheFileExactlyGivesThePackage) {
    TempDir tmp;
    const auto info = tmp.path() / "info";
    write_file(info / "bash.list", "/.\n/bin\n/bin/bash\n");
    // A longer path that begins with the program's, and a list of another kind.
    write_file(info / "other.list", "/opt/velmorandi_quintarok/bin/velmorandi_quintarok.old\n");
    write_file(info / "velmorandi-quintarok.md5sums",
               "00  opt/velmorandi_quintarok/bin/velmorandi_quintarok\n");
    const std::filesystem::path program = "/opt/velmorandi_quintarok/bin/velmorandi_quintarok";
    EXPECT_EQ(package_owning(program, info), std::nullopt);

    // A package of a foreign architecture lists as "name:arch.list".
    write_file(info / "velmorandi-quintarok:amd64.list",
               "/.\n/opt\n/opt/velmorandi_quintarok/bin\n" + program.string() + "\n/usr/bin\n");
    EXPECT_EQ(package_owning(program, info), "velmorandi-quintarok");
    EXPECT_EQ(package_owning("/opt/velmorandi_quintarok/bin", info), "velmorandi-quintarok");
    EXPECT_EQ(
        package_owning("/home/u/.local/opt/velmorandi_quintarok/bin/velmorandi_quintarok", info),
        std::nullopt);
    // No dpkg database at all: nothing owns it.
    EXPECT_EQ(package_owning(program, tmp.path() / "missing"), std::nullopt);
}

}  // namespace
}  // namespace zud::update
