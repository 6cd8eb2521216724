// The one date-format choice of the process, read by the lists and the reports.
#include "platform/date_format.h"

#include <gtest/gtest.h>

namespace zud {
namespace {

TEST(DateFormat, TheChoiceOrdersTheParts) {
    struct Case {
        int choice;
        const char* date;
    } cases[] = {
        {0, "05-03-2024"}, {1, "2024-03-05"},  {2, "03-05-2024"},
        {3, "05-03-2024"}, {-1, "05-03-2024"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(order_date_parts("2024", "03", "05", c.choice), c.date) << c.choice;
        set_date_format(c.choice);
        EXPECT_EQ(date_format(), c.choice);
        EXPECT_EQ(order_date_parts("2024", "03", "05"), c.date) << c.choice;
    }
    set_date_format(0);
}

}  // namespace
}  // namespace zud
