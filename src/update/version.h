// Comparison of a published program version with the program's own version.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zud::update {

// The numeric parts of a version text, cut at every ".": a part is kept when it is
// an optional "+" and decimal digits with a value that fits 32 bits; every other part
// (empty, signed, with letters or spaces, too large) is dropped without a trace.
std::vector<std::uint32_t> version_parts_collect(std::string_view version);

// True when `candidate` is newer than `own`: the first differing part decides, and
// when one list ends first the longer one is newer; equal lists are not newer.
bool is_newer_version(std::string_view candidate, std::string_view own);

}  // namespace zud::update
