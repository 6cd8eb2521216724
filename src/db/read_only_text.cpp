/*
 * Builds the user's message in a fixed order: the fact, the reason, the note on the working copy,
 * the consequence and last the remedy. Reason and remedy come from the same refusal, so they
 * concern the same file or folder.
 */
#include "db/read_only_text.h"

#include "platform/write_access.h"

namespace zud::db {

std::string read_only_text(const std::filesystem::path& path, bool from_copy) {
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string text = "Baza danych " + path.string() + " jest tylko do odczytu";
    // The file is asked first, and its folder only when the file itself gives no refusal. With
    // neither refusing, the text names no reason and no remedy.
    std::optional<WriteRefusal> refusal = write_refusal(path);
    if (refusal) {
        text += ": plik " + refusal->why;
    } else if ((refusal = write_refusal(folder))) {
        text += ": folder " + folder.string() +
                ", w którym program zapisuje dziennik zmian bazy, " + refusal->why;
    }
    text += ".";
    if (from_copy) {
        text +=
            " Plik ma starszy układ tabel: listy odczytano z jego kopii roboczej uaktualnionej do "
            "obecnej postaci, a sam plik pozostał bez zmian.";
    }
    text += " Listy są dostępne, ale zmiany nie będą zapisywane.";
    if (refusal) {
        text += " " + refusal->remedy + " i uruchom program ponownie.";
    }
    return text;
}

}  // namespace zud::db
