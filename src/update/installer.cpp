/*
 * Replaces the program and its auxiliary files with downloaded ones, keeping a journal that tells
 * the next start how far an interrupted run got. install_update checks the paths before writing
 * anything, copies the staged files beside their destinations as ".new", then swaps them in by
 * linking the old file to ".old" and renaming. The journal is written before the copying and again
 * before the swap, and is removed after the renames. A failure in between goes through give_up,
 * which undoes the steps; after a kill, recover_interrupted_install deletes the copies, completes
 * the swap or restores the old files.
 */
#include "update/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "platform/durable_file.h"
#include "platform/errno_text.h"
#include "platform/log.h"
#include "platform/whole_file.h"
#include "update/http.h"
#include "update/staging.h"

namespace zud::update {
namespace {

namespace fs = std::filesystem;

bool allowed_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

struct Target {
    // fresh and previous are built from the member destination, because the parameter has been
    // moved from by then. Members are initialised in their order of declaration, so destination
    // has to stay declared ahead of both.
    Target(fs::path staged_path, std::string digest, fs::path destination_path, unsigned bits)
        : staged(std::move(staged_path)),
          sha256(std::move(digest)),
          destination(std::move(destination_path)),
          mode(bits),
          fresh(with_suffix(destination, ".new")),
          previous(with_suffix(destination, ".old")) {}

    fs::path staged;
    std::string sha256;
    fs::path destination;
    unsigned mode = 0644;
    fs::path fresh;     // destination + ".new"
    fs::path previous;  // destination + ".old", a second link to the old file
    // The three flags record how far this target got, and roll_back goes by them. This one is
    // known only once the target is copied, so the "copy" journal writes 0 for every target and
    // the "swap" journal has the real value.
    bool had_previous = false;
    bool linked = false;
    bool moved_in = false;
};

bool exists_no_follow(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The journal: a header line, the phase ("copy" or "swap"), then one line per target
// in the order of the swap (the program first): whether the destination existed
// before, the new file's digest and the destination's absolute path.
constexpr std::string_view kJournalHeader = "zud-update-swap 1";

zud::Status write_journal(const fs::path& journal, std::string_view phase,
                          const std::vector<Target>& targets) {
    std::string text = std::string(kJournalHeader) + "\n" + std::string(phase) + "\n";
    for (const Target& target : targets) {
        text += (target.had_previous ? "1 " : "0 ") + target.sha256 + " " +
                target.destination.string() + "\n";
    }
    if (auto written = write_file_durably(journal, text); !written) {
        return zud::fail("nie można zapisać dziennika instalacji: " + written.error());
    }
    return zud::Status::success();
}

struct Journal {
    std::string phase;
    std::vector<Target> targets;
};

// Anything unexpected yields nullopt for the whole journal, never a shortened list: recovery
// acting on some of the targets could leave new and old files mixed.
std::optional<Journal> read_journal(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    Journal journal;
    if (!std::getline(in, line) || line != kJournalHeader || !std::getline(in, journal.phase) ||
        (journal.phase != "copy" && journal.phase != "swap")) {
        return std::nullopt;
    }
    while (std::getline(in, line)) {
        // "<0|1> <digest> <path>": the path may hold spaces, never a line break.
        const auto first = line.find(' ');
        // In "1 ab12 /opt/my app/x" the spaces that count are at 1 and 6, so the digest is the 4
        // characters from 2 and the path is everything from 7. Without a first space, second is
        // npos too, and one test covers both.
        const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos ||
            (line.substr(0, first) != "0" && line.substr(0, first) != "1")) {
            return std::nullopt;
        }
        const fs::path destination = line.substr(second + 1);
        if (!destination.is_absolute()) {
            return std::nullopt;
        }
        Target target({}, line.substr(first + 1, second - first - 1), destination, 0);
        target.had_previous = line[0] == '1';
        journal.targets.push_back(std::move(target));
    }
    // A read error ends the loop like the end of the file does, but without eof. Refusing an empty
    // list lets recovery use targets.front().
    if (journal.targets.empty() || !in.eof()) {
        return std::nullopt;
    }
    return journal;
}

// A kill while the journal was being written leaves the durable write's hidden
// temporary file beside the program ("<prefix>.update_swap_journal.<random>.tmp"):
// such regular files are removed. A link of that name, or any other name, stays.
void remove_journal_leftovers(const fs::path& folder) {
    const std::string head = std::string(kTemporaryPrefix) + kSwapJournalName + ".";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= head.size() + kTemporarySuffix.size() || !name.starts_with(head) ||
            !name.ends_with(kTemporarySuffix)) {
            continue;
        }
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        if (::unlink(it->path().c_str()) == 0) {
            log::module("update")->info(
                "Usunięto niedokończony dziennik instalacji aktualizacji {}", it->path().string());
        } else {
            log::module("update")->warn("Nie można usunąć pliku {}: {}", it->path().string(),
                                        errno_text(errno));
        }
    }
}

