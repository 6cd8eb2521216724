// The update manifest as the update server sends it (once its signature held).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto manifest = zud::update::parse_update_manifest(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!manifest && manifest.error().empty()) {
        __builtin_trap();
    }
    return 0;
}
