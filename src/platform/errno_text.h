// The system's words for an errno value ("No space left on device"), as every message of
// the program that passes on a failed system call gives them.
#pragma once

#include <string>
#include <system_error>

namespace zud {

inline std::string errno_text(int err) {
    return std::error_code(err, std::generic_category()).message();
}

}  // namespace zud
