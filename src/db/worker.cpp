#include "db/worker.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "db/devices.h"
#include "db/failure_text.h"
#include "db/other_program.h"
#include "db/read_only_text.h"
#include "db/rules.h"
#include "db/safety_copy.h"
#include "db/schema.h"
#include "db/text.h"
#include "db/text_bounds.h"
#include "db/thread_end.h"
#include "db/worker_internal.h"
#include "db/worker_texts.h"
#include "platform/log.h"
#include "platform/write_access.h"
#include "terminals/mac.h"
#include "terminals/terminal_models.h"

namespace zud::db {

using namespace worker_detail;

namespace {

constexpr const char* kReadOnlyRefusal =
    "Zmiana nie została zapisana: baza danych jest tylko do odczytu.";
constexpr const char* kLostFileRefusal =
    "Zmiana nie została zapisana: plik bazy danych został usunięty lub zastąpiony podczas pracy "
    "programu.";

constexpr const char* kNoDatabaseRefusal =
    "Baza danych nie jest otwarta. Przywróć kopię zapasową przyciskiem „Przywróć zarchiwizowaną "
    "bazę” w Ustawieniach (karta System) albo zaimportuj bazę danych („Import bazy danych”).";
constexpr const char* kNoDatabaseImportFailure =
    "Import nie powiódł się. Szczegóły zapisano w dzienniku programu.";

// The start's message when no database could be opened: `why`, then the way back; `kept`
// names the file that the restore keeps aside.
std::string no_database_text(const std::filesystem::path& db_path, const std::string& why,
                             const char* kept = "Nieczytelny plik") {
    return why + " Program działa bez bazy danych. Aby ją odzyskać, wybierz „Przywróć " +
           "zarchiwizowaną bazę” w Ustawieniach (karta System) i wskaż kopię zapasową z " +
           "folderu " + (db_path.parent_path() / "Backups").string() +
           " albo zaimportuj bazę danych („Import bazy danych”). " + kept +
           " zostanie zachowany obok pod nazwą " + db_path.filename().string() +
           ".damaged-<data i godzina>.";
}

// `text` ending with a full stop.
std::string sentence(std::string text) {
    if (!text.empty() && text.back() != '.') {
        text += '.';
    }
    return text;
}

// What stayed as it was where the opening left zud.db closed: the file and the files beside
// it, but a companion that does not belong, which the judging moved aside (as told above).
std::string unchanged_text(const OpenResult& opened) {
    return opened.companion_set_aside
               ? " Plik bazy danych pozostał bez zmian, a z plików obok niego program tylko "
                 "przeniósł pod inną nazwę plik, który do niej nie należy (jak opisano wyżej)."
               : " Plik bazy danych i pliki obok niego pozostały bez zmian.";
}

// What the user is told when the opening left zud.db closed. A file SQLite reads (the
// program's own whose plan could not be carried out, one the door could not judge, an
// empty one beside a -wal) is never called unreadable, and nothing advises to put it
// aside: it stays as found until the reason is gone.
std::string refusal_text(const std::filesystem::path& db_path, const OpenResult& opened) {
    const std::string unchanged = unchanged_text(opened);
    if (opened.refusal != OpenRefusal::HeldElsewhere) {
        // A file in a folder the program may not enter: told by that folder, SQLite's own
        // words ("unable to open database file") left to the log.
        if (const auto closed = reach_refusal(db_path)) {
            return "Nie można otworzyć bazy danych " + db_path.string() + ": plik " + closed->why +
                   ". " + closed->remedy + " i uruchom program ponownie." + unchanged +
                   " Program działa bez bazy danych.";
        }
    }
    const std::string why =
        sentence("Nie można otworzyć bazy danych " + db_path.string() + ": " + opened.error);
    switch (opened.refusal) {
        case OpenRefusal::Damaged:
        case OpenRefusal::None:
            return no_database_text(db_path, why);
        case OpenRefusal::Foreign:
            return no_database_text(db_path, why, "Plik innego programu");
        case OpenRefusal::NoRoom:
            return why + unchanged +
                   (why.find("Zwolnij miejsce na dysku") == std::string::npos
                        ? " Zwolnij miejsce na dysku i uruchom program ponownie."
                        : "") +
                   " Program działa bez bazy danych.";
        case OpenRefusal::CompanionNotAFile:
            return why + unchanged + " Usuń " + opened.companion.string() +
                   " i uruchom program ponownie. Program działa bez bazy danych.";
        case OpenRefusal::HeldElsewhere:
            // The reason says what to close.
            return why + unchanged + " Program działa bez bazy danych.";
        case OpenRefusal::EmptyBesideCompanion:
        case OpenRefusal::PlanFailed:
        case OpenRefusal::CannotOpen:
            break;
    }
    return why + unchanged + " Program działa bez bazy danych.";
}

// "YYYY-MM-DD?HH:MM" -> "YYYY-MM-DDTHH:MM"; nothing when the cut points split a character.
std::optional<std::string> minute_key(const std::string& s) {
    if (s.size() < 10 || inside_utf8_character(s, 10) || inside_utf8_character(s, s.size() - 5)) {
        return std::nullopt;
    }
    return s.substr(0, 10) + "T" + s.substr(s.size() - 5);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> identity_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return std::make_pair(static_cast<std::uint64_t>(st.st_dev),
                          static_cast<std::uint64_t>(st.st_ino));
}

// Whether the Backups folder beside the database holds a database copy.
bool backups_hold_copies(const std::filesystem::path& db_path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = db_path.parent_path() / "Backups";
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it.depth() > 1) {
            it.disable_recursion_pending();
        }
        if (it->is_regular_file(ec) && it->path().extension() == ".db") {
            return true;
        }
    }
    return false;
}

