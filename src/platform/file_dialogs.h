// The Open and Save file dialogs as the program sees them. Header-only so that the
// Qt dialogs (platform/qt) and the test double implement it without further links.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
    // Modal Save dialog: asks before overwriting; a name typed without an extension
    // gets `default_extension`. Nothing when the user cancelled or it failed.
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

}  // namespace zud
