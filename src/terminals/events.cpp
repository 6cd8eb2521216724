#include "terminals/events.h"

namespace zud::terminals {

std::string_view event_kind_name(EventKind kind) {
    switch (kind) {
        case EventKind::Start:
            return "Start";
        case EventKind::Stop:
            return "Stop";
        case EventKind::Remote:
            return "Remote";
        case EventKind::Break:
            return "Break";
        case EventKind::Na:
            return "NA";
        case EventKind::NaSimple:
            return "NA_SIMPLE";
        case EventKind::None:
            break;
    }
    return "";
}

std::string_view event_source_name(EventSource source) {
    switch (source) {
        case EventSource::Rfid:
            return "RFID";
        case EventSource::Date:
            return "Date";
        case EventSource::PowerOn:
            return "PowerON";
        case EventSource::Unknown:
            break;
    }
    return "Unknown";
}

}  // namespace zud::terminals
