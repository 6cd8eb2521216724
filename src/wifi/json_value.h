// A strict reading of one JSON document into a small value tree that keeps
// what nlohmann's own DOM loses: every key of an object in the order sent
// (duplicates included) and the written form of numbers (a negative integer,
// a non-negative integer, or a number with a fraction or exponent).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace zud::wifi {

struct JsonValue {
    enum class Kind { Null, Boolean, Negative, Unsigned, Float, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t negative = 0;     // Kind::Negative
    std::uint64_t unsigned_ = 0;   // Kind::Unsigned
    std::string text;              // Kind::String, or the written form of a Kind::Float
    std::vector<JsonValue> items;  // Kind::Array
    std::vector<std::pair<std::string, JsonValue>> members;  // Kind::Object, in order

    // Declared here and defaulted where the type is complete: the members'
    // vector of pairs cannot be built while JsonValue is still incomplete.
    JsonValue();
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;
    ~JsonValue();

    // What was found, for messages: "null", "boolean `true`", "integer `5`",
    // "floating point `2.0`", "string \"x\"", "sequence", "map".
    std::string describe() const;
};

// Deepest nesting of arrays and objects accepted.
inline constexpr int kMaxJsonDepth = 128;

// Exactly one JSON value, optionally surrounded by space, tab, line feed and
// carriage return. Errors: the JSON reader's syntax text, "trailing characters",
// "recursion limit exceeded".
Result<JsonValue> parse_strict_json(std::string_view body);

}  // namespace zud::wifi
