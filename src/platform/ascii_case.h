// Letter case of ASCII only, as SQLite compares names and as file suffixes, host names
// and the program's own keywords are compared: 'A'..'Z' and 'a'..'z', every other byte
// (a UTF-8 letter included) left as it is, whatever the process's locale.
#pragma once

#include <string>
#include <string_view>

namespace zud {

// `c` in lower case when it is an ASCII capital.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with its ASCII capitals in lower case.
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii_lower(c);
    }
    return out;
}

// `c` in upper case when it is an ASCII small letter.
constexpr char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `text` with its ASCII small letters in upper case.
inline std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii_upper(c);
    }
    return out;
}

// Whether `a` and `b` are the same text but for the case of ASCII letters.
constexpr bool same_ascii_case_insensitive(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace zud