// Changes the user asked for; a refusal is shown to them. Terminal records kept by
// the program itself (a terminal plugged in or out) are refused in the log only.
bool changes_database(const DbCommand& c) {
    return std::visit(
        [](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            return std::is_same_v<T, AddWorker> || std::is_same_v<T, EditWorker> ||
                   std::is_same_v<T, DeleteWorker> || std::is_same_v<T, AddEvent> ||
                   std::is_same_v<T, AddTag> || std::is_same_v<T, AssignTag> ||
                   std::is_same_v<T, EditEvent> || std::is_same_v<T, DeleteTag> ||
                   std::is_same_v<T, CheckAndDeleteTag> || std::is_same_v<T, RegisterEvents> ||
                   std::is_same_v<T, DeleteEvent> || std::is_same_v<T, ImportDb> ||
                   std::is_same_v<T, ImportWorkers> || std::is_same_v<T, InsertMac> ||
                   std::is_same_v<T, MergeUsbOtaIdentity> || std::is_same_v<T, DeleteDevice> ||
                   std::is_same_v<T, DeleteDeviceIfUnused> || std::is_same_v<T, UpdateAlias> ||
                   std::is_same_v<T, StoreReportedAlias>;
        },
        c);
}

}  // namespace

DbWorker::DbWorker(DbWorkerConfig config) : config_(std::move(config)) {
    if (!config_.clock) {
        config_.clock = std::make_shared<SystemClock>();
    }
}

DbWorker::~DbWorker() = default;

bool DbWorker::post(std::function<void(DbUiSink&)> task) {
    auto sink = config_.sink;
    return config_.poster->post([sink, task = std::move(task)] {
        if (sink) {
            task(*sink);
        }
    });
}

void DbWorker::post_or_throw(std::function<void(DbUiSink&)> task) {
    if (!post(std::move(task))) {
        throw PostFailed();
    }
}

void DbWorker::post_lists() {
    post_or_throw([lists = lists_](DbUiSink& s) { s.apply_lists(lists); });
}

DbWorker::ChangeMark DbWorker::change_mark() {
    ChangeMark mark;
    mark.own_changes = sqlite3_total_changes64(db_->getHandle());
    try {
        SQLite::Statement q(*db_, "PRAGMA data_version");
        if (q.executeStep()) {
            mark.data_version = q.getColumn(0).getInt64();
        }
    } catch (const std::exception&) {
        mark.data_version = -1;  // unknown: never equal to a mark taken before
        mark.own_changes = -1 - mark.own_changes;
    }
    return mark;
}

