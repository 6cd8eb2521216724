/*
 * Modal error, notice and yes/no boxes; each call blocks until closed.
 */
#pragma once

#include "platform/message_box.h"

namespace zud {

// QMessageBox; needs a QApplication.
class QtMessageBox : public MessageBox {
public:
    void show_error(const std::string& caption, const std::string& text) override;
    void show_info(const std::string& caption, const std::string& text) override;
    // True only for Yes; No is preselected, so Enter declines.
    bool ask(const std::string& caption, const std::string& text) override;
};

}  // namespace zud
