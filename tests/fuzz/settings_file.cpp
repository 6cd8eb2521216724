// settings.json as found in the application folder: the strict reader, and a
// record it accepts written back and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "main/settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zud::app;
    auto parsed = parse_settings(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed.settings) {
        if (parsed.error.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    auto written = serialize_settings(*parsed.settings);
    if (!written.error.empty()) {
        return 0;
    }
    auto again = parse_settings(written.json);
    if (!again.settings || !(*again.settings == *parsed.settings)) {
        __builtin_trap();
    }
    return 0;
}
