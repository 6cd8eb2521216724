// A change tracker: records the watched value when it is created, without
// acting; after each notification it re-reads the value from the event loop
// (never inside the setter that caused the change) and runs its action once
// when the value differs from the one recorded. Lists are watched through
// their replacement count, so a new list counts as a change and edits of rows
// do not.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <memory>
#include <utility>

namespace zud::ui {

class ChangeTracker : public QObject {
public:
    template <class T>
    ChangeTracker(QObject* parent, std::function<T()> read, std::function<void()> action)
        : QObject(parent), action_(std::move(action)) {
        auto last = std::make_shared<T>(read());
        poll_ = [read = std::move(read), last]() {
            T now = read();
            if (now == *last)
                return false;
            *last = std::move(now);
            return true;
        };
    }

    // Schedules one re-check on the event loop; several notifications before it runs count once.
    void notify() {
        if (scheduled_)
            return;
        scheduled_ = true;
        QMetaObject::invokeMethod(
            this, [this] { check(); }, Qt::QueuedConnection);
    }

    // Re-checks at once (the queued path ends here too).
    void check() {
        scheduled_ = false;
        if (running_ || !poll_())
            return;
        running_ = true;
        action_();
        running_ = false;
    }

private:
    std::function<bool()> poll_;
    std::function<void()> action_;
    bool scheduled_ = false;
    bool running_ = false;
};

}  // namespace zud::ui
