// The family of database files: from each seed a file over one of the program's older
// layouts or the current one, with a random choice of duplicates (an employee twice, a
// terminal's MAC twice with one model or two, a tag number held once, twice by one employee,
// by two or by nobody), values of a wrong type or missing where the lists read them, texts
// over their bounds of any bytes, triggers and views, terminals without a MAC, events of one
// tag at one second on two terminals, ids and references as texts of digits, events deleted,
// corrected, added by hand and naming their employee, many twins. Each file is opened as the
// program's start opens zud.db (the database thread's own start, twice: the clean-ups run at every
// start) and taken through "Import bazy danych" into a fresh zud.db. Parts of the run are drawn
// too: zud.db as a symbolic link to a file elsewhere; beside it the hot journal of a write of its
// own that was cut; at the start, a stored terminal detected with another model (the USB worker's
// InsertMac); the import with "Zachowaj aktualne dane urządzeń" over a zud.db holding some of the
// file's MACs with other models; a disk (family_disk.h) with just under the room the door took,
// then with the room its refusal names. Each case runs in a child process of its own, so
// that a crash or a freeze is told with its seed.
//
// Checked on each (family_files.h, check_outcome): every event of the file is matched to an
// event afterwards of its own under the same employee, tag and terminal (each of them stays
// one, two stay two), with its source, the employee it names and the event it corrects, or
// was removed by a clean-up that removes it from the file as it was found, or made one with
// its twin by the unique index of events; no event appears; no event corrects itself and none
// names an event that is gone; the notices count what each removal and the index took, name a
// copy that holds it as the file held it, and say that rows stayed only where none went. A linked
// zud.db stays the link; the chosen file's folder stays as it was; on a disk without room, the one
// text of a full disk with the room that lets the next try finish, and the files as they were.
//
// ZUD_FAMILY_SEEDS=N runs N seeds (default kSeedsInCi), from ZUD_FAMILY_FIRST_SEED (default 1).
// A failing case's files (with told.txt, every text told) stay in ZUD_FAMILY_KEEP (default
// <build>/family_failures)/<test>-seed-<n>; with ZUD_FAMILY_KEEP_ALL=1 every case's do.
// ZUD_FAMILY_SKIP=a,b leaves parts out of the generated files and runs (family_files.cpp, kFeatures
// and kDoorFeatures) to tell which of them a failure needs. The parts added since are each drawn
// from a stream of its own: leaving one out leaves the others where they were, and without them a
// seed's file is the one it was before they came.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include <sqlite3.h>

#include "db/db_fixture.h"
#include "db/transfer/commands.h"
#include "db/worker.h"
#include "family_disk.h"
#include "family_files.h"
#include "platform/fake/fakes.h"
#include "platform/log.h"
#include "support/files.h"
#include "terminals/kinds.h"

namespace zud::db::family {
namespace {

// How many seeds each test tries in CI: tuned on the development machine so that the
// two tests together take about a minute.
constexpr std::uint64_t kSeedsInCi = 200;
// A case still running after this long is a freeze.
constexpr auto kCaseLimit = std::chrono::seconds(120);

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

Leave leave_from_env() {
    Leave leave;
    if (const char* text = std::getenv("ZUD_FAMILY_SKIP")) {
        std::stringstream list(text);
        std::string item;
        while (std::getline(list, item, ',')) {
            if (!item.empty()) {
                leave.features.insert(item);
            }
        }
    }
    return leave;
}

fs::path keep_root() {
    const char* text = std::getenv("ZUD_FAMILY_KEEP");
    return text != nullptr && *text != '\0' ? fs::path(text)
                                            : fs::path(ZUD_TEST_BINARY_DIR) / "family_failures";
}

// A failure's text with what differs between cases (folders, numbers) made alike, for its
// cause.
std::string alike(std::string text, const fs::path& folder) {
    const std::string prefix = folder.string();
    for (std::size_t at = text.find(prefix); !prefix.empty() && at != std::string::npos;
         at = text.find(prefix)) {
        text.replace(at, prefix.size(), "<folder>");
    }
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < 160; ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            while (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
                ++i;
            }
            out += 'N';
        } else if (text[i] != '\n') {
            out += text[i];
        }
    }
    return out;
}

// `text` on one line of the child's report: its line breaks and tabs as blanks.
std::string one_line(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
    return text;
}

// What one run of the database thread told the user.
struct Run {
    bool opened = false;
    bool import_done = false;
    std::string import_failure;
    Told told;
};

// The database thread on `db_path` as the program's start runs it (its own start, then the
// loop's first refresh), with the program's transfer commands; then the commands it is given
// one by one, each followed by the refresh the loop makes after every command.
class Session {
public:
    // `wait`: how long the start waits for another program holding the file.
    Session(const fs::path& db_path, int hour,
            std::chrono::milliseconds wait = kWaitForOtherProgram) {
        clock_->set_utc(2025, 3, 14, hour, 30);
        folder_ = db_path.parent_path();
        DbWorkerConfig config{db_path,
                              poster_,
                              sink_,
                              clock_,
                              transfer::transfer_commands(),
                              transfer::backup_taker()};
        config.wait_for_other_program = wait;
        worker_ = std::make_unique<DbWorker>(std::move(config));
        opened_ = worker_->start() && worker_->has_database();
        if (opened_) {
            worker_->refresh_and_post();
        }
        poster_->run_all();
    }
    ~Session() {
        worker_.reset();
        poster_->run_all();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool opened() const { return opened_; }
    // The clock a minute on: a later try is never in the same instant as the one before.
    void a_minute_later(int hour, int minute) { clock_->set_utc(2025, 3, 14, hour, minute); }
    void serve(DbCommand command) {
        worker_->serve(std::move(command));
        worker_->refresh_and_post();
        poster_->run_all();
    }
    // What was told since the last take.
    Run take() {
        Run run;
        run.opened = opened_;
        run.told.folder = folder_;
        for (const auto& call : sink_->calls) {
            for (const char* prefix : {"show_error:", "show_notice:", "db_import_failed:"}) {
                if (call.starts_with(prefix)) {
                    run.told.texts.push_back(call.substr(std::string(prefix).size()));
                }
            }
            if (call.starts_with("db_import_failed:")) {
                run.import_failure = call.substr(std::string("db_import_failed:").size());
            }
            if (call == "db_import_done") {
                run.import_done = true;
            }
        }
        sink_->calls.clear();
        std::ofstream told(folder_.parent_path().parent_path() / "told.txt", std::ios::app);
        for (const auto& text : run.told.texts) {
            told << folder_.string() << ": " << text << "\n";
        }
        return run;
    }

private:
    std::shared_ptr<fake::RecordingPoster> poster_ = std::make_shared<fake::RecordingPoster>();
    std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>();
    std::shared_ptr<fake::FakeClock> clock_ = std::make_shared<fake::FakeClock>();
    fs::path folder_;
    std::unique_ptr<DbWorker> worker_;
    bool opened_ = false;
};

std::string joined(const std::vector<std::string>& texts, std::size_t each = 300) {
    std::string out;
    for (const auto& t : texts) {
        out += (out.empty() ? "" : " | ") + t.substr(0, each);
    }
    return out;
}

// The files in `folder` with their bytes.
std::map<std::string, std::string> files_in(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        out[it->path().filename().string()] =
            it->is_regular_file() ? test::read_file(it->path()) : std::string("<not a file>");
    }
    return out;
}

std::string names_of(const std::map<std::string, std::string>& files) {
    std::string out;
    for (const auto& [name, bytes] : files) {
        out += " " + name + " (" + std::to_string(bytes.size()) + " B)";
    }
    return out;
}

void append(std::vector<Failure>& to, std::vector<Failure> more) {
    for (auto& f : more) {
        to.push_back(std::move(f));
    }
}

void append(Run& to, const Run& more) {
    to.told.texts.insert(to.told.texts.end(), more.told.texts.begin(), more.told.texts.end());
    to.import_done = to.import_done || more.import_done;
    if (!more.import_failure.empty()) {
        to.import_failure = more.import_failure;
    }
}

