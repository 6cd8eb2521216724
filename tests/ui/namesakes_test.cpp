// The employees as a picker names them: a displayed name two or more employees
// share gets their position and department in parentheses, anything else stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/namesakes.h"

namespace zud::ui {
namespace {

db::Worker worker(std::int64_t id, const char* position, const char* department) {
    return {id, "", "", position, department, {}, 0};
}

TEST(Namesakes, OnlySharedNamesGetTheirPositionAndDepartment) {
    struct Case {
        const char* name;
        std::vector<std::string> names;
        std::vector<db::Worker> workers;
        std::vector<QString> labels;
    };
    const Case cases[] = {
        {"no namesake",
         {"Jan Kowalski", "Anna Nowak"},
         {worker(1, "Magazynier", "Hala A"), worker(2, "Księgowa", "Biuro")},
         {"Jan Kowalski", "Anna Nowak"}},
        {"two namesakes and a third name",
         {"Jan Kowalski", "Anna Nowak", "Jan Kowalski"},
         {worker(1, "Magazynier", "Hala A"), worker(2, "Księgowa", "Biuro"),
          worker(3, "Kierowca", "Transport")},
         {"Jan Kowalski (Magazynier, Hala A)", "Anna Nowak", "Jan Kowalski (Kierowca, Transport)"}},
        {"an empty position or department is left out",
         {"Jan Kowalski", "Jan Kowalski"},
         {worker(1, "", "Hala A"), worker(2, "Kierowca", "")},
         {"Jan Kowalski (Hala A)", "Jan Kowalski (Kierowca)"}},
        {"neither: the bare name",
         {"Jan Kowalski", "Jan Kowalski"},
         {worker(1, "", ""), worker(2, "Kierowca", "")},
         {"Jan Kowalski", "Jan Kowalski (Kierowca)"}},
        {"names differing in case are no namesakes",
         {"Jan Kowalski", "jan kowalski"},
         {worker(1, "A", "B"), worker(2, "C", "D")},
         {"Jan Kowalski", "jan kowalski"}},
        {"an employee not in the list keeps his name",
         {"Ewa Lis", "Ewa Lis"},
         {worker(1, "Magazynier", "")},
         {"Ewa Lis (Magazynier)", "Ewa Lis"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> ids;
        for (std::size_t i = 0; i < c.names.size(); ++i)
            ids.push_back(static_cast<std::int64_t>(i) + 1);
        std::vector<QString> expected;
        for (const QString& label : c.labels)
            expected.push_back(label);
        EXPECT_EQ(namesake_labels(c.names, ids, c.workers), expected);
    }
}

}  // namespace
}  // namespace zud::ui