void DbWorker::reload_names() {
    const ChangeMark now = change_mark();
    if (names_mark_ && *names_mark_ == now && names_order_ == name_order_) {
        return;
    }
    auto names = list_names(*db_, name_order_);
    lists_.names = std::move(names.names);
    lists_.name_ids = std::move(names.ids);
    tag_map_ = list_tags(*db_, name_order_);
    names_mark_ = now;
    names_order_ = name_order_;
}

bool DbWorker::reload_lists(const char* error_prefix, bool force) {
    if (!force && lists_mark_ && *lists_mark_ == change_mark()) {
        return true;
    }
    try {
        SafetyCopy copy(config_.db_path, *config_.clock);
        const bool maintain = !read_only_ && !file_lost_;
        auto loaded = load_db_lists(*db_, copy, maintain);
        lists_whole_ = maintain;
        named_events_ = std::move(loaded.named_events);
        lists_.workers = std::make_shared<const std::vector<Worker>>(std::move(loaded.workers));
        lists_.tags = std::make_shared<const std::vector<Tag>>(std::move(loaded.tags));
        lists_.events = std::make_shared<const EventList>(std::move(loaded.events));
        // Taken after the read: what the read itself wrote (repairs) is part of it.
        lists_mark_ = change_mark();
        told_held_ = false;
        // What its clean-up removed is told at once, after any command.
        tell_notices(std::move(loaded.notices));
        return true;
    } catch (const std::exception& e) {
        lists_mark_.reset();
        lg()->error("{}{}", error_prefix, e.what());
        if (!note_damage(e)) {
            tell_if_held(e);
        }
        return false;
    }
}

bool DbWorker::tell_if_held(const std::exception& e) {
    if (!held_failure(e)) {
        return false;
    }
    if (!told_held_) {
        // Another program took the file while this one runs: told once until a read succeeds
        // again, the lists shown being those of the last read.
        told_held_ = true;
        const OtherHolder holder = other_holder(config_.db_path).value_or(OtherHolder{});
        post([text = "Nie można odczytać bazy danych " + config_.db_path.string() + ": " +
                     held_text(config_.db_path, holder, std::chrono::milliseconds(kBusyTimeoutMs),
                               "spróbuj ponownie") +
                     ". Pokazane listy pochodzą z poprzedniego odczytu."](DbUiSink& s) {
            s.show_error(text);
        });
    }
    return true;
}

void DbWorker::tell_user_once(const std::string& text) {
    if (told_user_) {
        return;
    }
    told_user_ = true;
    keep_copies_told({text});
    post([text](DbUiSink& s) { s.show_error(text); });
}

void DbWorker::keep_copies_told(const std::vector<std::string>& told) const {
    if (config_.db_path.has_parent_path()) {
        keep_named_safety_copies(config_.db_path.parent_path(), told);
    }
}

void DbWorker::release_copies_not_told() const {
    if (config_.db_path.has_parent_path()) {
        release_unnamed_safety_copies(config_.db_path.parent_path());
    }
}

void DbWorker::tell_notices(std::vector<std::string> notices) {
    if (notices.empty()) {
        return;
    }
    // A copy a notice says holds what went stays for good.
    keep_copies_told(notices);
    tell_removals(notices);
    OpeningNotices told = sort_opening_notices(std::move(notices));
    for (auto& notice : told.errors) {
        post([notice = std::move(notice)](DbUiSink& s) { s.show_error(notice); });
    }
    if (!told.cut_texts.empty()) {
        post([notice = std::move(told.cut_texts)](DbUiSink& s) { s.show_notice(notice); });
    }
}

void DbWorker::post_device_rows() {
    auto rows = read_device_rows();
    post_or_throw([rows = std::move(rows)](DbUiSink& s) { s.apply_device_list(rows); });
}

bool DbWorker::start() {
    name_order_ = 0;
    merged_.clear();
    const bool opened = open_and_post();
    release_copies_not_told();
    return opened;
}

bool DbWorker::open_replacement() {
    told_user_ = false;
    without_database_ = false;
    return open_and_post(true);
}

