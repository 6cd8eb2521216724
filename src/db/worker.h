// The database thread: it alone owns the connection to zud.db, serves the
// DbCommand messages one at a time and posts what the UI shows.
#pragma once

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/lists.h"
#include "db/other_program.h"
#include "db/records.h"
#include "db/ui_sink.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/result.h"
#include "platform/ui_poster.h"

namespace zud::db {

class DbWorker;

// Serves the messages handled outside this module (reports, data transfer) on the
// database thread; returns false for a message it does not serve. Throwing
// reports the message's error, as any handler does.
using OtherCommands = std::function<bool(DbCommand& command, DbWorker& worker)>;

// Takes a backup of the open database (the data-transfer module's); a change that
// drops stored events runs only after it succeeded.
using BackupTaker = std::function<Status(DbWorker& worker, const std::string& reason)>;

struct DbWorkerConfig {
    std::filesystem::path db_path;  // Documents/Velmorandi/zud.db
    std::shared_ptr<UiPoster> poster;
    std::shared_ptr<DbUiSink> sink;
    std::shared_ptr<const Clock> clock;
    OtherCommands other_commands = nullptr;
    BackupTaker take_backup = nullptr;  // none: such changes are refused
    // How long the start waits for another program holding zud.db to let go of it.
    std::chrono::milliseconds wait_for_other_program = kWaitForOtherProgram;
};

// Counts of one stored download batch.
struct RegisterCounts {
    std::uint32_t inserted = 0;
    std::uint32_t duplicates = 0;
    std::uint32_t wrong_simple = 0;          // "K715 wrong type"
    std::uint32_t wrong_distinguishing = 0;  // "K716 wrong type"
    std::uint32_t no_kind = 0;
    std::uint32_t no_tag = 0;
    // What the user is told where the terminal's row took the batch's model and the events
    // stored under it were kept apart (model_change_notice); empty when none were.
    std::string model_notice;
    // The terminal's row took the batch's model: the terminal list shows it otherwise now.
    bool terminal_changed = false;
    // Events stored under that row before the batch show another row or model now (kept
    // apart, or under the model the row took).
    bool stored_events_changed = false;
    std::uint32_t inconsistent() const {
        return wrong_simple + wrong_distinguishing + no_kind + no_tag;
    }
};

class DbWorker {
public:
    explicit DbWorker(DbWorkerConfig config);
    ~DbWorker();

    // What happens before the first wait: open the database, read and post the
    // lists, read and post the terminals. False when no database is open then: the
    // user has been told why and how to put a backup in its place, and the thread
    // goes on without one (serves_without_database) unless the UI took no message.
    bool start();
    // No database could be opened and the thread goes on: it serves the database
    // import alone (which puts the chosen file in place of the unreadable one) and
    // Stop, remembers the name order and refuses the rest.
    bool serves_without_database() const { return !db_ && without_database_; }
    bool has_database() const { return db_ != nullptr; }
    // After the import put a file in place of one that could not be opened: opens it
    // as the start does (lists and terminals posted, the user told what the opening
    // found). False when it cannot be opened either.
    bool open_replacement();

    // Re-reads the names, the tag map and the lists and posts them. False when
    // the post failed (the UI has ended) and the thread must end.
    bool refresh_and_post();

    enum class Step { Continue, Stop };
    // Applies the merged-identity rule and runs the command. A failure is never
    // dropped: the log gets its text, and the user is told when the message's
    // kUserFailure says so (see report_failure).
    Step serve(DbCommand command);

