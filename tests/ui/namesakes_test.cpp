// The employees as a picker names them: a displayed name two or more employees
// share gets their position and department in parentheses, anything else stays;
// where that would give two employees one label, theirs say which text is which and,
// if that is not enough, carry a number.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ui/namesakes.h"

namespace zud::ui {
namespace {

// Builds an employee from the values the labels depend on: the id that ties it to a name, and the
// two texts that may go in parentheses. The remaining members get empty or zero values, the same
// for every employee, so they can't account for a difference between two labels.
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
    // In each case a worker's id is the 1-based place of its name in names, so worker(3, ...)
    // describes the third name. The later cases are collisions. With "A, B" as one position and
    // "A" plus "B" as the other's position and department, both plain labels would read "Jan
    // Kowalski (A, B)", so both say which text is which. Where a third employee's position is "nr
    // 1", the label "Jan Kowalski (nr 1)" is already taken, and the two without texts get nr 2 and
    // nr 3 in list order.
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
        {"a position that is another's department: both say which, a third keeps his",
         {"Jan Kowalski", "Jan Kowalski", "Jan Kowalski"},
         {worker(1, "Magazyn", ""), worker(2, "", "Magazyn"), worker(3, "Kierowca", "Transport")},
         {"Jan Kowalski (stanowisko: Magazyn)", "Jan Kowalski (dział: Magazyn)",
          "Jan Kowalski (Kierowca, Transport)"}},
        {"a comma in a position",
         {"Jan Kowalski", "Jan Kowalski"},
         {worker(1, "A, B", ""), worker(2, "A", "B")},
         {"Jan Kowalski (stanowisko: A, B)", "Jan Kowalski (stanowisko: A, dział: B)"}},
        {"neither text, twice: numbers in list order",
         {"Jan Kowalski", "Anna Nowak", "Jan Kowalski"},
         {worker(1, "", ""), worker(2, "", ""), worker(3, "", "")},
         {"Jan Kowalski (nr 1)", "Anna Nowak", "Jan Kowalski (nr 2)"}},
        {"the same texts: named and numbered",
         {"Jan Kowalski", "Jan Kowalski"},
         {worker(1, "Magazyn", ""), worker(2, "Magazyn", "")},
         {"Jan Kowalski (stanowisko: Magazyn, nr 1)", "Jan Kowalski (stanowisko: Magazyn, nr 2)"}},
        {"two not in the list", {"Ewa Lis", "Ewa Lis"}, {}, {"Ewa Lis (nr 1)", "Ewa Lis (nr 2)"}},
        {"a named label already another's: numbered",
         {"Jan Kowalski", "Jan Kowalski", "Jan Kowalski"},
         {worker(1, "Magazyn", ""), worker(2, "", "Magazyn"), worker(3, "stanowisko: Magazyn", "")},
         {"Jan Kowalski (stanowisko: Magazyn, nr 1)", "Jan Kowalski (dział: Magazyn)",
          "Jan Kowalski (stanowisko: Magazyn)"}},
        {"a number already another's: the next free one",
         {"Jan Kowalski", "Jan Kowalski", "Jan Kowalski"},
         {worker(1, "", ""), worker(2, "", ""), worker(3, "nr 1", "")},
         {"Jan Kowalski (nr 2)", "Jan Kowalski (nr 3)", "Jan Kowalski (nr 1)"}},
        {"a label that is the name of someone else",
         {"Jan Kowalski", "Jan Kowalski", "Jan Kowalski (Magazyn)"},
         {worker(1, "Magazyn", ""), worker(2, "Kierowca", ""), worker(3, "", "")},
         {"Jan Kowalski (stanowisko: Magazyn)", "Jan Kowalski (Kierowca)",
          "Jan Kowalski (Magazyn)"}},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message; the checks below are EXPECTs, so one failing case
        // doesn't stop the ones after it.
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> ids;
        // Ids run parallel to names, starting at 1. An id with no entry in workers, such as 2 in
        // the case with a single worker, stands for an employee who isn't in the list.
        for (std::size_t i = 0; i < c.names.size(); ++i)
            ids.push_back(static_cast<std::int64_t>(i) + 1);
        std::vector<QString> expected;
        for (const QString& label : c.labels)
            expected.push_back(label);
        const std::vector<QString> labels = namesake_labels(c.names, ids, c.workers);
        EXPECT_EQ(labels, expected);
        // A set drops duplicates, so its size falls below the vector's as soon as two labels are
        // equal. This holds the table to the rule as well: a row that expected the same label
        // twice would fail here even if the result matched it.
        EXPECT_EQ(std::set<QString>(labels.begin(), labels.end()).size(), labels.size());
    }
}

}  // namespace
}  // namespace zud::ui
