// company-info.json beside the program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "company/company_info.h"

// Parses the raw input as company info; a refusal must come with an error text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto info = zud::company::parse_company_info(
        std::string_view(reinterpret_cast<const char*>(data), size), error);
    // Only a refusal is checked: error text beside a parsed result passes.
    if (!info && error.empty()) {
        __builtin_trap();
    }
    return 0;
}
