// Why a file or a folder cannot be written by this program, in the user's words: who owns
// it, what stops the write (its mode, a read-only disk, the immutable attribute) and what
// the user can do about it. The start's data folder and a database file that cannot be
// written are told through it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace zud {

namespace fs = std::filesystem;

// The name of the user with `uid` ("root"), or "o identyfikatorze <uid>" when the system
// knows none (to follow "użytkownika ").
std::string user_name(uid_t uid);

// What stops this process from writing `path`, where something does.
struct WriteRefusal {
    // What it is, in Polish, a clause to follow the path's own sentence: "należy do
    // użytkownika root, a program działa jako użytkownik jan".
    std::string why;
    // What to do, in Polish, a sentence without its final period: "Nadaj go użytkownikowi
    // jan (np. sudo chown jan /home/jan/Dokumenty/Velmorandi/zud.db)".
    std::string remedy;
};

// Nothing when this process may write `path` (a file: change it; a folder: create and
// remove files in it); otherwise why not. `path` must exist. A file system mounted read-only
// and the immutable attribute are told as such; otherwise the owner and the mode. A path this
// process cannot reach is told as reach_refusal tells it.
std::optional<WriteRefusal> write_refusal(const fs::path& path);

// Nothing when this process may reach `path` (followed through symbolic links, as far as they
// can be read); otherwise the nearest folder on the way that it may not enter (no search
// permission for the user it runs as), by its owner and mode: "leży w folderze /srv/dane, do
// którego program działający jako użytkownik jan nie ma prawa wejścia (folder należy do
// użytkownika root, uprawnienia rwx------)", with what to do.
std::optional<WriteRefusal> reach_refusal(const fs::path& path);

}  // namespace zud
