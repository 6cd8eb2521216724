/*
 * Fetches an update into the staging folder and hands its paths and digests back only after every
 * check has passed. Further files are streamed first, each in one request; then a fresh
 * ProgramAttempt fetches the program range by range, or in one plain GET if the server ignores
 * ranges. Each block of the program goes through one function, which keeps the file on disk, the
 * running digest and the byte count in step; that count is also the offset of the next range.
 * Retries work on two levels: a single range is repeated from its offset, and a whole attempt
 * starts again from byte zero. The program gets its final name only by a rename after its length
 * and digest are accepted.
 */
#include "update/download.h"

#include <spdlog/fmt/fmt.h>
#include <algorithm>
#include <cstdio>

#include "platform/durable_file.h"
#include "platform/log.h"
#include "update/retry.h"
#include "update/staging.h"

namespace zud::update {
namespace {

// A null flag means the download cannot be cancelled.
bool cancelled(const DownloadContext& context) {
    return context.cancel != nullptr && context.cancel->load();
}

// A failure to write locally becomes a plain, non-transient error, so the retry rule does not
// repeat it as it would a network failure.
FetchError io_failure(const zud::Status& status) {
    return plain_error(status.error());
}

// One attempt at a further file: streamed to its staged name, never past the length
// the manifest gives, digest checked. A refused file is removed.
Fetched<StagedFile> fetch_aux_once(const DownloadContext& context, const AuxFileInfo& file,
                                   const std::filesystem::path& path) {
    OutputFile out;
    if (auto opened = out.open(path); !opened) {
        return io_failure(opened);
    }
    // Every refusal after the open goes through here: the file is closed, then removed, and the
    // error passes on unchanged, so its transient mark still decides whether another attempt
    // follows.
    auto refuse = [&](FetchError error) -> Fetched<StagedFile> {
        out.close();
        std::remove(path.c_str());
        return error;
    };
    // The smaller bound wins. An entry above the cap can never be accepted: its transfer either
    // passes this limit or ends short of the manifest's length.
    const std::uint64_t limit = std::min(file.file_size_bytes, kMaxDownloadBytes);
    Sha256 digest;
    std::uint64_t received = 0;
    bool too_long = false;
    zud::Status written;
    GetRequest request;
    request.url = file.download_url;
    request.sink = [&](std::string_view block) {
        // Received never exceeds the limit, so the subtraction cannot wrap. With a limit of 10 and
        // 8 received, a block of 3 is refused whole, before any of it is hashed or written.
        if (block.size() > limit - received) {
            too_long = true;
            return false;
        }
        received += block.size();
        digest.update(block);
        written = out.write(block);
        return written.ok();
    };
    HttpSettings settings = context.http;
    settings.request_timeout = kAuxTimeout;
    auto response = http_get(settings, request);
    // Tested before the response, so a surplus block gets its own message whatever http_get
    // reports for a transfer that its sink stopped.
    if (too_long) {
        return refuse(
            plain_error(file.file_size_bytes > kMaxDownloadBytes
                            ? "Plik " + file.rel_path + " jest większy niż 256 MiB"
                            : "Plik " + file.rel_path + " jest dłuższy, niż podaje manifest"));
    }
    if (!response.ok()) {
        return refuse(response.error);
    }
    if (!written) {
        return refuse(io_failure(written));
    }
    // The sink has already ruled out a longer file, so passing this test means the length is
    // exact. A short file is a plain error and is not retried.
    if (received < file.file_size_bytes) {
        return refuse(plain_error("Plik " + file.rel_path + " jest krótszy, niż podaje manifest"));
    }
    if (auto finished = out.finish(); !finished) {
        return refuse(io_failure(finished));
    }
    const std::string computed = digest.hex();
    if (!digest_matches(computed, file.checksum_sha256)) {
        return refuse(plain_error("Weryfikacja sumy kontrolnej pliku " + file.rel_path +
                                  " nie powiodla sie"));
    }
    return StagedFile{file.rel_path, path, computed};
}

// One attempt at the program file, used once: the count, digest and progress start at zero and are
// never reset. It holds references to the context and the entry, which must outlive it.
struct ProgramAttempt {
    ProgramAttempt(const DownloadContext& c, const AppUpdateInfo& e)
        : context(c),
          entry(e),
          tmp_path(c.staging_dir / kProgramTmpName),
          final_path(c.staging_dir / kProgramName) {}

    const DownloadContext& context;
    const AppUpdateInfo& entry;
    std::filesystem::path tmp_path;
    std::filesystem::path final_path;

    OutputFile out;
    // This pointer and the digest below it refer to locals of run(), so the other methods may be
    // called only while run() is active.
    HttpSession* session = nullptr;
    Sha256* digest = nullptr;
    // Bytes both written and hashed so far. It moves only after a successful write, which is why a
    // failed range can be asked for again at the same offset.
    std::uint64_t written = 0;
    std::uint32_t last_percent = 0;

