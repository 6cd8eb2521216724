/*
 * Turns a database command into a fixed text naming the type it holds. The public function visits
 * the command's active alternative and passes only that alternative's type to a compile-time chain
 * of comparisons, which picks a string literal. The values inside the command are never read, so
 * two commands of one type give the same text whatever they carry.
 */
#include <type_traits>

#include "db/records.h"

namespace zud::db {

namespace {
// Expects a plain type, without const or reference, since the comparisons match exact types only.
// A type with no branch of its own falls to the last one and gives "Stop" without a compile error,
// so a new alternative needs its branch here.
template <typename T>
constexpr const char* name_of() {
    if constexpr (std::is_same_v<T, AddWorker>)
        return "AddWorker";
    else if constexpr (std::is_same_v<T, EditWorker>)
        return "EditWorker";
    else if constexpr (std::is_same_v<T, DeleteWorker>)
        return "DeleteWorker";
    else if constexpr (std::is_same_v<T, AddEvent>)
        return "AddEvent";
    else if constexpr (std::is_same_v<T, AddTag>)
        return "AddTag";
    else if constexpr (std::is_same_v<T, AssignTag>)
        return "AssignTag";
    else if constexpr (std::is_same_v<T, EditEvent>)
        return "EditEvent";
    else if constexpr (std::is_same_v<T, DeleteTag>)
        return "DeleteTag";
    else if constexpr (std::is_same_v<T, CheckAndDeleteTag>)
        return "CheckAndDeleteTag";
    else if constexpr (std::is_same_v<T, RegisterEvents>)
        return "RegisterEvents";
    else if constexpr (std::is_same_v<T, GetTagsForWorker>)
        return "GetTagsForWorker";
    else if constexpr (std::is_same_v<T, DeleteEvent>)
        return "DeleteEvent";
    else if constexpr (std::is_same_v<T, GenerateReportTable>)
        return "GenerateReportTable";
    else if constexpr (std::is_same_v<T, GenerateReportTableMulti>)
        return "GenerateReportTableMulti";
    else if constexpr (std::is_same_v<T, GenerateEventTable>)
        return "GenerateEventTable";
    else if constexpr (std::is_same_v<T, GenerateReportFile>)
        return "GenerateReportFile";
    else if constexpr (std::is_same_v<T, GenerateReportCombined>)
        return "GenerateReportCombined";
    else if constexpr (std::is_same_v<T, CheckDeviceTypes>)
        return "CheckDeviceTypes";
    else if constexpr (std::is_same_v<T, ExportDb>)
        return "ExportDb";
    else if constexpr (std::is_same_v<T, ExportDbAnonymous>)
        return "ExportDbAnonymous";
    else if constexpr (std::is_same_v<T, CreateBackup>)
        return "CreateBackup";
    else if constexpr (std::is_same_v<T, ImportDb>)
        return "ImportDb";
    else if constexpr (std::is_same_v<T, ExportWorkers>)
        return "ExportWorkers";
    else if constexpr (std::is_same_v<T, ImportWorkers>)
        return "ImportWorkers";
    else if constexpr (std::is_same_v<T, InsertMac>)
        return "InsertMac";
    else if constexpr (std::is_same_v<T, MergeUsbOtaIdentity>)
        return "MergeUsbOtaIdentity";
    else if constexpr (std::is_same_v<T, DeleteDevice>)
        return "DeleteDevice";
    else if constexpr (std::is_same_v<T, DeleteDeviceIfUnused>)
        return "DeleteDeviceIfUnused";
    else if constexpr (std::is_same_v<T, UpdateAlias>)
        return "UpdateAlias";
    else if constexpr (std::is_same_v<T, RefreshDatabaseCounts>)
        return "RefreshDatabaseCounts";
    else if constexpr (std::is_same_v<T, SetNameOrder>)
        return "SetNameOrder";
    else if constexpr (std::is_same_v<T, SyncEventSelectionFromReport>)
        return "SyncEventSelectionFromReport";
    else
        return "Stop";
}
}  // namespace

// The pointer is to a string literal: it outlives the command, and the caller must not free it.
const char* command_name(const DbCommand& command) {
    // `c` is a const reference, so for an EditWorker `decltype(c)` is `const EditWorker&`, which
    // equals none of the listed types; without the decay every command would come out as "Stop".
    return std::visit([](const auto& c) { return name_of<std::decay_t<decltype(c)>>(); }, command);
}

}  // namespace zud::db
