#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>

#include "platform/ui_poster.h"

namespace zud {

// Posts closures to the Qt event loop of the UI thread. The closure runs only while
// `window` still exists; after the window is gone, post() reports false.
class QtUiPoster : public UiPoster {
public:
    explicit QtUiPoster(QObject* window);
    bool post(std::function<void()> task) override;

private:
    QPointer<QObject> window_;
    std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace zud
