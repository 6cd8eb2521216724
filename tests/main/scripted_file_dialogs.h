// Test double of the file dialogs: records what it was asked and answers from a
// queue (an empty queue answers as a cancelled dialog).
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_dialogs.h"

namespace zud::test {

class ScriptedFileDialogs : public FileDialogs {
public:
    struct Call {
        bool save = false;
        FileFilters filters;
        std::optional<fs::path> initial_folder;
        std::string default_name;       // save only
        std::string default_extension;  // save only
    };

    std::optional<fs::path> open(const FileFilters& filters,
                                 const std::optional<fs::path>& initial_folder) override {
        calls.push_back({false, filters, initial_folder, {}, {}});
        return next();
    }
    std::optional<fs::path> save(const std::string& default_name, const FileFilters& filters,
                                 const std::string& default_extension,
                                 const std::optional<fs::path>& initial_folder) override {
        calls.push_back({true, filters, initial_folder, default_name, default_extension});
        return next();
    }

    std::deque<std::optional<fs::path>> answers;
    std::vector<Call> calls;

private:
    std::optional<fs::path> next() {
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace zud::test
