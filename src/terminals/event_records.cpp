#include "terminals/event_records.h"

#include <chrono>
#include <cstdio>

namespace zud::terminals {
namespace {

std::string out_of_range(const char* field, long value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s poza zakresem: %ld", field, value);
    return text;
}

// printf's "%0<width>d": the sign counts in the width.
void put_padded(std::string& out, long value, int width) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    unsigned long v =
        negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) {
        out.push_back('-');
    }
    for (int i = n + (negative ? 1 : 0); i < width; ++i) {
        out.push_back('0');
    }
    while (n > 0) {
        out.push_back(digits[--n]);
    }
}

}  // namespace

EventKind event_kind(std::uint8_t frame, std::uint8_t type, bool simple_recording) {
    if (simple_recording && frame == kFrameTag && type == 0) {
        return EventKind::NaSimple;
    }
    switch (type) {
        case 1:
            return EventKind::Start;
        case 2:
            return EventKind::Stop;
        case 3:
            return EventKind::Remote;
        case 4:
            return EventKind::Break;
        default:
            return EventKind::Na;
    }
}

EventType event_type(std::uint8_t frame) {
    switch (frame) {
        case kFrameTag:
            return EventType::Rfid;
        case kFrameDate:
            return EventType::Date;
        case kFramePowerOn:
            return EventType::PowerOn;
        default:
            return EventType::Unknown;
    }
}

std::optional<std::string> recorded_time_problem(const RecordedTime& t) {
    using namespace std::chrono;
    if (t.month < 1 || t.month > 12) {
        return out_of_range("miesiac", t.month);
    }
    if (t.day < 1 || !year_month_day(year(t.year), month(t.month), day(t.day)).ok()) {
        return out_of_range("dzien", t.day);
    }
    if (t.hour > 23) {
        return out_of_range("godzina", t.hour);
    }
    if (t.minute > 59) {
        return out_of_range("minuta", t.minute);
    }
    if (t.second > 59) {
        return out_of_range("sekunda", t.second);
    }
    return std::nullopt;
}

std::string occurred_at_text(const RecordedTime& t) {
    std::string text;
    text.reserve(20);
    put_padded(text, t.year, 4);
    text.push_back('-');
    put_padded(text, t.month, 2);
    text.push_back('-');
    put_padded(text, t.day, 2);
    text.push_back('T');
    put_padded(text, t.hour, 2);
    text.push_back(':');
    put_padded(text, t.minute, 2);
    text.push_back(':');
    put_padded(text, t.second, 2);
    text.push_back('Z');
    return text;
}

}  // namespace zud::terminals
