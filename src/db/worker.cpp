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

#include "db/devices.h"
#include "db/rules.h"
#include "db/schema.h"
#include "db/text.h"
#include "db/worker_texts.h"
#include "platform/log.h"
#include "terminals/mac.h"
#include "terminals/terminal_models.h"

namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

constexpr const char* kPostFailed = "interfejs nie przyjmuje już zadań";
constexpr const char* kReadOnlyRefusal =
    "Zmiana nie została zapisana: baza danych jest tylko do odczytu.";
constexpr const char* kLostFileRefusal =
    "Zmiana nie została zapisana: plik bazy danych został usunięty lub zastąpiony podczas pracy "
    "programu.";
constexpr const char* kBadTime = "Nieprawidłowa data lub godzina zdarzenia";
constexpr const char* kUnknownTag =
    "Zdarzenie wymaga istniejącego znacznika RFID — podany znacznik jest pusty lub nieznany; "
    "zdarzenie nie zostało zapisane";
constexpr const char* kWorkerGone = "wybrany pracownik nie istnieje już w bazie danych";
constexpr const char* kBadTagToken =
    "znacznik RFID musi mieć dokładnie 10 znaków 0-9 lub A-F i nie może składać się z samych zer";

std::string tag_gone(const std::string& token) {
    return "znacznik RFID " + token + " nie istnieje już w bazie danych";
}

// A string in the quoted form with escapes used by the log lines.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

std::string optional_form(const std::optional<std::string>& s) {
    return s ? "Some(" + debug_quoted(*s) + ")" : "None";
}

void bind_optional(SQLite::Statement& st, int index, const std::optional<std::int64_t>& v) {
    if (v) {
        st.bind(index, *v);
    } else {
        st.bind(index);
    }
}

void bind_optional(SQLite::Statement& st, int index, const std::optional<std::string>& v) {
    if (v) {
        st.bind(index, *v);
    } else {
        st.bind(index);
    }
}

// A failure whose text is written for the user (Polish). Any other exception is a
// fault: the user hears that the message failed, the log gets its text.
class UserError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The values of one row of events. A statement that writes events names the
// columns it sets as :card_id, :worker_id, :device_id, :occurred_at, :event_type,
// :event_marker, :event_source and :based_on_event_id; EventBinder binds exactly
// those it names.
struct EventValues {
    std::optional<std::int64_t> card_id;
    std::optional<std::int64_t> worker_id;
    std::optional<std::int64_t> device_id;
    const std::string& occurred_at;
    const std::string& event_type;
    const std::string& event_marker;
    const std::string& event_source;
    std::optional<std::int64_t> based_on_event_id;
};

// An edit or deletion of an employee whose row is gone.
const char* const kEmployeeGone =
    "tego pracownika nie ma już w bazie danych (mógł zostać usunięty w międzyczasie). "
    "Nic nie zmieniono.";

const std::string kSourceApp = "APP";
const std::string kSourceUsb = "USB";

class EventBinder {
public:
    explicit EventBinder(SQLite::Statement& st)
        : st_(st),
          card_(st.getIndex(":card_id")),
          worker_(st.getIndex(":worker_id")),
          device_(st.getIndex(":device_id")),
          at_(st.getIndex(":occurred_at")),
          type_(st.getIndex(":event_type")),
          marker_(st.getIndex(":event_marker")),
          source_(st.getIndex(":event_source")),
          based_on_(st.getIndex(":based_on_event_id")) {}

    // Resets the statement and binds the values it names.
    void bind(const EventValues& v) {
        st_.tryReset();
        optional(card_, v.card_id);
        optional(worker_, v.worker_id);
        optional(device_, v.device_id);
        text(at_, v.occurred_at);
        text(type_, v.event_type);
        text(marker_, v.event_marker);
        text(source_, v.event_source);
        optional(based_on_, v.based_on_event_id);
    }

private:
    void optional(int index, const std::optional<std::int64_t>& value) {
        if (index > 0) {
            bind_optional(st_, index, value);
        }
    }
    void text(int index, const std::string& value) {
        if (index > 0) {
            st_.bind(index, value);
        }
    }

    SQLite::Statement& st_;
    int card_, worker_, device_, at_, type_, marker_, source_, based_on_;
};

std::optional<std::int64_t> card_id_of(SQLite::Database& db, const std::string& token) {
    SQLite::Statement q(db, "SELECT id FROM cards WHERE token = ?1 LIMIT 1");
    q.bind(1, token);
    if (!q.executeStep()) {
        return std::nullopt;
    }
    return q.getColumn(0).getInt64();
}

bool is_terminal_record(const std::string& type) {
    return type == "Date" || type == "PowerON";
}

bool blank(const std::optional<std::string>& s) {
    return !s || trim_unicode(*s).empty();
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
                   std::is_same_v<T, DeleteDeviceIfUnused> || std::is_same_v<T, UpdateAlias>;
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
        throw std::runtime_error(kPostFailed);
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
        auto loaded = load_db_lists(*db_, copy, !read_only_ && !file_lost_);
        lists_.workers = std::make_shared<const std::vector<Worker>>(std::move(loaded.workers));
        lists_.tags = std::make_shared<const std::vector<Tag>>(std::move(loaded.tags));
        lists_.events = std::make_shared<const EventList>(std::move(loaded.events));
        // Taken after the read: what the read itself wrote (repairs) is part of it.
        lists_mark_ = change_mark();
        return true;
    } catch (const std::exception& e) {
        lists_mark_.reset();
        lg()->error("{}{}", error_prefix, e.what());
        return false;
    }
}

void DbWorker::tell_user_once(const std::string& text) {
    if (told_user_) {
        return;
    }
    told_user_ = true;
    post([text](DbUiSink& s) { s.show_error(text); });
}

void DbWorker::post_device_rows() {
    auto rows = load_device_rows(*db_);
    post_or_throw([rows = std::move(rows)](DbUiSink& s) { s.apply_device_list(rows); });
}

