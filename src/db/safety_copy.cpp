#include "db/safety_copy.h"

#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>

#include "db/database_files.h"
#include "db/found_file.h"
#include "db/text.h"
#include "platform/durable_file.h"
#include "platform/errno_text.h"
#include "platform/log.h"
#include "platform/log_placed.h"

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
    std::snprintf(buf, sizeof buf, "zud_pre_dedup_%04d%02d%02d_%02d%02d%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return std::string(buf) + std::string(kKeptCopyMark) + ".db";
}

namespace {

constexpr std::string_view kCopyPrefix = "zud_pre_dedup_";

// What a copy's name says: the second it was taken (YYYYMMDD_HHMMSS), its number in that
// second and whether it carries the kept mark.
struct CopyName {
    std::string stamp;
    long number = 1;
    bool kept = false;
};

std::optional<CopyName> parse_copy_name(std::string_view name) {
    constexpr std::size_t stamp = 15;  // YYYYMMDD_HHMMSS
    if (!name.starts_with(kCopyPrefix) || !name.ends_with(".db")) {
        return std::nullopt;
    }
    std::string_view body = name.substr(kCopyPrefix.size(), name.size() - kCopyPrefix.size() - 3);
    CopyName parsed;
    if (body.ends_with(kKeptCopyMark)) {
        parsed.kept = true;
        body.remove_suffix(kKeptCopyMark.size());
    }
    if (body.size() < stamp) {
        return std::nullopt;
    }
    const std::string_view at = body.substr(0, stamp);
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (i == 8 ? at[i] != '_' : (at[i] < '0' || at[i] > '9')) {
            return std::nullopt;
        }
    }
    parsed.stamp = std::string(at);
    const std::string_view rest = body.substr(stamp);
    if (rest.empty()) {
        return parsed;
    }
    if (rest.size() < 2 || rest.size() > 7 || rest[0] != '_' ||
        rest.find_first_not_of("0123456789", 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view digits = rest.substr(1);
    if (std::from_chars(digits.data(), digits.data() + digits.size(), parsed.number).ec !=
        std::errc()) {
        return std::nullopt;
    }
    return parsed;
}

// "zud_pre_dedup_<second>.db" with the kept mark taken or given the `number` of the copy
// in its second (1: none).
std::string numbered_safety_copy_name(const std::string& name, int number) {
    const std::string mark = std::string(kKeptCopyMark) + ".db";
    if (number <= 1 || !name.ends_with(mark)) {
        return name;
    }
    return name.substr(0, name.size() - mark.size()) + "_" + std::to_string(number) + mark;
}

// The name an older version's copy takes with the kept mark.
std::string kept_name_of(const std::string& name) {
    return name.substr(0, name.size() - 3) + std::string(kKeptCopyMark) + ".db";
}

// The name a kept copy takes without the mark: that of the copies a start rotates.
std::string unmarked_name_of(const std::string& name) {
    const std::string mark = std::string(kKeptCopyMark) + ".db";
    return name.substr(0, name.size() - mark.size()) + ".db";
}

// The copies this process took (or took over from an equal one) under the kept mark that no
// text told to the user has named yet: release_unnamed_safety_copies takes the mark off them.
std::mutex& unnamed_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<fs::path>& unnamed_copies() {
    static std::vector<fs::path> copies;
    return copies;
}
void note_unnamed(const fs::path& copy) {
    const std::lock_guard<std::mutex> hold(unnamed_mutex());
    auto& copies = unnamed_copies();
    if (std::find(copies.begin(), copies.end(), copy) == copies.end()) {
        copies.push_back(copy);
    }
}
void note_named(const fs::path& copy) {
    const std::lock_guard<std::mutex> hold(unnamed_mutex());
    std::erase(unnamed_copies(), copy);
}

bool disk_full_text(const std::string& text) {
    for (int err : kNoRoomErrnos) {
        if (text.find(errno_text(err)) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The date, time and number of a copy's name (of either kind), in the order the copies
// were taken; nothing for another name.
std::optional<std::pair<std::string, long>> safety_copy_order(const std::string& name) {
    auto parsed = parse_copy_name(name);
    if (!parsed) {
        return std::nullopt;
    }
    return std::make_pair(parsed->stamp, parsed->number);
}

// A file beside zud.db opened to be read as outside bytes: without following a link and
// without waiting for a writer (a FIFO), a regular file only, of at most `most` bytes.
// Closes its descriptor.
class OutsideFile {
public:
    OutsideFile(const fs::path& path, std::uintmax_t most) {
        // A device is never opened (its opening may act on it); what lies there by the open
        // is judged again on its descriptor.
        struct stat found {};
        if (::lstat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode)) {
            refusal_ = refusal_of(found.st_mode);
            return;
        }
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) {
            refusal_ = errno == ELOOP ? "to dowiązanie symboliczne" : errno_text(errno);
            return;
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            refusal_ = errno_text(errno);
        } else if (!S_ISREG(st.st_mode)) {
            refusal_ = refusal_of(st.st_mode);
        } else if (static_cast<std::uintmax_t>(st.st_size) > most) {
            refusal_ = "plik jest zbyt duży (" + std::to_string(st.st_size) + " bajtów, najwyżej " +
                       std::to_string(most) + ")";
        } else {
            size_ = static_cast<std::uintmax_t>(st.st_size);
        }
    }
    ~OutsideFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OutsideFile(const OutsideFile&) = delete;
    OutsideFile& operator=(const OutsideFile&) = delete;

    static std::string refusal_of(mode_t mode) {
        if (S_ISLNK(mode)) {
            return "to dowiązanie symboliczne";
        }
        if (S_ISDIR(mode)) {
            return "to katalog";
        }
        return "to nie zwykły plik (kolejka FIFO, urządzenie lub gniazdo)";
    }
    // Why the file is not read; nothing when it may be.
    const std::optional<std::string>& refusal() const { return refusal_; }
    std::uintmax_t size() const { return size_; }
    // Up to `room` bytes into `buf`: how many (0 at the end), or -1 with errno.
    ssize_t read(char* buf, std::size_t room) {
        for (;;) {
            const ssize_t got = ::read(fd_, buf, room);
            if (got >= 0 || errno != EINTR) {
                return got;
            }
        }
    }
    // The whole file, of at most the size fstat gave (a file that grows meanwhile is read
    // no further); nothing on a failed read, with its text in `err`.
    std::optional<std::string> read_all(std::string& err) {
        std::string text;
        text.resize(static_cast<std::size_t>(size_));
        std::size_t at = 0;
        while (at < text.size()) {
            const ssize_t got = read(text.data() + at, text.size() - at);
            if (got < 0) {
                err = errno_text(errno);
                return std::nullopt;
            }
            if (got == 0) {
                break;
            }
            at += static_cast<std::size_t>(got);
        }
        text.resize(at);
        return text;
    }

private:
    int fd_ = -1;
    std::uintmax_t size_ = 0;
    std::optional<std::string> refusal_;
};

// Whether the files at `a` and `b` hold the same `size` bytes, each read as outside bytes.
bool same_bytes(const fs::path& a, const fs::path& b, std::uintmax_t size) {
    OutsideFile first(a, size);
    OutsideFile second(b, size);
    if (first.refusal() || second.refusal() || first.size() != size || second.size() != size) {
        return false;
    }
    constexpr std::size_t kChunk = 1 << 16;
    std::vector<char> one(kChunk);
    std::vector<char> two(kChunk);
    std::uintmax_t left = size;
    while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uintmax_t>(left, kChunk));
        // Regular files: a read returns what is asked for short of the end only.
        std::size_t got_one = 0;
        while (got_one < want) {
            const ssize_t got = first.read(one.data() + got_one, want - got_one);
            if (got <= 0) {
                return false;
            }
            got_one += static_cast<std::size_t>(got);
        }
        std::size_t got_two = 0;
        while (got_two < want) {
            const ssize_t got = second.read(two.data() + got_two, want - got_two);
            if (got <= 0) {
                return false;
            }
            got_two += static_cast<std::size_t>(got);
        }
        if (std::memcmp(one.data(), two.data(), want) != 0) {
            return false;
        }
        left -= want;
    }
    return true;
}

// A copy in `folder` byte for byte like the file at `copy`, other than it: a kept one, or one
// without the mark, which no text names, so it takes the name `fresh` the copy would take, the
// mark with it (and loses the mark again at release_unnamed_safety_copies where no text names
// it then either), and stands among the copies as the newest. A copy the older versions' list
// names is left to that list.
std::optional<fs::path> copy_like(const fs::path& folder, const fs::path& copy,
                                  const fs::path& fresh) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(copy, ec);
    if (ec) {
        return std::nullopt;
    }
    std::optional<std::optional<std::vector<std::string>>> listed;  // read at the first need
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        const auto parsed = parse_copy_name(name);
        if (path == copy || !parsed) {
            continue;
        }
        std::error_code type_ec;
        const fs::file_status status = fs::symlink_status(path, type_ec);
        if (type_ec || !fs::is_regular_file(status)) {
            continue;
        }
        std::error_code size_ec;
        if (fs::file_size(path, size_ec) != size || size_ec) {
            continue;
        }
        if (present(with_suffix(path, "-wal")) || present(with_suffix(path, "-journal"))) {
            continue;  // another program opened it: SQLite reads it with what lies beside it
        }
        if (!parsed->kept) {
            if (!listed) {
                listed = named_safety_copies(folder);
            }
            if (!*listed ||
                std::find((*listed)->begin(), (*listed)->end(), name) != (*listed)->end()) {
                continue;
            }
        }
        if (!same_bytes(copy, path, size)) {
            continue;
        }
        if (parsed->kept) {
            return path;
        }
        if (rename_without_replacing(path, fresh) != 0) {
            continue;
        }
        log::write_placed(
            *lg(), spdlog::level::info, fresh,
            "Kopia zapasowa {} jest taka sama jak ta, którą program zapisałby teraz: nosi "
            "teraz nazwę {}",
            path, fresh);
        note_unnamed(fresh);
        return fresh;
    }
    return std::nullopt;
}

}  // namespace

