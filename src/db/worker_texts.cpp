/*
 * Checks an employee's four texts and words the refusal in Polish. worker_texts_refusal passes
 * them to text_problem in form order and stops at the first one refused; worker_texts_problem
 * keeps only the wording. The texts are only read, never trimmed or altered for the caller.
 */
#include "db/worker_texts.h"

#include "db/text.h"
#include "platform/utf8.h"

namespace zud::db {

namespace {

// Covers the C0 controls, DEL, the C1 range (which includes the next-line character 0x85) and the
// Unicode line and paragraph separators.
bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// A control character is reported first, even in an overlong text, because the loop meets it
// before the count is complete.
std::optional<std::string> text_problem(std::string_view text, const char* field, bool required) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto cp = utf8::decode(text, i);
        if (is_control(cp.value)) {
            return std::string("Pole „") + field +
                   "” zawiera niedozwolony znak sterujący (np. znak nowego wiersza lub "
                   "tabulator).";
        }
        // The index moves by bytes and the count by characters: "Łódź" takes 7 bytes and counts as
        // 4.
        i += cp.length;
        ++chars;
    }
    // Exactly 100 characters pass and 101 do not; surrounding spaces count too.
    if (chars > kWorkerTextMaxChars) {
        return std::string("Pole „") + field + "” może mieć najwyżej " +
               std::to_string(kWorkerTextMaxChars) + " znaków (ma " + std::to_string(chars) + ").";
    }
    // An optional field may be empty or blank.
    if (required && trim_unicode(text).empty()) {
        return std::string("Pole „") + field + "” nie może być puste.";
    }
    return std::nullopt;
}

}  // namespace

std::optional<WorkerTextsRefusal> worker_texts_refusal(std::string_view first_name,
                                                       std::string_view last_name,
                                                       std::string_view position,
                                                       std::string_view department) {
    struct Field {
        std::string_view text;
        const char* name;
        bool required;
        WorkerField field;
    };
    const Field fields[] = {{first_name, "Imię", true, WorkerField::FirstName},
                            {last_name, "Nazwisko", true, WorkerField::LastName},
                            {position, "Stanowisko", false, WorkerField::Position},
                            {department, "Dział", false, WorkerField::Department}};
    for (const auto& f : fields) {
        if (auto problem = text_problem(f.text, f.name, f.required)) {
            return WorkerTextsRefusal{f.field, std::move(*problem)};
        }
    }
    return std::nullopt;
}

std::optional<std::string> worker_texts_problem(std::string_view first_name,
                                                std::string_view last_name,
                                                std::string_view position,
                                                std::string_view department) {
    if (auto refusal = worker_texts_refusal(first_name, last_name, position, department)) {
        return std::move(refusal->text);
    }
    return std::nullopt;
}

}  // namespace zud::db
