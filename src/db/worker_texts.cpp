#include "db/worker_texts.h"

#include "platform/utf8.h"

namespace zud::db {

namespace {

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

std::optional<std::string> text_problem(std::string_view text, const char* field) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto cp = utf8::decode(text, i);
        if (is_control(cp.value)) {
            return std::string("Pole „") + field +
                   "” zawiera niedozwolony znak sterujący (np. znak nowego wiersza lub "
                   "tabulator).";
        }
        i += cp.length;
        ++chars;
    }
    if (chars > kWorkerTextMaxChars) {
        return std::string("Pole „") + field + "” może mieć najwyżej " +
               std::to_string(kWorkerTextMaxChars) + " znaków (ma " + std::to_string(chars) + ").";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> worker_texts_problem(std::string_view first_name,
                                                std::string_view last_name,
                                                std::string_view position,
                                                std::string_view department) {
    const std::pair<std::string_view, const char*> fields[] = {{first_name, "Imię"},
                                                               {last_name, "Nazwisko"},
                                                               {position, "Stanowisko"},
                                                               {department, "Dział"}};
    for (const auto& [text, name] : fields) {
        if (auto problem = text_problem(text, name)) {
            return problem;
        }
    }
    return std::nullopt;
}

}  // namespace zud::db
