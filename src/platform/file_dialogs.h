// The Open and Save file dialogs as the program sees them. Header-only so that the
// Qt dialogs (platform/qt) and the test double implement it without further links.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ascii_case.h"

namespace zud {

namespace fs = std::filesystem;

// A description shown in the dialog and the file-name extensions it covers (no dot).
struct FileFilter {
    std::string description;
    std::vector<std::string> extensions;
    bool operator==(const FileFilter&) const = default;
};
using FileFilters = std::vector<FileFilter>;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Modal Open dialog for an existing file. Nothing when the user cancelled or it failed.
    virtual std::optional<fs::path> open(const FileFilters& filters,
                                         const std::optional<fs::path>& initial_folder) = 0;
    // Modal Save dialog: asks before overwriting. The type preselected is that of
    // `default_extension` (save_filter_index); the type picked in the dialog decides
    // the extension of a name without one of the offered extensions, and of the
    // suggested name kept as it stands (with_type_extension). The file given is the
    // one asked about: a name that this changes, when taken, is asked about again, and
    // "No" goes back to the dialog. Nothing when the user cancelled or it failed.
    virtual std::optional<fs::path> save(const std::string& default_name,
                                         const FileFilters& filters,
                                         const std::string& default_extension,
                                         const std::optional<fs::path>& initial_folder) = 0;
};

// 0-based position of the first filter whose extensions contain `extension` exactly
// (case-sensitive), else 0: the filter the Save dialog preselects.
inline size_t save_filter_index(const FileFilters& filters, const std::string& extension) {
    for (size_t i = 0; i < filters.size(); ++i) {
        for (const auto& candidate : filters[i].extensions) {
            if (candidate == extension) {
                return i;
            }
        }
    }
    return 0;
}

// The chosen file with `extension` appended when its name has no dot at all (a
// name typed without an extension), as the Save dialog does.
inline fs::path with_default_extension(const fs::path& chosen, const std::string& extension) {
    if (extension.empty() || chosen.filename().string().find('.') != std::string::npos) {
        return chosen;
    }
    fs::path result = chosen;
    result += "." + extension;
    return result;
}

namespace file_dialog_detail {

inline bool ends_with_ignoring_case(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           same_ascii_case_insensitive(std::string_view(text).substr(text.size() - tail.size()),
                                       tail);
}

}  // namespace file_dialog_detail

// The length of ".<extension>" ending `name` for one of the filters' extensions in any
// letter case ("raport.PDF" is a PDF), the longest one that matches; 0 for none.
inline size_t offered_extension_length(const std::string& name, const FileFilters& filters) {
    size_t found = 0;
    for (const auto& filter : filters) {
        for (const auto& extension : filter.extensions) {
            const std::string tail = "." + extension;
            if (!extension.empty() && tail.size() > found && name.size() > tail.size() &&
                file_dialog_detail::ends_with_ignoring_case(name, tail)) {
                found = tail.size();
            }
        }
    }
    return found;
}

// The file a Save dialog gives when the user confirmed `chosen` with the type of
// `picked` (its extension, no dot) shown: a name that ends with one of the offered
// extensions keeps it, as the user typed it, except `suggested`, the name the dialog
// was opened with, kept as it stands: that one takes the picked type's extension in
// place of its own. Any other name gets the picked extension appended.
inline fs::path with_type_extension(const fs::path& chosen, const FileFilters& filters,
                                    const std::string& picked, const std::string& suggested) {
    std::string name = chosen.filename().string();
    if (picked.empty() || name.empty()) {
        return chosen;
    }
    const size_t offered = offered_extension_length(name, filters);
    if (offered > 0 && name != suggested) {
        return chosen;
    }
    name.resize(name.size() - offered);
    if (name.back() != '.') {
        name += '.';
    }
    return chosen.parent_path() / (name + picked);
}

}  // namespace zud