bool DbWorker::open_and_post(bool stage, bool whole) {
    std::error_code ec;
    const bool existed = std::filesystem::exists(config_.db_path, ec);
    // The first read of the lists, from zud.db or from the staging copy of a staged opening
    // before it takes zud.db's place. Where the opening left it the scans of events and the
    // read meets what they mend, the opening is carried out on a staging copy instead.
    // What the clean-up of that read removed, told with the opening's notices.
    std::vector<std::string> read_notices;
    auto read_lists = [this, &read_notices](SQLite::Database& db, bool event_scans_left,
                                            bool maintain, SafetyCopy& copy) {
        std::function<void()> left_scans;
        if (event_scans_left) {
            left_scans = [] { throw PlanNeeded{}; };
        }
        auto loaded = load_db_lists(db, copy, maintain, left_scans);
        read_notices = std::move(loaded.notices);
        lists_whole_ = maintain;
        named_events_ = std::move(loaded.named_events);
        lists_.workers = std::make_shared<const std::vector<Worker>>(std::move(loaded.workers));
        lists_.tags = std::make_shared<const std::vector<Tag>>(std::move(loaded.tags));
        lists_.events = std::make_shared<const EventList>(std::move(loaded.events));
    };
    OpenOptions options;
    options.may_leave_event_scans = true;
    options.stage = stage;
    options.check_whole = whole;
    options.wait_for_other_program = config_.wait_for_other_program;
    options.read_lists = [&](SQLite::Database& db, bool event_scans_left, SafetyCopy& copy) {
        read_lists(db, event_scans_left, true, copy);
    };
    auto opened = open_database(config_.db_path, *config_.clock, options);
    // Without a database the thread stays for the import that puts a backup in place of
    // the file; the user is told so.
    auto go_on_without = [this](const std::string& text) {
        db_.reset();
        lists_mark_.reset();
        names_mark_.reset();
        told_user_ = true;
        keep_copies_told({text});
        without_database_ = post([text = std::exchange(damage_intro_, {}) + text](DbUiSink& s) {
            s.database_unavailable();
            s.show_error(text);
        });
        return false;
    };
    if (opened.db && !opened.staged) {
        try {
            SafetyCopy copy(config_.db_path, *config_.clock);
            read_lists(*opened.db, opened.event_scans_left, !opened.read_only, copy);
        } catch (const PlanNeeded&) {
            // The plan goes through a staging copy, and zud.db stays as found if it cannot
            // be carried: closed without SQLite's checkpoint, which would write a -wal into
            // the file and remove it.
            sqlite3_db_config(opened.db->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            opened.db.reset();
            options.stage = true;
            // What the first opening told (companions it set aside) stays told.
            std::vector<std::string> told = std::move(opened.notices);
            const bool set_aside = opened.companion_set_aside;
            opened = open_database(config_.db_path, *config_.clock, options);
            opened.notices.insert(opened.notices.begin(), told.begin(), told.end());
            opened.companion_set_aside = opened.companion_set_aside || set_aside;
        } catch (const std::exception& e) {
            tell_notices(std::move(opened.notices));
            lg()->error("Błąd odczytu bazy danych: {}", e.what());
            const int code = dynamic_cast<const SQLite::Exception*>(&e) != nullptr
                                 ? dynamic_cast<const SQLite::Exception&>(e).getErrorCode() & 0xFF
                                 : 0;
            if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
                // Another program took the file after the door let it go: told as such.
                const OtherHolder holder = other_holder(config_.db_path).value_or(OtherHolder{});
                return go_on_without(
                    "Nie można odczytać bazy danych " + config_.db_path.string() + ": " +
                    held_text(config_.db_path, holder, std::chrono::milliseconds(kBusyTimeoutMs),
                              "uruchom program ponownie") +
                    "." + unchanged_text(opened) + " Program działa bez bazy danych.");
            }
            const std::string why = "Nie można odczytać bazy danych " + config_.db_path.string() +
                                    ": " + (code != 0 ? kDamagedFile : e.what()) + ".";
            // Only damaged pages make the file one to put aside, once the full check judged it.
            if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
                opened.db.reset();
                return whole ? go_on_without(no_database_text(config_.db_path, why))
                             : meet_damage(nullptr, e.what());
            }
            return go_on_without(why + " Program działa bez bazy danych.");
        }
    }
    if (!opened.db) {
        tell_notices(std::move(opened.notices));
        return go_on_without(refusal_text(config_.db_path, opened));
    }
    db_ = std::move(opened.db);
    read_only_ = opened.read_only;
    file_lost_ = false;
    file_identity_ = identity_of(config_.db_path);
    names_mark_.reset();
    // Taken after the read: what the read itself wrote (repairs) is part of it.
    lists_mark_ = change_mark();
    reload_names();
    if (!post([lists = lists_](DbUiSink& s) { s.apply_lists(lists); })) {
        return false;
    }
    std::vector<std::string> notices;
    if (read_only_) {
        lg()->warn("Baza danych {} jest tylko do odczytu", config_.db_path.string());
        notices.push_back(read_only_text(config_.db_path, opened.read_only_copy));
    }
    if (!existed && backups_hold_copies(config_.db_path)) {
        const auto backups = (config_.db_path.parent_path() / "Backups").string();
        lg()->warn("Utworzono nową, pustą bazę danych {}; w {} są kopie zapasowe",
                   config_.db_path.string(), backups);
        notices.push_back("Nie znaleziono bazy danych — utworzono nową, pustą bazę " +
                          config_.db_path.string() + ". W folderze " + backups +
                          " są kopie zapasowe; poprzednią bazę można przywrócić importem bazy "
                          "danych.");
    }
    for (auto& notice : opened.notices) {
        notices.push_back(std::move(notice));
    }
    for (auto& notice : read_notices) {
        notices.push_back(std::move(notice));
    }
    tell_damage_outcome(notices);
    // The texts the opening cut are told once for the whole start, as information.
    tell_notices(std::move(notices));
    std::vector<DeviceRow> rows;
    try {
        rows = read_device_rows();
    } catch (const std::exception& e) {
        // The program goes on without the terminal list rather than without a database.
        lg()->error("Błąd odczytu urządzeń z bazy danych: {}", e.what());
        if (!note_damage(e)) {
            tell_user_once(std::string("Nie można odczytać listy rejestratorów z bazy danych: ") +
                           e.what());
        }
    }
    post([rows = std::move(rows)](DbUiSink& s) { s.apply_device_list(rows); });
    return true;
}

