// The system's table of locks (/proc/locks) as the door reads it to tell which program holds
// zud.db: any bytes, lines of any length, numbers out of range, fields missing or doubled.
// Every lock read comes from a line of its own, holds a range that begins at 0 or after and
// ends at or after its start (or runs to the end of the file), and names a process or a
// lock of an open file description; a text twice as long costs no more than twice the time
// (the reader takes every line once).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "db/other_program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto locks = zud::db::parse_lock_table(text);
    std::size_t lines = 0;
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    if (!text.empty() && text.back() != '\n') {
        ++lines;
    }
    if (locks.size() > lines) {
        std::abort();
    }
    for (const auto& lock : locks) {
        if (lock.start < 0 || (lock.end != -1 && lock.end < lock.start) || lock.pid < -1) {
            std::abort();
        }
    }
    return 0;
}