    // Terminals plugged in while another program held zud.db (their InsertMac met SQLite's
    // busy wait run out), and the aliases terminals reported then (StoreReportedAlias):
    // kept, one per key, the newest record of each, until the file is free. The user was
    // told once of a terminal not stored yet that it will be shown then; a stored one and a
    // reported alias wait untold.
    bool has_waiting_terminals() const {
        return !waiting_terminals_.empty() || !waiting_aliases_.empty();
    }
    // Registers the waiting terminals (and stores the waiting aliases) again where no other
    // program holds a lock on zud.db that stands in the way of a write; those that meet a
    // hold again keep waiting, untold.
    void retry_waiting_terminals();
    // The next command of `inbox`, waited for without end; nothing once the inbox has
    // closed (every sender gone: the program ends). While terminals wait for zud.db to be
    // free, the file is looked at again every kTerminalRetryInterval meanwhile, whether
    // commands come or not.
    std::optional<DbCommand> next_command(Receiver<DbCommand>& inbox);

    // The storing part of RegisterEvents: one transaction; on failure rolled back,
    // nothing stored. SQLite's failure of a damaged file is thrown (meet_damage).
    Result<RegisterCounts> store_downloaded_events(const RegisterEvents& batch);

    // What handlers of other modules use (see OtherCommands).
    // Posts a task to the UI; throws when the UI no longer takes tasks.
    void post_to_ui(std::function<void(DbUiSink&)> task) { post_or_throw(std::move(task)); }
    // A command a handler served and could not complete: logged and, as its
    // kUserFailure says, shown to the user with a pointer to the log (the policy of
    // serve()).
    void command_failed(const DbCommand& command, const std::string& error) {
        report_failure(command, error, false);
    }
    // The same with a reason written for the user, shown after the kUserFailure text
    // instead of the pointer to the log.
    void command_failed_for_user(const DbCommand& command, const std::string& reason) {
        report_failure(command, reason, true);
    }
    // Re-reads the names and lists whatever changed (a failure is logged, the held lists
    // stay) and posts them: for changes the connection may not see (a file copied over it).
    void reload_and_post_lists();
    // A change of employees and tags alone (no event written): begin before it, finish
    // after it. Finishing reads the names, employees and tags again and, of the events,
    // only those of the tags that changed hands (merged into the held list and posted as
    // a change); what cannot be merged falls back to the full read of reload_and_post_lists.
    struct PeopleTouch {
        bool mergeable = false;
        std::int64_t data_version = 0;
        std::shared_ptr<const std::vector<Tag>> tags;
    };
    PeopleTouch begin_people_change();
    void finish_people_change(const PeopleTouch& touch);
    // Re-reads the terminal list and posts it; throws on failure.
    void post_terminal_list() { post_device_rows(); }
    // zud.db found damaged while the program works (damage_in_use.cpp): a backup, a read or a
    // write of `command` (nullptr: a read of the lists) met SQLite's SQLITE_CORRUPT or
    // SQLITE_NOTADB, or a download found an events index without the entries of every row.
    // SQLite's `words` go to the log; the connection closes and zud.db opens again as the start
    // opens it, with SQLite's full check: indexes damaged in their contents alone are rebuilt,
    // else the start's refusal tells the way back through a backup. The user reads it in Polish,
    // one message; a download or a backup is then served again on the mended file. True when a
    // database is open again.
    bool meet_damage(const DbCommand* command, const std::string& words);
    // Tells the user what an opening, an import or a read of the lists mended or removed,
    // as the start tells it (sort_opening_notices): the notices of texts cut, a rebuild, a
    // mend or a clean-up (its count and copy) as one information, any other as an error.
    void tell_notices(std::vector<std::string> notices);
    // Every safety copy beside zud.db that `told` (what the user is shown) names stays for
    // good: the kept mark in its name, since it was taken, says so (keep_named_safety_copies).
    void keep_copies_told(const std::vector<std::string>& told) const;
    // What the start, a command or a read told is told: the safety copies it took that no
    // text named lose the kept mark and go as old copies do (release_unnamed_safety_copies).
    void release_copies_not_told() const;
    // Puts a fresh connection on the same file in place of the current one (the next
    // refresh reads everything).
    void replace_connection(std::unique_ptr<SQLite::Database> db) {
        db_ = std::move(db);
        lists_mark_.reset();
        names_mark_.reset();
        event_keys_checked_.reset();
    }
    const std::filesystem::path& db_path() const { return config_.db_path; }
    const Clock& clock() const { return *config_.clock; }

