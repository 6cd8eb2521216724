#include "db/safety_copy.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "db/database_files.h"
#include "db/found_file.h"
#include "db/text.h"
#include "platform/durable_file.h"
#include "platform/errno_text.h"
#include "platform/log.h"

namespace zud::db {

namespace {

std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

constexpr const char* kNoDatabaseFolder = "Nie można ustalić katalogu bazy";

}  // namespace

std::string safety_copy_name(std::chrono::system_clock::time_point at) {
    std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "zud_pre_dedup_%04d%02d%02d_%02d%02d%02d.db", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

namespace {

std::string numbered_safety_copy_name(const std::string& name, int number) {
    if (number <= 1) {
        return name;
    }
    return name.substr(0, name.size() - 3) + "_" + std::to_string(number) + ".db";
}

bool disk_full_text(const std::string& text) {
    for (int err : kNoRoomErrnos) {
        if (text.find(errno_text(err)) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The date, time and number of a copy's name, in the order the copies were taken;
// nothing for another name.
std::optional<std::pair<std::string, long>> safety_copy_order(const std::string& name) {
    constexpr std::string_view prefix = "zud_pre_dedup_";
    constexpr std::size_t stamp = 15;  // YYYYMMDD_HHMMSS
    if (!name.starts_with(prefix) || !name.ends_with(".db") ||
        name.size() < prefix.size() + stamp + 3) {
        return std::nullopt;
    }
    const std::string at = name.substr(prefix.size(), stamp);
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (i == 8 ? at[i] != '_' : (at[i] < '0' || at[i] > '9')) {
            return std::nullopt;
        }
    }
    const std::string rest =
        name.substr(prefix.size() + stamp, name.size() - prefix.size() - stamp - 3);
    if (rest.empty()) {
        return std::make_pair(at, 1L);
    }
    if (rest.size() < 2 || rest.size() > 7 || rest[0] != '_' ||
        rest.find_first_not_of("0123456789", 1) != std::string::npos) {
        return std::nullopt;
    }
    return std::make_pair(at, std::stol(rest.substr(1)));
}

}  // namespace

bool disk_full_error(SQLite::Database& db, const std::exception& e) {
    if (const auto* failure = dynamic_cast<const SQLite::Exception*>(&e)) {
        const int code = failure->getErrorCode();
        if (code == SQLITE_FULL) {
            return true;
        }
        if (code == SQLITE_IOERR) {
            const int err = sqlite3_system_errno(db.getHandle());
            return no_room_errno(err);
        }
    }
    return disk_full_text(e.what());
}

std::vector<fs::path> safety_copies_in(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (safety_copy_order(it->path().filename().string())) {
            found.push_back(it->path());
        }
    }
    return found;
}

void remove_copies_of_failed_plan(const fs::path& folder, const std::vector<fs::path>& before,
                                  const std::string& told) {
    for (const auto& copy : safety_copies_in(folder)) {
        if (std::find(before.begin(), before.end(), copy) != before.end()) {
            continue;
        }
        if (told.find(copy.string()) != std::string::npos) {
            lg()->info("Kopia zapasowa {} pozostaje: wskazuje ją komunikat o błędzie",
                       copy.string());
            continue;
        }
        std::error_code ec;
        fs::remove(copy, ec);
        lg()->info("Usunięto kopię zapasową {}: plik bazy danych pozostał bez zmian",
                   copy.string());
    }
}

std::uintmax_t room_for_opening(const fs::path& given) {
    const fs::path db_path = linked_file(given);
    auto size_of = [](const fs::path& path) -> std::uintmax_t {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(path, ec);
        return ec ? 0 : size;
    };
    const std::uintmax_t file = size_of(db_path) + size_of(with_suffix(db_path, "-wal")) +
                                size_of(with_suffix(db_path, "-journal"));
    // Measured on older layouts of 1 MB and 140 MB (every table rebuilt, the indexes of
    // events made), the most the opening holds at once: the copy the file is read on with
    // its companions played, the safety copy, a table rebuilt beside its old rows, the
    // indexes and the journal, about 4 times the file. In WAL mode the -wal of the copy also
    // grows with the pages the plan writes until a checkpoint can start it again (with the
    // 1000 pages of an automatic checkpoint, 4 MB): 6 to 8 times the file.
    // An older layout whose rows the plan merges, cuts and keeps apart (2.1 MB with 4,000
    // twins) held 5.8 times the file at its peak.
    const bool wal_mode = present(with_suffix(db_path, "-wal")) || header_says_wal(db_path);
    return wal_mode ? file * 7 + 4'000'000 : file * 6 + 1'000'000;
}

std::string repair_space_notice(const fs::path& db_path, std::string_view then,
                                std::uintmax_t extra) {
    const fs::path folder = db_path.has_parent_path() ? db_path.parent_path() : fs::path(".");
    return room_notice(folder, room_for_opening(db_path) + extra, then);
}

std::string room_notice(const fs::path& folder, std::uintmax_t room, std::string_view then) {
    std::error_code ec;
    const fs::space_info space = fs::space(folder, ec);
    auto megabytes = [](std::uintmax_t bytes) {
        return std::to_string(std::max<std::uintmax_t>(1, (bytes + 999'999) / 1'000'000));
    };
    std::string text = "Naprawa bazy danych wymaga wolnego miejsca na dysku: około " +
                       megabytes(room) + " MB w folderze " + folder.string();
    if (!ec) {
        text += " (wolne: " + std::to_string(space.available / 1'000'000) + " MB)";
    }
    return text + ". Zwolnij miejsce na dysku i " + std::string(then) + ".";
}

Status SafetyCopy::ensure(SQLite::Database& db) {
    if (path_) {
        return Status::success();
    }
    if (!db_path_.has_parent_path()) {
        return fail(ErrorKind::NoDatabaseFolder, kNoDatabaseFolder);
    }
    const std::string name = safety_copy_name(clock_.now());
    const fs::path folder = db_path_.parent_path();
    // A copy in the same second (a start right after one that was cut short) takes the
    // number after the highest of that second, so the names keep the order of the
    // copies; a copy appears under its name only when complete.
    const std::string stamp = safety_copy_order(name)->first;
    auto name_of = [&](int number) { return numbered_safety_copy_name(name, number); };
    while (auto number =
               next_free_number(folder, stamp, safety_copy_order, name_of, kMaxSafetyCopyNumber)) {
        const fs::path target = folder / name_of(*number);
        bool full = false;
        Status written = write_file_durably(
            target,
            [&](const fs::path& temporary) -> Status {
                try {
                    SQLite::Statement vacuum(db, "VACUUM INTO (?1)");
                    vacuum.bind(1, temporary.string());
                    vacuum.exec();
                } catch (const std::exception& e) {
                    full = disk_full_error(db, e);
                    return fail(e.what());
                }
                return {};
            },
            ExistingFile::Keep);
        if (written) {
            path_ = target;
            failure_.reset();
            return Status::success();
        }
        if (written.kind() == ErrorKind::NameTaken) {
            continue;  // taken meanwhile
        }
        if (full || written.kind() == ErrorKind::DiskFull || disk_full_text(written.error())) {
            disk_full_ = true;
        } else {
            failure_ = written.error();
        }
        return written;
    }
    failure_ = "brak wolnej nazwy kopii w katalogu " + db_path_.parent_path().string();
    return fail(*failure_);
}

namespace {

constexpr std::string_view kNamedListHeading =
    "# Kopie zapasowe bazy danych wskazane w komunikatach programu (program ich nie usuwa):";

}  // namespace

std::optional<std::vector<std::string>> named_safety_copies(const fs::path& folder) {
    const fs::path list = folder / kNamedSafetyCopiesList;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(list, ec))) {
        if (ec && ec != std::errc::no_such_file_or_directory) {
            return std::nullopt;
        }
        return std::vector<std::string>{};
    }
    std::FILE* file = std::fopen(list.c_str(), "rb");
    if (file == nullptr) {
        lg()->error("Nie można odczytać listy kopii zapasowych {}: {}", list.string(),
                    errno_text(errno));
        return std::nullopt;
    }
    std::string text;
    char buf[4096];
    std::size_t got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, file)) > 0) {
        text.append(buf, got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        lg()->error("Nie można odczytać listy kopii zapasowych {}", list.string());
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line.front() != '#') {
            names.push_back(std::move(line));
        }
        at = end + 1;
    }
    return names;
}

std::vector<fs::path> keep_named_safety_copies(const fs::path& folder,
                                               const std::vector<std::string>& told) {
    std::vector<fs::path> added;
    const bool names_any = std::any_of(told.begin(), told.end(), [](const std::string& text) {
        return text.find("zud_pre_dedup_") != std::string::npos;
    });
    if (!names_any) {
        return added;
    }
    auto listed = named_safety_copies(folder);
    if (!listed) {
        return added;  // told in the log; the list that is there stays as it is
    }
    for (const auto& copy : safety_copies_in(folder)) {
        const std::string name = copy.filename().string();
        const bool named = std::any_of(told.begin(), told.end(), [&](const std::string& text) {
            return text.find(copy.string()) != std::string::npos;
        });
        if (named && std::find(listed->begin(), listed->end(), name) == listed->end()) {
            listed->push_back(name);
            added.push_back(copy);
        }
    }
    if (added.empty()) {
        return added;
    }
    std::string text(kNamedListHeading);
    text += '\n';
    for (const auto& name : *listed) {
        text += name + '\n';
    }
    const fs::path list = folder / kNamedSafetyCopiesList;
    if (auto written = write_file_durably(list, text); !written) {
        lg()->error("Nie można zapisać listy kopii zapasowych {}: {}", list.string(),
                    written.error());
        return {};
    }
    for (const auto& copy : added) {
        lg()->info("Kopia zapasowa {} pozostaje na stałe: wskazuje ją komunikat programu",
                   copy.string());
    }
    return added;
}

std::vector<fs::path> remove_old_safety_copies(const fs::path& folder, std::size_t keep) {
    const auto named = named_safety_copies(folder);
    if (!named) {
        lg()->warn(
            "Stare kopie zapasowe w {} pozostają: nie można odczytać listy kopii "
            "wskazanych w komunikatach",
            folder.string());
        return {};
    }
    std::vector<std::pair<std::pair<std::string, long>, fs::path>> copies;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) {
            continue;
        }
        if (auto order = safety_copy_order(it->path().filename().string())) {
            copies.emplace_back(*order, it->path());
        }
    }
    std::vector<fs::path> removed;
    if (copies.size() <= keep) {
        return removed;
    }
    std::sort(copies.begin(), copies.end());
    copies.resize(copies.size() - keep);
    for (const auto& [order, path] : copies) {
        if (std::find(named->begin(), named->end(), path.filename().string()) != named->end()) {
            continue;  // a notice told the user what it holds
        }
        std::error_code remove_ec;
        if (!fs::remove(path, remove_ec)) {
            lg()->error("Nie można usunąć starej kopii zapasowej {}: {}", path.string(),
                        remove_ec.message());
            continue;
        }
        lg()->info("Usunięto starą kopię zapasową sprzed czyszczenia {} (zostaje {} najnowszych)",
                   path.string(), keep);
        removed.push_back(path);
    }
    return removed;
}

