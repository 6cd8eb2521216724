// The tags screen's callbacks.
#include "main/screen_handlers.h"

namespace zud::app {

void register_tags_handlers(const ScreenServices& services) {
    (void)services;
}

}  // namespace zud::app