    // The held events list, read again first when the database changed since it was
    // read; nullptr when it cannot show every stored event (a list read without the
    // clean-up of inconsistent events, which only a writable file has, or a failed read).
    std::shared_ptr<const EventList> current_events();

    // State, for the tests and the benchmark.
    SQLite::Database& connection() { return *db_; }
    const DbLists& lists() const { return lists_; }
    const NamedEventCounts& named_event_counts() const { return named_events_; }
    std::int32_t name_order() const { return name_order_; }
    const std::map<std::string, std::string>& merged_identities() const { return merged_; }

private:
    void post_or_throw(std::function<void(DbUiSink&)> task);
    bool post(std::function<void(DbUiSink&)> task);
    void post_lists();
    // The names and lists, re-read when the database changed, posted.
    void refresh_and_post_lists();
    // The names and the tag map, re-read when the database changed or the name order did.
    void reload_names();
    // load_db_lists into the held lists when the database changed since they were read
    // (or always, when `force`); a failure is logged with `error_prefix` and the held
    // lists stay.
    bool reload_lists(const char* error_prefix, bool force = false);
    // What the connection has seen of the file: its own changes and the commits of
    // other connections (other processes).
    struct ChangeMark {
        std::int64_t own_changes = 0;
        std::int64_t data_version = 0;
        bool operator==(const ChangeMark&) const = default;
    };
    ChangeMark change_mark();

