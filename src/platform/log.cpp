/*
 * Loggers made per module path share one distributing sink, so a sink added later also reaches
 * loggers that already exist. A record passes from its logger through that sink to the attached
 * ones, whose formatter escapes and cuts the message. The file sink keeps bytes the file refused
 * and retries them ahead of newer records. The helpers for long messages count the same decoded
 * characters as the cut does, and split or reword a text to fit below it.
 */
#include "platform/log.h"

#include "platform/errno_text.h"
#include "platform/log_placed.h"
#include "platform/utf8.h"

#include <fcntl.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace zud::log {
namespace {

// "[ERROR]", "[WARN]", "[INFO]" in place of spdlog's own level names.
class LevelFlag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        std::string_view text;
        switch (msg.level) {
            case spdlog::level::trace:
                text = "TRACE";
                break;
            case spdlog::level::debug:
                text = "DEBUG";
                break;
            case spdlog::level::info:
                text = "INFO";
                break;
            case spdlog::level::warn:
                text = "WARN";
                break;
            case spdlog::level::err:
                text = "ERROR";
                break;
            case spdlog::level::critical:
                text = "CRITICAL";
                break;
            default:
                text = "OFF";
                break;
        }
        dest.append(text.data(), text.data() + text.size());
    }
    // spdlog clones the custom flags whenever it clones the formatter that owns them.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelFlag>();
    }
};

// The message itself, kept one line of text whatever it quotes: the texts of files
// and peers reach the log as they came, so a control byte or a byte that is no part
// of well-formed UTF-8 is written as \xNN, and a message is cut after
// kMaxMessageChars characters.
class MessageFlag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        const std::string_view text(msg.payload.data(), msg.payload.size());
        append_message(dest, text);
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<MessageFlag>();
    }

private:
    static void append_message(spdlog::memory_buf_t& dest, std::string_view text) {
        std::string line;
        std::size_t pos = 0;
        std::size_t chars = 0;
        while (pos < text.size()) {
            // Tested before the next character is read, so a message of exactly 400 characters
            // stays whole, while 1000 ASCII characters give the first 400 and "… (+600 B)". An
            // escaped character counts once, however many \xNN it takes.
            if (chars == kMaxMessageChars) {
                line += fmt::format("… (+{} B)", text.size() - pos);
                break;
            }
            pos += append_escaped_character(line, text, pos);
            ++chars;
        }
        dest.append(line.data(), line.data() + line.size());
    }
};

// zud.log, written with one write(2) per record as it is logged (a record is never held
// in a buffer of the C library, whose lines a failed flush may drop). What the file does
// not take waits in `waiting_` and goes out first at the next record.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit LogFileSink(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
        if (fd_ < 0) {
            spdlog::throw_spdlog_ex("Failed opening file " + path.string() + " for writing", errno);
        }
    }
    ~LogFileSink() override { ::close(fd_); }
    // The object owns the descriptor; a copy would close it a second time.
    LogFileSink(const LogFileSink&) = delete;
    LogFileSink& operator=(const LogFileSink&) = delete;

protected:
    // Runs under base_sink's mutex, as flush_ does, so the members need no lock of their own.
    // Older bytes are tried first to keep the file in the order of logging.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        write_waiting();
        // write_waiting clears the count once waiting_ drains, so a count above zero here means
        // old bytes are still stuck. A smaller record taken now would land ahead of the notice
        // about those dropped before it.
        if (left_out_ > 0) {  // the room to wait in is full: this one is left out too
            ++left_out_;
            return;
        }
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        // Bounds the memory used while the file refuses writes: with 1048500 bytes waiting, a line
        // of 100 would pass 1048576 and is counted instead of kept.
        if (waiting_.size() + line.size() > kLogWaitingBytes) {
            ++left_out_;
            return;
        }
        waiting_.append(line.data(), line.size());
        write_waiting();
    }
    void flush_() override { write_waiting(); }

private:
    // Writes what waits, as far as the file takes it; then the number of records left
    // out, if any, in their place.
    void write_waiting() {
        for (;;) {
            if (waiting_.empty()) {
                if (left_out_ == 0) {
                    return;
                }
                const std::string text =
                    "Pominięte wiersze dziennika, których nie dało się zapisać: " +
                    std::to_string(left_out_) + " (" + errno_text(last_error_) + ")";
                // Reset already here because the notice itself now waits in waiting_: if its write
                // fails it is kept for the next call, and a new count starts from zero.
                left_out_ = 0;
                spdlog::memory_buf_t line;
                formatter_->format(spdlog::details::log_msg(kMainModule, spdlog::level::warn, text),
                                   line);
                waiting_.assign(line.data(), line.size());
            }
            const ssize_t written = ::write(fd_, waiting_.data(), waiting_.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                // A write of zero bytes sets no errno, so it is noted as a full disk. The bytes
                // stay in waiting_ for the next record or flush.
                last_error_ = written < 0 ? errno : ENOSPC;
                return;
            }
            // A write may take just a part: with 60 of 100 bytes accepted, the loop goes on with
            // the other 40. The front of waiting_ can therefore be the middle of a record.
            waiting_.erase(0, static_cast<std::size_t>(written));
        }
    }

    int fd_;
    std::string waiting_;
    std::size_t left_out_ = 0;
    // The errno of the latest failed write, quoted in the notice about records left out.
    int last_error_ = 0;
};

// Built on first use. Loggers hold this one sink and not the list inside it, which is why a change
// of the list reaches them without touching them.
std::shared_ptr<spdlog::sinks::dist_sink_mt>& shared_sinks() {
    static auto sinks = [] {
        auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
        dist->set_level(spdlog::level::info);
        return dist;
    }();
    return sinks;
}

