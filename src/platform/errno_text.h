// The system's words for an errno value ("No space left on device"), as every message of
// the program that passes on a failed system call gives them, and the values that mean the
// disk (or a quota, or the limit on a file's size) has no room.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace zud {

inline std::string errno_text(int err) {
    return std::error_code(err, std::generic_category()).message();
}

// The errno values of a write that found no room: a full disk (ENOSPC), a full quota
// (EDQUOT), a file that may grow no further (EFBIG).
inline constexpr int kNoRoomErrnos[] = {ENOSPC, EDQUOT, EFBIG};

inline bool no_room_errno(int err) {
    for (int no_room : kNoRoomErrnos) {
        if (err == no_room) {
            return true;
        }
    }
    return false;
}

}  // namespace zud
