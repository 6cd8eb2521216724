// Hands closures from worker threads to the UI thread.
#pragma once

#include <functional>

namespace zud {

class UiPoster {
public:
    virtual ~UiPoster() = default;
    // Queues `task` for the UI thread. False when the UI is gone; the task is dropped then.
    virtual bool post(std::function<void()> task) = 0;
};

}  // namespace zud
