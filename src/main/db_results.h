// The database thread's results that the main module applies itself, on top of
// what the UI globals take directly.
#pragma once

#include "platform/message_box.h"
#include "ui/db_sink.h"

namespace zud::app {

class MainDbSink : public ui::GlobalsDbSink {
public:
    MainDbSink(ui::SharedGlobals& globals, ui::RootState& root, MessageBox& boxes)
        : GlobalsDbSink(globals, root), boxes_(boxes) {}

    // The lists as the base class applies them; the first ones are also logged with the
    // time since the process started.
    void apply_lists(const db::DbLists& lists) override;
    void apply_events_registered(std::uint32_t saved, std::uint32_t inconsistent) override;
    void apply_events_register_failed() override;
    void apply_identity_merge_failure(const std::string& old_identity,
                                      const std::string& error) override;
    void file_format_error() override;
    void show_error(const std::string& text) override;

private:
    MessageBox& boxes_;
    bool first_lists_logged_ = false;
};

}  // namespace zud::app
