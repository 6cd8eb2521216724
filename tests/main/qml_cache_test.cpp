// The program's QML is compiled into it: a start reads no QML disk cache and
// writes none, so a cache file left truncated (a full disk) under the user's
// cache folder cannot stop a later start. The program is started as a child
// process with its cache folder in a temporary home, offscreen, until Qt's render
// log reports the first frame.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCryptographicHash>
#include <QString>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/fake/fakes.h"
#include "support/command.h"
#include "support/files.h"
#include "support/program_child.h"

namespace zud {
namespace {

struct Started {
    bool first_frame = false;
    int end_signal = 0;  // the signal that ended the child; 0 when it exited
    std::string error_output;
};

// Starts the program in `paths` with its XDG cache folder at `cache`, waits up to
// 60 s for its first rendered frame, then ends it with SIGTERM.
Started start_program(const fake::TempAppPaths& paths, const fs::path& cache) {
    test::ProgramChild child(ZUD_PROGRAM, paths,
                             {{"XDG_CACHE_HOME", cache.string()},
                              {"QT_LOGGING_RULES", "qt.scenegraph.time.renderloop.debug=true"}});
    Started started;
    started.first_frame = child.wait_for(
        [&] { return child.error_output().find("Frame rendered") != std::string::npos; },
        std::chrono::seconds(60));
    started.end_signal = child.end();
    started.error_output = child.error_output();
    return started;
}

// Every file below `dir`, as paths relative to it.
std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> files;
    if (!fs::exists(dir))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), dir).string());
    }
    return files;
}

TEST(QmlCache, AStartReadsAndWritesNoQmlDiskCache) {
    fake::TempAppPaths paths;
    const fs::path cache = paths.root / "cache";
    fs::create_directories(cache);

    // Where Qt keeps the disk cache of a QML file loaded from the program's
    // resources: <cache>/<application>/qmlcache/<sha1 of ":/ui/<file>">.qmlc. Each
    // of our files gets a cut-short cache file there: a header that claims a
    // unit far longer than the file.
    const fs::path qml_cache = cache / "velmorandi_quintarok" / "qmlcache";
    fs::create_directories(qml_cache);
    std::string truncated = "qv4cdata";
    truncated.append(56, '\x7f');
    std::vector<std::string> planted;
    const fs::path ui_dir = fs::path(ZUD_TEST_SOURCE_DIR) / "ui";
    for (const auto& entry : fs::recursive_directory_iterator(ui_dir)) {
        if (entry.path().extension() != ".qml")
            continue;
        const std::string resource = ":/ui/" + fs::relative(entry.path(), ui_dir).string();
        const QByteArray hash =
            QCryptographicHash::hash(QByteArray::fromStdString(resource), QCryptographicHash::Sha1)
                .toHex();
        const std::string name = hash.toStdString() + ".qmlc";
        test::write_file(qml_cache / name, truncated);
        planted.push_back(name);
    }
    ASSERT_GT(planted.size(), 50u);
    std::sort(planted.begin(), planted.end());

    Started run = start_program(paths, cache);
    EXPECT_TRUE(run.first_frame) << run.error_output;
    EXPECT_EQ(run.end_signal, SIGTERM) << run.error_output;
    // The time and update servers it was set to ask are on this machine.
    const fs::path log = *paths.documents / "Velmorandi" / "zud.log";
    EXPECT_EQ(test::command_output("python3 " ZUD_TEST_SOURCE_DIR
                                   "/tests/support/check_local_hosts.py '" +
                                   log.string() + "' --started"),
              "");

    // Nothing was compiled into the cache at run time: the folder holds exactly
    // the planted files, unchanged.
    std::vector<std::string> after = files_below(qml_cache);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, planted);
    for (const auto& name : planted)
        EXPECT_EQ(test::read_file(qml_cache / name), truncated) << name;
    EXPECT_EQ(files_below(cache).size(), planted.size());
}

}  // namespace
}  // namespace zud
