// The verdict on one database file (door.h, judge_database), step by step: what lies at its
// path and beside it, read once; a companion that does not belong by its bytes turned away;
// the file read (on a copy with its companions played); what the companions wrote checked;
// then whose file it is, its damage and its plan.
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "db/companions.h"
#include "db/database_files.h"
#include "db/door.h"
#include "db/private_vfs.h"
#include "platform/log.h"

namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

// What lies at a database file's path and beside it, read once before anything opens it:
// the file SQLite reads (a link followed) with the names of its companions, and its size.
struct Found {
    DatabaseFiles given;  // the path as given, with its companions
    DatabaseFiles files;  // the file SQLite reads, with the companions beside it
    bool exists = false;
    bool size_read = false;  // the size below could be read
    std::uintmax_t size = 0;
};

Verdict not_a_file_verdict(std::string reason, fs::path companion = {}) {
    Verdict verdict;
    verdict.kind = Verdict::Kind::NotAFile;
    verdict.reason = std::move(reason);
    verdict.companion = std::move(companion);
    return verdict;
}

// What is no regular file at `given`, or beside it or the file its link names: told at once,
// since a FIFO would keep an open waiting for a writer. Otherwise what lies there.
std::variant<Verdict, Found> find_files(const fs::path& given) {
    Found found{DatabaseFiles(given), DatabaseFiles(linked_file(given))};
    if (auto what = not_a_file(given)) {
        return not_a_file_verdict(*what);
    }
    for (const fs::path* companion : {&found.given.wal, &found.given.journal, &found.given.shm}) {
        if (auto what = not_a_file(*companion)) {
            return not_a_file_verdict(
                "obok niego leży " + companion->filename().string() + ": " + *what, *companion);
        }
    }
    // SQLite reads a link as the file it names, its companions beside that file.
    if (found.files.main != given) {
        for (const fs::path* companion :
             {&found.files.wal, &found.files.journal, &found.files.shm}) {
            if (auto what = not_a_file(*companion)) {
                return not_a_file_verdict("obok pliku " + found.files.main.string() + " leży " +
                                              companion->filename().string() + ": " + *what,
                                          *companion);
            }
        }
    }
    found.exists = present(found.files.main);
    std::error_code ec;
    found.size = found.exists ? fs::file_size(found.files.main, ec) : 0;
    found.size_read = !ec;
    return found;
}

// A file of 0 bytes (or none): New, or, beside a -wal holding pages or a -journal with a
// header (which SQLite would delete unread, making an empty database), EmptyBesideCompanion.
// Nothing for a file with bytes.
std::optional<Verdict> empty_file_verdict(const Found& found) {
    if (!found.size_read || found.size != 0) {
        return std::nullopt;
    }
    const fs::path& path = found.files.main;
    const bool wal = wal_holds_pages(path);
    if (!wal && !journal_has_header(path)) {
        if (found.exists) {
            return std::nullopt;
        }
        return Verdict{};  // New
    }
    const fs::path& beside = wal ? found.files.wal : found.files.journal;
    std::error_code ec;
    Verdict verdict;
    verdict.kind = Verdict::Kind::EmptyBesideCompanion;
    verdict.reason =
        (found.exists ? std::string("plik ma 0 bajtów") : std::string("pliku nie ma")) +
        ", a obok niego leży plik " + beside.filename().string() +
        (wal ? " z zapisanymi stronami bazy danych ("
             : " z nagłówkiem dziennika zmian bazy danych (") +
        std::to_string(fs::file_size(beside, ec)) + " bajtów), więc to nie jest nowa baza danych";
    return verdict;
}

// One judging of a file with what lies beside it (`found`): the verdict it comes to, the
// companions it turned away and the view it reads the file through. Each step returns
// false where the verdict is reached.
class Judging {
public:
    Judging(const Found& found, const fs::path& copy_at, const Clock* set_aside_clock,
            bool check_whole)
        : found_(found),
          path_(found.files.main),
          copy_at_(copy_at),
          clock_(set_aside_clock),
          no_room_before_(failures_for_want_of_room()),
          check_whole_(check_whole) {}

    Verdict verdict;
    std::unique_ptr<FileView> opened;

    // The companions SQLite would play into the file, judged by their bytes before anything
    // opens it: one that does not belong is set aside (zud.db) or left out of the read (a
    // chosen file), and told.
    bool turn_away_misfits(std::vector<PlayedCompanion>& played) {
        for (auto it = played.begin(); it != played.end();) {
            if (it->why.empty()) {
                ++it;
                continue;
            }
            if (!turn_away(*it)) {
                return false;
            }
            it = played.erase(it);
        }
        return true;
    }