bool DbWorker::start() {
    name_order_ = 0;
    merged_.clear();
    std::error_code ec;
    const bool existed = std::filesystem::exists(config_.db_path, ec);
    auto opened = open_database(config_.db_path, *config_.clock, true);
    if (!opened.db) {
        tell_user_once("Nie można otworzyć bazy danych " + config_.db_path.string() + ": " +
                       opened.error);
        return false;
    }
    db_ = std::move(opened.db);
    read_only_ = opened.read_only;
    file_lost_ = false;
    file_identity_ = identity_of(config_.db_path);
    lists_mark_.reset();
    names_mark_.reset();
    try {
        SafetyCopy copy(config_.db_path, *config_.clock);
        std::function<void()> left_scans;
        if (opened.event_scans_left) {
            left_scans = [&] {
                for (auto& notice : run_left_event_scans(*db_, config_.db_path, *config_.clock)) {
                    opened.notices.push_back(std::move(notice));
                }
            };
        }
        auto loaded = load_db_lists(*db_, copy, !read_only_, left_scans);
        lists_.workers = std::make_shared<const std::vector<Worker>>(std::move(loaded.workers));
        lists_.tags = std::make_shared<const std::vector<Tag>>(std::move(loaded.tags));
        lists_.events = std::make_shared<const EventList>(std::move(loaded.events));
        lists_mark_ = change_mark();
    } catch (const std::exception& e) {
        lg()->error("Błąd odczytu bazy danych: {}", e.what());
        tell_user_once("Nie można odczytać bazy danych " + config_.db_path.string() + ": " +
                       e.what());
        return false;
    }
    reload_names();
    if (!post([lists = lists_](DbUiSink& s) { s.apply_lists(lists); })) {
        return false;
    }
    std::vector<std::string> notices;
    if (read_only_) {
        lg()->warn("Baza danych {} jest tylko do odczytu", config_.db_path.string());
        notices.push_back("Baza danych " + config_.db_path.string() +
                          " jest tylko do odczytu. Listy są dostępne, ale zmiany nie będą "
                          "zapisywane.");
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
    for (const auto& notice : notices) {
        post([notice](DbUiSink& s) { s.show_error(notice); });
    }
    std::vector<DeviceRow> rows;
    try {
        rows = load_device_rows(*db_);
    } catch (const std::exception& e) {
        // The program goes on without the terminal list rather than without a database.
        lg()->error("Błąd odczytu urządzeń z bazy danych: {}", e.what());
        tell_user_once(std::string("Nie można odczytać listy rejestratorów z bazy danych: ") +
                       e.what());
    }
    post([rows = std::move(rows)](DbUiSink& s) { s.apply_device_list(rows); });
    return true;
}

bool DbWorker::refresh_and_post() {
    reload_names();
    reload_lists("Błąd odczytu bazy danych na początku iteracji: ");
    return post([lists = lists_](DbUiSink& s) { s.apply_lists(lists); });
}

DbWorker::Step DbWorker::serve(DbCommand command) {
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
        report_failure(command, e.what(), false);
    }
    return Step::Continue;
}

void DbWorker::report_failure(const DbCommand& command, const std::string& error,
                              bool written_for_user) {
    lg()->error("Błąd obsługi komunikatu bazy danych — pomijam, wątek kontynuuje pracę: {}", error);
    const char* failure = command_user_failure(command);
    if (failure == nullptr) {
        return;
    }
    std::string text = failure;
    text += written_for_user ? ": " + error : ". Szczegóły zapisano w dzienniku programu.";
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
    const std::string text = file_lost_ ? kLostFileRefusal : kReadOnlyRefusal;
    lg()->error("Odrzucono polecenie {}: {}", command_name(command), text);
    if (std::holds_alternative<RegisterEvents>(command)) {
        post_or_throw([](DbUiSink& s) { s.apply_events_register_failed(); });
    } else if (const auto* m = std::get_if<MergeUsbOtaIdentity>(&command)) {
        post_or_throw([old_id = m->old_identity, text](DbUiSink& s) {
            s.apply_identity_merge_failure(old_id, text);
        });
        return;
    } else if (std::holds_alternative<ImportDb>(command)) {
        post_or_throw([text](DbUiSink& s) { s.db_import_failed(text); });
        return;
    } else if (std::holds_alternative<InsertMac>(command) ||
               std::holds_alternative<DeleteDeviceIfUnused>(command)) {
        return;
    }
    if (!explained) {
        post_or_throw([text](DbUiSink& s) { s.show_error(text); });
    }
}

DbWorker::EventTouch DbWorker::begin_event_change(std::vector<std::int64_t> ids) {
    EventTouch touch;
    const ChangeMark now = change_mark();
    touch.mergeable = lists_mark_ && *lists_mark_ == now;
    touch.data_version = now.data_version;
    touch.ids = std::move(ids);
    if (touch.mergeable) {
        try {
            touch.before = event_keys(*db_, touch.ids);
        } catch (const std::exception&) {
            touch.mergeable = false;
        }
    }
    return touch;
}

