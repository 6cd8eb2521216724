// The Open and Save dialogs of Qt. Run modally on the UI thread (Qt dialogs cannot
// run on another thread); the calling handler waits until the dialog closes.
#pragma once

#include "platform/file_dialogs.h"
#include "platform/message_box.h"
#include "platform/qt/qt_message_box.h"

class QString;

namespace zud {

class QtFileDialogs : public FileDialogs {
public:
    // `native` false forces Qt's own dialog (used where no desktop dialog exists).
    // `boxes` asks before a name changed after the dialog replaces a file; without
    // one, Qt's message box asks.
    explicit QtFileDialogs(bool native = true, MessageBox* boxes = nullptr)
        : native_(native), boxes_(boxes != nullptr ? *boxes : own_boxes_) {}
    QtFileDialogs(const QtFileDialogs&) = delete;
    QtFileDialogs& operator=(const QtFileDialogs&) = delete;

    std::optional<fs::path> open(const FileFilters& filters,
                                 const std::optional<fs::path>& initial_folder) override;
    std::optional<fs::path> save(const std::string& default_name, const FileFilters& filters,
                                 const std::string& default_extension,
                                 const std::optional<fs::path>& initial_folder) override;

private:
    bool native_;
    QtMessageBox own_boxes_;
    MessageBox& boxes_;
};

// "Obrazy (*.png *.jpg *.jpeg)": one filter as Qt's dialogs take it.
QString qt_name_filter(const FileFilter& filter);

}  // namespace zud
