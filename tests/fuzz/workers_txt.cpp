// The older employee text file of the workers import (Windows-1250 or a marked
// UTF-8/UTF-16 text).
#include "fuzz/workers_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zud::fuzz::import_workers_file(data, size, "workers.txt");
    return 0;
}