bool is_kept_safety_copy_name(std::string_view file_name) {
    auto parsed = parse_copy_name(file_name);
    return parsed && parsed->kept;
}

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
            log::write_placed(*lg(), spdlog::level::info, copy,
                              "Kopia zapasowa {} pozostaje: wskazuje ją komunikat o błędzie", copy);
            continue;
        }
        std::error_code ec;
        fs::remove(copy, ec);
        log::write_placed(*lg(), spdlog::level::info, copy,
                          "Usunięto kopię zapasową {}: plik bazy danych pozostał bez zmian", copy);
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
        std::optional<fs::path> same;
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
                // The same rows cleaned up again: the copy beside holds them already, and
                // this one goes before it takes a name.
                same = copy_like(folder, temporary, target);
                return same ? fail("kopia taka sama jak zachowana") : Status{};
            },
            ExistingFile::Keep);
        if (same) {
            log::write_placed(
                *lg(), spdlog::level::info, *same,
                "Kopia zapasowa przed zmianą bazy danych byłaby taka sama jak zachowana kopia "
                "{}: program wskazuje tamtą i nie zapisuje drugiej",
                *same);
            path_ = std::move(same);
            failure_.reset();
            return Status::success();
        }
        if (written) {
            note_unnamed(target);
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

std::vector<std::string> parse_named_safety_copies(std::string_view text) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(at, end - at);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!line.empty() && line.front() != '#') {
            names.emplace_back(line);
        }
        at = end + 1;
    }
    return names;
}