void remove_journal(const fs::path& journal) {
    ::unlink(journal.c_str());
    // Makes the removal durable, or a power loss could bring the journal back and the next start
    // would act on an installation already settled.
    sync_folder(journal.parent_path());
}

// Compares whole path components, so /opt/app contains /opt/app/x but not /opt/app2/x, which a
// text prefix would accept. The root itself is not inside: after the loop a component must remain.
bool inside(const fs::path& root, const fs::path& path) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (p == path.end() || *r != *p) {
            return false;
        }
    }
    return p != path.end();
}

// O_NOFOLLOW refuses a staged file that has become a symbolic link. When this fails, a partial
// copy may remain under `to`; install_update then calls give_up, whose roll_back deletes it.
zud::Status copy_file(const fs::path& from, const fs::path& to, unsigned mode) {
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        return zud::fail("nie można odczytać pliku " + from.string() + ": " + errno_text(errno));
    }
    ::unlink(to.c_str());  // a stale .new of an earlier attempt
    OutputFile out;
    if (auto opened = out.open(to, mode); !opened) {
        ::close(in);
        return opened;
    }
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(in, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const std::string error =
                "nie można odczytać pliku " + from.string() + ": " + errno_text(errno);
            ::close(in);
            return zud::fail(error);
        }
        if (n == 0) {
            break;
        }
        if (auto w = out.write(std::string_view(block, static_cast<std::size_t>(n))); !w) {
            ::close(in);
            return w;
        }
    }
    ::close(in);
    if (auto m = out.set_mode(mode); !m) {
        return m;
    }
    return out.finish();
}

// Goes backwards, so the program, swapped first, is restored last. In install_update a target that
// existed before is moved in only after its link was made, so moved_in with had_previous implies
// linked. A ".new" that does not exist is no error for remove.
void roll_back(std::vector<Target>& targets) {
    for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
        std::error_code ec;
        if (it->moved_in && !it->had_previous) {
            fs::remove(it->destination, ec);
        }
        if (it->moved_in && it->linked) {
            // One rename puts the old file back over the new one.
            fs::rename(it->previous, it->destination, ec);
            if (ec) {
                log::module("update")->error("Nie można przywrócić pliku {}: {}",
                                             it->destination.string(), ec.message());
            }
        } else if (it->linked) {
            // A rename would not do here: between two links of the same file it does nothing and
            // would leave the ".old" name behind.
            fs::remove(it->previous, ec);  // the destination still is the old file
        }
        fs::remove(it->fresh, ec);
    }
}

// Rolls back and removes the journal: the installation ends with nothing changed.
zud::Status give_up(std::vector<Target>& targets, const fs::path& journal, std::string error) {
    roll_back(targets);
    remove_journal(journal);
    return zud::fail(std::move(error));
}

}  // namespace

