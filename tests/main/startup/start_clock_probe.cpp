// Prints the start-up clock as the program's log lines read it, at once.
#include <cstdio>

#include "main/startup/startup.h"

int main() {
    std::printf("%lld\n", zud::app::ms_since_process_start());
    return 0;
}