    // The view of the file: on a copy with the companions not turned away played, or, where
    // the copy cannot be made for want of a right, the file alone.
    bool open_view() {
        try {
            opened = std::make_unique<FileView>(path_, copy_at_, left_out_);
        } catch (const NoRoomForCopy& e) {
            no_room(e);
            return false;
        } catch (const std::exception& e) {
            if (for_want_of_room(e)) {
                return false;
            }
            if (int code = contents_code(e); code != 0 || !has_companions(path_)) {
                damaged(e.what(), code);
                return false;
            }
            // No right to make the copy: what the file alone holds decides.
            lg()->warn("Nie można sprawdzić bazy danych {} na kopii ({}) — sprawdzam sam plik",
                       path_.string(), e.what());
            try {
                opened = std::make_unique<FileView>(path_, fs::path());
            } catch (const std::exception& alone) {
                damaged(alone.what(), contents_code(alone));
                return false;
            }
        }
        return true;
    }

    // What the companions made of the file gets the check, once (of every table a page they
    // wrote lies in, and of every page): where it fails while the file alone passes it, they
    // did not belong to it either, and are turned away, unless a -wal alone damaged nothing
    // but the entries of indexes, which are rebuilt. Where SQLite plays a companion only in
    // part (a record or frame before the end of what its header promises fails), what it made
    // of the file is checked whole instead (judge_contents): the pages it left unplayed may lie
    // anywhere, and the damage found is the file's own.
    bool check_played(std::vector<PlayedCompanion>& played) {
        for (const auto& companion : played) {
            if (!companion.unplayed.empty()) {
                lg()->warn(
                    "SQLite odtwarza plik {} tylko w części ({}): sprawdzam całą bazę danych",
                    companion.path.string(), companion.unplayed);
                check_whole_ = true;
            }
        }
        if (played.empty() || !opened->on_copy() || check_whole_) {
            return true;
        }
        std::optional<WrittenPages> written;
        try {
            // The companions played (a journal rolled back at the first read), the checks that
            // need nothing of what they wrote run beside the judging's reading of it.
            try {
                opened->db().execAndGet("SELECT count(*) FROM sqlite_master");
                // A -wal played into the copy is written into the copy's file at once, the -wal
                // left as it is: the checks then read each page from the file rather than look
                // it up among the -wal's frames.
                if (opened->db().execAndGet("PRAGMA journal_mode").getString() == "wal") {
                    opened->db().exec("PRAGMA wal_checkpoint(PASSIVE)");
                }
            } catch (const SQLite::Exception&) {
                // What the read met, the checks below meet and tell.
            }
            ChecksAside aside(opened->copy_path());
            written = pages_written(opened->db(), played);
            checked = played_check(opened->db(), written, &aside);
        } catch (const std::exception& e) {
            if (for_want_of_room(e)) {
                return false;
            }
        }
        if (!checked || checked->kind == Damage::Kind::None) {
            return true;
        }
        // Damaged indexes beside rows about a value: those the file alone does not have are
        // what the companions wrote (count_new_values), and no REINDEX mends them.
        const bool values = checked->kind == Damage::Kind::Indexes && !checked->values.empty();
        // A -wal adds commits to a file that is whole without them, so the file alone passing
        // the check tells nothing against it: where its playing damages the entries of indexes
        // alone, it is played and the indexes rebuilt (judge_contents), every commit kept. A
        // journal rolls a write back: one whose rollback damages a file that is whole alone is
        // no rollback of that file's own write.
        const bool wal_alone = std::all_of(played.begin(), played.end(), [&](const auto& c) {
            return c.path == found_.files.wal;
        });
        if (wal_alone && checked->kind == Damage::Kind::Indexes && !values) {
            return true;
        }
        std::optional<Damage> alone;
        try {
            alone = alone_check(*open_immutable(path_), written, values);
        } catch (const std::exception&) {
        }
        if (values) {
            count_new_values(*checked, alone ? *alone : Damage{});
        }
        if (!alone || alone->kind != Damage::Kind::None ||
            (wal_alone && checked->kind == Damage::Kind::Indexes)) {
            return true;
        }
        const std::string why = failed_check_reason(*checked, &opened->db());
        opened.reset();
        for (auto& companion : played) {
            companion.why = why;
            if (!turn_away(companion)) {
                return false;
            }
        }
        checked.reset();  // the file alone gets the full check (judge_contents)
        return open_view();
    }

