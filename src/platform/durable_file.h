// The one way the program writes a file: a hidden temporary file in the target's
// folder, written (by us or by a producer such as SQLite or libxlsxwriter),
// synced, renamed into place and the folder synced. A crash or a full disk never
// leaves a torn file under the target's name.
//
//   if (auto s = write_file_durably(path, bytes); !s) show(s.error());
//   write_file_durably(path, [&](const fs::path& temporary) { return vacuum_into(db, temporary); },
//                      ExistingFile::Keep);
//
// Files are created with mode 0666 less the umask, as any other program's files, and
// as 0600 in the private folder (private_files.h).
// A file whose own data is synced counts as written whatever the sync of its folder
// says (sync_folder); a write under ExistingFile::Keep that finds the name taken fails
// with ErrorKind::NameTaken.
// The file system calls go through a FileLayer, which the tests replace by one
// that fails at a chosen step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zud {

namespace fs = std::filesystem;

// What a write does to a file already present under the target's name.
enum class ExistingFile {
    Replace,  // replaced as a whole, only once the new file is complete
    Keep,     // kept: the write fails and the new file is removed
};

// Temporary files are named ".ZUD_<target name>.<random>.tmp", <random> being ten
// lower-case hex digits; the staging copies of the database beside zud.db are
// ".ZUD_zud.db.import.tmp" and ".ZUD_zud.db.probe.tmp" (database_files.h).
inline constexpr std::string_view kTemporaryPrefix = ".ZUD_";
inline constexpr std::string_view kTemporarySuffix = ".tmp";
// The uses of the staging copies (db/database_files.h: staging_file).
inline constexpr std::array<std::string_view, 2> kStagingUses = {"import", "probe"};

// True for exactly those names and for the companion files SQLite keeps beside one
// while it writes ("-journal", "-wal", "-shm"): what an interrupted write leaves
// behind. A user's ".ZUD_notatki.tmp" is none of them.
bool is_temporary_file_name(std::string_view file_name);

// The file system calls of a durable write. Every call returns 0 or an errno value.
class FileLayer {
public:
    virtual ~FileLayer() = default;
    // Creates a new file (never an existing one) for writing, close-on-exec,
    // mode 0666 less the umask (exactly 0600 in the private folder).
    virtual int create_new(const fs::path& path, int& fd) = 0;
    // Opens an existing file to sync it.
    virtual int open_existing(const fs::path& path, int& fd) = 0;
    // Writes some of `bytes`; `written` tells how many.
    virtual int write(int fd, std::string_view bytes, std::size_t& written) = 0;
    virtual int sync(int fd) = 0;
    virtual int close(int fd) = 0;
    // Renames over an existing `to`.
    virtual int rename(const fs::path& from, const fs::path& to) = 0;
    // Renames only when `to` does not exist (EEXIST otherwise); EINVAL or ENOSYS
    // where the file system cannot do it.
    virtual int rename_no_replace(const fs::path& from, const fs::path& to) = 0;
    virtual int link(const fs::path& from, const fs::path& to) = 0;
    virtual int unlink(const fs::path& path) = 0;
    virtual int sync_folder(const fs::path& folder) = 0;
};

// The Linux system calls.
FileLayer& linux_file_layer();

// The layer durable writes use: the Linux one unless a ScopedFileLayer replaced it.
FileLayer& file_layer();

// Syncs `folder`, after a file in it was renamed into place, through file_layer(). A
// folder sync that fails (EIO on a network share, EINVAL or ENOTSUP where the file system
// cannot sync folders) is one warning in the log per folder and run, as SQLite treats it:
// the files in it count as written. Every folder sync of the program goes through here.
void sync_folder(const fs::path& folder);

// Syncs the existing file at `path` to the disk through file_layer(): 0, or the errno of
// the open, the sync or the close.
int sync_existing_file(const fs::path& path);

// Replaces the layer of every durable write (on every thread) while it lives; for
// tests. Scopes nest.
class ScopedFileLayer {
public:
    explicit ScopedFileLayer(FileLayer& layer);
    ~ScopedFileLayer();
    ScopedFileLayer(const ScopedFileLayer&) = delete;
    ScopedFileLayer& operator=(const ScopedFileLayer&) = delete;

private:
    FileLayer* previous_;
};

// Writes the whole file at the temporary path it is given (an empty file, already
// created); its failure text is passed on unchanged.
using FileProducer = std::function<Status(const fs::path& temporary)>;

// What a caller may choose beyond the defaults.
struct DurableOptions {
    ExistingFile existing = ExistingFile::Replace;
    // The temporary file's path, in the target's folder; empty: a hidden name of
    // our own naming. A file left under a chosen name by an interrupted write is
    // removed first.
    fs::path temporary;
    // The failure text for a target that exists under Keep; empty: the general text.
    std::string exists_text;
};

// The kind of a failed write by its errno value: DiskFull when no room was left (a full
// disk, a quota, a file that may grow no further), Other for anything else.
ErrorKind write_error_kind(int err);

// The count of writes of the process that found no room (no_room_errno): the durable writes'
// failed calls, and what the program's other file layers (SQLite's files, the byte copies of
// a database) report through count_write_without_room. A step whose failure came with the
// count unchanged met no full disk, whatever its text says.
std::uint64_t writes_without_room();
void count_write_without_room();

// Renames `from` to `to` only when `to` does not exist: 0, EEXIST, or another errno
// value. Through file_layer(), like every durable write.
int rename_without_replacing(const fs::path& from, const fs::path& to);

// Writes `bytes` as the file `target`.
Status write_file_durably(const fs::path& target, std::string_view bytes,
                          ExistingFile existing = ExistingFile::Replace);

// Lets `produce` write the file, then syncs it and puts it in place as `target`.
Status write_file_durably(const fs::path& target, const FileProducer& produce,
                          ExistingFile existing = ExistingFile::Replace);
Status write_file_durably(const fs::path& target, const FileProducer& produce,
                          const DurableOptions& options);

}  // namespace zud
