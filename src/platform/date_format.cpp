/*
 * Keeps the chosen order in one atomic, which the shorter order_date_parts reads once per call and
 * hands to the longer one, so one date never mixes two orders.
 */
#include "platform/date_format.h"

#include <atomic>

namespace zud {

namespace {
std::atomic<int> g_date_format{0};
}  // namespace

void set_date_format(int choice) {
    g_date_format.store(choice);
}

int date_format() {
    return g_date_format.load();
}

std::string order_date_parts(std::string_view year, std::string_view month, std::string_view day,
                             int choice) {
    // For 2024, 03, 15: choice 1 gives 2024-03-15, 2 gives 03-15-2024, and 0 or 7 gives
    // 15-03-2024.
    const std::string_view first = choice == 1 ? year : choice == 2 ? month : day;
    const std::string_view second = choice == 1 ? month : choice == 2 ? day : month;
    const std::string_view third = choice == 1 ? day : year;
    std::string out;
    // Two more for the dashes.
    out.reserve(first.size() + second.size() + third.size() + 2);
    out.append(first).append("-").append(second).append("-").append(third);
    return out;
}

std::string order_date_parts(std::string_view year, std::string_view month, std::string_view day) {
    return order_date_parts(year, month, day, date_format());
}

}  // namespace zud