    // Whose file it is, its damage and (`with_plan`) its plan. A copy has its pages checked
    // (the import then checks the whole file itself); at the start, the indexes of the tables
    // with few rows (employees, tags, terminals) are checked too, on a copy and on the file
    // read as it lies: the events' indexes, read in full, would cost the start its speed.
    // What companions were played into has had its check in check_played. A file beside which a
    // companion was turned away, or which SQLite played one into only in part, gets SQLite's
    // full check of every table and index: what the companion would have put right, or left
    // half done, may lie on any page.
    bool judge_contents(bool with_plan) {
        try {
            if (auto reason = foreign_file_reason(opened->db())) {
                verdict.kind = Verdict::Kind::Foreign;
                verdict.reason = *reason;
                return false;
            }
            Damage damage;
            if (checked) {
                damage = *checked;
                verdict.checked_whole = true;
            } else if (check_whole_) {
                damage = find_damage(opened->db());
                verdict.checked_whole = true;
                if (damage.kind == Damage::Kind::Indexes && !damage.values.empty() &&
                    opened->on_copy()) {
                    // What a companion played in part made of a table, as in check_played.
                    Damage alone;
                    try {
                        alone = find_damage(*open_immutable(path_));
                    } catch (const std::exception&) {
                    }
                    count_new_values(damage, alone);
                }
            } else if (opened->on_copy()) {
                damage =
                    with_plan ? find_light_damage(opened->db()) : find_damage(opened->db(), true);
            } else if (with_plan) {
                damage = find_damage(opened->db(), false, small_tables(opened->db()), true);
            }
            if (damage.kind == Damage::Kind::Pages) {
                pages_found_ = true;
                throw SQLite::Exception(damage_text(damage), SQLITE_CORRUPT);
            }
            if (with_plan) {
                try {
                    verdict.plan = plan_of(opened->db());
                } catch (const std::exception& e) {
                    // A read through a damaged index: the staged opening rebuilds it first and
                    // carries out the rest of what the file needs after it.
                    if (damage.kind != Damage::Kind::Indexes || contents_code(e) == 0) {
                        throw;
                    }
                    lg()->warn("Plan otwarcia bazy danych po odbudowie indeksów: {}", e.what());
                }
                if (damage.kind == Damage::Kind::Indexes) {
                    verdict.plan.push_back({PlanStep::Kind::RebuildIndexes, {}});
                }
            }
        } catch (const std::exception& e) {
            if (for_want_of_room(e)) {
                return false;
            }
            const int code = contents_code(e);
            if (code == SQLITE_CORRUPT && !pages_found_) {
                // A read met damage that no check had found: SQLite's words go to the log, and
                // the full check judges the file (its indexes alone, or its pages).
                lg()->error("Odczyt bazy danych {} napotkał uszkodzenie: {}", path_.string(),
                            e.what());
                if (!check_whole_ && !checked) {
                    check_whole_ = true;
                    return judge_contents(with_plan);
                }
                Damage met;
                met.found = e.what();
                damaged(damage_text(met), code);
                return false;
            }
            damaged(e.what(), code);
            return false;
        }
        verdict.kind = found_.size == 0 ? Verdict::Kind::New : Verdict::Kind::Ours;
        return true;
    }

private:
    // A companion that does not belong: set aside (zud.db, with a clock) or left out of the
    // read (a chosen file); one that cannot be moved aside is the verdict NotAFile.
    bool turn_away(const PlayedCompanion& companion) {
        check_whole_ = true;
        if (clock_ == nullptr) {
            verdict.notices.push_back(misfit_left_out_notice(path_, companion));
            left_out_.push_back(companion.path);
            return true;
        }
        std::string error;
        if (auto notice = set_misfit_aside(path_, companion, *clock_, error)) {
            verdict.notices.push_back(std::move(*notice));
            verdict.set_aside.push_back(companion.path);
            return true;
        }
        verdict.kind = Verdict::Kind::NotAFile;
        verdict.reason = "obok niego leży plik " + companion.path.filename().string() +
                         ", który do niego nie należy (" + companion.why +
                         "), a nie można go przenieść (" + error + ")";
        verdict.companion = companion.path;
        return false;
    }

    void damaged(std::string reason, int code) {
        verdict.kind = Verdict::Kind::Damaged;
        verdict.reason = std::move(reason);
        verdict.sqlite_code = code;
    }

    // A read that met a full disk (the copy's -wal played, its -shm made) tells no room.
    void no_room(const std::exception& e) {
        verdict.kind = Verdict::Kind::NoRoom;
        verdict.reason = std::string(
                             "brak miejsca na dysku na kopię, na której program sprawdza "
                             "ten plik razem z plikami obok niego (") +
                         e.what() + ")";
    }
    bool for_want_of_room(const std::exception& e) {
        if (contents_code(e) != 0 || failures_for_want_of_room() == no_room_before_) {
            return false;
        }
        no_room(e);
        return true;
    }

    const Found& found_;
    const fs::path& path_;
    const fs::path& copy_at_;
    const Clock* clock_;
    const std::uint64_t no_room_before_;
    std::vector<fs::path> left_out_;
    std::optional<Damage> checked;  // what check_played found
    bool check_whole_ = false;      // the file gets SQLite's full check (judge_contents)
    bool pages_found_ = false;      // a check found damaged pages (judge_contents)
};

}  // namespace

Verdict judge_database(const fs::path& given, const fs::path& copy_at,
                       std::unique_ptr<FileView>* view, bool with_plan,
                       const Clock* set_aside_clock, bool check_whole) {
    auto lying = find_files(given);
    if (auto* verdict = std::get_if<Verdict>(&lying)) {
        return std::move(*verdict);
    }
    const Found& found = std::get<Found>(lying);
    if (auto verdict = empty_file_verdict(found)) {
        return std::move(*verdict);
    }
    Judging judging(found, copy_at, set_aside_clock, check_whole);
    std::vector<PlayedCompanion> played = played_companions(found.files);
    if (!judging.turn_away_misfits(played) || !judging.open_view() ||
        !judging.check_played(played) || !judging.judge_contents(with_plan)) {
        return std::move(judging.verdict);
    }
    if (view != nullptr) {
        *view = std::move(judging.opened);
    }
    return std::move(judging.verdict);
}

}  // namespace zud::db