enum class Door { Start, Import };

// The names of the files in `folder` (none of its folders).
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        out.insert(it->path().filename().string());
    }
    return out;
}

// The room a refusal for want of room names ("około N MB"), in bytes.
std::optional<std::uint64_t> room_named(const std::string& text) {
    static const std::string kRoom = "około ";
    for (std::size_t at = text.find(kRoom); at != std::string::npos;
         at = text.find(kRoom, at + 1)) {
        char* end = nullptr;
        const auto mb = std::strtoull(text.c_str() + at + kRoom.size(), &end, 10);
        if (end != text.c_str() + at + kRoom.size() && std::string_view(end).starts_with(" MB")) {
            return mb * 1'000'000;
        }
    }
    return std::nullopt;
}

bool told_as_no_room(const std::string& text) {
    return text.find("brak miejsca na dysku") != std::string::npos &&
           text.find("Zwolnij miejsce na dysku") != std::string::npos;
}

// A terminal of the file with a MAC and events, and a model it is not: what a detection
// reports where a terminal's model changed.
std::optional<std::pair<std::string, std::int32_t>> other_model(const Held& held,
                                                                std::uint64_t pick) {
    std::vector<std::pair<std::string, std::int32_t>> stored;
    for (const auto& e : held.events) {
        if (e.mac && e.mac->type == Value::Text && !e.mac->bytes.empty() &&
            e.mac->bytes.size() < 64) {
            const std::int32_t other = e.model == 716 ? 715 : 716;
            if (std::find(stored.begin(), stored.end(), std::pair{e.mac->bytes, other}) ==
                stored.end()) {
                stored.emplace_back(e.mac->bytes, other);
            }
        }
    }
    if (stored.empty()) {
        return std::nullopt;
    }
    return stored[pick % stored.size()];
}

// The notice of a terminal detected with another model than its events fit, against what
// the detection did: the count it gives is the events now under the row it names (all the
// events the terminal's MAC held), no event went ("Żadne zdarzenie nie zostało usunięte"),
// and without the notice the terminal's events stay under its MAC.
void check_model_change(const Held& opened, const Held& now, const std::string& mac,
                        const std::vector<std::string>& told, std::vector<Failure>& failures) {
    const std::string step = "a terminal detected with another model";
    auto under = [](const Held& held, const std::string& key) {
        return static_cast<std::size_t>(
            std::count_if(held.events.begin(), held.events.end(), [&](const EventSeen& e) {
                return e.mac && e.mac->type == Value::Text && e.mac->bytes == key;
            }));
    };
    std::vector<std::string> notices;
    for (const auto& text : told) {
        if (text.find(" zgłasza ") != std::string::npos &&
            text.find("do którego nie pasują") != std::string::npos) {
            notices.push_back(text);
        }
    }
    const std::size_t held = under(opened, mac);
    if (now.events.size() != opened.events.size()) {
        failures.push_back({step + ": the detection changed the number of events",
                            std::to_string(opened.events.size()) + " before, " +
                                std::to_string(now.events.size()) +
                                " afterwards; told: " + joined(told)});
    }
    if (notices.empty()) {
        if (under(now, mac) != held) {
            failures.push_back({step + ": the terminal's events moved without a notice",
                                std::to_string(held) + " under " + mac + " before, " +
                                    std::to_string(under(now, mac)) + " afterwards"});
        }
        return;
    }
    if (notices.size() > 1) {
        failures.push_back({step + ": the change told more than once", joined(notices)});
    }
    const std::string& notice = notices.front();
    static const std::string kCount = "zapisane przy nim dotąd (";
    static const std::string kKept = "zostały one przy rejestratorze ";
    const auto count_at = notice.find(kCount);
    const auto kept_at = notice.find(kKept);
    const auto kept_end =
        kept_at == std::string::npos ? std::string::npos : notice.find(") (", kept_at);
    if (count_at == std::string::npos || kept_end == std::string::npos) {
        failures.push_back({step + ": the notice gives no count or no row", notice});
        return;
    }
    const std::size_t count = std::strtoull(notice.c_str() + count_at + kCount.size(), nullptr, 10);
    const std::string kept =
        notice.substr(kept_at + kKept.size(), kept_end + 1 - kept_at - kKept.size());
    if (count != held || under(now, kept) != held || under(now, mac) != 0) {
        failures.push_back({step + ": the notice's count or row is not what the change did",
                            "told " + std::to_string(count) + " under " + kept + "; " +
                                std::to_string(held) + " under " + mac + " before, afterwards " +
                                std::to_string(under(now, kept)) + " under " + kept + " and " +
                                std::to_string(under(now, mac)) + " under " + mac + "; " + notice});
    }
    if (notice.find("Żadne zdarzenie nie zostało usunięte") != std::string::npos &&
        now.events.size() < opened.events.size()) {
        failures.push_back(
            {step + ": the notice says no event was removed though one went", notice});
    }
}

// zud.db that was put as a symbolic link to `target` is still one, and names it.
void check_link(const fs::path& db_path, const fs::path& target, const std::string& step,
                std::vector<Failure>& failures) {
    std::error_code ec;
    if (!fs::is_symlink(db_path, ec) || fs::read_symlink(db_path, ec) != target) {
        failures.push_back({step + ": zud.db, a symbolic link, is no longer the link",
                            db_path.string() + " -> " + target.string() +
                                (fs::is_symlink(db_path, ec) ? " (now another link)"
                                                             : " (now a file of its own)")});
    }
}

// The start at a disk budget just under what the start took, and then at the room the
// refusal names: refused with the one text of a full disk and everything as found, then
// opened with every event.
void check_set_aside(const fs::path& db_path, const std::string& suffix, const std::string& bytes,
                     const Run& run, std::vector<Failure>& failures);

// `foreign`: the companion beside the file that does not belong (its suffix and bytes),
// which the refused start may have set aside and told; the refusal then says so.
void start_on_a_full_disk(const Generated& made, const Held& before, std::uint64_t need,
                          const fs::path& dir, std::vector<Failure>& failures,
                          const std::optional<std::pair<std::string, std::string>>& foreign) {
    const fs::path db_path = dir / "start-disk" / "Velmorandi" / "zud.db";
    put_files(db_path, made.files);
    const std::set<std::string> found = names_in(db_path.parent_path());
    set_disk(db_path.parent_path(), need - 1);
    Run first;
    {
        Session s(db_path, 6);
        first = s.take();
    }
    if (first.opened) {
        append(failures, check_outcome(before, read_held(db_path, dir / "read"), first.told,
                                       "start at a disk just under its need", dir / "read"));
        return;
    }
    const std::string text = joined(first.told.texts, std::string::npos);
    if (!told_as_no_room(text)) {
        failures.push_back(
            {"start at a disk just under its need: not told as a full disk: " + alike(text, dir),
             text});
    }
    std::set<std::string> expected = found;
    if (foreign && !(fs::is_regular_file(db_path.string() + foreign->first) &&
                     test::read_file(db_path.string() + foreign->first) == foreign->second)) {
        const std::string name = db_path.filename().string() + foreign->first;
        expected.erase(name);
        for (const auto& n : names_in(db_path.parent_path())) {
            if (n.starts_with(name + ".niepasujacy-")) {
                expected.insert(n);
            }
        }
        check_set_aside(db_path, foreign->first, foreign->second, first, failures);
        if (text.find("i pliki obok niego pozostały bez zmian") != std::string::npos) {
            failures.push_back(
                {"start at a disk just under its need: the refusal says the files "
                 "beside zud.db stayed as they were, though one was set aside",
                 text});
        }
    }
    if (names_in(db_path.parent_path()) != expected ||
        read_held(db_path, dir / "read").events.size() != before.events.size()) {
        failures.push_back({"start at a disk just under its need: the files are not as found",
                            "found.db with its companions, beside them now: " + [&] {
                                std::string names;
                                for (const auto& n : names_in(db_path.parent_path())) {
                                    names += " " + n;
                                }
                                return names;
                            }()});
    }
    const auto room = room_named(text);
    if (!room) {
        failures.push_back(
            {"start at a disk just under its need: the refusal names no room", text});
        return;
    }
    set_disk(db_path.parent_path(), disk_usage() + *room);
    Session s(db_path, 7);
    Run again = s.take();
    if (!again.opened) {
        failures.push_back({"start at the room the refusal names: not opened: " +
                                alike(joined(again.told.texts), dir),
                            joined(again.told.texts)});
        return;
    }
    append(failures, check_outcome(before, read_held(db_path, dir / "read"), again.told,
                                   "start at the room the refusal names", dir / "read"));
}