    // A command that changes a few events: the events it touches, where the held list
    // shows them before the change, and whether that list was current then.
    struct EventTouch {
        bool mergeable = false;
        std::int64_t data_version = 0;
        std::vector<EventKey> before;
        std::vector<std::int64_t> ids;
        // The touched events that name an employee of their own, before the change
        // (named_events).
        std::unordered_map<std::int64_t, NamedEvent> counted_before;
        // False where the command changed no event (only the tags' employees): the counts
        // by tag stay as they are.
        bool events_changed = true;
    };
    EventTouch begin_event_change(std::vector<std::int64_t> ids);
    // Brings the change to the lists: the touched events (and those stored with an id
    // above `inserted_after`) read again and merged into the held list, posted as a
    // change; with `cards_changed` the workers and tags are read again too, else only
    // the employees' counts of those events move (by counted_before). What cannot be
    // merged (another connection wrote, a row the list does not show, an
    // inconsistent event) falls back to the full read. The counts of events by tag
    // (named_events_) move by the touched events alone.
    void finish_event_change(const EventTouch& touch,
                             std::optional<std::int64_t> inserted_after = std::nullopt,
                             bool cards_changed = false);
    void tell_user_once(const std::string& text);
    // Whether `e` is a read that met the file held by another program; the user is told so
    // once until a read of the lists succeeds again.
    bool tell_if_held(const std::exception& e);
    // serve() but for the answer to an event added by hand.
    Step serve_command(DbCommand command);
    // What the user reads of zud.db held by another program now, as a sentence without its
    // final period: the program by its name and process, what it holds, the busy wait, and
    // `then` (what to do once it is closed).
    std::string held_sentence(std::string_view then) const;
    // Tells the user of a message whose serving met zud.db held by another program (see
    // command_held_failure); a message with no failure text of its own is told once until a
    // read of the lists succeeds again.
    void report_held(const DbCommand& command, const std::string& error);
    // The one policy for a failed message: the log gets `error`; when the message
    // names a user failure text, the user is shown it, followed by `error` when that
    // text was written for the user, else by a pointer to the log.
    void report_failure(const DbCommand& command, const std::string& error, bool written_for_user);
    // Runs one command; throws its error.
    void dispatch(DbCommand& command);
    RegisterCounts insert_downloaded_events(const RegisterEvents& batch);
    void post_device_rows();
    // Whether changes can be written now; notices (and tells once) a file deleted or
    // replaced since the opening.
    bool can_write();
    // Answers a change refused because the database cannot be written; `explained`:
    // the user has just been told why, so no second message is shown.
    void refuse_change(const DbCommand& command, bool explained);
    // Answers a refused command with `text`: a download or an identity merge by its own
    // result, an import by its failure, a terminal record the program keeps in the log
    // alone, anything else by a message unless `explained`.
    void refuse(const DbCommand& command, const std::string& text, bool explained);
    // A terminal's InsertMac met zud.db held by another program: kept for
    // retry_waiting_terminals, and the user told once what happens then, unless the
    // terminal is stored already.
    void keep_waiting_terminal(const InsertMac& terminal, const std::string& error);
    // A command that met zud.db held by another program and waits for it to be free (a
    // terminal's registration, an alias it reported): kept, true; false for any other.
    bool keep_waiting(const DbCommand& command, const std::string& error);
    // Whether the terminal is stored as `c` reports it (model, connection): its
    // registration writes nothing.
    bool registered_as_reported(const InsertMac& c);
    // The terminal list read from zud.db; the terminals it holds are remembered as stored.
    std::vector<DeviceRow> read_device_rows();
    // Opens the database and posts what the start posts (see start).
    // With `stage`, the opening is carried out on a staging copy even where its plan is
    // empty: a file the import put in place gets the checks of every staged file (its
    // indexes judged and rebuilt where damaged).
    // With `whole`, the file gets SQLite's full check (after damage met in use).
    bool open_and_post(bool stage = false, bool whole = false);
    // A failure of SQLite's about damaged pages (SQLITE_CORRUPT, SQLITE_NOTADB) met by a read
    // of the lists, noted for mend_noted_damage; false for any other failure.
    bool note_damage(const std::exception& e);
    // The damage a read noted, met (meet_damage) once the read's command is done.
    void mend_noted_damage();
    // Whether the events' indexes hold an entry for every row (their counts), looked at once on
    // a connection until another connection writes: a unique index that lost entries would let a
    // download store an event twice. Where they do not, the damage is met (meet_damage), which
    // stores the batch on the mended file or answers it: false.
    bool download_keys_whole(const RegisterEvents& batch);
    // What the user is told of damage met in use, once the opening after it succeeded: the
    // rebuild among `notices` joined to it (and taken from them).
    void tell_damage_outcome(std::vector<std::string>& notices);
    // A command while no database is open (see serves_without_database).
    void serve_without_database(DbCommand& command);
    // A backup taken before a deletion that takes events with it (`reason` names
    // it); without one the deletion is refused with a UserError ending in `kept`.
    void back_up_before_deleting(const std::string& reason, const std::string& kept);
    // Deletes a tag no event refers to and clears the tag selection; with events,
    // the user is told it stays.
    void delete_unused_tag(const std::string& token);

    void on(AddWorker& c);
    void on(EditWorker& c);
    void on(DeleteWorker& c);
    void on(AddEvent& c);
    void on(AddTag& c);
    void on(AssignTag& c);
    void on(EditEvent& c);
    void on(DeleteTag& c);
    void on(CheckAndDeleteTag& c);
    void on(RegisterEvents& c);
    void on(GetTagsForWorker& c);
    void on(DeleteEvent& c);
    void on(GenerateEventTable& c);
    void on(CheckDeviceTypes& c);
    void on(InsertMac& c);
    void on(MergeUsbOtaIdentity& c);
    void on(DeleteDevice& c);
    void on(DeleteDeviceIfUnused& c);
    void on(UpdateAlias& c);
    void on(StoreReportedAlias& c);
    void on(RefreshDatabaseCounts& c);
    void on(SetNameOrder& c);
    void on(SyncEventSelectionFromReport& c);
    void on(CountDeviceEvents& c);
    template <typename T>
    void on(T& c);  // messages served elsewhere

