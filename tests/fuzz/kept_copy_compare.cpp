// A kept safety copy beside zud.db of any bytes, as the safety copy of a small database
// compares it with the copy it would write: the first input byte says what lies beside the
// kept copy (bit 0: a -wal, bit 1: the same bytes again under a second kept name); the rest
// are the kept copy's bytes. The copy names the kept one only where those bytes are the
// copy's own and nothing lies beside it; otherwise a copy of its own, which holds the rows.
// A kept copy is never changed.
#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "db/safety_copy.h"
#include "fuzz/temp_folder.h"
#include "platform/fake/fakes.h"

namespace {

namespace fs = std::filesystem;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zud;
    if (size == 0) {
        return 0;
    }
    const unsigned beside = data[0];
    const std::string_view kept_bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const fs::path folder = fuzz::temp_folder() / "kopia";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const fs::path kept = folder / "zud_pre_dedup_20240101_080000_zachowana.db";
    const fs::path second = folder / "zud_pre_dedup_20240102_080000_zachowana.db";
    zud::fuzz::write_file(kept, kept_bytes);
    if ((beside & 1U) != 0) {
        zud::fuzz::write_file(fs::path(kept.string() + "-wal"), "");
    }
    if ((beside & 2U) != 0) {
        zud::fuzz::write_file(second, kept_bytes);
    }
    fake::FakeClock clock;
    clock.set_utc(2025, 3, 14, 6, 30);
    {
        const fs::path db_path = folder / "zud.db";
        SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('wiersz')");
        db::SafetyCopy copy(db_path, clock);
        if (!copy.ensure(db)) {
            __builtin_trap();
        }
        const fs::path taken = *copy.path();
        if (taken == kept || taken == second) {
            // Only a like one with nothing beside it.
            if ((taken == kept && (beside & 1U) != 0) ||
                db::safety_copies_in(folder).size() != ((beside & 2U) != 0 ? 2U : 1U)) {
                __builtin_trap();
            }
        } else {
            SQLite::Database made(taken.string(), SQLite::OPEN_READONLY);
            // A like one with nothing beside it was there to be named.
            const bool like_free = (beside & 1U) == 0 || (beside & 2U) != 0;
            if (made.execAndGet("SELECT a FROM t").getString() != "wiersz" ||
                (zud::fuzz::read_file(taken) == kept_bytes && like_free)) {
                __builtin_trap();
            }
        }
    }
    if (zud::fuzz::read_file(kept) != kept_bytes ||
        ((beside & 2U) != 0 && zud::fuzz::read_file(second) != kept_bytes)) {
        __builtin_trap();
    }
    fs::remove_all(folder, ec);
    return 0;
}
