// The program's logging facade: one logger per module path, all writing to
// the same sinks (console and zud.log once install_log_file ran; capture
// sinks in tests). Line format: "HH:MM:SS [LEVEL] message", time in UTC. The
// message stays one line of UTF-8 text whatever it quotes from files and peers:
// control bytes and ill-formed UTF-8 are written as \xNN, and a message longer
// than kMaxMessageChars characters is cut, with the number of bytes left out.
#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zud::log {

inline constexpr const char* kMainModule = "velmorandi_quintarok";
inline constexpr std::size_t kMaxMessageChars = 400;

// The logger of a module path such as "velmorandi_quintarok::db".
std::shared_ptr<spdlog::logger> get(std::string_view module);

// Shorthand for get("velmorandi_quintarok::" + sub), or the main module for "".
std::shared_ptr<spdlog::logger> module(std::string_view sub);

// Adds a sink to every logger (present and future), with the program's format and Info level.
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

// zud.log: `path` truncated, each record written to it as it is logged. A record the
// file takes no more (a disk full for a while) waits, with those after it, within
// kLogWaitingBytes, and goes out in its place before the next record once the file takes
// it again; a record past that room is left out, and the number left out goes into the
// file in their place. Throws spdlog::spdlog_ex when the file cannot be opened.
inline constexpr std::size_t kLogWaitingBytes = 1 << 20;
std::shared_ptr<spdlog::sinks::sink> file_sink(const std::filesystem::path& path);

// Console sink plus file_sink(path).
// Throws spdlog::spdlog_ex when the file cannot be created.
void install(const std::filesystem::path& path);

// A text longer than one message may carry, written whole in numbered parts:
// "head (1/3): …", each part short enough to stay whole; at most `max_parts` parts,
// the rest left out with a line that says how much.
void write_in_parts(spdlog::logger& logger, spdlog::level::level_enum level, std::string_view head,
                    std::string_view text, std::size_t max_parts = 20);

// Appends the character of `text` that starts at `pos` (which lies inside `text`; a character
// as utf8::decode reads it) as a log line writes it: a control character (C0, DEL, C1) or a
// sequence that is no well-formed UTF-8 as \xNN for each of its bytes, any other character as
// it is. Returns how many bytes of `text` it read. Any text quoted from files and peers where the
// user reads it is written by it too, so that it reads there as in the log.
std::size_t append_escaped_character(std::string& out, std::string_view text, std::size_t pos);
// The most bytes append_escaped_character appends for one character.
inline constexpr std::size_t kMostEscapedCharacterBytes = 12;

// The formatter every sink of the program uses.
std::unique_ptr<spdlog::formatter> make_formatter();

}  // namespace zud::log
