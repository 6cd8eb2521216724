#include "update/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "platform/log.h"
#include "update/http.h"
#include "update/staging.h"

namespace zud::update {
namespace {

namespace fs = std::filesystem;

bool allowed_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

fs::path with_suffix(const fs::path& path, const char* suffix) {
    fs::path out = path;
    out += suffix;
    return out;
}

struct Target {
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
    fs::path previous;  // destination + ".old"
    bool had_previous = false;
    bool moved_aside = false;
    bool moved_in = false;
};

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

zud::Status copy_file(const fs::path& from, const fs::path& to, unsigned mode) {
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        return zud::fail("nie można odczytać pliku " + from.string() + ": " + std::strerror(errno));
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
                "nie można odczytać pliku " + from.string() + ": " + std::strerror(errno);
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

void roll_back(std::vector<Target>& targets) {
    for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
        std::error_code ec;
        if (it->moved_in && !it->had_previous) {
            fs::remove(it->destination, ec);
        }
        if (it->moved_aside) {
            fs::rename(it->previous, it->destination, ec);
            if (ec) {
                log::module("update")->error("Nie można przywrócić pliku {}: {}",
                                             it->destination.string(), ec.message());
            }
        }
        fs::remove(it->fresh, ec);
    }
}

}  // namespace

bool is_valid_rel_path(std::string_view rel_path) {
    if (rel_path.empty() || rel_path.front() == '/') {
        return false;
    }
    std::size_t start = 0;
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

zud::Status install_update(const fs::path& program, const DownloadedUpdate& update,
                           const CanWrite& can_write) {
    const fs::path root = application_root(program);
    const fs::path program_dir = program.parent_path();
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

    std::vector<Target> targets;
    targets.emplace_back(update.program, update.program_sha256, program, 0755);
    std::set<fs::path> destinations{program};
    for (const StagedFile& file : update.aux) {
        if (!is_valid_rel_path(file.rel_path)) {
            return zud::fail("nieprawidłowa ścieżka pliku: " + file.rel_path);
        }
        const fs::path destination = root / file.rel_path;
        const fs::path resolved = fs::weakly_canonical(destination, ec);
        if (ec || !inside(canonical_root, resolved)) {
            return zud::fail("ścieżka pliku wychodzi poza folder programu: " + file.rel_path);
        }
        if (!destinations.insert(destination).second) {
            return zud::fail("plik wskazany dwa razy: " + file.rel_path);
        }
        targets.emplace_back(file.path, file.sha256, destination, 0644);
    }

    // Copies beside the destinations, each hashed again.
    for (Target& target : targets) {
        fs::create_directories(target.destination.parent_path(), ec);
        if (ec) {
            roll_back(targets);
            return zud::fail("nie można utworzyć folderu " +
                             target.destination.parent_path().string() + ": " + ec.message());
        }
        if (auto copied = copy_file(target.staged, target.fresh, target.mode); !copied) {
            roll_back(targets);
            return copied;
        }
        auto digest = hash_file(target.fresh);
        if (!digest || !digest_matches(*digest, target.sha256)) {
            roll_back(targets);
            return zud::fail("plik " + target.staged.filename().string() +
                             " zmienił się od pobrania");
        }
    }

    // The swap: old files aside, new files in; any failure undoes every step.
    for (Target& target : targets) {
        struct stat info {};
        target.had_previous = ::lstat(target.destination.c_str(), &info) == 0;
        if (target.had_previous) {
            if (::rename(target.destination.c_str(), target.previous.c_str()) != 0) {
                const std::string error = "nie można przenieść pliku " +
                                          target.destination.string() + ": " + std::strerror(errno);
                roll_back(targets);
                return zud::fail(error);
            }
            target.moved_aside = true;
        }
        if (::rename(target.fresh.c_str(), target.destination.c_str()) != 0) {
            const std::string error = "nie można zapisać pliku " + target.destination.string() +
                                      ": " + std::strerror(errno);
            roll_back(targets);
            return zud::fail(error);
        }
        target.moved_in = true;
    }

    std::set<fs::path> folders;
    for (const Target& target : targets) {
        folders.insert(target.destination.parent_path());
        if (target.had_previous) {
            fs::remove(target.previous, ec);
        }
        fs::remove(target.staged, ec);
    }
    for (const fs::path& folder : folders) {
        sync_dir(folder);
    }
    return zud::Status::success();
}

}  // namespace zud::update