    std::int64_t resolve_worker(const std::optional<std::int64_t>& id, const std::string& first,
                                const std::string& last, const std::string& position,
                                const std::string& department);
    std::optional<std::int64_t> worker_by_name(const std::optional<std::int64_t>& id,
                                               const std::string& name);

    DbWorkerConfig config_;
    std::unique_ptr<SQLite::Database> db_;
    std::int32_t name_order_ = 0;
    DbLists lists_;
    // The counts of the events that name an employee of their own by tag, of the events as
    // the held lists were read and moved by every change merged into them since: the
    // employees' counts of lists_.workers, given to the employees the tags are assigned to.
    // A change of employees and tags alone reads no event for them.
    NamedEventCounts named_events_;
    TagMap tag_map_;
    std::optional<ChangeMark> lists_mark_;  // when the held lists were read
    std::optional<ChangeMark> names_mark_;  // when the names and the tag map were read
    std::int32_t names_order_ = 0;          // the name order they were read in
    std::map<std::string, std::string> merged_;
    bool told_user_ = false;
    std::uint64_t events_added_ = 0;  // the events added by hand (AddEvent) stored
    bool told_held_ = false;          // a read met the file held by another program, and was told
    DbCommand* current_ = nullptr;    // the message being served
    bool read_only_ = false;          // the file opened read-only
    bool lists_whole_ = false;        // the held lists were read with the clean-up
    bool file_lost_ = false;          // the file was deleted or replaced while open
    bool without_database_ = false;   // none could be opened and the user was told so
    // Damage met in use: what the user is told of it first (meet_damage), the words of SQLite a
    // read met (note_damage), the data_version at which the events' indexes were counted whole
    // (download_keys_whole), and whether a mend is under way.
    std::string damage_intro_;
    std::optional<std::string> damage_noted_;
    std::optional<std::int64_t> event_keys_checked_;
    bool mending_ = false;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> file_identity_;  // device, inode
    // The changes a dialog waits for (AddWorker, EditWorker, EditEvent, AddTag) stored.
    std::uint64_t changes_stored_ = 0;
    // Terminals waiting for zud.db to be free (has_waiting_terminals), and whether the user
    // was told of them.
    std::vector<InsertMac> waiting_terminals_;
    std::vector<StoreReportedAlias> waiting_aliases_;
    bool told_terminals_waiting_ = false;
    std::chrono::steady_clock::time_point next_retry_{};
    // The terminals of the list last read from zud.db (read_device_rows).
    std::unordered_set<std::string> stored_terminals_;
};

// How often the database thread looks whether zud.db is free again while terminals wait
// for it (DbWorker::has_waiting_terminals).
inline constexpr std::chrono::milliseconds kTerminalRetryInterval{500};

// The body of the database thread: start, then refresh-post-wait-serve until
// Stop, a closed inbox or a failed post; terminals that wait for zud.db are registered
// once it is free (DbWorker::retry_waiting_terminals).
void run_db_worker(Receiver<DbCommand> inbox, DbWorkerConfig config);

// Waits, at most `limit`, for the database thread of `inbox` to end once its inbox has
// closed. True when it has ended (or was not started by spawn_db_worker).
bool wait_for_db_thread(const Sender<DbCommand>& inbox, std::chrono::milliseconds limit);

// Starts the database thread (a QThread) and returns its inbox.
Sender<DbCommand> spawn_db_worker(const std::filesystem::path& db_path,
                                  std::shared_ptr<UiPoster> poster, std::shared_ptr<DbUiSink> sink,
                                  OtherCommands other_commands = nullptr,
                                  BackupTaker take_backup = nullptr);

}  // namespace zud::db
