// Runs one copy on a live database and stops in its middle: it writes "M" to
// its standard output there and waits on its standard input until the parent
// kills it. Writes "E" when the copy ended without reaching the middle.
//
//   db_transfer_kill_child export|backup|import|restore <zud.db>
//                          <target file | app folder | source file | source file>
//
// "restore" puts the source in place of a zud.db that cannot be opened and stops in the
// middle of the copy it stages beside it.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "db/schema.h"
#include "db/transfer/export.h"
#include "db/transfer/import.h"
#include "db/transfer/replace_unopened.h"
#include "platform/durable_file.h"

namespace fs = std::filesystem;
using namespace zud::db::transfer;

namespace {

[[noreturn]] void signal_and_wait() {
    if (::write(1, "M", 1) != 1)
        std::_Exit(4);
    char c;
    for (;;) {
        if (::read(0, &c, 1) <= 0) {
            ::_exit(4);
        }
    }
}

// True once a temporary copy in `folder` holds written pages.
bool temporary_has_pages(const fs::path& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (zud::is_temporary_file_name(e.path().filename().string()) &&
            fs::file_size(e.path(), ec) > 64 * 1024) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    const std::string mode = argv[1];
    const fs::path live_path = argv[2];
    const fs::path other = argv[3];
    zud::SystemClock clock;
    if (mode == "restore") {
        CopyPacing pacing;
        pacing.pages_per_step = 4;
        pacing.pause_after_step = std::chrono::milliseconds(1);
        int steps = 0;
        pacing.sleep = [&](std::chrono::milliseconds) {
            if (++steps == 5) {
                signal_and_wait();
            }
        };
        static_cast<void>(replace_unopened_database(live_path, other, clock, pacing));
        if (::write(1, "E", 1) != 1)
            return 4;
        return 3;
    }
    auto live = zud::db::open_connection(live_path);
    // A small page cache makes the copy write its pages as it goes.
    live->exec("PRAGMA cache_size = 8");

    CopyHooks hooks;
    if (mode == "export") {
        hooks.vacuum_progress = [&] {
            if (temporary_has_pages(other.parent_path())) {
                signal_and_wait();
            }
            return true;
        };
        // The parent kills the process in the middle: the outcome is never seen.
        static_cast<void>(export_database(*live, live_path, other, hooks));
    } else if (mode == "backup") {
        hooks.vacuum_progress = [&] {
            if (temporary_has_pages(other / kBackupsFolder)) {
                signal_and_wait();
            }
            return true;
        };
        static_cast<void>(create_backup(*live, other, clock, "test", hooks));
    } else if (mode == "import") {
        int steps = 0;
        hooks.after_step = [&](int, int) {
            if (++steps == 5) {
                signal_and_wait();
            }
            return true;
        };
        static_cast<void>(import_database(*live, live_path, live_path.parent_path(), {false, other},
                                          clock, {}, hooks));
    } else {
        return 2;
    }
    if (::write(1, "E", 1) != 1)
        return 4;
    return 3;
}