std::optional<std::vector<std::string>> named_safety_copies(const fs::path& folder) {
    const fs::path list = folder / kNamedSafetyCopiesList;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(list, ec);
    if (!fs::exists(status)) {
        if (ec && ec != std::errc::no_such_file_or_directory) {
            lg()->error("Nie można odczytać listy kopii zapasowych {}: {}", list.string(),
                        ec.message());
            return std::nullopt;
        }
        return std::vector<std::string>{};
    }
    OutsideFile file(list, kNamedSafetyCopiesListMaxBytes);
    if (file.refusal()) {
        lg()->error("Lista kopii zapasowych {} nie zostanie odczytana: {}", list.string(),
                    *file.refusal());
        return std::nullopt;
    }
    std::string err;
    auto text = file.read_all(err);
    if (!text) {
        lg()->error("Nie można odczytać listy kopii zapasowych {}: {}", list.string(), err);
        return std::nullopt;
    }
    return parse_named_safety_copies(*text);
}

std::vector<fs::path> keep_named_safety_copies(const fs::path& folder,
                                               const std::vector<std::string>& told) {
    std::vector<fs::path> named;
    const bool names_any = std::any_of(told.begin(), told.end(), [](const std::string& text) {
        return text.find(kCopyPrefix) != std::string::npos;
    });
    if (!names_any) {
        return named;
    }
    for (const auto& copy : safety_copies_in(folder)) {
        if (!is_kept_safety_copy_name(copy.filename().string())) {
            continue;  // an older version's copy: no text of this one names it
        }
        const bool told_of = std::any_of(told.begin(), told.end(), [&](const std::string& text) {
            return text.find(copy.string()) != std::string::npos;
        });
        if (told_of) {
            log::write_placed(
                *lg(), spdlog::level::info, copy,
                "Kopia zapasowa {} pozostaje na stałe: wskazuje ją komunikat programu", copy);
            note_named(copy);
            named.push_back(copy);
        }
    }
    return named;
}