    FetchError cancel_error() {
        out.close();
        std::remove(tmp_path.c_str());
        return plain_error(kCancelledError);
    }

    // Takes the next bytes in file order. The division relies on run() having refused a size of
    // zero, and the 256 MiB cap keeps the product far inside 64 bits. For a 3 MiB file, full
    // ranges report 33, 66 and 100; an unchanged percentage is not posted again.
    zud::Status block(std::string_view bytes) {
        if (auto w = out.write(bytes); !w) {
            return w;
        }
        digest->update(bytes);
        written += bytes.size();
        const auto percent = static_cast<std::uint32_t>(written * 100 / entry.file_size_bytes);
        if (percent != last_percent) {
            last_percent = percent;
            context.sink->on_download_progress(percent);
        }
        return zud::Status::success();
    }

    // The rest of the file as one plain GET, when the server ignores ranges.
    Fetched<bool> whole_file() {
        zud::Status status;
        bool too_long = false;
        GetRequest request;
        request.url = entry.download_url;
        request.cancel = context.cancel;
        request.sink = [&](std::string_view bytes) {
            // Checked before the block is stored, so the staged file never grows past the
            // manifest's length.
            if (written + bytes.size() > entry.file_size_bytes) {
                too_long = true;
                return false;
            }
            status = block(bytes);
            return status.ok();
        };
        auto response = session->get(request);
        if (!response.ok()) {
            return response.error;
        }
        if (too_long) {
            return plain_error(kLongFileError);
        }
        if (!status) {
            return io_failure(status);
        }
        return true;
    }

    // One range at `written`: its bytes, or an empty text when the server answered
    // the first range with the whole file (whole_file_mode set).
    Fetched<std::string> range_once(bool& whole_file_mode) {
        if (cancelled(context)) {
            return plain_error(kCancelledError);
        }
        const std::uint64_t start = written;
        // The end is inclusive, hence the minus one; the caller's loop guarantees that start lies
        // below the file size. A file of 2500000 bytes is fetched as 0-1048575, 1048576-2097151
        // and 2097152-2499999, the last 402848 bytes long.
        const std::uint64_t end = std::min(start + kRangeBytes, entry.file_size_bytes) - 1;
        const std::uint64_t length = end - start + 1;
        GetRequest request;
        request.url = entry.download_url;
        request.range = InclusiveRange{start, end};
        request.timeout = kRangeTimeout;
        request.max_body = static_cast<std::size_t>(length);
        request.stop_on_whole_file = true;
        request.cancel = context.cancel;
        auto response = session->get(request);
        if (!response.ok()) {
            return response.error;
        }
        if (response.value->whole_file) {
            // A whole file is usable only from offset zero. Later, its first bytes would be
            // appended after ranges already written.
            if (start != 0) {
                return plain_error(kBadRangeError);
            }
            whole_file_mode = true;
            return std::string();
        }
        // The reply must name exactly the range asked for and the manifest's total, for example
        // "bytes 1048576-2097151/2500000". A server holding a file of another size is thus refused
        // at the first range.
        const std::string expected = "bytes " + std::to_string(start) + "-" + std::to_string(end) +
                                     "/" + std::to_string(entry.file_size_bytes);
        const auto& range = response.value->content_range;
        if (response.value->status != 206 || !range || *range != expected) {
            return plain_error(kBadRangeError);
        }
        if (response.value->overflow) {
            return plain_error(kLongRangeError);
        }
        // The one check here that gives a transient error: nothing of the short body has been
        // stored, so the same range can be requested again.
        if (response.value->body.size() < length) {
            return transient_error(kShortRangeError);
        }
        return std::move(response.value->body);
    }

