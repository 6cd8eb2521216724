// What the user reads of a zud.db the program may read but not write: what stops the
// write (the file's or its folder's owner and mode, a read-only disk, the immutable
// attribute; write_access.h), that the lists are shown and nothing is saved, and what to do.
#pragma once

#include <filesystem>
#include <string>

namespace zud::db {

// "Baza danych <path> jest tylko do odczytu: plik należy do użytkownika root, … Listy są
// dostępne, ale zmiany nie będą zapisywane. Nadaj go …, i uruchom program ponownie." With
// `from_copy`, the lists come from a copy carried to the current layout (the file is in an
// older one), which the text says too.
std::string read_only_text(const std::filesystem::path& path, bool from_copy);

}  // namespace zud::db
