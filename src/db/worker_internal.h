// The helpers the parts of the database thread share (worker*.cpp): the module
// logger, the log form of texts, the user-facing failure and the binder of an
// events row. Not for use outside src/db.
#pragma once

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/log.h"
#include "terminals/events.h"

namespace zud::db::worker_detail {

inline std::shared_ptr<spdlog::logger> lg() {
    return zud::log::module("db");
}

constexpr const char* kPostFailed = "interfejs nie przyjmuje już zadań";

// The UI took no more tasks: the worker's loop ends on it, nothing below swallows it.
struct PostFailed : std::runtime_error {
    PostFailed() : std::runtime_error(kPostFailed) {}
};

// Whether `e` is SQLite's busy wait run out (or a lock it could not take): zud.db held by
// another program.
inline bool held_failure(const std::exception& e) {
    const auto* failure = dynamic_cast<const SQLite::Exception*>(&e);
    const int code = failure != nullptr ? failure->getErrorCode() & 0xFF : 0;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

inline void bind_optional(SQLite::Statement& st, int index, const std::optional<std::int64_t>& v) {
    if (v) {
        st.bind(index, *v);
    } else {
        st.bind(index);
    }
}

inline void bind_optional(SQLite::Statement& st, int index, const std::optional<std::string>& v) {
    if (v) {
        st.bind(index, *v);
    } else {
        st.bind(index);
    }
}

// What the user reads where SQLite found zud.db damaged; SQLite's words go to the log.
inline constexpr const char* kDamagedFile = "plik bazy danych jest uszkodzony";

// A failure whose text is written for the user (Polish). Any other exception is a
// fault: the user hears that the message failed, the log gets its text.
class UserError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The values of one row of events. A statement that writes events names the
// columns it sets as :card_id, :worker_id, :device_id, :occurred_at, :event_type,
// :event_marker, :event_source and :based_on_event_id; EventBinder binds exactly
// those it names.
struct EventValues {
    std::optional<std::int64_t> card_id;
    std::optional<std::int64_t> worker_id;
    std::optional<std::int64_t> device_id;
    const std::string& occurred_at;
    const std::string& event_type;
    const std::string& event_marker;
    const std::string& event_source;
    std::optional<std::int64_t> based_on_event_id;
};

const std::string kSourceUsb{terminals::event_source_name(terminals::EventSource::Usb)};
const std::string kSourceApp{terminals::event_source_name(terminals::EventSource::App)};
const std::string kSourceDeleted{terminals::event_source_name(terminals::EventSource::Deleted)};

class EventBinder {
public:
    explicit EventBinder(SQLite::Statement& st)
        : st_(st),
          card_(st.getIndex(":card_id")),
          worker_(st.getIndex(":worker_id")),
          device_(st.getIndex(":device_id")),
          at_(st.getIndex(":occurred_at")),
          type_(st.getIndex(":event_type")),
          marker_(st.getIndex(":event_marker")),
          source_(st.getIndex(":event_source")),
          based_on_(st.getIndex(":based_on_event_id")) {}

    // Resets the statement and binds the values it names.
    void bind(const EventValues& v) {
        st_.tryReset();
        optional(card_, v.card_id);
        optional(worker_, v.worker_id);
        optional(device_, v.device_id);
        text(at_, v.occurred_at);
        text(type_, v.event_type);
        text(marker_, v.event_marker);
        text(source_, v.event_source);
        optional(based_on_, v.based_on_event_id);
    }

private:
    void optional(int index, const std::optional<std::int64_t>& value) {
        if (index > 0) {
            bind_optional(st_, index, value);
        }
    }
    void text(int index, const std::string& value) {
        if (index > 0) {
            st_.bind(index, value);
        }
    }

    SQLite::Statement& st_;
    int card_, worker_, device_, at_, type_, marker_, source_, based_on_;
};

}  // namespace zud::db::worker_detail