void DbWorker::finish_event_change(const EventTouch& touch,
                                   std::optional<std::int64_t> inserted_after, bool cards_changed) {
    auto full_read = [this] {
        reload_lists("Błąd odczytu bazy danych: ");
        post_lists();
    };
    if (!touch.mergeable || change_mark().data_version != touch.data_version) {
        full_read();
        return;
    }
    try {
        std::vector<Event> rows = read_events_by_id(*db_, touch.ids);
        if (inserted_after) {
            auto later = read_events_after(*db_, *inserted_after);
            rows.insert(rows.end(), std::make_move_iterator(later.begin()),
                        std::make_move_iterator(later.end()));
        }
        if (rows.empty() && touch.before.empty()) {
            lists_mark_ = change_mark();
            post_lists();
            return;
        }
        for (const Event& row : rows) {
            if (is_inconsistent_event(row)) {
                full_read();  // the full read deletes it after a copy
                return;
            }
        }
        auto merged = lists_.events->merged(touch.before, rows);
        if (!merged) {
            full_read();
            return;
        }
        EventChange change{lists_.events, touch.before, std::move(rows)};
        if (cards_changed) {
            lists_.workers = std::make_shared<const std::vector<Worker>>(read_workers(*db_));
            lists_.tags = std::make_shared<const std::vector<Tag>>(read_tags(*db_));
        } else if (auto workers = read_workers(*db_); workers != *lists_.workers) {
            // The employees' event counts follow the events.
            lists_.workers = std::make_shared<const std::vector<Worker>>(std::move(workers));
        }
        lists_.events = std::make_shared<const EventList>(std::move(*merged));
        lists_mark_ = change_mark();
        post_or_throw([lists = lists_, change = std::move(change)](DbUiSink& s) {
            s.apply_event_change(lists, change);
        });
    } catch (const std::runtime_error& e) {
        if (std::string_view(e.what()) == kPostFailed) {
            throw;
        }
        lg()->error("Błąd odczytu zmienionych zdarzeń: {}", e.what());
        full_read();
    } catch (const std::exception& e) {
        lg()->error("Błąd odczytu zmienionych zdarzeń: {}", e.what());
        full_read();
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
// Workers and tags

std::int64_t DbWorker::resolve_worker(const std::optional<std::int64_t>& id,
                                      const std::string& first, const std::string& last,
                                      const std::string& position, const std::string& department) {
    if (id) {
        SQLite::Statement q(*db_, "SELECT id FROM workers WHERE id = ?1");
        q.bind(1, *id);
        if (q.executeStep()) {
            return *id;
        }
        throw UserError(kEmployeeGone);
    }
    if (auto found = find_worker_by_texts(*db_, first, last, position, department)) {
        return *found;
    }
    throw UserError(kEmployeeGone);
}

std::optional<std::int64_t> DbWorker::worker_by_name(const std::optional<std::int64_t>& id,
                                                     const std::string& name) {
    if (id) {
        SQLite::Statement q(*db_, "SELECT id FROM workers WHERE id = ?1");
        q.bind(1, *id);
        if (q.executeStep()) {
            return *id;
        }
        return std::nullopt;
    }
    return find_worker_id_by_name(*db_, name, name_order_);
}

void DbWorker::on(AddWorker& c) {
    lg()->info("DB: Adding employee: {} {} with Position: {} and Department: {}", c.first_name,
               c.last_name, c.position, c.department);
    if (auto problem = worker_texts_problem(c.first_name, c.last_name, c.position, c.department)) {
        lg()->error("Odrzucono dodanie pracownika: {}", *problem);
        post_or_throw(
            [text = "Nie dodano pracownika. " + *problem](DbUiSink& s) { s.show_error(text); });
        return;
    }
    SQLite::Statement ins(*db_,
                          "INSERT OR IGNORE INTO workers (first_name, last_name, position, "
                          "department) VALUES (?1, ?2, ?3, ?4)");
    ins.bind(1, c.first_name);
    ins.bind(2, c.last_name);
    ins.bind(3, c.position);
    ins.bind(4, c.department);
    std::int64_t id = 0;
    bool stored_already = false;
    if (ins.exec() > 0) {
        id = db_->getLastInsertRowid();
    } else if (auto found = find_worker_by_texts(*db_, c.first_name, c.last_name, c.position,
                                                 c.department)) {
        // The four texts exist already: the database keeps the row it has, and
        // whoever waits for the new employee (a tag dialog) takes that one.
        id = *found;
        stored_already = true;
    } else {
        throw std::runtime_error("Nie znaleziono pracownika po próbie wstawienia");
    }
    auto workers = std::make_shared<std::vector<Worker>>(*lists_.workers);
    bool listed = false;
    for (const auto& w : *workers) {
        listed = listed || w.id == id;
    }
    if (!listed) {
        workers->push_back(Worker{id, c.first_name, c.last_name, c.position, c.department, {}, 0});
    }
    lists_.workers = std::move(workers);
    std::string name = display_name(c.first_name, c.last_name, name_order_);
    lists_.names.push_back(name);
    lists_.name_ids.push_back(id);
    // Patched by hand: the next refresh reads them again, changed file or not.
    lists_mark_.reset();
    names_mark_.reset();
    post_lists();
    post_or_throw([id, name](DbUiSink& s) { s.show_added_worker(id, name); });
    if (stored_already) {
        lg()->info("DB: Employee {} is stored already (id {})", name, id);
        post_or_throw([](DbUiSink& s) {
            s.show_error(
                "Nie dodano pracownika. Pracownik o takim imieniu, nazwisku, stanowisku i dziale "
                "jest już w bazie danych.");
        });
    }
}

void DbWorker::on(EditWorker& c) {
    if ((!c.worker_id && c.old_last_name.empty()) || c.new_last_name.empty()) {
        throw std::runtime_error("Last name cannot be empty");
    }
    if (auto problem = worker_texts_problem(c.new_first_name, c.new_last_name, c.new_position,
                                            c.new_department)) {
        lg()->error("Odrzucono zmianę danych pracownika: {}", *problem);
        post_or_throw([text = "Nie zmieniono danych pracownika. " + *problem](DbUiSink& s) {
            s.show_error(text);
        });
        return;
    }
    std::int64_t id = resolve_worker(c.worker_id, c.old_first_name, c.old_last_name, c.old_position,
                                     c.old_department);
    SQLite::Statement up(*db_,
                         "UPDATE workers SET first_name = ?1, last_name = ?2, position = ?3, "
                         "department = ?4 WHERE id = ?5");
    up.bind(1, c.new_first_name);
    up.bind(2, c.new_last_name);
    up.bind(3, c.new_position);
    up.bind(4, c.new_department);
    up.bind(5, id);
    try {
        if (up.exec() != 1) {
            throw UserError(kEmployeeGone);
        }
    } catch (const SQLite::Exception& e) {
        if (e.getExtendedErrorCode() != SQLITE_CONSTRAINT_UNIQUE) {
            throw;
        }
        throw UserError(
            "inny pracownik ma już takie imię, nazwisko, stanowisko i dział. Nic nie zmieniono.");
    }
    auto workers = std::make_shared<std::vector<Worker>>(*lists_.workers);
    for (auto& w : *workers) {
        if (w.id == id) {
            w.firstName = c.new_first_name;
            w.lastName = c.new_last_name;
            w.position = c.new_position;
            w.department = c.new_department;
            break;
        }
    }
    lists_.workers = std::move(workers);
    reload_names();
    post_lists();
}

void DbWorker::on(DeleteWorker& c) {
    std::int64_t id =
        resolve_worker(c.worker_id, c.first_name, c.last_name, c.position, c.department);
    // His hand-entered events and corrections go with him (the schema cascades):
    // a copy of the file first, and no deletion without it.
    SQLite::Statement counted(*db_, "SELECT COUNT(*) FROM events WHERE worker_id = ?1");
    counted.bind(1, id);
    counted.executeStep();
    const std::int64_t events = counted.getColumn(0).getInt64();
    counted.reset();
    if (events > 0) {
        const std::string reason = "Przed usunięciem pracownika (id " + std::to_string(id) +
                                   ") i " + std::to_string(events) + " jego zdarzeń";
        Status backup = config_.take_backup
                            ? config_.take_backup(*this, reason)
                            : Status(fail("kopia zapasowa nie jest dostępna w tym programie"));
        if (!backup) {
            throw UserError("nie powstała kopia zapasowa bazy danych (" + backup.error() +
                            "). Pracownik i jego zdarzenia (" + std::to_string(events) +
                            ") nie zostali usunięci.");
        }
        lg()->info("DB: Backup taken before deleting employee {} with {} events", id, events);
    }
    SQLite::Statement del(*db_, "DELETE FROM workers WHERE id = ?1");
    del.bind(1, id);
    if (del.exec() != 1) {
        throw UserError(kEmployeeGone);
    }
    reload_lists("Błąd odczytu bazy danych: ");
    post_lists();
    post_or_throw([](DbUiSink& s) { s.clear_worker_selection(); });
}

void DbWorker::on(AddTag& c) {
    lg()->info("DB: Adding tag: {} for {}", c.tag_token, optional_form(c.worker_name));
    // A tag entered by hand is stored only in the form a reader reports one.
    if (!valid_tag_token(c.tag_token)) {
        throw UserError(kBadTagToken);
    }
    std::optional<std::int64_t> worker;
    if (c.worker_name || c.worker_id) {
        worker = worker_by_name(c.worker_id, c.worker_name.value_or(""));
        // An employee chosen by id who is gone since: nothing is stored unassigned.
        if (c.worker_id && !worker) {
            throw UserError(kWorkerGone);
        }
    }
    SQLite::Statement ins(*db_, "INSERT INTO cards (token, worker_id) VALUES (?1, ?2)");
    ins.bind(1, c.tag_token);
    bind_optional(ins, 2, worker);
    try {
        ins.exec();
    } catch (const SQLite::Exception& e) {
        if (e.getExtendedErrorCode() != SQLITE_CONSTRAINT_UNIQUE) {
            throw;
        }
        throw UserError("znacznik RFID " + c.tag_token + " jest już zapisany w bazie danych");
    }
    Tag tag;
    tag.id = db_->getLastInsertRowid();
    tag.token = c.tag_token;
    tag.worker_id = worker;
    // Stored as "first last", whatever order the sender's name had.
    if (worker) {
        SQLite::Statement name(*db_,
                               "SELECT first_name || ' ' || last_name FROM workers WHERE id = ?1");
        name.bind(1, *worker);
        if (name.executeStep()) {
            tag.joined_worker_name = name.getColumn(0).getString();
        }
    }
    auto tags = std::make_shared<std::vector<Tag>>(*lists_.tags);
    tags->push_back(std::move(tag));
    lists_.tags = std::move(tags);
    reload_names();
    post_lists();
    post_or_throw([token = c.tag_token](DbUiSink& s) { s.refresh_tag_rows(token); });
}

void DbWorker::on(AssignTag& c) {
    const bool named = c.worker_name.has_value() || c.worker_id.has_value();
    std::optional<std::int64_t> worker;
    if (named) {
        try {
            worker = worker_by_name(c.worker_id, c.worker_name.value_or(""));
            if (!worker) {
                throw UserError(kWorkerGone);
            }
        } catch (const std::exception& e) {
            lg()->error("Cannot check RFID reassignment: {}", e.what());
            throw;
        }
    }
    if (c.confirmed == 0 && named) {
        bool ask = false;
        try {
            SQLite::Statement q(
                *db_,
                "SELECT EXISTS(SELECT 1 FROM cards c WHERE c.token=?1 AND (c.worker_id IS NULL OR "
                "c.worker_id!=?2) AND (c.worker_id IS NOT NULL OR EXISTS(SELECT 1 FROM events e "
                "WHERE e.card_id=c.id)))");
            q.bind(1, c.tag_token);
            q.bind(2, *worker);
            q.executeStep();
            ask = q.getColumn(0).getInt() != 0;
        } catch (const std::exception& e) {
            lg()->error("Cannot check RFID reassignment: {}", e.what());
            throw;
        }
        if (ask) {
            post_or_throw([token = c.tag_token, id = *worker, name = c.worker_name.value_or("")](
                              DbUiSink& s) { s.ask_tag_reassignment(token, id, name); });
            return;
        }
    }
    lg()->info("DB: Assigning tag: {} to {}", c.tag_token, optional_form(c.worker_name));
    SQLite::Statement up(*db_, "UPDATE cards SET worker_id = ?1 WHERE token = ?2");
    bind_optional(up, 1, worker);
    up.bind(2, c.tag_token);
    if (up.exec() == 0) {
        throw UserError(tag_gone(c.tag_token));
    }
    refresh_and_post_lists();
    post_or_throw([token = c.tag_token](DbUiSink& s) { s.refresh_tag_rows(token); });
}

namespace {
// Deletes the tag unless an event refers to it (deleting it would take its events
// along). Nothing deleted: the tag has events, or it is gone (a UserError).
bool delete_tag_without_events(SQLite::Database& db, const std::string& token) {
    SQLite::Statement del(db,
                          "DELETE FROM cards WHERE token = ?1 AND NOT EXISTS (SELECT 1 FROM events "
                          "e WHERE e.card_id = cards.id)");
    del.bind(1, token);
    if (del.exec() > 0) {
        return true;
    }
    SQLite::Statement q(db, "SELECT 1 FROM cards WHERE token = ?1");
    q.bind(1, token);
    if (q.executeStep()) {
        return false;
    }
    throw UserError(tag_gone(token));
}
}  // namespace

void DbWorker::on(DeleteTag& c) {
    lg()->info("DB: Deleting tag: {}", c.tag_token);
    if (!delete_tag_without_events(*db_, c.tag_token)) {
        post_or_throw([](DbUiSink& s) { s.show_tag_has_events(); });
        return;
    }
    refresh_and_post_lists();
    post_or_throw([](DbUiSink& s) { s.clear_tag_selection(); });
}

void DbWorker::on(CheckAndDeleteTag& c) {
    bool has_events = false;
    for (const EventRef ev : *lists_.events) {
        if (ev.joined_tag_token() == c.tag_token) {
            has_events = true;
            break;
        }
    }
    const Tag* listed = nullptr;
    for (const auto& t : *lists_.tags) {
        if (t.token == c.tag_token) {
            listed = &t;
            break;
        }
    }
    if (has_events) {
        post_or_throw([](DbUiSink& s) { s.show_tag_has_events(); });
        return;
    }
    if (listed && listed->worker_id) {
        post_or_throw([token = c.tag_token](DbUiSink& s) { s.confirm_assigned_tag_delete(token); });
        return;
    }
    lg()->info("DB: Deleting tag (no events, no assignment): {}", c.tag_token);
    if (!delete_tag_without_events(*db_, c.tag_token)) {
        post_or_throw([](DbUiSink& s) { s.show_tag_has_events(); });
        return;
    }
    refresh_and_post_lists();
    post_or_throw([](DbUiSink& s) { s.clear_tag_selection(); });
}

void DbWorker::on(GetTagsForWorker& c) {
    std::vector<std::string> tokens;
    if (c.worker_id) {
        for (const auto& w : *lists_.workers) {
            if (w.id == *c.worker_id) {
                tokens = w.joined_tag_tokens;
                break;
            }
        }
    } else if (auto it = tag_map_.find(c.worker_name); it != tag_map_.end()) {
        tokens = it->second;
    }
    post_or_throw([tokens = std::move(tokens)](DbUiSink& s) { s.apply_worker_tags(tokens); });
}

// ---------------------------------------------------------------------------
// Manual event changes

void DbWorker::on(AddEvent& c) {
    lg()->info("DB: Adding event: {} {} {} at {}", debug_quoted(c.tag_token),
               debug_quoted(c.worker_name), c.event_type, c.occurred_at);
    if (!parse_event_time(c.occurred_at)) {
        throw UserError(kBadTime);
    }
    auto card = card_id_of(*db_, c.tag_token);
    if (!is_terminal_record(c.event_type) && (is_unusable_token(c.tag_token) || !card)) {
        throw UserError(kUnknownTag);
    }
    auto worker = worker_by_name(c.worker_id, c.worker_name);
    EventTouch touch = begin_event_change({});
    SQLite::Statement ins(*db_,
                          "INSERT INTO events (card_id, worker_id, occurred_at, event_type, "
                          "event_marker, event_source) VALUES (:card_id, :worker_id, "
                          ":occurred_at, :event_type, :event_marker, :event_source)");
    EventBinder(ins).bind({card, worker, std::nullopt, c.occurred_at, c.event_type, c.event_marker,
                           kSourceApp, std::nullopt});
    ins.exec();
    touch.ids.push_back(db_->getLastInsertRowid());
    finish_event_change(touch);
}

void DbWorker::on(EditEvent& c) {
    if (!parse_event_time(c.occurred_at)) {
        throw UserError(kBadTime);
    }
    EventTouch touch = begin_event_change({c.event_id});
    SQLite::Transaction transaction(*db_);
    SQLite::Statement q(*db_, "SELECT event_source FROM events WHERE id = ?1");
    q.bind(1, c.event_id);
    if (!q.executeStep()) {
        throw UserError("Zdarzenie do edycji nie istnieje");
    }
    std::string source = q.getColumn(0).isNull() ? "" : q.getColumn(0).getString();
    if (q.getColumn(0).isNull() || (source != kSourceUsb && source != kSourceApp)) {
        throw UserError(
            "Nie można edytować usuniętego zdarzenia ani zdarzenia o nieznanym pochodzeniu");
    }
    auto card = card_id_of(*db_, c.tag_token);
    if (!is_terminal_record(c.event_type) && (is_unusable_token(c.tag_token) || !card)) {
        throw UserError(kUnknownTag);
    }
    auto worker = worker_by_name(c.worker_id, c.worker_name);
    if (source == kSourceUsb) {
        // A downloaded event stays as it came: the change is a correction based on it.
        SQLite::Statement ins(*db_,
                              "INSERT INTO events (worker_id, card_id, occurred_at, event_type, "
                              "event_marker, event_source, based_on_event_id) VALUES(:worker_id, "
                              ":card_id, :occurred_at, :event_type, :event_marker, "
                              ":event_source, :based_on_event_id)");
        EventBinder(ins).bind({card, worker, std::nullopt, c.occurred_at, c.event_type,
                               c.event_marker, kSourceApp, c.event_id});
        ins.exec();
        touch.ids.push_back(db_->getLastInsertRowid());
        SQLite::Statement mark(*db_, "UPDATE events SET event_source = 'DELETED' WHERE id = ?1");
        mark.bind(1, c.event_id);
        mark.exec();
    } else {
        SQLite::Statement up(*db_,
                             "UPDATE events SET worker_id = :worker_id, card_id = :card_id, "
                             "occurred_at = :occurred_at, event_type = :event_type, event_marker = "
                             ":event_marker WHERE id = :id");
        EventBinder(up).bind({card, worker, std::nullopt, c.occurred_at, c.event_type,
                              c.event_marker, kSourceApp, std::nullopt});
        up.bind(":id", c.event_id);
        up.exec();
    }
    transaction.commit();
    finish_event_change(touch);
}

void DbWorker::on(DeleteEvent& c) {
    lg()->info("Deleting event with ID: {}", c.event_id);
    lg()->info("Deleting event with DB id: {}", c.event_id);
    // The event, its corrections and the original it corrects.
    std::vector<std::int64_t> related{c.event_id};
    {
        SQLite::Statement corrections(*db_,
                                      "SELECT id FROM events WHERE based_on_event_id = ?1 UNION "
                                      "SELECT based_on_event_id FROM events WHERE id = ?1 AND "
                                      "based_on_event_id IS NOT NULL");
        corrections.bind(1, c.event_id);
        while (corrections.executeStep()) {
            if (corrections.getColumn(0).getType() == SQLITE_INTEGER) {
                related.push_back(corrections.getColumn(0).getInt64());
            }
        }
    }
    EventTouch touch = begin_event_change(std::move(related));
    SQLite::Transaction transaction(*db_);
    SQLite::Statement q(*db_, "SELECT event_source, based_on_event_id FROM events WHERE id = ?1");
    q.bind(1, c.event_id);
    if (!q.executeStep()) {
        throw UserError("Zdarzenie do usunięcia lub przywrócenia nie istnieje");
    }
    std::optional<std::string> source;
    if (q.getColumn(0).getType() == SQLITE_TEXT) {
        source = q.getColumn(0).getString();
    }
    std::optional<std::int64_t> base;
    if (!q.getColumn(1).isNull()) {
        base = q.getColumn(1).getInt64();
    }
    auto run = [&](const char* sql, std::int64_t id) {
        SQLite::Statement st(*db_, sql);
        st.bind(1, id);
        return st.exec();
    };
    if (source == kSourceUsb) {
        run("UPDATE events SET event_source = 'DELETED' WHERE id = ?1", c.event_id);
    } else if (source == "DELETED") {
        run("DELETE FROM events WHERE based_on_event_id = ?1 AND event_source = 'APP'", c.event_id);
        run("UPDATE events SET event_source = 'USB' WHERE id = ?1", c.event_id);
    } else if (source == kSourceApp && base) {
        if (run("UPDATE events SET event_source = 'USB' WHERE id = ?1 AND event_source = "
                "'DELETED'",
                *base) != 1) {
            throw UserError("Nie można przywrócić oryginału korekty");
        }
        run("DELETE FROM events WHERE id = ?1", c.event_id);
    } else if (source == kSourceApp) {
        run("DELETE FROM events WHERE id = ?1", c.event_id);
    } else {
        throw UserError("Nieznane pochodzenie zdarzenia — operacja przerwana");
    }
    transaction.commit();
    finish_event_change(touch);
}

// ---------------------------------------------------------------------------
// Downloaded events

Result<RegisterCounts> DbWorker::store_downloaded_events(const RegisterEvents& batch) {
    try {
        return insert_downloaded_events(batch);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

RegisterCounts DbWorker::insert_downloaded_events(const RegisterEvents& batch) {
    // A provisional identity such as "K716W-2" is a name of its own: the suffix
    // is stripped only when the whole name is not a known terminal.
    std::optional<std::int64_t> device_id;
    std::int32_t model = 0;
    auto look_up = [&](const std::string& key) {
        SQLite::Statement q(*db_, "SELECT id, model_number FROM devices WHERE mac = ?1");
        q.bind(1, key);
        if (!q.executeStep()) {
            return false;
        }
        if (!q.getColumn(0).isNull()) {
            device_id = q.getColumn(0).getInt64();
        }
        auto m = q.getColumn(1);
        model = m.getType() == SQLITE_INTEGER ? m.getInt() : 0;
        return true;
    };
    if (!look_up(batch.terminal_name)) {
        std::string key = strip_numeric_suffix(batch.terminal_name);
        if (key != batch.terminal_name) {
            look_up(key);
        }
    }

    RegisterCounts counts;
    SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::DEFERRED);
    SQLite::Statement tag_insert(*db_, "INSERT OR IGNORE INTO cards (token) VALUES (?1)");
    SQLite::Statement tag_select(*db_, "SELECT id FROM cards WHERE token = ?1 LIMIT 1");
    SQLite::Statement event_insert(
        *db_,
        "INSERT OR IGNORE INTO events (occurred_at, event_type, event_marker, event_source, "
        "device_id, card_id) VALUES (:occurred_at, :event_type, :event_marker, :event_source, "
        ":device_id, :card_id)");
    EventBinder event_values(event_insert);
    // Card ids of the tokens met in this batch (stable inside the transaction).
    std::unordered_map<std::string, std::int64_t> cards;
    for (const auto& entry : batch.events) {
        switch (
            event_fits_device_model(model, entry.event_type, entry.event_marker, entry.tag_token)) {
            case EventFit::Fits:
                break;
            case EventFit::KindNotForSimpleModel:
                ++counts.wrong_simple;
                continue;
            case EventFit::KindNotForDistinguishingModel:
                ++counts.wrong_distinguishing;
                continue;
            case EventFit::NoKind:
                ++counts.no_kind;
                continue;
            case EventFit::NoTag:
                ++counts.no_tag;
                continue;
        }
        std::optional<std::int64_t> card;
        if (entry.event_type == "RFID") {
            auto known = cards.find(entry.tag_token);
            if (known != cards.end()) {
                card = known->second;
            } else {
                tag_insert.tryReset();
                tag_insert.bind(1, entry.tag_token);
                tag_insert.exec();
                tag_select.tryReset();
                tag_select.bind(1, entry.tag_token);
                if (!tag_select.executeStep()) {
                    throw std::runtime_error("Nie znaleziono zapisanego tagu " + entry.tag_token);
                }
                card = tag_select.getColumn(0).getInt64();
                cards.emplace(entry.tag_token, *card);
            }
        }
        event_values.bind({card, std::nullopt, device_id, entry.occurred_at, entry.event_type,
                           entry.event_marker, kSourceUsb, std::nullopt});
        int changed = 0;
        try {
            changed = event_insert.exec();
        } catch (const std::exception& e) {
            lg()->error("Błąd wstawiania zdarzenia USB (datetime={}, rfid={}): {}",
                        entry.occurred_at, entry.tag_token, e.what());
            throw;
        }
        if (changed == 0) {
            ++counts.duplicates;
        } else {
            ++counts.inserted;
        }
    }
    lg()->info("DB: Inserted {} events ({} duplicates, {} inconsistent)", counts.inserted,
               counts.duplicates, counts.inconsistent());
    transaction.commit();
    return counts;
}

void DbWorker::on(RegisterEvents& c) {
    lg()->info("DB: Registering {} events device name {} model {}", c.events.size(),
               c.terminal_name, c.model);
    // Stored events only ever get new ids: the new rows are those above the highest id.
    EventTouch touch = begin_event_change({});
    std::optional<std::int64_t> highest;
    std::optional<std::int64_t> cards_before;
    if (touch.mergeable) {
        try {
            highest = db_->execAndGet("SELECT COALESCE(MAX(id), 0) FROM events").getInt64();
            cards_before = db_->execAndGet("SELECT COUNT(*) FROM cards").getInt64();
        } catch (const std::exception&) {
            touch.mergeable = false;
        }
    }
    auto stored = store_downloaded_events(c);
    if (!stored) {
        // The whole batch is refused; the UI tells the user through its own path.
        lg()->error("Nie zapisano zdarzen z rejestratora: {}", stored.error());
        post_or_throw([](DbUiSink& s) { s.apply_events_register_failed(); });
        return;
    }
    bool cards_changed = true;
    try {
        cards_changed = !cards_before ||
                        db_->execAndGet("SELECT COUNT(*) FROM cards").getInt64() != *cards_before;
    } catch (const std::exception&) {
        touch.mergeable = false;
    }
    finish_event_change(touch, highest, cards_changed);
    auto inconsistent = stored->inconsistent();
    auto saved = static_cast<std::uint32_t>(c.events.size()) - inconsistent;
    post_or_throw(
        [saved, inconsistent](DbUiSink& s) { s.apply_events_registered(saved, inconsistent); });
}

// ---------------------------------------------------------------------------
// Terminals

void DbWorker::on(InsertMac& c) {
    SQLite::Statement ins(*db_,
                          "INSERT OR IGNORE INTO devices(mac, model_number, connection) "
                          "VALUES (?1, ?2, ?3)");
    ins.bind(1, c.mac);
    ins.bind(2, c.model);
    ins.bind(3, c.connection);
    bool changed = ins.exec() > 0;
    if (c.model != 0) {
        SQLite::Statement up(*db_,
                             "UPDATE devices SET model_number = ?2 WHERE mac = ?1 AND "
                             "model_number != ?2");
        up.bind(1, c.mac);
        up.bind(2, c.model);
        changed = up.exec() > 0 || changed;
    }
    if (c.connection != 0) {
        SQLite::Statement up(*db_,
                             "UPDATE devices SET connection = ?2 WHERE mac = ?1 AND "
                             "COALESCE(connection, 0) < ?2");
        up.bind(1, c.mac);
        up.bind(2, c.connection);
        changed = up.exec() > 0 || changed;
    }
    if (!changed) {
        lg()->debug(
            "InsertMac({}): bez zmian (mac/model/connection identyczne) — pomijam update_devices",
            c.mac);
        return;
    }
    lg()->info("Wykryto urządzenie: {}", c.mac);
    auto rows = load_device_rows(*db_);
    post([rows = std::move(rows)](DbUiSink& s) { s.apply_device_list(rows); });
}

namespace {

std::int64_t count_device_events(SQLite::Database& db, const std::string& mac) {
    SQLite::Statement counted(db,
                              "SELECT COUNT(*) FROM events WHERE device_id IN "
                              "(SELECT id FROM devices WHERE mac = ?1)");
    counted.bind(1, mac);
    counted.executeStep();
    return counted.getColumn(0).getInt64();
}

}  // namespace

void DbWorker::on(DeleteDevice& c) {
    lg()->info("try remove device {}", c.mac);
    // The terminal's downloaded events go with it (the schema cascades): a copy of
    // the file first, and no deletion without it.
    const std::int64_t events = count_device_events(*db_, c.mac);
    if (events > 0) {
        const std::string reason = "Przed usunięciem rejestratora " + c.mac + " i " +
                                   std::to_string(events) + " jego zdarzeń";
        Status backup = config_.take_backup
                            ? config_.take_backup(*this, reason)
                            : Status(fail("kopia zapasowa nie jest dostępna w tym programie"));
        if (!backup) {
            throw UserError("nie powstała kopia zapasowa bazy danych (" + backup.error() +
                            "). Rejestrator i jego zdarzenia (" + std::to_string(events) +
                            ") nie zostały usunięte.");
        }
        lg()->info("DB: Backup taken before deleting device {} with {} events", c.mac, events);
    }
    SQLite::Statement del(*db_, "DELETE FROM devices WHERE mac = ?1");
    del.bind(1, c.mac);
    del.exec();
    if (events > 0) {
        reload_lists("Błąd odczytu bazy danych: ");
        post_lists();
    }
    post_device_rows();
}

void DbWorker::on(CountDeviceEvents& c) {
    const std::int64_t events = count_device_events(*db_, c.mac);
    post_or_throw([mac = c.mac, events](DbUiSink& s) { s.apply_device_event_count(mac, events); });
}

void DbWorker::on(DeleteDeviceIfUnused& c) {
    SQLite::Statement del(*db_,
                          "DELETE FROM devices WHERE mac = ?1 AND NOT EXISTS (SELECT 1 FROM "
                          "events WHERE device_id = devices.id)");
    del.bind(1, c.mac);
    int removed = del.exec();
    lg()->info("Disconnect cleanup {}: removed {} unused device rows; history preserved", c.mac,
               removed);
    post_device_rows();
}

void DbWorker::on(UpdateAlias& c) {
    SQLite::Statement up(*db_, "UPDATE devices SET alias = ?1 WHERE mac = ?2");
    up.bind(1, c.alias);
    up.bind(2, c.mac);
    up.exec();
    post_device_rows();
}

void DbWorker::on(CheckDeviceTypes& c) {
    // The typed scheme as soon as one listed event comes from a terminal of it.
    std::int32_t result = terminals::scheme_code(terminals::EventScheme::Simple);
    // Employees named by id (namesakes apart); by trimmed display name when the
    // sender gave no ids.
    const bool by_id = !c.worker_ids.empty();
    std::vector<std::string_view> wanted;
    if (!by_id) {
        for (const auto& n : c.worker_names) {
            wanted.push_back(trim_unicode(n));
        }
    }
    for (const EventRef ev : *lists_.events) {
        if (!ev.valid_time()) {
            continue;
        }
        const std::int64_t code = *ev.time_number() / 1000000;
        CivilDate day{static_cast<int>(code / 10000), static_cast<unsigned>(code / 100 % 100),
                      static_cast<unsigned>(code % 100)};
        if (day < c.first_day || day > c.last_day) {
            continue;
        }
        if (by_id) {
            const auto worker = ev.worker_id();
            if (!worker || std::find(c.worker_ids.begin(), c.worker_ids.end(), *worker) ==
                               c.worker_ids.end()) {
                continue;
            }
        } else if (!wanted.empty()) {
            std::string name = reorder_display_name(ev.joined_worker_name(), name_order_);
            auto trimmed = trim_unicode(name);
            bool belongs = false;
            for (auto w : wanted) {
                belongs = belongs || w == trimmed;
            }
            if (!belongs) {
                continue;
            }
        }
        const terminals::TerminalModel* model =
            terminals::find_terminal_model(ev.joined_device_model());
        if (model && model->scheme == terminals::EventScheme::Typed) {
            result = terminals::scheme_code(terminals::EventScheme::Typed);
            break;
        }
    }
    post_or_throw([result](DbUiSink& s) { s.apply_report_device_type(result); });
}

void DbWorker::on(MergeUsbOtaIdentity& c) {
    const std::string& old_id = c.old_identity;
    const std::string& new_id = c.new_identity;
    try {
        if (terminals::find_terminal_model(c.model) == nullptr ||
            !is_provisional_identity(c.model, old_id)) {
            throw std::runtime_error("Nieprawidłowa stara tożsamość USB OTA");
        }
        if (!terminals::is_usable_mac(new_id)) {
            throw std::runtime_error("Nieprawidłowy MAC urządzenia po USB OTA");
        }
        SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        auto old_row = find_device_by_mac(*db_, old_id);
        if (!old_row) {
            throw std::runtime_error("Brak starego urządzenia dla USB OTA");
        }
        auto usb_or_wifi = [](std::int32_t kind) {
            return kind == static_cast<std::int32_t>(terminals::ConnectionKind::UsbCdc) ||
                   kind == static_cast<std::int32_t>(terminals::ConnectionKind::Wifi);
        };
        if (old_row->model != c.model || !usb_or_wifi(old_row->connection)) {
            throw std::runtime_error("Stare urządzenie USB OTA ma inny model lub transport HID");
        }
        auto alias = old_row->alias;
        auto auth = old_row->server_auth;
        std::int32_t kind = old_row->connection;
        if (auto dup = find_device_by_mac(*db_, new_id)) {
            if (dup->model != c.model || !usb_or_wifi(dup->connection)) {
                throw std::runtime_error(
                    "MAC po USB OTA jest przypisany do innego modelu lub transportu HID");
            }
            if (!blank(old_row->server_auth) && !blank(dup->server_auth) &&
                *old_row->server_auth != *dup->server_auth) {
                throw std::runtime_error("Konflikt danych uwierzytelniania urządzeń USB OTA");
            }
            alias = !blank(old_row->alias) ? old_row->alias : dup->alias;
            auth = !blank(old_row->server_auth) ? old_row->server_auth : dup->server_auth;
            kind = std::max(old_row->connection, dup->connection);
            SQLite::Statement move(*db_, "UPDATE events SET device_id = ?1 WHERE device_id = ?2");
            move.bind(1, old_row->id);
            move.bind(2, dup->id);
            move.exec();
            SQLite::Statement del(*db_, "DELETE FROM devices WHERE id = ?1");
            del.bind(1, dup->id);
            if (del.exec() != 1) {
                throw std::runtime_error("Nie udało się połączyć duplikatu urządzenia USB OTA");
            }
        }
        SQLite::Statement rename(*db_,
                                 "UPDATE devices SET mac = ?1, alias = ?2, server_auth = ?3, "
                                 "connection = ?4 WHERE id = ?5");
        rename.bind(1, new_id);
        bind_optional(rename, 2, alias);
        bind_optional(rename, 3, auth);
        rename.bind(4, kind);
        rename.bind(5, old_row->id);
        if (rename.exec() != 1) {
            throw std::runtime_error("Nie udało się zmienić tożsamości urządzenia USB OTA");
        }
        transaction.commit();
    } catch (const std::exception& e) {
        // Rolled back; the failure goes to the firmware dialog through its own path.
        lg()->error("USB OTA: nie połączono tożsamości {} → {}: {}", old_id, new_id, e.what());
        post_or_throw([old_id, text = std::string(e.what())](DbUiSink& s) {
            s.apply_identity_merge_failure(old_id, text);
        });
        return;
    }
    merged_[old_id] = new_id;
    lg()->info("USB OTA: połączono tożsamość {} → {}; historia zachowana", old_id, new_id);
    post_or_throw([old_id, new_id](DbUiSink& s) { s.apply_identity_merge(old_id, new_id); });
    post_device_rows();
    post([new_id, v = c.firmware_version, text = c.firmware_version_text](DbUiSink& s) {
        s.firmware_update_finished(new_id, v, text);
    });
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

void run_db_worker(Receiver<DbCommand> inbox, DbWorkerConfig config) {
    DbWorker worker(std::move(config));
    if (!worker.start()) {
        return;
    }
    while (true) {
        if (!worker.refresh_and_post()) {
            return;
        }
        auto command = inbox.recv();
        if (!command) {
            lg()->error("DB worker error: {}", "kanał poleceń zamknięty (brak nadawców)");
            return;
        }
        if (worker.serve(std::move(*command)) == DbWorker::Step::Stop) {
            return;
        }
    }
}

}  // namespace zud::db
