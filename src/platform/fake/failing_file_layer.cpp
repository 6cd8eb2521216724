/*
 * Forwards file operations to the real Linux layer, except that the one step chosen at
 * construction returns an errno instead. create_new drives this: it counts files, and the chosen
 * step starts failing once that count passes the number allowed to succeed, so later calls depend
 * on the creations before them. FileSizeLimit works apart from the layer, by changing the limit
 * and signal handling of the whole process until it is destroyed.
 */
#include "platform/fake/failing_file_layer.h"

#include <cerrno>
#include <csignal>

namespace zud::fake {

int FailingFileLayer::create_new(const fs::path& path, int& fd) {
    // Counted before the check: with files_before_failure 0 the first creation already fails, with
    // 2 the third does.
    ++files_;
    if (fails(Step::Create)) {
        fd = -1;
        return failed(ENOSPC);
    }
    return linux_file_layer().create_new(path, fd);
}

int FailingFileLayer::open_existing(const fs::path& path, int& fd) {
    return linux_file_layer().open_existing(path, fd);
}

int FailingFileLayer::write(int fd, std::string_view bytes, std::size_t& written) {
    written = 0;
    if (!fails(Step::Write)) {
        return linux_file_layer().write(fd, bytes, written);
    }
    if (budget_ == 0) {
        return failed(ENOSPC);
    }
    // With a budget of 10, a write of 16 bytes passes on only 10 and leaves the caller to retry
    // the rest, which then meets a zero budget and ENOSPC. The budget is not refilled for a later
    // file.
    int err = linux_file_layer().write(fd, bytes.substr(0, budget_), written);
    budget_ -= written;
    return err;
}

int FailingFileLayer::sync(int fd) {
    return fails(Step::Sync) ? failed(EIO) : linux_file_layer().sync(fd);
}

int FailingFileLayer::close(int fd) {
    return linux_file_layer().close(fd);
}

// Shares its step with rename_no_replace and link, so the failure comes whichever of the three a
// writer uses.
int FailingFileLayer::rename(const fs::path& from, const fs::path& to) {
    return fails(Step::Rename) ? failed(EIO) : linux_file_layer().rename(from, to);
}

int FailingFileLayer::rename_no_replace(const fs::path& from, const fs::path& to) {
    return fails(Step::Rename) ? failed(EIO) : linux_file_layer().rename_no_replace(from, to);
}

int FailingFileLayer::link(const fs::path& from, const fs::path& to) {
    return fails(Step::Rename) ? failed(EIO) : linux_file_layer().link(from, to);
}

int FailingFileLayer::unlink(const fs::path& path) {
    return linux_file_layer().unlink(path);
}

int FailingFileLayer::sync_folder(const fs::path& folder) {
    return fails(Step::FolderSync) ? failed(folder_sync_error)
                                   : linux_file_layer().sync_folder(folder);
}

const char* step_name(FailingFileLayer::Step step) {
    switch (step) {
        case FailingFileLayer::Step::Create:
            return "create";
        case FailingFileLayer::Step::Write:
            return "write";
        case FailingFileLayer::Step::Sync:
            return "sync";
        case FailingFileLayer::Step::Rename:
            return "rename";
        case FailingFileLayer::Step::FolderSync:
            return "folder sync";
    }
    return "?";
}

std::vector<FailingFileLayer::Step> all_failing_steps() {
    using S = FailingFileLayer::Step;
    return {S::Create, S::Write, S::Sync, S::Rename};
}

FileSizeLimit::FileSizeLimit(std::size_t bytes) {
    // Ignored before the limit drops, since the default action of SIGXFSZ ends the process.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered; the hard one stays, so the destructor may raise it again
    // without privileges.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
}

std::vector<fs::path> temporary_files_in(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (is_temporary_file_name(entry.path().filename().string())) {
            found.push_back(entry.path());
        }
    }
    return found;
}

}  // namespace zud::fake