namespace {

// The copies on the list of older versions take the kept mark in their names; the list
// goes once every copy it names that is there carries it. Returns the names the list still
// protects (a rename failed), or nothing when the list is there but is refused or cannot
// be read.
std::optional<std::vector<std::string>> take_over_named_list(const fs::path& folder) {
    auto listed = named_safety_copies(folder);
    if (!listed || listed->empty()) {
        return listed;
    }
    std::vector<std::string> left;
    for (const auto& name : *listed) {
        auto parsed = parse_copy_name(name);
        if (!parsed || parsed->kept || name.find('/') != std::string::npos) {
            continue;  // not an older version's copy
        }
        const fs::path copy = folder / name;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(copy, ec);
        if (!fs::is_regular_file(status)) {
            continue;  // gone, or no copy the program wrote
        }
        const fs::path kept = folder / kept_name_of(name);
        if (const int err = rename_without_replacing(copy, kept); err != 0) {
            log::write_placed(
                *lg(), spdlog::level::err, copy,
                "Nie można nadać kopii zapasowej {} nazwy {} (pozostaje, wskazana na liście "
                "{}): {}",
                copy, kept.filename().string(), kNamedSafetyCopiesList, errno_text(err));
            left.push_back(name);
            continue;
        }
        log::write_placed(
            *lg(), spdlog::level::info, kept,
            "Kopia zapasowa {} wskazana na liście {} nosi teraz nazwę {}: program jej nie "
            "usuwa",
            copy, kNamedSafetyCopiesList, kept);
    }
    if (left.empty()) {
        const fs::path list = folder / kNamedSafetyCopiesList;
        std::error_code ec;
        if (fs::remove(list, ec)) {
            lg()->info(
                "Usunięto listę {}: każda kopia, którą wskazywała, nosi nazwę kopii zachowanej",
                list.string());
        } else if (ec) {
            lg()->warn("Nie można usunąć listy {}: {}", list.string(), ec.message());
        }
    }
    return left;
}

}  // namespace

std::vector<fs::path> remove_old_safety_copies(const fs::path& folder, std::size_t keep) {
    const auto listed = take_over_named_list(folder);
    if (!listed) {
        lg()->warn(
            "Stare kopie zapasowe w {} pozostają: nie można odczytać listy kopii "
            "wskazanych w komunikatach",
            folder.string());
        return {};
    }
    struct Found {
        std::pair<std::string, long> order;
        bool kept;
        fs::path path;
    };
    std::vector<Found> copies;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) {
            continue;
        }
        if (auto parsed = parse_copy_name(it->path().filename().string())) {
            copies.push_back({{parsed->stamp, parsed->number}, parsed->kept, it->path()});
        }
    }
    std::vector<fs::path> removed;
    if (copies.size() <= keep) {
        return removed;
    }
    std::sort(copies.begin(), copies.end(), [](const Found& a, const Found& b) {
        return std::tie(a.order, a.kept) < std::tie(b.order, b.kept);
    });
    copies.resize(copies.size() - keep);
    for (const auto& copy : copies) {
        const std::string name = copy.path.filename().string();
        if (copy.kept || std::find(listed->begin(), listed->end(), name) != listed->end()) {
            continue;  // a notice may have told the user what it holds
        }
        std::error_code remove_ec;
        if (!fs::remove(copy.path, remove_ec)) {
            lg()->error("Nie można usunąć starej kopii zapasowej {}: {}", copy.path.string(),
                        remove_ec.message());
            continue;
        }
        log::write_placed(
            *lg(), spdlog::level::info, copy.path,
            "Usunięto starą kopię zapasową sprzed czyszczenia {} (zostaje {} najnowszych)",
            copy.path, keep);
        removed.push_back(copy.path);
    }
    return removed;
}

std::vector<fs::path> release_unnamed_safety_copies(const fs::path& folder) {
    std::vector<fs::path> mine;
    {
        const std::lock_guard<std::mutex> hold(unnamed_mutex());
        auto& copies = unnamed_copies();
        for (auto it = copies.begin(); it != copies.end();) {
            if (it->parent_path() == folder) {
                mine.push_back(*it);
                it = copies.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::vector<fs::path> released;
    for (const auto& copy : mine) {
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(copy, ec))) {
            continue;  // gone with a failed plan, or no longer the program's file
        }
        const fs::path rotating = folder / unmarked_name_of(copy.filename().string());
        if (const int err = rename_without_replacing(copy, rotating); err != 0) {
            log::write_placed(
                *lg(), spdlog::level::warn, copy,
                "Kopia zapasowa {} pozostaje zachowana: nie można zmienić jej nazwy na {}: {}",
                copy, rotating.filename().string(), errno_text(err));
            continue;
        }
        log::write_placed(
            *lg(), spdlog::level::info, rotating,
            "Kopia zapasowa {} nosi nazwę {}: nie wskazuje jej żaden komunikat, więc start "
            "usunie ją jak inne stare kopie (zostaje {} najnowszych)",
            copy, rotating.filename().string(), kSafetyCopiesKept);
        released.push_back(rotating);
    }
    if (!released.empty()) {
        sync_folder(folder);
        remove_old_safety_copies(folder);
    }
    return released;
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
    log::write_placed(*lg(), spdlog::level::info, *copy.path(),
                      "Kopia zapasowa przed usunięciem wyzwalaczy i widoków: {}", *copy.path());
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