// --- Situations beside the file: companions, another program holding it.

void exec_or_throw(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error != nullptr ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(sql.substr(0, 60) + ": " + text);
    }
}

struct Connection {
    sqlite3* db = nullptr;
    explicit Connection(const fs::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            const std::string text = db != nullptr ? sqlite3_errmsg(db) : "?";
            sqlite3_close(db);
            throw std::runtime_error("open " + path.string() + ": " + text);
        }
        sqlite3_busy_timeout(db, 5000);
    }
    ~Connection() { sqlite3_close(db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

// The files at `path` (the file and its companions) by suffix.
std::map<std::string, std::string> files_at(const fs::path& path) {
    std::map<std::string, std::string> out;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        if (fs::is_regular_file(path.string() + suffix)) {
            out[suffix] = test::read_file(path.string() + suffix);
        }
    }
    return out;
}

// A write that spills pages into the main file before it commits (many rows, a small cache),
// its files taken as a crash or a power loss leaves them: the main file part written and its
// hot journal. The transaction is rolled back afterwards where it was made.
std::map<std::string, std::string> cut_write(const fs::path& path) {
    Connection c(path);
    exec_or_throw(c.db, "PRAGMA synchronous = FULL; PRAGMA cache_size = 10; BEGIN IMMEDIATE");
    for (int i = 0; i < 300; ++i) {
        exec_or_throw(c.db, "INSERT INTO workers (first_name, last_name) VALUES ('Przerwany " +
                                std::to_string(i) + "', '" + std::string(900, 'Z') + "')");
    }
    auto taken = files_at(path);
    exec_or_throw(c.db, "ROLLBACK");
    return taken;
}

// The file (in rollback mode) and a companion of another state of it: the file the user's copy
// replaced, which lost three events and got an employee since, with a write of it cut (its
// hot journal) or, in WAL mode, its committed rows not yet carried into it (its -wal).
std::map<std::string, std::string> beside_a_replaced_file(
    const std::map<std::string, std::string>& files, bool wal, const fs::path& scratch) {
    const fs::path copy = scratch / "kopia.db";
    put_files(copy, files);
    {
        Connection c(copy);
        exec_or_throw(c.db, "PRAGMA journal_mode = DELETE");
    }
    const std::string main = test::read_file(copy);
    const fs::path replaced = scratch / "zastapiony.db";
    put_files(replaced, {{"", main}});
    std::map<std::string, std::string> out{{"", main}};
    Connection c(replaced);
    if (wal) {
        exec_or_throw(c.db, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0");
    }
    exec_or_throw(c.db,
                  "BEGIN; DELETE FROM events WHERE rowid IN (SELECT rowid FROM events ORDER BY "
                  "rowid LIMIT 3); INSERT INTO workers (first_name, last_name) VALUES "
                  "('Zastąpiony', 'Plik'); COMMIT");
    if (wal) {
        // Taken while the connection holds it: its close would carry the rows into the file.
        for (const char* suffix : {"-wal", "-shm"}) {
            out[suffix] = test::read_file(replaced.string() + suffix);
        }
        return out;
    }
    for (auto& [suffix, bytes] : cut_write(replaced)) {
        if (suffix == "-journal") {
            out[suffix] = bytes;
        }
    }
    return out;
}

// Where the companion that does not belong went: a file under `folder` holding its bytes,
// and whether a text told names it; it must no longer lie beside zud.db under its own name.
void check_set_aside(const fs::path& db_path, const std::string& suffix, const std::string& bytes,
                     const Run& run, std::vector<Failure>& failures) {
    const std::string step = "start beside the companion of the file the copy replaced";
    const fs::path folder = db_path.parent_path();
    if (fs::is_regular_file(db_path.string() + suffix) &&
        test::read_file(db_path.string() + suffix) == bytes) {
        failures.push_back({step + ": the companion still lies beside zud.db",
                            db_path.string() + suffix + "; told: " + joined(run.told.texts)});
        return;
    }
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file() && it->path() != fs::path(db_path.string() + suffix) &&
            test::read_file(it->path()) == bytes) {
            const std::string all = joined(run.told.texts, std::string::npos);
            if (all.find(it->path().string()) == std::string::npos) {
                failures.push_back({step + ": the companion kept aside is told by no text",
                                    it->path().string() + "; told: " + joined(run.told.texts)});
            }
            return;
        }
    }
    failures.push_back({step + ": the companion is kept nowhere",
                        suffix + " of " + std::to_string(bytes.size()) +
                            " B; beside now:" + names_of(files_in(folder))});
}