std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// A quoted newline cannot start a second log line, as byte 0x0A becomes the four characters \x0A.
// Callers advance by the returned length; text[pos] is read unchecked.
std::size_t append_escaped_character(std::string& out, std::string_view text, std::size_t pos) {
    static const char kHex[] = "0123456789ABCDEF";
    auto append_hex = [&out](unsigned char byte) {
        // High nibble first: 0x1B gives 1 and then 11, which kHex turns into B.
        const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
        out.append(escaped, sizeof escaped);
    };
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
        if (byte < 0x20 || byte == 0x7F) {
            append_hex(byte);
        } else {
            out.push_back(static_cast<char>(byte));
        }
        return 1;
    }
    const auto cp = utf8::decode(text, pos);
    // C1 controls are well-formed UTF-8 and still escaped: U+0085, stored as C2 85, comes out as
    // \xC2\x85 and advances by two.
    const bool control = cp.valid && cp.value >= 0x80 && cp.value < 0xA0;
    if (cp.valid && !control) {
        out.append(text.substr(pos, cp.length));
    } else {
        for (std::size_t i = 0; i < cp.length; ++i) {
            append_hex(static_cast<unsigned char>(text[pos + i]));
        }
    }
    return cp.length;
}

std::unique_ptr<spdlog::formatter> make_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    // The flags have to be added before set_pattern, which looks them up while it compiles the
    // pattern.
    formatter->add_flag<LevelFlag>('*').add_flag<MessageFlag>('&').set_pattern("%H:%M:%S [%*] %&");
    return formatter;
}

std::shared_ptr<spdlog::logger> get(std::string_view module_path) {
    std::lock_guard lock(registry_mutex());
    std::string name(module_path);
    // Lookup and registration share one lock: two threads asking for a new name could otherwise
    // both miss it, and spdlog throws when a name is registered twice.
    if (auto existing = spdlog::get(name)) {
        return existing;
    }
    auto logger = std::make_shared<spdlog::logger>(name, shared_sinks());
    logger->set_level(spdlog::level::info);
    // Trace is the lowest level, so a record of any level is followed by a flush.
    logger->flush_on(spdlog::level::trace);
    spdlog::register_logger(logger);
    return logger;
}

std::shared_ptr<spdlog::logger> module(std::string_view sub) {
    if (sub.empty()) {
        return get(kMainModule);
    }
    return get(std::string(kMainModule) + "::" + std::string(sub));
}

// The head is measured in bytes, which are no fewer than its characters, so the room errs on the
// short side. An 18-byte head leaves 400 - 18 - 24 = 358 characters, and a text of 800 becomes
// parts of 358, 358 and 84. From 376 bytes on the room is 1, since the unsigned subtraction could
// wrap.
void write_in_parts(spdlog::logger& logger, spdlog::level::level_enum level, std::string_view head,
                    std::string_view text, std::size_t max_parts) {
    // Room for the head, the part's number and the separator in one message.
    const std::size_t room =
        kMaxMessageChars > head.size() + 24 ? kMaxMessageChars - head.size() - 24 : 1;
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // Steps by whole decoded characters, so that no part ends inside a UTF-8 sequence.
        for (std::size_t chars = 0; chars < room && pos < text.size(); ++chars) {
            pos += utf8::decode(text, pos).length;
        }
        parts.push_back(text.substr(start, pos - start));
    }
    // An empty text makes no parts and still logs its head.
    if (parts.size() <= 1) {
        logger.log(level, "{}: {}", head, text);
        return;
    }
    const std::size_t written = std::min(parts.size(), max_parts);
    for (std::size_t i = 0; i < written; ++i) {
        logger.log(level, "{} ({}/{}): {}", head, i + 1, parts.size(), parts[i]);
    }
    if (written < parts.size()) {
        // Parts are views into text, so the distance between the data pointers is the offset of
        // the first part left out. With 25 parts and 20 allowed, the line names 21-25.
        const std::size_t left =
            text.size() - static_cast<std::size_t>(parts[written].data() - text.data());
        logger.log(level, "{}: pominięto części {}-{} ({} B)", head, written + 1, parts.size(),
                   left);
    }
}

// Counts as MessageFlag does: a result of up to kMaxMessageChars means the message is logged
// uncut.
std::size_t message_chars(std::string_view text) {
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += utf8::decode(text, pos).length) {
        ++chars;
    }
    return chars;
}

void write_with_folder(spdlog::logger& logger, spdlog::level::level_enum level,
                       std::string_view named, const std::filesystem::path& file) {
    const std::string folder = file.parent_path().string();
    std::string line = fmt::format("{} (w folderze {})", named, folder);
    if (message_chars(line) <= kMaxMessageChars) {
        // Passed as an argument, because braces in a file name would be read as placeholders in a
        // format string.
        logger.log(level, "{}", line);
        return;
    }
    logger.log(level, "{} (folder podany niżej)", named);
    write_in_parts(logger, level, "Folder pliku " + file.filename().string(), folder);
}

void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
    // Format and level are set before the sink joins the list, from which moment other threads may
    // write to it.
    sink->set_formatter(make_formatter());
    sink->set_level(spdlog::level::info);
    shared_sinks()->add_sink(std::move(sink));
}

void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    shared_sinks()->remove_sink(sink);
}

std::shared_ptr<spdlog::sinks::sink> file_sink(const std::filesystem::path& path) {
    // The file is closed when an update replaces the program (execv), like every other
    // descriptor of the program (O_CLOEXEC).
    return std::make_shared<LogFileSink>(path);
}

void install(const std::filesystem::path& path) {
    // Opened first because it may throw; the console sink is then not yet added.
    auto file = file_sink(path);
    add_sink(std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
    add_sink(std::move(file));
}

}  // namespace zud::log