std::shared_ptr<const EventList> DbWorker::current_events() {
    if (!reload_lists("Błąd odczytu bazy danych: ") || !lists_whole_) {
        return nullptr;
    }
    return lists_.events;
}

bool DbWorker::refresh_and_post() {
    if (!db_) {
        return true;  // nothing to read
    }
    try {
        reload_names();
    } catch (const std::exception& e) {
        names_mark_.reset();
        lg()->error("Błąd odczytu nazw z bazy danych: {}", e.what());
        if (!note_damage(e) && tell_if_held(e)) {
            // Held by another program: the read of the lists would wait as long again.
            lists_mark_.reset();
            return post([lists = lists_](DbUiSink& s) { s.apply_lists(lists); });
        }
    }
    reload_lists("Błąd odczytu bazy danych na początku iteracji: ");
    mend_noted_damage();
    release_copies_not_told();
    if (!db_) {
        return true;  // the damage met was told, the thread without a database
    }
    return post([lists = lists_](DbUiSink& s) { s.apply_lists(lists); });
}

DbWorker::Step DbWorker::serve(DbCommand command) {
    const auto* added = std::get_if<AddEvent>(&command);
    const bool adds_event = added != nullptr;
    const std::uint64_t request = adds_event ? added->request : answered_request(command);
    const std::uint64_t before = adds_event ? events_added_ : changes_stored_;
    const Step step = serve_command(std::move(command));
    mend_noted_damage();
    release_copies_not_told();
    const bool stored = (adds_event ? events_added_ : changes_stored_) != before;
    if (adds_event) {
        post([stored, request](DbUiSink& s) { s.event_add_answered(stored, request); });
    } else if (request != 0) {
        post([stored, request](DbUiSink& s) { s.change_answered(stored, request); });
    }
    return step;
}