void switch_off_triggers_and_views(SQLite::Database& db) {
    for (int option : {SQLITE_DBCONFIG_ENABLE_TRIGGER, SQLITE_DBCONFIG_ENABLE_VIEW}) {
        int now = 1;
        if (sqlite3_db_config(db.getHandle(), option, 0, &now) != SQLITE_OK || now != 0) {
            throw std::runtime_error("nie można wyłączyć wyzwalaczy i widoków bazy danych");
        }
    }
}

void remove_triggers_and_views(SQLite::Database& db, SafetyCopy& copy) {
    struct Entry {
        std::string type;
        std::string name;
    };
    std::vector<Entry> found;
    try {
        SQLite::Statement q(db,
                            "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', "
                            "'view') ORDER BY type, name");
        while (q.executeStep()) {
            found.push_back({q.getColumn(0).getString(), q.getColumn(1).getString()});
        }
    } catch (const std::exception& e) {
        lg()->error("Błąd odczytu wyzwalaczy i widoków bazy danych: {}", e.what());
        return;
    }
    if (found.empty()) {
        return;
    }
    if (auto made = copy.ensure(db); !made) {
        lg()->error(
            "Błąd kopii zapasowej przed usunięciem wyzwalaczy i widoków — pozostają "
            "(program ich nie uruchamia): {}",
            made.error());
        return;
    }
    lg()->info("Kopia zapasowa przed usunięciem wyzwalaczy i widoków: {}", copy.path()->string());
    for (const auto& e : found) {
        const bool trigger = e.type == "trigger";
        try {
            db.exec(std::string(trigger ? "DROP TRIGGER " : "DROP VIEW ") +
                    quoted_identifier(e.name));
            lg()->info("Usunięto {} {}, którego program nie tworzy",
                       trigger ? "wyzwalacz" : "widok", e.name);
        } catch (const std::exception& ex) {
            lg()->error("Błąd usuwania {} {}: {}", trigger ? "wyzwalacza" : "widoku", e.name,
                        ex.what());
        }
    }
}

}  // namespace zud::db
