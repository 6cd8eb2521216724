/*
 * Turns a failed database write into Polish text for the user, choosing the sentence by SQLite's
 * primary result code and falling back to the exception's own message when it carries no such
 * code.
 */
#include "db/failure_text.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace zud::db {

namespace {

const char* sentence_for(int primary) {
    switch (primary) {
        case SQLITE_FULL:
            return "Brak miejsca na dysku";
        case SQLITE_READONLY:
            return "Plik bazy danych lub jego folder jest tylko do odczytu";
        case SQLITE_CANTOPEN:
            return "Nie można utworzyć ani otworzyć pliku w folderze bazy danych (folder tylko "
                   "do odczytu lub niedostępny)";
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return "Brak uprawnień do zapisu bazy danych";
        case SQLITE_IOERR:
            return "Błąd zapisu na dysku";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "Baza danych jest zajęta przez inny program";
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return "Plik bazy danych jest uszkodzony";
        default:
            return "Błąd bazy danych";
    }
}

}  // namespace

std::string write_failure_text(int sqlite_code, std::string_view library_words) {
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE, 778, gives 10,
    // SQLITE_IOERR, so the switch needs no extended cases.
    std::string text = sentence_for(sqlite_code & 0xFF);
    if (!library_words.empty()) {
        text += " (";
        text += library_words;
        text += ")";
    }
    return text;
}

std::string write_failure_text(const std::exception& error) {
    if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error)) {
        // A code of zero or below names no SQLite failure; -1 masked with 0xFF would be 255 and
        // get the general sentence.
        if (sqlite->getErrorCode() > 0) {
            return write_failure_text(sqlite->getErrorCode(), sqlite->what());
        }
    }
    return error.what();
}

std::string download_not_stored_text(const std::string& why) {
    // `why` is appended unchanged, so an empty one leaves the text ending in a space.
    return "Pobranych zdarzeń nie zapisano w bazie danych; pozostały w rejestratorze i można "
           "je pobrać ponownie. " +
           why;
}

}  // namespace zud::db
