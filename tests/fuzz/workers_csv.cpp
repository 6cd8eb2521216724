// The employees CSV file of the workers import.
#include "fuzz/workers_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zud::fuzz::import_workers_file(data, size, "workers.csv");
    return 0;
}
