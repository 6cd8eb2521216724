// Plain records the database thread reads and posts, and the messages it serves.
//
// Everything here is a value type without Qt: the UI thread receives copies of
// the lists inside posted tasks, and every other thread talks to the database
// thread only by sending a DbCommand.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/clock.h"
#include "terminals/events.h"

namespace zud::db {

// ---------------------------------------------------------------------------
// Records of the lists refreshed after every command. Fields named `joined_...`
// are read through a join from another table (cards, workers, devices) and are
// not stored in the record's own row.

// One employee with the tags assigned to him.
struct Worker {
    std::int64_t id = 0;
    std::string firstName;
    std::string lastName;
    std::string position;                        // empty when NULL in the database
    std::string department;                      // empty when NULL in the database
    std::vector<std::string> joined_tag_tokens;  // tokens of his cards, each once, in card order
    std::int64_t joined_event_count = 0;         // his events deleted with him (shown as his)
    bool operator==(const Worker&) const = default;
};

// One RFID tag (a row of `cards`) with the worker it is assigned to.
struct Tag {
    std::int64_t id = 0;
    std::string token;  // exactly as stored
    std::optional<std::int64_t> worker_id;
    std::optional<std::string> joined_worker_name;  // the worker's first name, a space, last name
    bool operator==(const Tag&) const = default;
};

// One row of `events` joined with its tag, the tag's current worker and its terminal.
struct Event {
    std::optional<std::int64_t> tag_id;  // the event's card_id
    std::int64_t id = 0;
    std::optional<std::int64_t> worker_id;  // worker the tag is assigned to now
    std::string joined_worker_name;         // first name, one space, last name; may be empty
    std::string joined_tag_token;           // token of the tag; empty when none
    std::int32_t joined_device_model = -1;  // -1 when the terminal row is gone
    std::int32_t joined_device_connection = 0;
    std::string joined_device_alias;  // alias when non-empty, else the MAC text
    std::string eventType;            // "RFID", "Date", "PowerON", ...
    std::string eventMarker;          // "Start", "Stop", "Break", "Remote", "NA", "NA_SIMPLE"
    std::string dateTime;             // YYYY-MM-DDTHH:MM:SSZ
    std::string eventSource;          // "USB", "APP", "DELETED"
    std::optional<std::int64_t> based_on_event_id;  // set on corrections
    bool operator==(const Event&) const = default;
};

// ---------------------------------------------------------------------------
// Terminals.

// Links and model codes of terminals: see terminals/kinds.h and terminals/terminal_models.h.

// A full row of `devices` (what an import keeps and restores); NULL reads as absent.
struct DeviceRecord {
    std::string mac;
    std::optional<std::string> alias;
    std::optional<std::string> server_auth;
    std::optional<std::int64_t> model_number;
    std::optional<std::int64_t> connection;
    bool operator==(const DeviceRecord&) const = default;
};

// One entry of the device list posted to the UI, newest row first. The UI fills
// the remaining fields of its own device row (firmware, clock, status) later.
struct DeviceRow {
    std::int64_t id = 0;
    std::string mac;
    std::string alias;            // empty when NULL
    std::int32_t model = 0;       // model code; 0 when not reported
    std::int32_t connection = 0;  // ConnectionKind value; 0 when NULL
    bool operator==(const DeviceRow&) const = default;
};

// ---------------------------------------------------------------------------
// Messages of the database thread (in the order of their tags).
//
// Every message type carries its name (`kName`, as senders write it in their
// "Błąd wysyłania <name>: ..." lines) and what the user is told when serving it
// fails (`kUserFailure`, the start of the message shown; nullptr: the failure
// only goes to the log, because the message is not the user's own action or its
// module has a failure path of its own). A message may name the start of its own
// log line for a failure (`kLogFailure`); the others share the loop's.

// The PDF page's margin on each side, in millimetres, until the settings give others:
// the one default of the settings, the report request and the page layout.
inline constexpr int kDefaultPdfMarginMm = 10;

struct AddWorker {  // tag 0
    static constexpr const char* kName = "AddWorker";
    static constexpr const char* kUserFailure = "Nie udało się dodać pracownika";
    std::string first_name;
    std::string last_name;
    std::string position;
    std::string department;
    // The sender's number, named again by its answer (change_answered); 0: none asked.
    std::uint64_t request = 0;
};

struct EditWorker {  // tag 1
    static constexpr const char* kName = "EditWorker";
    static constexpr const char* kUserFailure = "Nie udało się zmienić danych pracownika";
    std::string old_first_name;
    std::string old_last_name;
    std::string old_position;
    std::string old_department;
    std::string new_first_name;
    std::string new_last_name;
    std::string new_position;
    std::string new_department;
    // The row the UI captured; when set it identifies the worker instead of the old texts.
    std::optional<std::int64_t> worker_id;
    std::uint64_t request = 0;  // as in AddWorker
};

struct DeleteWorker {  // tag 2
    static constexpr const char* kName = "DeleteWorker";
    static constexpr const char* kUserFailure = "Nie udało się usunąć pracownika";
    std::string first_name;
    std::string last_name;
    std::string position;
    std::string department;
    std::optional<std::int64_t> worker_id;  // as in EditWorker
};

struct AddEvent {  // tag 3
    static constexpr const char* kName = "AddEvent";
    static constexpr const char* kUserFailure = "Nie udało się dodać zdarzenia";
    static constexpr const char* kLogFailure = "Błąd dodawania zdarzenia";
    std::string event_marker;
    std::string worker_name;  // display name
    std::string tag_token;
    std::string event_type;
    std::string occurred_at;                // YYYY-MM-DDTHH:MM:SSZ
    std::optional<std::int64_t> worker_id;  // when set, used instead of the display name
    // The sender's number for this add, named again by its answer (event_add_answered), so
    // that the answer reaches the dialog that sent it and no dialog opened later.
    std::uint64_t request = 0;
};

struct AddTag {  // tag 4
    static constexpr const char* kName = "AddTag";
    static constexpr const char* kUserFailure = "Nie udało się dodać znacznika RFID";
    std::optional<std::string> worker_name;  // display name; absent: unassigned
    std::string tag_token;
    std::optional<std::int64_t> worker_id;  // when set, used instead of the display name
    std::uint64_t request = 0;              // as in AddWorker
};

// Tag 5: AssignTag and UnassignTag share one message.
struct AssignTag {
    static constexpr const char* kName = "AssignTag";
    static constexpr const char* kUserFailure = "Nie udało się przypisać znacznika RFID";
    // The same message without a worker: the name and failure text it goes by.
    static constexpr const char* kUnassignName = "UnassignTag";
    static constexpr const char* kUnassignFailure =
        "Nie udało się usunąć przypisania znacznika RFID";
    bool unassigns() const { return !worker_name && !worker_id; }
    std::uint8_t assign_flag = 0;            // flag of the assign callback; not read here
    std::uint8_t confirmed = 0;              // reassignment confirmed (0 or 1)
    std::optional<std::string> worker_name;  // absent for UnassignTag
    std::string tag_token;
    std::optional<std::int64_t> worker_id;  // when set, used instead of the display name
    // As in AddWorker. An assignment answered by the reassignment question is not stored:
    // the question's confirmation is a change of its own.
    std::uint64_t request = 0;
};

struct EditEvent {  // tag 6
    static constexpr const char* kName = "EditEvent";
    static constexpr const char* kUserFailure = "Nie udało się zmienić zdarzenia";
    static constexpr const char* kLogFailure = "Błąd edycji zdarzenia";
    std::int64_t event_id = 0;
    std::string worker_name;
    std::string tag_token;
    std::string event_type;
    std::string occurred_at;
    std::string event_marker;
    std::optional<std::int64_t> worker_id;  // when set, used instead of the display name
    std::uint64_t request = 0;              // as in AddWorker
};

struct DeleteTag {  // tag 7
    static constexpr const char* kName = "DeleteTag";
    static constexpr const char* kUserFailure = "Nie udało się usunąć znacznika RFID";
    std::string tag_token;
};

struct CheckAndDeleteTag {  // tag 8
    static constexpr const char* kName = "CheckAndDeleteTag";
    static constexpr const char* kUserFailure = "Nie udało się usunąć znacznika RFID";
    std::string tag_token;
};

// One event downloaded from a terminal; stored with the names of its kind (the
// event's marker) and source (its type).
using DownloadedEvent = terminals::TerminalEvent;

struct RegisterEvents {  // tag 9
    static constexpr const char* kName = "RegisterEvents";
    static constexpr const char* kUserFailure = nullptr;
    std::int32_t model = 0;
    std::vector<DownloadedEvent> events;
    std::string terminal_name;  // MAC text, possibly followed by "-" and digits
};

struct GetTagsForWorker {  // tag 10
    static constexpr const char* kName = "GetTagsForWorker";
    static constexpr const char* kUserFailure = nullptr;
    std::string worker_name;
    std::optional<std::int64_t> worker_id;  // when set, used instead of the display name
};

struct DeleteEvent {  // tag 11
    static constexpr const char* kName = "DeleteEvent";
    static constexpr const char* kUserFailure = "Nie udało się usunąć ani przywrócić zdarzenia";
    std::int64_t event_id = -1;  // -1 when the UI's id text is not a number
};

// Values shared by the report requests.
struct ReportSelection {
    std::int32_t report_device_type = 0;  // model code chosen on the reports page
    CivilDate first_day;
    CivilDate last_day;
    std::int32_t max_break_warning = 0;  // minutes
    std::chrono::nanoseconds work_time_limit{0};
    std::chrono::nanoseconds min_break_time{0};
};

// Presentation data of a report file.
struct ReportFileOptions {
    std::string output_file;
    std::uint8_t count_break = 0;
    std::uint8_t count_remote = 0;
    std::int32_t break_time = 0;   // minutes
    std::int32_t report_kind = 0;  // 1 = detailed report, other = work-time card
    std::string company_name;
    std::string company_addr;
    std::string company_addr2;
    std::string company_tin;
    std::string company_logo;  // path
    double margin_left = kDefaultPdfMarginMm;
    double margin_right = kDefaultPdfMarginMm;
    double margin_top = kDefaultPdfMarginMm;
    double margin_bottom = kDefaultPdfMarginMm;
};

struct GenerateReportTable {  // tag 12
    static constexpr const char* kName = "GenerateReportTable";
    static constexpr const char* kUserFailure = "Nie udało się przygotować tabeli raportu";
    ReportSelection selection;
    std::string worker_name;
    std::optional<std::int64_t> worker_id;
    std::uint64_t table_request = 0;  // the sender's number of the request, given back
};

struct GenerateReportTableMulti {  // tag 13
    static constexpr const char* kName = "GenerateReportTableMulti";
    static constexpr const char* kUserFailure = "Nie udało się przygotować tabeli raportu";
    ReportSelection selection;
    std::vector<std::string> worker_names;
    std::vector<std::int64_t> worker_ids;  // same order as the names when filled
    std::uint64_t table_request = 0;       // the sender's number of the request, given back
};

struct GenerateEventTable {  // tag 14
    static constexpr const char* kName = "GenerateEventTable";
    static constexpr const char* kUserFailure = nullptr;
};

struct GenerateReportFile {  // tag 15
    static constexpr const char* kName = "GenerateReportFile";
    static constexpr const char* kUserFailure = "Nie udało się utworzyć raportu";
    ReportSelection selection;
    std::string worker_name;
    std::optional<std::int64_t> worker_id;
    ReportFileOptions file;
};

struct GenerateReportCombined {  // tag 16
    static constexpr const char* kName = "GenerateReportCombined";
    static constexpr const char* kUserFailure = "Nie udało się utworzyć raportu";
    ReportSelection selection;
    std::vector<std::string> worker_names;
    std::vector<std::int64_t> worker_ids;
    ReportFileOptions file;
};

struct CheckDeviceTypes {  // tag 17
    static constexpr const char* kName = "CheckDeviceTypes";
    static constexpr const char* kUserFailure = nullptr;
    CivilDate first_day;
    CivilDate last_day;
    std::vector<std::string> worker_names;
    std::vector<std::int64_t> worker_ids;  // same order as the names when filled; used instead
};

struct ExportDb {  // tag 18
    static constexpr const char* kName = "ExportDb";
    static constexpr const char* kUserFailure = nullptr;
    std::string target_path;
};

struct ExportDbAnonymous {  // tag 19
    static constexpr const char* kName = "ExportDbAnonymous";
    static constexpr const char* kUserFailure = nullptr;
    std::string target_path;
};

struct CreateBackup {  // tag 20
    static constexpr const char* kName = "CreateBackup";
    static constexpr const char* kUserFailure = nullptr;
    std::string reason;
    bool automatic = false;  // queued by the program at start, not asked for by the user
};

struct ImportDb {  // tag 21
    static constexpr const char* kName = "ImportDb";
    static constexpr const char* kUserFailure = nullptr;
    bool keep_devices = false;
    std::string source_path;
};

struct ExportWorkers {  // tag 22
    static constexpr const char* kName = "ExportWorkers";
    static constexpr const char* kUserFailure = nullptr;
    std::string target_path;
};

struct ImportWorkers {  // tag 23
    static constexpr const char* kName = "ImportWorkers";
    static constexpr const char* kUserFailure = nullptr;
    std::string source_path;
};

struct InsertMac {  // tag 24
    static constexpr const char* kName = "InsertMac";
    static constexpr const char* kUserFailure = nullptr;
    std::int32_t model = 0;
    std::int32_t connection = 0;  // ConnectionKind value
    std::string mac;
};

struct MergeUsbOtaIdentity {  // tag 25
    static constexpr const char* kName = "MergeUsbOtaIdentity";
    static constexpr const char* kUserFailure = nullptr;
    std::int32_t model = 0;
    std::int32_t firmware_version = 0;
    std::string old_identity;
    std::string new_identity;
    std::string firmware_version_text;
};

struct DeleteDevice {  // tag 26
    static constexpr const char* kName = "DeleteDevice";
    static constexpr const char* kUserFailure = "Nie udało się usunąć rejestratora";
    std::string mac;
};

struct DeleteDeviceIfUnused {  // tag 27
    static constexpr const char* kName = "DeleteDeviceIfUnused";
    static constexpr const char* kUserFailure = nullptr;
    std::string mac;
};

struct UpdateAlias {  // tag 28
    static constexpr const char* kName = "UpdateAlias";
    static constexpr const char* kUserFailure = "Nie udało się zmienić nazwy rejestratora";
    std::string mac;
    std::string alias;
};

struct RefreshDatabaseCounts {  // tag 29
    static constexpr const char* kName = "RefreshDatabaseCounts";
    static constexpr const char* kUserFailure = nullptr;
};

struct SetNameOrder {  // tag 30
    static constexpr const char* kName = "SetNameOrder";
    static constexpr const char* kUserFailure = nullptr;
    std::int32_t name_order = 0;
};

struct SyncEventSelectionFromReport {  // tag 31
    static constexpr const char* kName = "SyncEventSelectionFromReport";
    static constexpr const char* kUserFailure = nullptr;
    std::string worker_name;
    std::string period_start;
    std::string period_end;
};

// How many stored events name the terminal (the delete dialog says it).
struct CountDeviceEvents {  // tag 32
    static constexpr const char* kName = "CountDeviceEvents";
    static constexpr const char* kUserFailure = nullptr;
    std::string mac;
};

struct Stop {  // tag 33
    static constexpr const char* kName = "Stop";
    static constexpr const char* kUserFailure = nullptr;
};

// "Generuj osobne raporty": one report file per chosen employee, written one after the
// other as one run. The user hears once, when not every report was written: how many
// were, and why the rest were not.
struct SeparateReport {
    GenerateReportFile report;
    // Not empty: no file name could be made for this employee's report, and why.
    std::string refused;
};
struct GenerateSeparateReports {  // tag 34
    static constexpr const char* kName = "GenerateSeparateReports";
    static constexpr const char* kUserFailure = "Nie wszystkie raporty zostały utworzone";
    std::vector<SeparateReport> reports;  // in the order the employees were chosen
};

// The alias a terminal reported when it was identified, which the program stores on its own
// (no rename the user asked for): while another program holds zud.db it waits with the
// terminal's registration and is stored right after it; its failures go to the log alone.
struct StoreReportedAlias {  // tag 35
    static constexpr const char* kName = "StoreReportedAlias";
    static constexpr const char* kUserFailure = nullptr;
    std::string mac;
    std::string alias;
};

using DbCommand =
    std::variant<AddWorker, EditWorker, DeleteWorker, AddEvent, AddTag, AssignTag, EditEvent,
                 DeleteTag, CheckAndDeleteTag, RegisterEvents, GetTagsForWorker, DeleteEvent,
                 GenerateReportTable, GenerateReportTableMulti, GenerateEventTable,
                 GenerateReportFile, GenerateReportCombined, CheckDeviceTypes, ExportDb,
                 ExportDbAnonymous, CreateBackup, ImportDb, ExportWorkers, ImportWorkers, InsertMac,
                 MergeUsbOtaIdentity, DeleteDevice, DeleteDeviceIfUnused, UpdateAlias,
                 RefreshDatabaseCounts, SetNameOrder, SyncEventSelectionFromReport,
                 CountDeviceEvents, Stop, GenerateSeparateReports, StoreReportedAlias>;

// Every alternative must carry both constants: a message without them does not compile.
template <typename T>
concept DbMessage = requires {
    { T::kName } -> std::convertible_to<const char*>;
    { T::kUserFailure } -> std::convertible_to<const char*>;
};
template <typename... T>
constexpr bool all_db_messages(const std::variant<T...>*) {
    return (DbMessage<T> && ...);
}
static_assert(all_db_messages(static_cast<const DbCommand*>(nullptr)),
              "every DbCommand alternative declares kName and kUserFailure");

// The message's name as senders write it in "Błąd wysyłania <name>: ..." lines.
inline const char* command_name(const DbCommand& command) {
    if (const auto* a = std::get_if<AssignTag>(&command); a && a->unassigns())
        return AssignTag::kUnassignName;
    return std::visit([](const auto& c) { return std::decay_t<decltype(c)>::kName; }, command);
}

// What the user is told when serving the message fails; nullptr: only the log.
inline const char* command_user_failure(const DbCommand& command) {
    if (const auto* a = std::get_if<AssignTag>(&command); a && a->unassigns())
        return AssignTag::kUnassignFailure;
    return std::visit([](const auto& c) { return std::decay_t<decltype(c)>::kUserFailure; },
                      command);
}

// What the user is told when serving the message met zud.db held by another program
// (SQLite's busy wait ran out): its own failure text, or for a message whose other failures
// go to the log alone, this one; the program that holds the file follows.
inline const char* command_held_failure(const DbCommand& command) {
    const char* failure = command_user_failure(command);
    return failure != nullptr ? failure : "Program nie wykonał polecenia w bazie danych";
}

// The number a change other than AddEvent was sent with, which its answer names
// (DbUiSink::change_answered); 0 for a message sent without one.
inline std::uint64_t answered_request(const DbCommand& command) {
    return std::visit(
        [](const auto& c) -> std::uint64_t {
            using T = std::decay_t<decltype(c)>;
            if constexpr (!std::is_same_v<T, AddEvent> && requires { c.request; })
                return c.request;
            else
                return 0;
        },
        command);
}

// The start of the log line of a failed message (the error follows after ": ").
inline const char* command_log_failure(const DbCommand& command) {
    return std::visit(
        [](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (requires { T::kLogFailure; })
                return T::kLogFailure;
            else
                return "Błąd obsługi komunikatu bazy danych — pomijam, wątek kontynuuje pracę";
        },
        command);
}

}  // namespace zud::db
