// The events screen's callbacks.
#include "main/screen_handlers.h"

namespace zud::app {

void register_events_handlers(const ScreenServices& services) {
    (void)services;
}

}  // namespace zud::app