// Accepts "lib/a.so"; rejects "/a", "lib//a", "./a" and "../a". The check is on the text alone;
// links on disk are handled in install_update.
bool is_valid_rel_path(std::string_view rel_path) {
    if (rel_path.empty() || rel_path.front() == '/') {
        return false;
    }
    std::size_t start = 0;
    // The bound includes the size itself, so that "lib/" gets a last round with start 4, finds an
    // empty part and is rejected.
    while (start <= rel_path.size()) {
        const std::size_t slash = rel_path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? rel_path.size() : slash;
        const std::string_view part = rel_path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        for (char c : part) {
            if (!allowed_char(c)) {
                return false;
            }
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return true;
}

// The folder above the program's own: /opt/app/bin/prog gives /opt/app. A program directly in /
// gives / itself.
fs::path application_root(const fs::path& program) {
    const fs::path folder = program.parent_path();
    if (folder == folder.root_path()) {
        return folder;
    }
    return folder.parent_path();
}

bool user_can_write(const fs::path& folder) {
    return ::access(folder.c_str(), W_OK) == 0;
}

// Up to the first journal an error returns before any file is copied. From then until the swap is
// complete, errors go through give_up. Once the journal is removed, the update counts as installed
// and a failed clean-up is not reported. after_step, if given, is called with a name as the steps
// complete.
zud::Status install_update(const fs::path& program, const DownloadedUpdate& update,
                           const CanWrite& can_write, const InstallStepHook& after_step) {
    const auto step = [&after_step](std::string_view name) {
        if (after_step) {
            after_step(name);
        }
    };
    const fs::path root = application_root(program);
    const fs::path program_dir = program.parent_path();
    // Renaming and linking need write permission on the folder, not on the file being replaced.
    // The journal lives in the program's folder, so that one is tested as well.
    if (!can_write(root) || !can_write(program_dir)) {
        return zud::fail("folder programu " + root.string() +
                         " nie jest zapisywalny; instalację systemową aktualizuje menedżer "
                         "pakietów");
    }
    std::error_code ec;
    const fs::path canonical_root = fs::canonical(root, ec);
    if (ec) {
        return zud::fail("nie można ustalić folderu programu " + root.string() + ": " +
                         ec.message());
    }

    const fs::path journal = program_dir / kSwapJournalName;
    std::vector<Target> targets;
    targets.emplace_back(update.program, update.program_sha256, program, 0755);
    std::set<fs::path> destinations{program, journal};
    for (const StagedFile& file : update.aux) {
        if (!is_valid_rel_path(file.rel_path)) {
            return zud::fail("nieprawidłowa ścieżka pliku: " + file.rel_path);
        }
        const fs::path destination = root / file.rel_path;
        // Links are resolved in the part of the path that exists, and the rest is appended as
        // text. If lib in /opt/app is a link to /usr/lib, then "lib/x.so" resolves to
        // /usr/lib/x.so and is refused although its text passed.
        const fs::path resolved = fs::weakly_canonical(destination, ec);
        if (ec || !inside(canonical_root, resolved)) {
            return zud::fail("ścieżka pliku wychodzi poza folder programu: " + file.rel_path);
        }
        if (!destinations.insert(destination).second) {
            return zud::fail(destination == journal
                                 ? "nazwa pliku zajęta przez instalator: " + file.rel_path
                                 : "plik wskazany dwa razy: " + file.rel_path);
        }
        targets.emplace_back(file.path, file.sha256, destination, 0644);
    }
    // A file named as another one's ".new" or ".old" would be overwritten or deleted by
    // the installation itself.
    for (const Target& target : targets) {
        if (destinations.contains(target.fresh) || destinations.contains(target.previous)) {
            return zud::fail("nazwa pliku zajęta przez instalator: " +
                             fs::relative(target.destination, root).string());
        }
    }

    // The journal first: a kill while copying leaves ".new" files the next start removes.
    if (auto written = write_journal(journal, "copy", targets); !written) {
        return written;
    }
    step("journal-copy");

    // Copies beside the destinations, each hashed again.
    for (Target& target : targets) {
        fs::create_directories(target.destination.parent_path(), ec);
        if (ec) {
            return give_up(targets, journal,
                           "nie można utworzyć folderu " +
                               target.destination.parent_path().string() + ": " + ec.message());
        }
        if (auto copied = copy_file(target.staged, target.fresh, target.mode); !copied) {
            return give_up(targets, journal, copied.error());
        }
        // Hashing the copy instead of the staged file covers a change since the download and a bad
        // copy in one test.
        auto digest = hash_file(target.fresh);
        if (!digest || !digest_matches(*digest, target.sha256)) {
            return give_up(
                targets, journal,
                "plik " + target.staged.filename().string() + " zmienił się od pobrania");
        }
        // A stale ".old" of an earlier attempt would stop the link below.
        struct stat old_info {};
        if (::lstat(target.previous.c_str(), &old_info) == 0 && !S_ISDIR(old_info.st_mode)) {
            ::unlink(target.previous.c_str());
        }
        target.had_previous = exists_no_follow(target.destination);
        step("copy");
    }

    std::set<fs::path> folders;
    for (const Target& target : targets) {
        folders.insert(target.destination.parent_path());
    }
    for (const fs::path& folder : folders) {
        sync_folder(folder);  // the copies' names are durable before the swap relies on them
    }
    // From this journal on, recovery may complete the swap, so it is written only after all copies
    // have matched their digests.
    if (auto written = write_journal(journal, "swap", targets); !written) {
        return give_up(targets, journal, written.error());
    }
    step("journal-swap");

    // The swap: each old file kept under a second name, then the new file renamed over
    // it; any failure undoes every step.
    for (Target& target : targets) {
        if (target.had_previous) {
            // With a hard link the destination name stays in place throughout, where moving the
            // old file away would leave a moment without a program. A process that runs the old
            // program keeps its file.
            if (::link(target.destination.c_str(), target.previous.c_str()) != 0) {
                return give_up(targets, journal,
                               "nie można przenieść pliku " + target.destination.string() + ": " +
                                   errno_text(errno));
            }
            target.linked = true;
            step("link");
        }
        // Both names are in one folder, so the rename is a single atomic replacement: a start at
        // this moment finds the old program or the new one.
        if (::rename(target.fresh.c_str(), target.destination.c_str()) != 0) {
            return give_up(targets, journal,
                           "nie można zapisać pliku " + target.destination.string() + ": " +
                               errno_text(errno));
        }
        target.moved_in = true;
        step("rename");
    }
    // The renames have to reach the disk before the journal disappears; otherwise a power loss
    // could undo some of them with no record left.
    for (const fs::path& folder : folders) {
        sync_folder(folder);
    }
    remove_journal(journal);

    for (const Target& target : targets) {
        if (target.had_previous) {
            fs::remove(target.previous, ec);
        }
        fs::remove(target.staged, ec);
    }
    for (const fs::path& folder : folders) {
        sync_folder(folder);
    }
    return zud::Status::success();
}

// Depends on the journal and the files on disk alone, since the flags of the killed run are lost.
// An unreadable journal is reported and left in place, with the targets untouched.
InstallRecovery recover_interrupted_install(const fs::path& program) {
    auto logger = log::module("update");
    const fs::path journal_path = program.parent_path() / kSwapJournalName;
    remove_journal_leftovers(program.parent_path());
    if (!exists_no_follow(journal_path)) {
        return InstallRecovery::None;
    }
    auto journal = read_journal(journal_path);
    if (!journal) {
        logger->error("Nie można odczytać dziennika przerwanej instalacji aktualizacji {}",
                      journal_path.string());
        return InstallRecovery::Unreadable;
    }
    std::vector<Target>& targets = journal->targets;
    std::set<fs::path> folders;
    for (const Target& target : targets) {
        folders.insert(target.destination.parent_path());
    }
    const auto finish = [&](InstallRecovery outcome) {
        for (const fs::path& folder : folders) {
            sync_folder(folder);
        }
        remove_journal(journal_path);
        return outcome;
    };
    std::error_code ec;

    if (journal->phase == "copy") {
        for (const Target& target : targets) {
            fs::remove(target.fresh, ec);
        }
        logger->warn(
            "Instalacja aktualizacji przerwana podczas kopiowania plików: usunięto "
            "niedokończone kopie, program pozostał bez zmian");
        return finish(InstallRecovery::CopyRemoved);
    }

    // A destination whose ".new" file is gone has its new file; the program goes first,
    // so the swap began exactly when the program's ".new" is gone.
    for (Target& target : targets) {
        target.moved_in = !exists_no_follow(target.fresh);
    }
    // Example with a program and one library: the program's ".new" is gone and the library's
    // matches its digest, so the swap is completed; if that ".new" is damaged or unreadable, the
    // swap is rolled back. If the program's ".new" is still there, nothing was swapped, and the
    // copies are dropped without hashing.
    bool can_finish = targets.front().moved_in;
    for (const Target& target : targets) {
        if (can_finish && !target.moved_in) {
            auto digest = hash_file(target.fresh);
            can_finish = digest && digest_matches(*digest, target.sha256);
        }
    }

    if (can_finish) {
        bool complete = true;
        for (const Target& target : targets) {
            if (!target.moved_in &&
                ::rename(target.fresh.c_str(), target.destination.c_str()) != 0) {
                logger->error("Nie można zapisać pliku {}: {}", target.destination.string(),
                              errno_text(errno));
                complete = false;
            }
        }
        for (const Target& target : targets) {
            if (target.had_previous) {
                fs::remove(target.previous, ec);
            }
        }
        logger->warn(
            "Instalacja aktualizacji przerwana podczas zamiany plików: zamianę "
            "dokończono{}",
            complete ? "" : " (nie wszystkie pliki, szczegóły wyżej)");
        return finish(InstallRecovery::Finished);
    }

    for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
        // The link comes before the rename in the swap, so a target that existed and was moved in
        // has its old file under ".old".
        if (it->moved_in && it->had_previous) {
            if (::rename(it->previous.c_str(), it->destination.c_str()) != 0) {
                logger->error("Nie można przywrócić pliku {}: {}", it->destination.string(),
                              errno_text(errno));
            }
        } else if (it->moved_in) {
            fs::remove(it->destination, ec);
        } else if (it->had_previous) {
            fs::remove(it->previous, ec);  // a second link of the file still in place, if any
        }
        fs::remove(it->fresh, ec);
    }
    logger->warn(
        "Instalacja aktualizacji przerwana podczas zamiany plików: przywrócono "
        "wszystkie poprzednie pliki");
    return finish(InstallRecovery::RolledBack);
}

}  // namespace zud::update