DbWorker::Step DbWorker::serve_command(DbCommand command) {
    if (!merged_.empty()) {
        auto redirect = [&](std::string& identity) {
            auto it = merged_.find(identity);
            if (it != merged_.end()) {
                identity = it->second;
            }
        };
        auto stale = [&](const std::string& identity) {
            if (merged_.count(identity)) {
                lg()->debug("Pomijam spóźnione polecenie starej tożsamości USB OTA: {}", identity);
                return true;
            }
            return false;
        };
        if (auto* c = std::get_if<RegisterEvents>(&command)) {
            redirect(c->terminal_name);
        } else if (auto* c = std::get_if<InsertMac>(&command)) {
            redirect(c->mac);
        } else if (auto* c = std::get_if<DeleteDevice>(&command)) {
            if (stale(c->mac)) {
                return Step::Continue;
            }
        } else if (auto* c = std::get_if<DeleteDeviceIfUnused>(&command)) {
            if (stale(c->mac)) {
                return Step::Continue;
            }
        } else if (auto* c = std::get_if<UpdateAlias>(&command)) {
            if (stale(c->mac)) {
                return Step::Continue;
            }
        }
    }
    if (std::holds_alternative<Stop>(command)) {
        lg()->info("DB worker stopping");
        return Step::Stop;
    }
    if (!db_) {
        try {
            serve_without_database(command);
        } catch (const std::exception& e) {
            lg()->error("Błąd obsługi komunikatu bazy danych — pomijam, wątek kontynuuje pracę: {}",
                        e.what());
        }
        return Step::Continue;
    }
    const bool lost_before = file_lost_;
    if (changes_database(command) && !can_write()) {
        try {
            refuse_change(command, file_lost_ && !lost_before);
        } catch (const std::exception& e) {
            lg()->error("Błąd obsługi komunikatu bazy danych — pomijam, wątek kontynuuje pracę: {}",
                        e.what());
        }
        return Step::Continue;
    }
    try {
        dispatch(command);
    } catch (const UserError& e) {
        report_failure(command, e.what(), true);
    } catch (const std::exception& e) {
        if (held_failure(e) && keep_waiting(command, e.what())) {
            // told, where at all, as it waits
        } else if (held_failure(e)) {
            report_held(command, e.what());
        } else if (contents_code(e) != 0) {
            meet_damage(&command, e.what());
        } else {
            report_failure(command, e.what(), false);
        }
    }
    return Step::Continue;
}

std::string DbWorker::held_sentence(std::string_view then) const {
    const std::filesystem::path& path = config_.db_path;
    const auto waited = std::chrono::milliseconds(kBusyTimeoutMs);
    if (const auto holder = other_holder(path)) {
        std::string text = held_text(path, *holder, waited, then, true);
        text[0] = 'B';  // "bazy danych …" begins the sentence
        return text;
    }
    // The other program let go in between.
    return "Bazy danych " + path.string() + " używał inny program, na który program czekał " +
           std::to_string(waited.count() / 1000) + " s; już jej nie używa, więc " +
           std::string(then);
}

void DbWorker::report_held(const DbCommand& command, const std::string& error) {
    lg()->error("{}: {}", command_log_failure(command), error);
    if (command_user_failure(command) == nullptr) {
        if (told_held_) {
            return;
        }
        told_held_ = true;
    }
    post([text = std::string(command_held_failure(command)) + ". " +
                 held_sentence("spróbuj ponownie") + "."](DbUiSink& s) { s.show_error(text); });
}

void DbWorker::report_failure(const DbCommand& command, const std::string& error,
                              bool written_for_user) {
    lg()->error("{}: {}", command_log_failure(command), error);
    const char* failure = command_user_failure(command);
    if (failure == nullptr) {
        return;
    }
    std::string text = failure;
    text += written_for_user ? ": " + error : ". Szczegóły zapisano w dzienniku programu.";
    keep_copies_told({text});
    // A UI that no longer takes tasks ends the loop at its next refresh.
    post([text = std::move(text)](DbUiSink& s) { s.show_error(text); });
}

void DbWorker::dispatch(DbCommand& command) {
    current_ = &command;
    std::visit([this](auto& c) { on(c); }, command);
}

template <typename T>
void DbWorker::on(T&) {
    if (config_.other_commands && current_ && config_.other_commands(*current_, *this)) {
        return;
    }
    throw std::runtime_error("Operacja niedostępna");
}

