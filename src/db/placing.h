// How a staged copy of zud.db takes its place: the staging copy's own lifetime, the
// companions of zud.db set aside under names that tell which copy they wait for while the copy
// is renamed over it, what the next opening does with any a kill left, and the way in through
// SQLite where another connection has zud.db open. Internal to the database library.
#pragma once

#include <filesystem>
#include <utility>
#include <vector>

#include "db/database_files.h"
#include "db/other_program.h"
#include "platform/result.h"

namespace zud::db {

namespace fs = std::filesystem;

// The staging copy of an opening: removed with its companions unless it took zud.db's
// place.
class Staging {
public:
    explicit Staging(fs::path path) : path_(std::move(path)) {}
    ~Staging() {
        if (!placed_) {
            remove_database_files(path_);
        }
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    const fs::path& path() const { return path_; }
    void placed() { placed_ = true; }

private:
    fs::path path_;
    bool placed_ = false;
};

// Whether companions of `live` set aside by put_in_place are left for
// settle_set_aside_companions to settle.
bool set_aside_companions_left(const fs::path& live);

// Puts the companions of `live` that put_in_place set aside back beside it (the copy
// did not take its place: zud.db is the old file, and with them whole) or removes them
// (zud.db is the copy, which holds what they held): what a kill in the middle of
// put_in_place left. A name that only looks like one is left alone.
void settle_set_aside_companions(const fs::path& live);

// Puts the staging copy `staging` (no connection open on it) in place of `live`. The copy
// holds what the companions of `live` hold (the door played them into it), so the live
// files are not written: the copy is synced, the companions of `live` are set aside under
// names that tell which copy they wait for, the copy is renamed over `live`, the folder
// synced and the companions removed. A failure puts them back: `live` and its companions
// stay byte for byte; after a kill, the next opening puts them back or removes them. Where
// another connection has `live` open, the copy goes in through SQLite in one transaction, once
// the door's own lock on `live` (`lock`) is let go. With `left_to_remove`, the companions set
// aside are given there to be removed by the caller instead (a kill before that leaves them to
// the next opening, as above).
Status put_in_place(const fs::path& staging, const fs::path& live, DoorLock& lock,
                    std::vector<fs::path>* left_to_remove = nullptr);

}  // namespace zud::db
