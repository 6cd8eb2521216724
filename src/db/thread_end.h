// The database thread ended while the program runs (a fault it could not get past): what
// the window says once, and how it answers the commands the thread did not serve.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "db/records.h"
#include "platform/channel.h"
#include "platform/ui_poster.h"

namespace zud::db {

class DbUiSink;

// What the window says once when the database thread has ended while the program runs, and
// every command the user gives after it is refused with.
inline constexpr const char* kDatabaseGoneText =
    "Baza danych przestała odpowiadać: program nie może już niczego w niej odczytać ani "
    "zapisać. Uruchom program ponownie. Szczegóły zapisano w dzienniku programu.";

// What a command the database thread will not serve (it has ended) leaves waiting: the
// download's dialog, the add-event dialog, a refusal the user is told, or nothing (the
// program's own requests, which go to the log alone).
enum class Unserved { Quiet, Download, AddedEvent, Told };
// The same for a message of one type.
template <typename T>
Unserved unserved_kind_of(const T& command) {
    if constexpr (std::is_same_v<T, DbCommand>) {
        return std::visit([](const auto& c) { return unserved_kind_of(c); }, command);
    } else if constexpr (std::is_same_v<T, CreateBackup>) {
        return command.automatic ? Unserved::Quiet : Unserved::Told;
    } else if constexpr (std::is_same_v<T, RegisterEvents>) {
        return Unserved::Download;
    } else if constexpr (std::is_same_v<T, AddEvent>) {
        return Unserved::AddedEvent;
    } else if constexpr (std::is_same_v<T, InsertMac> || std::is_same_v<T, DeleteDeviceIfUnused> ||
                         std::is_same_v<T, StoreReportedAlias> ||
                         std::is_same_v<T, GetTagsForWorker> ||
                         std::is_same_v<T, GenerateEventTable> ||
                         std::is_same_v<T, CheckDeviceTypes> ||
                         std::is_same_v<T, RefreshDatabaseCounts> ||
                         std::is_same_v<T, SyncEventSelectionFromReport> ||
                         std::is_same_v<T, CountDeviceEvents> || std::is_same_v<T, SetNameOrder> ||
                         std::is_same_v<T, Stop>) {
        return Unserved::Quiet;
    } else {
        return Unserved::Told;
    }
}
inline Unserved unserved_kind(const DbCommand& command) {
    return unserved_kind_of(command);
}

// The failure a download's dialog ends with when the thread will not store its events.
std::string download_gone_text();

// Answers in `sink` a command the ended thread did not serve where a dialog waits for it:
// a download's dialog ends with download_gone_text, the add-event dialog hears that the
// event was not stored, and a change sent with its number (answered_request) that it was
// not stored.
void answer_unserved(DbUiSink& sink, const DbCommand& command);

// What the database thread does when a fault has ended its loop while the program runs:
// the window is told first (DbUiSink::database_gone), then the inbox is closed (every later
// send fails) and the commands it held, with `serving` (the one being served, where a dialog
// waits for it) first, are answered (answer_unserved) after that word.
void tell_thread_end(Receiver<DbCommand>& inbox, const std::shared_ptr<UiPoster>& poster,
                     const std::shared_ptr<DbUiSink>& sink, std::optional<DbCommand> serving);

}  // namespace zud::db