bool DbWorker::can_write() {
    if (read_only_ || file_lost_) {
        return false;
    }
    if (file_identity_ && identity_of(config_.db_path) == file_identity_) {
        return true;
    }
    file_lost_ = true;
    lg()->error("Plik bazy danych {} został usunięty lub zastąpiony podczas pracy programu",
                config_.db_path.string());
    post([text = "Plik bazy danych " + config_.db_path.string() +
                 " został usunięty lub zastąpiony podczas pracy programu. Zmiany nie będą "
                 "zapisywane — uruchom program ponownie."](DbUiSink& s) { s.show_error(text); });
    return false;
}

void DbWorker::refuse_change(const DbCommand& command, bool explained) {
    refuse(command, file_lost_ ? kLostFileRefusal : kReadOnlyRefusal, explained);
}

void DbWorker::serve_without_database(DbCommand& command) {
    if (const auto* c = std::get_if<SetNameOrder>(&command)) {
        name_order_ = c->name_order;  // the lists of the file put in place use it
        return;
    }
    if (std::holds_alternative<ImportDb>(command)) {
        try {
            dispatch(command);
        } catch (const std::exception& e) {
            report_failure(command, e.what(), false);
            post_or_throw([](DbUiSink& s) { s.db_import_failed(kNoDatabaseImportFailure); });
        }
        return;
    }
    // What the program asks on its own, with nothing of it to show, goes to the log alone.
    const CreateBackup* backup = std::get_if<CreateBackup>(&command);
    const bool quiet = (backup != nullptr && backup->automatic) ||
                       std::holds_alternative<GetTagsForWorker>(command) ||
                       std::holds_alternative<GenerateEventTable>(command) ||
                       std::holds_alternative<CheckDeviceTypes>(command) ||
                       std::holds_alternative<RefreshDatabaseCounts>(command) ||
                       std::holds_alternative<SyncEventSelectionFromReport>(command) ||
                       std::holds_alternative<CountDeviceEvents>(command);
    if (quiet) {
        lg()->warn("Pominięto polecenie {}: baza danych nie jest otwarta", command_name(command));
        return;
    }
    refuse(command, kNoDatabaseRefusal, false);
}

void DbWorker::refuse(const DbCommand& command, const std::string& text, bool explained) {
    lg()->error("Odrzucono polecenie {}: {}", command_name(command), text);
    if (std::holds_alternative<RegisterEvents>(command)) {
        // The download's own dialog tells why.
        post_or_throw([why = download_not_stored_text(text)](DbUiSink& s) {
            s.apply_events_register_failed(why);
        });
        return;
    } else if (const auto* m = std::get_if<MergeUsbOtaIdentity>(&command)) {
        post_or_throw([old_id = m->old_identity, text](DbUiSink& s) {
            s.apply_identity_merge_failure(old_id, text);
        });
        return;
    } else if (std::holds_alternative<ImportDb>(command)) {
        post_or_throw([text](DbUiSink& s) { s.db_import_failed(text); });
        return;
    } else if (std::holds_alternative<InsertMac>(command) ||
               std::holds_alternative<DeleteDeviceIfUnused>(command) ||
               std::holds_alternative<StoreReportedAlias>(command)) {
        return;
    }
    if (!explained) {
        post_or_throw([text](DbUiSink& s) { s.show_error(text); });
    }
}

void DbWorker::back_up_before_deleting(const std::string& reason, const std::string& kept) {
    Status backup = config_.take_backup
                        ? config_.take_backup(*this, reason)
                        : Status(fail("kopia zapasowa nie jest dostępna w tym programie"));
    if (!backup && backup.kind() == ErrorKind::DamagedFile) {
        throw SQLite::Exception(backup.error(), SQLITE_CORRUPT);  // met as damage (serve)
    } else if (!backup) {
        throw UserError("nie powstała kopia zapasowa bazy danych (" + backup.error() + "). " +
                        kept);
    }
}

void DbWorker::reload_and_post_lists() {
    names_mark_.reset();
    reload_names();
    reload_lists("Błąd odczytu bazy danych: ", true);
    post_lists();
}

void DbWorker::refresh_and_post_lists() {
    reload_names();
    reload_lists("Błąd odczytu bazy danych: ");
    post_lists();
}

// ---------------------------------------------------------------------------
// Lists, name order, counts

