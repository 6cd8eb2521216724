// A file layer that fails one step of every durable write, for the error paths
// of the writers, and a file-size limit for the writers whose bytes do not pass
// through the layer (SQLite, libxlsxwriter).
#pragma once

#include <sys/resource.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/durable_file.h"

namespace zud::fake {

class FailingFileLayer : public FileLayer {
public:
    enum class Step {
        Create,      // the temporary file cannot be created (ENOSPC)
        Write,       // writes fail once `bytes_before_failure` bytes are written (ENOSPC)
        Sync,        // fsync of the file fails (EIO)
        Rename,      // rename and link fail (EIO)
        FolderSync,  // fsync of the folder fails (folder_sync_error, EIO unless set)
    };

    // Fails at `step` in the durable writes after the first `files_before_failure`
    // ones (those succeed), at Write once `bytes_before_failure` bytes are written.
    explicit FailingFileLayer(Step step, std::size_t bytes_before_failure = 0,
                              int files_before_failure = 0)
        : step_(step), budget_(bytes_before_failure), files_before_(files_before_failure) {}

    int create_new(const fs::path& path, int& fd) override;
    int open_existing(const fs::path& path, int& fd) override;
    int write(int fd, std::string_view bytes, std::size_t& written) override;
    int sync(int fd) override;
    int close(int fd) override;
    int rename(const fs::path& from, const fs::path& to) override;
    int rename_no_replace(const fs::path& from, const fs::path& to) override;
    int link(const fs::path& from, const fs::path& to) override;
    int unlink(const fs::path& path) override;
    int sync_folder(const fs::path& folder) override;

    // How many calls were made to fail.
    int failures = 0;
    // What a failing folder sync returns.
    int folder_sync_error = EIO;

private:
    int failed(int error) {
        ++failures;
        return error;
    }
    // True when `step` fails in the write under way.
    bool fails(Step step) const { return step_ == step && files_ > files_before_; }
    Step step_;
    std::size_t budget_;
    int files_before_;
    int files_ = 0;  // temporary files created (or refused) so far
};

// The name of a step, for the tests' messages.
const char* step_name(FailingFileLayer::Step step);

// Every step whose failure fails the write, in the order a write reaches them (a folder
// sync that fails does not: sync_folder).
std::vector<FailingFileLayer::Step> all_failing_steps();

// While it lives, no file of the process grows past `bytes`: a write past the
// limit fails with EFBIG (SIGXFSZ is ignored meanwhile), as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::size_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

// Our temporary files (and SQLite's companions of them) in `folder`.
std::vector<fs::path> temporary_files_in(const fs::path& folder);

}  // namespace zud::fake