    Fetched<std::filesystem::path> run() {
        if (cancelled(context)) {
            return plain_error(kCancelledError);
        }
        log::module("update")->info(
            "DIAG: download_with_progress start url={} expected_size={} expected_checksum={}",
            entry.download_url, entry.file_size_bytes, entry.checksum_sha256);
        // Refused before any request; a zero size would also divide by zero in the progress
        // calculation.
        if (entry.file_size_bytes == 0 || entry.file_size_bytes > kMaxDownloadBytes) {
            return plain_error(kBadSizeError);
        }
        HttpSettings settings = context.http;
        settings.request_timeout = kProgramTimeout;
        HttpSession client(settings);  // one client per attempt: its ranges share a connection
        session = &client;
        if (auto opened = out.open(tmp_path); !opened) {
            return io_failure(opened);
        }
        Sha256 sha;
        digest = &sha;
        bool whole_file_mode = false;
        while (written < entry.file_size_bytes) {
            if (cancelled(context)) {
                return cancel_error();
            }
            // Reached on the turn after the first range was answered with the whole file. Nothing
            // has been written by then, so the plain GET starts at byte zero.
            if (whole_file_mode) {
                auto whole = whole_file();
                if (!whole.ok()) {
                    return cancelled(context) ? cancel_error() : whole.error;
                }
                break;
            }
            auto range =
                with_download_retries([&] { return range_once(whole_file_mode); }, context.sleep);
            if (!range.ok()) {
                // The flag is read again because a cancel can surface as an ordinary request
                // error; it then takes precedence over that error.
                return cancelled(context) ? cancel_error() : range.error;
            }
            // In whole-file mode the returned text is only an empty placeholder, and the loop goes
            // round to whole_file() instead.
            if (!whole_file_mode) {
                if (auto b = block(*range.value); !b) {
                    return io_failure(b);
                }
            }
        }
        // A short file is refused for its length; its digest is not worth computing.
        if (written < entry.file_size_bytes) {
            out.close();
            std::remove(tmp_path.c_str());
            return plain_error(kShortFileError);
        }
        if (auto finished = out.finish(); !finished) {
            return io_failure(finished);
        }
        const std::string computed = sha.hex();
        log::module("update")->info(
            "DIAG: download_with_progress koniec downloaded={} bytes, computed_checksum={}",
            written, computed);
        if (!digest_matches(computed, entry.checksum_sha256)) {
            log::module("update")->warn(
                "DIAG: checksum mismatch — expected={} computed={} downloaded_bytes={} "
                "expected_size={}",
                entry.checksum_sha256, computed, written, entry.file_size_bytes);
            if (std::remove(tmp_path.c_str()) != 0) {
                return io_error("Nie można usunąć pliku " + tmp_path.string(), errno);
            }
            return plain_error(kChecksumError);
        }
        if (written != entry.file_size_bytes) {
            std::remove(tmp_path.c_str());
            return plain_error(kLongFileError);
        }
        // Both names are in the staging folder, so this is a rename within one directory, and the
        // final name never refers to an unchecked file.
        std::error_code ec;
        std::filesystem::rename(tmp_path, final_path, ec);
        if (ec) {
            return plain_error("Nie można zapisać pliku " + final_path.string() + ": " +
                               ec.message());
        }
        // Comes after the rename, because the folder entry is what the rename changed.
        sync_folder(final_path.parent_path());
        program_sha256 = computed;
        return final_path;
    }

    // Stays empty unless run() succeeds.
    std::string program_sha256;
};

}  // namespace

std::optional<DownloadedUpdate> download_with_progress(
    const DownloadContext& context, const AppUpdateInfo& entry,
    const std::optional<std::vector<AuxFileInfo>>& files) {
    context.sink->on_download_started();
    DownloadedUpdate update;
    if (files) {
        for (std::size_t i = 0; i < files->size(); ++i) {
            const AuxFileInfo& file = (*files)[i];
            // The staged name comes from the position in the list, not from rel_path, so the
            // manifest's path does not shape where the file is staged.
            const auto path = context.staging_dir / aux_staged_name(i);
            auto staged = with_download_retries([&] { return fetch_aux_once(context, file, path); },
                                                context.sleep);
            if (!staged.ok()) {
                // The format is wrapped in fmt::runtime, so its placeholders are not checked at
                // compile time; a mismatch would throw when a download fails.
                const std::string message = fmt::format(fmt::runtime(kAuxDownloadFailedFormat),
                                                        file.rel_path, staged.error.message);
                log::module("update")->error("{}", message);
                context.sink->on_download_failed(message);
                return std::nullopt;
            }
            update.aux.push_back(std::move(*staged.value));
        }
    }
    std::string program_sha256;
    auto program = with_download_retries(
        [&]() -> Fetched<std::filesystem::path> {
            ProgramAttempt attempt(context, entry);
            auto result = attempt.run();
            // Copied out because the attempt is destroyed when the lambda returns.
            program_sha256 = attempt.program_sha256;
            return result;
        },
        context.sleep);
    if (!program.ok()) {
        std::remove((context.staging_dir / kProgramTmpName).c_str());  // a refused download
        // The flag, not the error text, decides which of the two outcomes is posted.
        if (cancelled(context)) {
            context.sink->on_download_cancelled();
        } else {
            context.sink->on_download_failed(
                fmt::format(fmt::runtime(kDownloadFailedFormat), program.error.message));
        }
        return std::nullopt;
    }
    update.version = entry.version;
    update.program = *program.value;
    update.program_sha256 = program_sha256;
    context.sink->on_download_finished();
    return update;
}

}  // namespace zud::update