void DbWorker::on(GenerateEventTable&) {
    post_lists();
}

void DbWorker::on(RefreshDatabaseCounts&) {
    auto workers = static_cast<std::int64_t>(lists_.workers->size());
    auto events = static_cast<std::int64_t>(lists_.events->size());
    auto tags = static_cast<std::int64_t>(lists_.tags->size());
    post_or_throw([=](DbUiSink& s) { s.apply_database_counts(workers, events, tags); });
}

void DbWorker::on(SetNameOrder& c) {
    name_order_ = c.name_order;
    reload_names();
    post_lists();
    if (!lists_.names.empty()) {
        post_or_throw(
            [name = lists_.names.front()](DbUiSink& s) { s.apply_first_worker_name(name); });
    }
}

void DbWorker::on(SyncEventSelectionFromReport& c) {
    auto start_key = minute_key(c.period_start);
    auto end_key = minute_key(c.period_end);
    auto wanted = trim_unicode(c.worker_name);
    std::optional<std::int64_t> start_match;
    std::optional<std::int64_t> end_match;
    for (const EventRef ev : *lists_.events) {
        if (!ev.valid_time()) {
            continue;
        }
        std::string name = reorder_display_name(ev.joined_worker_name(), name_order_);
        if (trim_unicode(name) != wanted) {
            continue;
        }
        const std::string time = ev.date_time();
        std::string_view minute(time.data(), 16);
        if (!start_match && start_key && start_key->size() == 16 && minute == *start_key) {
            start_match = ev.id();
        }
        if (!end_match && end_key && end_key->size() == 16 && minute == *end_key) {
            end_match = ev.id();
        }
    }
    auto chosen = start_match ? start_match : end_match;
    if (chosen) {
        post_or_throw(
            [id = std::to_string(*chosen)](DbUiSink& s) { s.select_event_from_report(id); });
    }
}

// ---------------------------------------------------------------------------
// The thread

namespace {

// The loop of the thread; `serving` is the command being served, where a dialog waits for
// its answer.
void serve_inbox(Receiver<DbCommand>& inbox, DbWorkerConfig config,
                 std::optional<DbCommand>& serving) {
    DbWorker worker(std::move(config));
    // Ended only with the program: the UI gone (a post it did not take), Stop, or every
    // sender gone.
    if (!worker.start() && !worker.serves_without_database()) {
        return;
    }
    while (true) {
        try {
            if (!worker.refresh_and_post()) {
                return;
            }
        } catch (const std::exception& e) {
            lg()->error("Błąd odczytu bazy danych przed poleceniem — wątek czeka dalej: {}",
                        e.what());
        }
        std::optional<DbCommand> command = worker.next_command(inbox);
        if (!command) {
            lg()->error("DB worker error: {}", "kanał poleceń zamknięty (brak nadawców)");
            return;
        }
        const char* failure = command_log_failure(*command);
        if (const auto* added = std::get_if<AddEvent>(&*command)) {
            serving = AddEvent{};
            std::get<AddEvent>(*serving).request = added->request;
        } else if (std::holds_alternative<RegisterEvents>(*command)) {
            serving = RegisterEvents{};
        } else if (answered_request(*command) != 0) {
            serving = *command;  // a change whose dialog waits for its answer; small
        }
        try {
            if (worker.serve(std::move(*command)) == DbWorker::Step::Stop) {
                return;
            }
        } catch (const std::exception& e) {
            lg()->error("{}: {}", failure, e.what());
        }
        serving.reset();  // answered
    }
}

}  // namespace

void run_db_worker(Receiver<DbCommand> inbox, DbWorkerConfig config) {
    const std::shared_ptr<UiPoster> poster = config.poster;
    const std::shared_ptr<DbUiSink> sink = config.sink;
    std::optional<DbCommand> serving;
    try {
        serve_inbox(inbox, std::move(config), serving);
        return;
    } catch (const std::exception& e) {
        lg()->critical("Wątek bazy danych zakończył pracę z powodu błędu: {}", e.what());
    } catch (...) {
        lg()->critical("Wątek bazy danych zakończył pracę z powodu nieznanego błędu");
    }
    tell_thread_end(inbox, poster, sink, std::move(serving));
}

}  // namespace zud::db