// Another program (an administrator's database browser) holding zud.db in an open write
// transaction that has added an employee: a process of its own, which commits when told.
class Holder {
public:
    explicit Holder(const fs::path& path) {
        int ready[2];
        int go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            int code = 3;
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_exec(db,
                             "BEGIN IMMEDIATE; INSERT INTO workers (first_name, last_name) "
                             "VALUES ('Inny', 'Program')",
                             nullptr, nullptr, nullptr) == SQLITE_OK) {
                code = 2;
            }
            char byte = code == 2 ? 'y' : 'n';
            (void)!::write(ready[1], &byte, 1);
            if (code == 2 && ::read(go[0], &byte, 1) == 1) {
                code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 1;
            }
            sqlite3_close(db);
            ::_exit(code);
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        char byte = 0;
        held_ = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
        ::close(ready[0]);
    }
    ~Holder() {
        if (pid_ > 0 && !done_) {
            commit();
        }
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool held() const { return held_; }
    // Tells it to commit; whether its commit went through.
    bool commit() {
        done_ = true;
        const char byte = 'c';
        (void)!::write(go_, &byte, 1);
        ::close(go_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool held_ = false;
    bool done_ = false;
};

std::int64_t count_of(const fs::path& path, const std::string& sql) {
    Connection c(path);
    sqlite3_stmt* q = nullptr;
    std::int64_t n = -1;
    if (sqlite3_prepare_v2(c.db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK &&
        sqlite3_step(q) == SQLITE_ROW) {
        n = sqlite3_column_int64(q, 0);
    }
    sqlite3_finalize(q);
    return n;
}

// The start's wait for another program holding zud.db in the family: that program holds it
// until the start is over, so the length of the wait changes nothing of the outcome.
constexpr std::chrono::milliseconds kHeldWait{1000};

// The start while another program holds zud.db in a write transaction: zud.db and that
// program's journal stay as they were, its commit goes through afterwards and its row is
// there; what the start told is given back for the case's report.
void start_while_held(const fs::path& db_path, const fs::path& dir,
                      std::vector<Failure>& failures) {
    const std::string step = "start while another program holds zud.db";
    Holder holder(db_path);
    if (!holder.held()) {
        return;  // a file that program could not write either
    }
    const auto held = files_at(db_path);
    Run run;
    {
        // A shorter wait than the program's: the hold outlasts any.
        Session s(db_path, 6, kHeldWait);
        run = s.take();
    }
    // The file as that program left it when it took it (it rolls back a hot journal beside it
    // as it opens): what must stay while it holds it.
    const auto now = files_at(db_path);
    if (now.count("") == 0 || held.count("") == 0 || now.at("") != held.at("") ||
        (held.count("-journal") &&
         (now.count("-journal") == 0 || now.at("-journal") != held.at("-journal")))) {
        failures.push_back({step + ": zud.db or that program's journal changed under it",
                            "beside now:" + names_of(files_in(db_path.parent_path())) +
                                "; told: " + joined(run.told.texts)});
    }
    const bool committed = holder.commit();
    if (!committed) {
        failures.push_back({step + ": that program's commit failed afterwards",
                            "told: " + joined(run.told.texts)});
    } else if (count_of(db_path,
                        "SELECT COUNT(*) FROM workers WHERE first_name = 'Inny' AND "
                        "last_name = 'Program'") != 1) {
        failures.push_back({step + ": that program's row is not in zud.db after its commit",
                            "told: " + joined(run.told.texts)});
    }
    if (!run.opened) {
        const std::string all = joined(run.told.texts, std::string::npos);
        std::string lower = all;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (all.find(db_path.string()) == std::string::npos ||
            lower.find("inny program") == std::string::npos) {
            failures.push_back(
                {step + ": not told that another program uses zud.db: " + alike(all, dir), all});
        }
    }
}

// The terminals of the live zud.db that no MAC of their own names (none, an empty one, the
// marked key of one without it, a MAC with a number added) and a MAC of the file in capitals:
// the import that keeps the current terminals' data carries their data to a terminal of the
// file only by its MAC, compared as the program compares MACs, and keeps each of the others
// as a row of its own.
const char* const kUnkeyedNames[] = {"Brama", "Portiernia", "Oznaczona", "Numerowana"};

void add_unkeyed_terminals(const fs::path& live) {
    Connection c(live);
    exec_or_throw(c.db,
                  "INSERT INTO devices (mac, alias, model_number, connection) VALUES ('', "
                  "'Brama', 715, 1), ('?brak adresu MAC', 'Portiernia', 716, 1), ('?brak "
                  "adresu MAC (2)', 'Oznaczona', 716, 1), ('aa:bb:cc:00:00:01 (2)', "
                  "'Numerowana', 715, 1), ('AA:BB:CC:00:00:02', 'Wielkie litery', 716, 1)");
}

// The rows of the MAC the live terminal holds in capitals, in any letter case.
std::int64_t rows_of_the_capital_mac(const fs::path& live) {
    return count_of(live, "SELECT COUNT(*) FROM devices WHERE lower(mac) = 'aa:bb:cc:00:00:02'");
}

// `live_rows`: the rows of that MAC the live database held before the import (a detection of
// the file's terminal in its own letters is a row of its own there).
void check_unkeyed_terminals(const fs::path& live, const std::string& step, std::int64_t live_rows,
                             std::vector<Failure>& failures) {
    for (const char* name : kUnkeyedNames) {
        const std::string of = std::string("FROM devices WHERE alias = '") + name + "'";
        const auto n = count_of(live, "SELECT COUNT(*) " + of);
        if (n != 1) {
            failures.push_back({step + ": a live terminal without a MAC of its own not kept once",
                                std::string(name) + ": " + std::to_string(n) + " row(s)"});
        }
        // Its row is no row of the file's: no event of the file stands under it.
        const auto events =
            count_of(live, "SELECT COUNT(*) FROM events WHERE device_id IN (SELECT id " + of + ")");
        if (events != 0) {
            failures.push_back({step + ": a live terminal without a MAC of its own carried",
                                std::string(name) + ": " + std::to_string(events) +
                                    " event(s) of the file under it"});
        }
    }
    const auto rows = rows_of_the_capital_mac(live);
    if (rows > std::max<std::int64_t>(1, live_rows)) {
        failures.push_back({step + ": a MAC in other letters is two terminals",
                            std::to_string(rows) + " rows of aa:bb:cc:00:00:02"});
    }
}

// `text` with its ASCII letters in lower case, as SQLite's NOCASE compares them.
std::string folded(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
    });
    return text;
}

// `after` with the MACs of the terminals a kept live terminal's MAC named in other letter
// case (the row takes the live spelling, the program comparing MACs so) spelled as the file
// spelled them, for the check of events against the file; the spelling's own check is
// check_unkeyed_terminals'.
Held as_the_file_spells_macs(Held after, const Held& before) {
    std::set<std::string> exact;
    std::map<std::string, std::set<std::string>> by_fold;
    for (const auto& e : before.events) {
        if (e.mac && e.mac->type == Value::Text) {
            exact.insert(e.mac->bytes);
            by_fold[folded(e.mac->bytes)].insert(e.mac->bytes);
        }
    }
    for (auto& e : after.events) {
        if (!e.mac || e.mac->type != Value::Text || exact.contains(e.mac->bytes)) {
            continue;
        }
        if (auto it = by_fold.find(folded(e.mac->bytes));
            it != by_fold.end() && it->second.size() == 1) {
            e.mac->bytes = *it->second.begin();
        }
    }
    return after;
}

// One case, in the child: the file of `seed` through the door, its failures.
std::vector<Failure> run_case(Door door, std::uint64_t seed, const fs::path& dir,
                              const Leave& leave) {
    std::vector<Failure> failures;
    const Generated made = generate(seed, dir / "made", leave);
    const fs::path found = dir / "found.db";
    put_files(found, made.files);
    {
        std::ofstream about(dir / "about.txt");
        about << "seed " << seed << "\nlayout " << made.layout << "\nfeatures";
        for (const auto& f : made.features) {
            about << " " << f;
        }
        about << "\n";
    }
    Held before = read_held(found, dir / "read");
    const fs::path linked_to = dir / "Synchronizowane" / "zud.db";
    if (door == Door::Start) {
        // What lies beside the file at the start: the hot journal of a write of its own that
        // was cut (played: the file as it was), or the companion of the file a copy replaced
        // (never played: the file as the user put it there).
        Generated placed = made;
        std::optional<std::pair<std::string, std::string>> foreign;
        if (made.has("companion_foreign")) {
            const bool wal = made.run_seed % 2 == 0;
            placed.files = beside_a_replaced_file(made.files, wal, dir / "replaced");
            const std::string suffix = wal ? "-wal" : "-journal";
            foreign.emplace(suffix, placed.files.at(suffix));
            put_files(dir / "as-put" / "zud.db", {{"", placed.files.at("")}});
            before = read_held(dir / "as-put" / "zud.db", dir / "read");
        } else if (made.has("companion_cut") && !made.files.contains("-wal")) {
            put_files(dir / "cut" / "zud.db", made.files);
            placed.files = cut_write(dir / "cut" / "zud.db");
            if (!placed.files.contains("-journal") || placed.files.at("") == made.files.at("")) {
                return {{"the cut write left no hot journal beside a file it wrote", ""}};
            }
        }
        const fs::path db_path = dir / "start" / "Velmorandi" / "zud.db";
        if (made.has("linked_db")) {
            put_files(linked_to, placed.files);
            fs::create_directories(db_path.parent_path());
            fs::create_symlink(linked_to, db_path);
        } else {
            put_files(db_path, placed.files);
        }
        set_disk(db_path.parent_path(), unlimited());
        // Another program opening zud.db plays a companion beside it whatever it is: held
        // only where none that does not belong lies there.
        if (made.has("held_by_other") && !foreign) {
            start_while_held(db_path, dir, failures);
        }
        reset_peak();
        Run first;
        std::string step = "start";
        std::vector<Failure> model_failures;
        {
            Session s(db_path, 6);
            first = s.take();
            if (!first.opened) {
                return {{"start: a file SQLite reads is not opened: " +
                             alike(joined(first.told.texts), dir),
                         joined(first.told.texts)}};
            }
            if (made.has("model_change")) {
                if (const auto detected = other_model(before, made.run_seed)) {
                    const Held opened = read_held(db_path, dir / "read");
                    // As the USB worker's detection reports a terminal over USB.
                    s.serve(DbCommand{
                        InsertMac{detected->second,
                                  static_cast<std::int32_t>(terminals::ConnectionKind::UsbCdc),
                                  detected->first}});
                    const Run change = s.take();
                    append(first, change);
                    step = "start, then a terminal detected with another model";
                    check_model_change(opened, read_held(db_path, dir / "read"), detected->first,
                                       change.told.texts, model_failures);
                }
            }
        }
        const std::uint64_t need = disk_peak();
        const Held after = read_held(db_path, dir / "read");
        append(failures, check_outcome(before, after, first.told, step, dir / "read"));
        append(failures, std::move(model_failures));
        if (foreign) {
            check_set_aside(made.has("linked_db") ? linked_to : db_path, foreign->first,
                            foreign->second, first, failures);
        }
        if (made.has("linked_db")) {
            check_link(db_path, linked_to, "start", failures);
        }
        Run second;
        {
            Session s(db_path, 7);
            second = s.take();
        }
        if (!second.opened) {
            failures.push_back(
                {"second start: the file is not opened: " + alike(joined(second.told.texts), dir),
                 joined(second.told.texts)});
            return failures;
        }
        append(failures, check_outcome(after, read_held(db_path, dir / "read"), second.told,
                                       "second start", dir / "read"));
        if (made.has("disk_budget")) {
            start_on_a_full_disk(placed, before, need, dir, failures, foreign);
        }
        return failures;
    }
    const fs::path chosen = dir / "Pulpit" / "kopia.db";
    put_files(chosen, made.files);
    const auto chosen_files = files_in(chosen.parent_path());
    const bool keep = made.has("keep_devices");
    // The live database, holding some of the file's MACs with other models where the import
    // keeps the current terminals' data.
    auto live_session = [&](const fs::path& live) {
        auto s = std::make_unique<Session>(live, 6);
        if (s->opened() && keep && made.has("keep_devices_unkeyed")) {
            add_unkeyed_terminals(live);
        }
        if (s->opened() && keep) {
            std::uint64_t pick = made.run_seed;
            for (int n = 0; n < 2; ++n, pick /= 7) {
                if (const auto detected = other_model(before, pick)) {
                    s->serve(DbCommand{
                        InsertMac{detected->second,
                                  static_cast<std::int32_t>(terminals::ConnectionKind::UsbCdc),
                                  detected->first}});
                }
            }
        }
        return s;
    };
    auto import_of = [&] { return DbCommand{ImportDb{keep, chosen.string()}}; };
    // What the live database holds after the import, for the check against the file.
    const bool respelled = keep && made.has("keep_devices_unkeyed");
    auto held_after = [&](const fs::path& live) {
        const Held after = read_held(live, dir / "read");
        return respelled ? as_the_file_spells_macs(after, before) : after;
    };
    // The copies the notices name are taken after the kept terminals' data came in too.
    auto told_of = [&](const Run& run) {
        Told told = run.told;
        if (respelled) {
            told.as_the_file_has_it = [&](Held held) {
                return as_the_file_spells_macs(std::move(held), before);
            };
        }
        return told;
    };
    const std::string step = keep ? "import keeping the terminals' data" : "import";
    const fs::path live = dir / "import" / "Velmorandi" / "zud.db";
    fs::create_directories(live.parent_path());
    if (made.has("linked_db")) {
        fs::create_directories(linked_to.parent_path());
        { Session fresh(linked_to, 5); }
        fs::create_symlink(linked_to, live);
    }
    set_disk(live.parent_path(), unlimited());
    std::uint64_t need = 0;
    {
        auto s = live_session(live);
        if (!s->opened()) {
            return {{"import: a fresh zud.db is not opened", joined(s->take().told.texts)}};
        }
        s->take();
        const std::int64_t live_rows = rows_of_the_capital_mac(live);
        reset_peak();
        s->serve(import_of());
        const Run run = s->take();
        need = disk_peak();
        if (!run.import_failure.empty() || !run.import_done) {
            return {
                {step + ": refused: " + alike(run.import_failure, dir), joined(run.told.texts)}};
        }
        failures = check_outcome(before, held_after(live), told_of(run), step, dir / "read");
        if (keep && made.has("keep_devices_unkeyed")) {
            check_unkeyed_terminals(live, step, live_rows, failures);
        }
    }
    if (const auto now = files_in(chosen.parent_path()); now != chosen_files) {
        failures.push_back({step + ": the chosen file's folder changed",
                            "before:" + names_of(chosen_files) + "; now:" + names_of(now)});
    }
    if (made.has("linked_db")) {
        check_link(live, linked_to, step, failures);
    }
    if (made.has("disk_budget")) {
        const fs::path tight = dir / "import-disk" / "Velmorandi" / "zud.db";
        fs::create_directories(tight.parent_path());
        set_disk(tight.parent_path(), unlimited());
        auto s = live_session(tight);
        s->take();
        // The archive an import keeps of the database it replaces (Backups) is told by name.
        auto beside = [&] {
            auto names = names_in(tight.parent_path());
            names.erase("Backups");
            return names;
        };
        const std::set<std::string> names = beside();
        const std::size_t held = read_held(tight, dir / "read").events.size();
        set_disk(tight.parent_path(), need - 1);
        s->serve(import_of());
        const Run run = s->take();
        const std::string under = step + " at a disk just under its need";
        if (run.import_done) {
            append(failures,
                   check_outcome(before, held_after(tight), told_of(run), under, dir / "read"));
            return failures;
        }
        const std::string text = joined(run.told.texts, std::string::npos);
        if (!told_as_no_room(run.import_failure)) {
            failures.push_back(
                {under + ": not told as a full disk: " + alike(run.import_failure, dir), text});
        }
        if (beside() != names || read_held(tight, dir / "read").events.size() != held) {
            failures.push_back({under + ": zud.db is not as it was, or files stay beside it",
                                "now:" + names_of(files_in(tight.parent_path())) + "; " + text});
        }
        const auto room = room_named(run.import_failure);
        if (!room) {
            failures.push_back({under + ": the refusal names no room", text});
            return failures;
        }
        set_disk(tight.parent_path(), disk_usage() + *room);
        s->a_minute_later(6, 31);
        s->serve(import_of());
        const Run again = s->take();
        const std::string at = step + " at the room the refusal names";
        if (!again.import_done) {
            failures.push_back(
                {at + ": refused: " + alike(again.import_failure, dir), joined(again.told.texts)});
            return failures;
        }
        append(failures,
               check_outcome(before, held_after(tight), told_of(again), at, dir / "read"));
    }
    return failures;
}

// Starts the case in a child process of its own.
pid_t start_child(Door door, std::uint64_t seed, const fs::path& dir, const Leave& leave) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const pid_t child = ::fork();
    if (child != 0) {
        return child;
    }
    const int log_fd =
        ::open((dir / "log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log_fd >= 0) {
        ::dup2(log_fd, 1);
        ::dup2(log_fd, 2);
    }
    int code = 0;
    std::ofstream out(dir / "failures.txt");
    try {
        // The program's own log, as the start installs it: what each step did.
        log::install(dir / "zud.log");
        install_disk_layer();
        const auto failures = run_case(door, seed, dir, leave);
        for (const auto& f : failures) {
            out << one_line(alike(f.cause, dir)) << '\t' << one_line(f.detail) << '\n';
        }
        code = failures.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        out << "the case threw: " << one_line(alike(e.what(), dir)) << '\t' << one_line(e.what())
            << '\n';
        code = 1;
    }
    out.close();
    std::fflush(nullptr);
    ::_exit(code);
}

// The failures of a case whose child ended with `status`: a crash is one.
std::vector<Failure> failures_of(int status, const fs::path& dir) {
    if (WIFSIGNALED(status)) {
        return {{"crash: signal " + std::to_string(WTERMSIG(status)) + " (" +
                     strsignal(WTERMSIG(status)) + ")",
                 "its output is in log.txt and the program's log in zud.log beside the file"}};
    }
    std::vector<Failure> failures;
    std::ifstream in(dir / "failures.txt");
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        failures.push_back(
            {line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
    }
    if (failures.empty() && WEXITSTATUS(status) != 0) {
        failures.push_back({"the case ended with code " + std::to_string(WEXITSTATUS(status)), ""});
    }
    return failures;
}

// Every seed through `door`, a few children at a time (the cases wait mostly for the disk):
// each failure printed with its seed and its kept files, then one summary by cause, with the
// first seed of each.
void try_the_family(Door door, const char* name, const std::set<std::string>& forced = {},
                    std::uint64_t seeds = kSeedsInCi, std::uint64_t jobs_by_default = 4) {
    const std::uint64_t first = env_number("ZUD_FAMILY_FIRST_SEED", 1);
    const std::uint64_t count = env_number("ZUD_FAMILY_SEEDS", seeds);
    const std::uint64_t jobs =
        std::max<std::uint64_t>(1, env_number("ZUD_FAMILY_JOBS", jobs_by_default));
    Leave leave = leave_from_env();
    leave.forced.insert(forced.begin(), forced.end());
    fake::TempAppPaths scratch;
    struct Cause {
        std::size_t cases = 0;
        std::uint64_t seed = 0;
        std::string detail;
        fs::path kept;
    };
    std::map<std::string, Cause> causes;
    std::size_t failed = 0;
    auto folder = [&](std::uint64_t seed) {
        return scratch.root / (std::string(name) + "-" + std::to_string(seed));
    };
    auto finish = [&](std::uint64_t seed, const std::vector<Failure>& failures) {
        const fs::path dir = folder(seed);
        const fs::path kept = keep_root() / (std::string(name) + "-seed-" + std::to_string(seed));
        std::error_code ec;
        fs::remove_all(kept, ec);
        if (failures.empty() && env_number("ZUD_FAMILY_KEEP_ALL", 0) == 0) {
            fs::remove_all(dir, ec);
            return;
        }
        fs::create_directories(kept.parent_path(), ec);
        if (failures.empty()) {
            fs::copy(dir, kept, fs::copy_options::recursive, ec);
            fs::remove_all(dir, ec);
            return;
        }
        ++failed;
        fs::copy(dir, kept, fs::copy_options::recursive, ec);
        fs::remove_all(dir, ec);
        std::string about = test::read_file(kept / "about.txt");
        std::replace(about.begin(), about.end(), '\n', ' ');
        for (const auto& f : failures) {
            std::printf("%s: %s: %s\n  files kept in %s\n", about.c_str(), f.cause.c_str(),
                        f.detail.substr(0, 600).c_str(), kept.c_str());
            Cause& c = causes[f.cause];
            if (c.cases++ == 0) {
                c.seed = seed;
                c.detail = f.detail;
                c.kept = kept;
            }
        }
    };
    struct Running {
        std::uint64_t seed;
        std::chrono::steady_clock::time_point started;
    };
    std::map<pid_t, Running> running;
    std::uint64_t next = first;
    while (next < first + count || !running.empty()) {
        while (next < first + count && running.size() < jobs) {
            const pid_t child = start_child(door, next, folder(next), leave);
            if (child < 0) {
                finish(next, {{"fork failed", std::strerror(errno)}});
            } else {
                running[child] = {next, std::chrono::steady_clock::now()};
            }
            ++next;
        }
        int status = 0;
        const pid_t done = ::waitpid(-1, &status, WNOHANG);
        if (auto it = running.find(done); done > 0 && it != running.end()) {
            const std::uint64_t seed = it->second.seed;
            running.erase(it);
            finish(seed, failures_of(status, folder(seed)));
            continue;
        }
        for (auto it = running.begin(); it != running.end();) {
            if (std::chrono::steady_clock::now() - it->second.started > kCaseLimit) {
                ::kill(it->first, SIGKILL);
                ::waitpid(it->first, &status, 0);
                const std::uint64_t seed = it->second.seed;
                it = running.erase(it);
                finish(seed, {{"freeze: a case ran longer than its limit", "killed"}});
            } else {
                ++it;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string summary;
    for (const auto& [cause, c] : causes) {
        summary += "\n- " + cause + ": " + std::to_string(c.cases) + " time(s), first seed " +
                   std::to_string(c.seed) + " (files: " + c.kept.string() + ")\n    " +
                   c.detail.substr(0, 400);
    }
    EXPECT_EQ(failed, 0u) << failed << " of " << count << " files from seed " << first
                          << " failed; by cause:" << summary;
}

// The check itself, on a MAC stored twice with two models (rows 2 and 3), each row with a
// power-on alike in every value and a date of its own, kept apart afterwards as rows 20 and
// 30: the alike power-ons listed in either order are the file's terminals kept whole; a
// power-on or a date the program put under the other row is a split.
TEST(FamilyCheck, AlikeEventsOfTwoTerminalsAreNoSplitWhileAMovedEventIs) {
    const std::string mac = "aa:bb:cc:00:00:02";
    auto event = [&](const char* type, const char* time, std::int64_t row, std::int32_t model,
                     const std::string& stored_mac) {
        EventSeen e;
        e.time = Value::text(time);
        e.type = Value::text(type);
        e.mac = Value::text(stored_mac);
        e.model = model;
        e.alias = Value::text("Hala 1");
        e.device_row = row;
        e.mac_with_two_models = true;
        return e;
    };
    const char* kOn = "2025-03-01T07:00:00Z";
    const char* kFirst = "2025-03-01T08:00:00Z";
    const char* kSecond = "2025-03-01T09:00:00Z";
    Held before;
    before.events = {event("PowerON", kOn, 2, 716, mac), event("Date", kFirst, 2, 716, mac),
                     event("PowerON", kOn, 3, 715, mac), event("Date", kSecond, 3, 715, mac)};
    const std::string apart = mac + " (2)";
    const EventSeen on_20 = event("PowerON", kOn, 20, 716, apart);
    const EventSeen first_20 = event("Date", kFirst, 20, 716, apart);
    const EventSeen first_30 = event("Date", kFirst, 30, 715, mac);
    const EventSeen on_30 = event("PowerON", kOn, 30, 715, mac);
    const EventSeen second_30 = event("Date", kSecond, 30, 715, mac);
    const struct {
        const char* name;
        std::vector<EventSeen> after;
        bool split;
    } cases[] = {
        {"kept, listed as before", {on_20, first_20, on_30, second_30}, false},
        {"kept, the other row listed first", {on_30, second_30, on_20, first_20}, false},
        {"both power-ons under one row", {on_20, on_20, first_20, second_30}, true},
        {"a date under the other row", {on_30, first_30, on_20, second_30}, true},
    };
    for (const auto& c : cases) {
        Held after;
        after.events = c.after;
        const auto failures = check_outcome(before, after, Told{}, "check", fs::path());
        const bool split = std::any_of(failures.begin(), failures.end(), [](const Failure& f) {
            return f.cause == "check: the events of one terminal under two";
        });
        std::string causes;
        for (const auto& f : failures) {
            causes += "\n" + f.cause + ": " + f.detail;
        }
        EXPECT_EQ(split, c.split) << c.name << causes;
        if (!c.split) {
            EXPECT_TRUE(failures.empty()) << c.name << causes;
        }
    }
}

// Two groups of alike events lying crosswise (each of the two rows of one MAC with a power-on
// and a date alike the other row's), each row with a date of its own that tells where its
// events belong: kept apart as rows 20 and 30, they are the terminals kept whole, whichever
// of the alike events the matching by values gave to which row; one date of its own under
// the other row is a split.
TEST(FamilyCheck, CrosswiseGroupsOfAlikeEventsAreNoSplit) {
    const std::string mac = "aa:bb:cc:00:00:02";
    auto event = [&](const char* type, const char* time, std::int64_t row, std::int32_t model,
                     const std::string& stored_mac) {
        EventSeen e;
        e.time = Value::text(time);
        e.type = Value::text(type);
        e.source = Value::text("USB");
        e.mac = Value::text(stored_mac);
        e.model = model;
        e.alias = Value::text("Hala 1");
        e.device_row = row;
        e.mac_with_two_models = true;
        return e;
    };
    const char* kOn = "2025-03-01T07:00:00Z";
    const char* kShared = "2025-03-01T07:30:00Z";
    const char* kFirst = "2025-03-01T08:00:00Z";
    const char* kSecond = "2025-03-01T09:00:00Z";
    Held before;
    for (const auto& [row, model, own] :
         {std::tuple{2, 716, kFirst}, std::tuple{3, 715, kSecond}}) {
        before.events.push_back(event("PowerON", kOn, row, model, mac));
        before.events.push_back(event("Date", kShared, row, model, mac));
        before.events.push_back(event("Date", own, row, model, mac));
    }
    const std::string apart = mac + " (2)";
    const struct {
        const char* name;
        std::vector<const char*> own_of_20, own_of_30;
        bool split;
    } cases[] = {{"kept", {kFirst}, {kSecond}, false},
                 {"the second row's date under the first", {kFirst, kSecond}, {}, true}};
    for (const auto& c : cases) {
        Held after;
        // The rows afterwards, the one that kept the MAC first: the matching by values gives
        // it the alike events of both rows.
        for (const auto& [row, model, stored, own] :
             {std::tuple{30, 715, mac, c.own_of_30}, std::tuple{20, 716, apart, c.own_of_20}}) {
            after.events.push_back(event("PowerON", kOn, row, model, stored));
            after.events.push_back(event("Date", kShared, row, model, stored));
            for (const char* time : own) {
                after.events.push_back(event("Date", time, row, model, stored));
            }
        }
        const auto failures = check_outcome(before, after, Told{}, "check", fs::path());
        const bool split = std::any_of(failures.begin(), failures.end(), [](const Failure& f) {
            return f.cause == "check: the events of one terminal under two";
        });
        std::string causes;
        for (const auto& f : failures) {
            causes += "\n" + f.cause + ": " + f.detail;
        }
        EXPECT_EQ(split, c.split) << c.name << causes;
        if (!c.split) {
            EXPECT_TRUE(failures.empty()) << c.name << causes;
        }
    }
}

// The check itself, on what the user did to events: a downloaded event shown, one deleted
// and corrected (its correction naming it), one naming its employee. Kept as they were, none
// fails; marked deleted, restored, named another employee or cut from its correction, each
// fails with its cause.
TEST(FamilyCheck, WhatTheUserDidToEventsStaysAsItWas) {
    auto event = [](int minute, const char* source) {
        EventSeen e;
        e.time = Value::text("2025-03-01T08:" + std::to_string(10 + minute) + ":00Z");
        e.type = Value::text("RFID");
        e.marker = Value::text("Start");
        e.source = Value::text(source);
        return e;
    };
    const Person jan{
        {Value::text("Jan"), Value::text("Kowalski"), Value::text(""), Value::text("")}, 1};
    const Person anna{{Value::text("Anna"), Value::text("Nowak"), Value::text(""), Value::text("")},
                      2};
    Held before;
    before.persons = {jan, anna};
    before.events = {event(0, "USB"), event(1, "DELETED"), event(2, "APP"), event(3, "USB")};
    before.events[2].base = 1;  // the correction of the deleted one
    before.events[3].worker = jan;
    before.events[3].worker_ref = Value::integer(1);
    const struct {
        const char* name;
        std::function<void(Held&)> change;
        const char* cause;  // nullptr: none
    } cases[] = {
        {"kept as it was", [](Held&) {}, nullptr},
        {"listed in another order", [](Held& h) { std::swap(h.events[0], h.events[3]); }, nullptr},
        {"a shown event marked deleted",
         [](Held& h) { h.events[0].source = Value::text("DELETED"); }, "an event marked deleted"},
        {"a deleted event restored", [](Held& h) { h.events[1].source = Value::text("USB"); },
         "an event restored"},
        {"the employee named is another",
         [&](Held& h) {
             h.events[3].worker = anna;
             h.events[3].worker_ref = Value::integer(2);
         },
         "an event names another employee than it did"},
        {"the employee named is gone",
         [](Held& h) {
             h.events[3].worker.reset();
             h.events[3].worker_ref = Value::null();
         },
         "an event names another employee than it did"},
        {"the correction names another event", [](Held& h) { h.events[2].base = 0; },
         "a correction cut from the event it corrects"},
        {"the correction names none", [](Held& h) { h.events[2].base = EventSeen::kNoBase; },
         "a correction cut from the event it corrects"},
        {"a shown event made a correction", [](Held& h) { h.events[0].base = 1; },
         "an event made the correction of another"},
    };
    auto judge = [](const Held& before, const auto& cases) {
        for (const auto& c : cases) {
            Held after = before;
            c.change(after);
            const auto failures = check_outcome(before, after, Told{}, "check", fs::path());
            std::string causes;
            for (const auto& f : failures) {
                causes += "\n" + f.cause + ": " + f.detail;
            }
            if (c.cause == nullptr) {
                EXPECT_TRUE(failures.empty()) << c.name << causes;
            } else {
                EXPECT_TRUE(std::any_of(
                    failures.begin(), failures.end(),
                    [&](const Failure& f) { return f.cause == std::string("check: ") + c.cause; }))
                    << c.name << causes;
            }
        }
    };
    judge(before, cases);

    // Two events alike but for the employee they name (the first none; the other one whose
    // name is longer than the program keeps), their type of a wrong type: afterwards the type
    // mended into a text and the name cut, so that the mends let either stand for either, and
    // the employee each names tells them apart.
    const Person long_name{
        {Value::text(std::string(1500, 'Z')), Value::text("Lis"), Value::text(""), Value::text("")},
        1};
    Held twins;
    twins.persons = {long_name};
    twins.events = {event(0, "USB"), event(0, "USB")};
    for (auto& e : twins.events) {
        e.type = Value::blob("\x0A\x0A\x0A\x0A\x02");
    }
    twins.events[1].worker = long_name;
    twins.events[1].worker_ref = Value::integer(1);
    auto mended = [](Held& h) {
        for (auto& p : h.persons) {
            p.texts[0].bytes.resize(1000);
        }
        for (auto& e : h.events) {
            e.type = Value::text("0A0A0A0A02");
            if (e.worker) {
                e.worker->texts[0].bytes.resize(1000);
            }
        }
    };
    const struct {
        const char* name;
        std::function<void(Held&)> change;
        const char* cause;
    } twin_cases[] = {
        {"both kept, the type mended", mended, nullptr},
        {"both kept in another order",
         [&](Held& h) {
             mended(h);
             std::swap(h.events[0], h.events[1]);
         },
         nullptr},
        {"the employee named by neither",
         [&](Held& h) {
             mended(h);
             h.events[1].worker.reset();
             h.events[1].worker_ref = Value::null();
         },
         "an event names another employee than it did"},
    };
    judge(twins, twin_cases);

    // Two events alike but for the reference to an employee: one names a row that is not
    // there, the other none. Each keeps what it named.
    Held dangling;
    dangling.events = {event(0, "APP"), event(0, "APP")};
    dangling.events[0].worker_ref = Value::integer(3);
    const struct {
        const char* name;
        std::function<void(Held&)> change;
        const char* cause;
    } dangling_cases[] = {
        {"both kept", [](Held&) {}, nullptr},
        {"both kept in another order", [](Held& h) { std::swap(h.events[0], h.events[1]); },
         nullptr},
        {"the one naming none names that row",
         [](Held& h) { h.events[1].worker_ref = Value::integer(3); },
         "an event names another employee than it did"},
    };
    judge(dangling, dangling_cases);
}

// The check of the model-change notice itself: its count and row against the events the
// detection moved, and its promise that no event went.
TEST(FamilyCheck, TheModelChangeNoticeIsHeldToWhatTheChangeDid) {
    const std::string mac = "aa:bb:cc:00:00:01";
    const std::string apart = mac + " (2)";
    auto events_under = [](std::vector<std::pair<std::string, int>> counts) {
        Held held;
        int minute = 0;
        for (const auto& [key, n] : counts) {
            for (int i = 0; i < n; ++i, ++minute) {
                EventSeen e;
                e.time = Value::text("2025-03-01T08:" + std::to_string(10 + minute) + ":00Z");
                e.mac = Value::text(key);
                held.events.push_back(e);
            }
        }
        return held;
    };
    auto notice = [&](int count) {
        return "Rejestrator " + mac + " („Hala 0”) zgłasza model K715, do którego nie pasują " +
               "zdarzenia zapisane przy nim dotąd (" + std::to_string(count) +
               "): zostały one przy rejestratorze " + apart + " (model K716), a rejestrator " +
               mac + " ma teraz model K715. Żadne zdarzenie nie zostało usunięte.";
    };
    const Held opened = events_under({{mac, 3}, {"aa:bb:cc:00:00:02", 1}});
    const struct {
        const char* name;
        Held now;
        std::vector<std::string> told;
        const char* cause;  // nullptr: none
    } cases[] = {
        {"moved and told",
         events_under({{apart, 3}, {"aa:bb:cc:00:00:02", 1}}),
         {notice(3)},
         nullptr},
        {"kept where it fits, nothing told", opened, {}, nullptr},
        {"a count that is not what moved",
         events_under({{apart, 3}, {"aa:bb:cc:00:00:02", 1}}),
         {notice(2)},
         "the notice's count or row is not what the change did"},
        {"moved under another row than named",
         events_under({{mac + " (3)", 3}, {"aa:bb:cc:00:00:02", 1}}),
         {notice(3)},
         "the notice's count or row is not what the change did"},
        {"an event gone though none was removed",
         events_under({{apart, 2}, {"aa:bb:cc:00:00:02", 1}}),
         {notice(2)},
         "the notice says no event was removed though one went"},
        {"moved without a word",
         events_under({{apart, 3}, {"aa:bb:cc:00:00:02", 1}}),
         {},
         "the terminal's events moved without a notice"},
        {"told twice",
         events_under({{apart, 3}, {"aa:bb:cc:00:00:02", 1}}),
         {notice(3), notice(3)},
         "the change told more than once"},
    };
    for (const auto& c : cases) {
        std::vector<Failure> failures;
        check_model_change(opened, c.now, mac, c.told, failures);
        std::string causes;
        for (const auto& f : failures) {
            causes += "\n" + f.cause + ": " + f.detail;
        }
        if (c.cause == nullptr) {
            EXPECT_TRUE(failures.empty()) << c.name << causes;
        } else {
            EXPECT_TRUE(std::any_of(
                failures.begin(), failures.end(),
                [&](const Failure& f) {
                    return f.cause ==
                           std::string("a terminal detected with another model: ") + c.cause;
                }))
                << c.name << causes;
        }
    }
}

TEST(FileFamily, EveryFileIsOpenedAtTheStartWithEveryEventKept) {
    try_the_family(Door::Start, "start");
}

TEST(FileFamily, EveryFileIsImportedWithEveryEventKept) {
    try_the_family(Door::Import, "import");
}

// The parts of the run beside the file, each in every file of a test of its own (and drawn
// in the tests above too). Another program's hold costs the door's whole wait (kHeldWait) a
// case: few seeds, all at once.
constexpr std::uint64_t kSeedsBeside = kSeedsInCi / 16;
constexpr std::uint64_t kSeedsHeld = 4;

// The copy a user put over zud.db beside the companion of the file it replaced (a cut
// write's hot journal, or a -wal of committed rows, the copy's header saying rollback mode):
// the copy opens as the user put it there, the companion set aside under a name of its own,
// kept and told with its path; on a disk without room, the refusal says it was set aside.
TEST(FileFamilyBeside, ACompanionOfTheReplacedFileIsSetAsideAndTheCopyOpensAsPut) {
    try_the_family(Door::Start, "companion-foreign", {"companion_foreign"}, kSeedsBeside);
}

// Another program holding zud.db in an open write transaction at the start: zud.db as that
// program holds it and its journal untouched, its commit goes through with its row; where the
// start does not open the file, it says that another program uses it.
TEST(FileFamilyBeside, AnotherProgramsTransactionSurvivesTheStart) {
    try_the_family(Door::Start, "held-by-other", {"held_by_other"}, kSeedsHeld, kSeedsHeld);
}

// A file in WAL mode with its -wal whose clean-ups are found only once the lists are read
// (values of a wrong type: the start opens it as it is first, then carries the plan on a
// staging copy), started on a disk of every room from what it holds up to what the start
// took: each start refused leaves zud.db and its -wal as found, byte for byte, as its text
// says. Closing the first connection with SQLite's checkpoint wrote the -wal into zud.db and
// removed it. Run in a child: the disk layer goes under SQLite once per process.
TEST(FileFamilyBeside, AStartShortOfRoomLeavesAFileAndItsWalAsFound) {
    fake::TempAppPaths scratch;
    const fs::path dir = scratch.root / "short-of-room";
    fs::create_directories(dir);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        std::ofstream out(dir / "failures.txt");
        try {
            install_disk_layer();
            // A seed whose file is WAL with wrong types, drawn without the parts of the run.
            const Generated made = generate(1302517, dir / "made", Leave{});
            if (!made.files.contains("-wal") || !made.has("wrong_types")) {
                out << "the file of the seed holds no -wal or no value of a wrong type\n";
                out.close();
                ::_exit(1);
            }
            const fs::path db_path = dir / "disk" / "Velmorandi" / "zud.db";
            auto start_at = [&](std::uint64_t room) {
                set_disk(db_path.parent_path(), unlimited());
                fs::remove_all(db_path.parent_path());
                put_files(db_path, made.files);
                const std::uint64_t held = disk_usage();
                set_disk(db_path.parent_path(), room);
                reset_peak();
                Session s(db_path, 6);
                s.take();
                return std::pair{s.opened(), held};
            };
            const auto [opened, held] = start_at(unlimited());
            const std::uint64_t need = disk_peak();
            if (!opened || need <= held) {
                out << "the start on a disk without a limit did not open the file\n";
                code = 1;
            }
            int refused = 0;
            for (std::uint64_t room = held; code == 0 && room < need;
                 room += std::max<std::uint64_t>(1, (need - held) / 48)) {
                if (start_at(room).first) {
                    continue;
                }
                ++refused;
                set_disk(db_path.parent_path(), unlimited());
                auto now = files_at(db_path);
                now.erase("-shm");  // SQLite's index of the -wal, made again from it
                auto found = made.files;
                found.erase("-shm");
                if (now != found) {
                    out << "at a disk of " << room << " bytes (the start took " << need
                        << "): zud.db or its -wal changed, beside it now:"
                        << names_of(files_in(db_path.parent_path())) << "\n";
                    code = 1;
                }
            }
            if (code == 0 && refused == 0) {
                out << "no start short of room was refused\n";
                code = 1;
            }
        } catch (const std::exception& e) {
            out << "threw: " << e.what() << "\n";
            code = 1;
        }
        out.close();
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << test::read_file(dir / "failures.txt");
}

// The import keeping the current terminals' data over live terminals without a MAC of their
// own (none, empty, marked, numbered) and a MAC of the file in capitals: kept data goes only
// by MAC, compared as the program compares MACs; none of those terminals is added.
TEST(FileFamilyBeside, TheImportKeepsTerminalsDataOnlyByTheirMac) {
    try_the_family(Door::Import, "keep-unkeyed",
                   {"keep_devices", "keep_devices_unkeyed", "mac_missing"}, kSeedsBeside);
}

// A shown event and a deleted twin stored before it, in every file: the merge of twins keeps
// one shown.
TEST(FileFamilyBeside, AShownEventStaysShownWhereItsDeletedTwinIsMerged) {
    try_the_family(Door::Start, "deleted-twins-start", {"deleted_twins"}, kSeedsInCi / 4);
    try_the_family(Door::Import, "deleted-twins-import", {"deleted_twins"}, kSeedsInCi / 4);
}

}  // namespace
}  // namespace zud::db::family
