// Modal message boxes shown without an owner window.
#pragma once

#include <string>

namespace zud {

class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual void show_error(const std::string& caption, const std::string& text) = 0;
    virtual void show_info(const std::string& caption, const std::string& text) = 0;
    // A warning answered Yes or No, No preselected; true when the user answered Yes.
    virtual bool ask(const std::string& caption, const std::string& text) = 0;
};

}  // namespace zud
