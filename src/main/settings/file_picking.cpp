/*
 * Wraps the Open and Save dialogs in a read, ask, store cycle around settings.json. Both pick
 * functions first look up the starting folder for the operation key, then block in the dialog, and
 * write the settings only after a confirmed choice. A cancelled dialog returns nullopt and leaves
 * the settings untouched. Report exports store the typed extension in a second, separate settings
 * write.
 */
#include "main/settings/file_picking.h"

#include <algorithm>

#include "main/settings/settings.h"
#include "platform/utf8.h"

namespace zud::app {

FileFilters workers_csv_filters() {
    return {{"Plik Oddzielany przecinkami", {"csv"}}};
}
FileFilters workers_txt_filters() {
    return {{"Plik danych pracowników", {"txt"}}};
}
FileFilters database_filters() {
    return {{"Baza danych", {"db"}}};
}
FileFilters logo_filters() {
    return {{"Obrazy", {"png", "jpg", "jpeg"}}};
}
FileFilters firmware_filters() {
    return {{"Firmware", {"bin"}}};
}
FileFilters log_filters() {
    return {{"Plik logów", {"log"}}};
}
FileFilters report_filters() {
    return {
        {"Arkusz kalkulacyjny Excel", {"xlsx"}}, {"Dokument PDF", {"pdf"}}, {"Plik CSV", {"csv"}}};
}

std::optional<fs::path> initial_dialog_folder(const AppPaths& paths, std::string_view key) {
    // The settings are read from disk on each call, so a folder stored by the previous dialog is
    // already seen here.
    Settings settings = load_settings(paths);
    auto stored = settings.last_dirs.find(std::string(key));
    if (stored != settings.last_dirs.end()) {
        return fs::path(stored->second);
    }
    if (key == kRestoreBackup) {
        if (auto app_dir = paths.app_dir()) {
            return *app_dir / "Backups";
        }
        return std::nullopt;
    }
    return paths.desktop_dir();
}

namespace {

void remember_folder(const AppPaths& paths, std::string_view key, const fs::path& chosen) {
    // A bare file name has no parent; storing an empty folder would replace a useful one.
    if (chosen.has_parent_path()) {
        save_last_dir(paths, key, chosen.parent_path());
    }
}

}  // namespace

std::optional<fs::path> pick_file_to_open(FileDialogs& dialogs, const AppPaths& paths,
                                          const FileFilters& filters, std::string_view key) {
    auto initial = initial_dialog_folder(paths, key);
    auto chosen = dialogs.open(filters, initial);
    if (!chosen) {
        return std::nullopt;
    }
    remember_folder(paths, key, *chosen);
    return chosen;
}

std::optional<fs::path> pick_file_to_save(FileDialogs& dialogs, const AppPaths& paths,
                                          const std::string& default_name,
                                          const FileFilters& filters,
                                          const std::string& default_extension,
                                          std::string_view key) {
    auto initial = initial_dialog_folder(paths, key);
    // The proposed name is cut before the dialog sees it, because it may come from data of
    // arbitrary length.
    auto chosen = dialogs.save(truncate_to_utf16_units(default_name, kMaxDialogFileNameUnits),
                               filters, default_extension, initial);
    if (!chosen) {
        return std::nullopt;
    }
    remember_folder(paths, key, *chosen);
    if (key == kExportReport && chosen->has_extension()) {
        // extension() includes the dot, so "raport.pdf" gives "pdf". A name ending in a dot gives
        // an empty string, which is not stored.
        std::string extension = chosen->extension().string().substr(1);
        if (!extension.empty() && utf8::is_valid_utf8(extension)) {
            save_last_report_format(paths, extension);
        }
    }
    return chosen;
}

std::string truncate_to_utf16_units(const std::string& text, size_t units) {
    size_t used = 0;
    size_t i = 0;
    while (i < text.size()) {
        utf8::CodePoint cp = utf8::decode(text, i);
        size_t length = cp.length;
        size_t cost = cp.valid && cp.value > 0xFFFF ? 2 : 1;  // a surrogate pair in UTF-16
        // Stops before the character that would pass the limit. For "a" followed by an emoji and
        // units = 2, the costs are 1 and 2; 1 + 2 > 2, so only "a" is returned.
        if (used + cost > units) {
            break;
        }
        used += cost;
        i += length;
    }
    return text.substr(0, i);
}

}  // namespace zud::app
