// The rules every terminal reply record is read by, written once: keys read
// with their type and width, keys outside the record skipped, a key (or its
// alias) seen twice refused, required / defaulted / optional keys, and the
// positional array form. A record type R describes itself with
//
//   static constexpr const char* kName;          // "SystemInfo"
//   static constexpr std::size_t kArrayMin;       // array form: leading positions required
//                                                 // even where the object form has a default
//   static constexpr bool kArrayForm;             // false: only the object form
//   static const std::vector<FieldSpec<R>>& fields();
//
// and its members start at their defaults (optional keys as std::optional).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/result.h"
#include "wifi/json_value.h"

namespace zud::wifi {

enum class Presence { Required, Default, Optional };

template <class R>
struct FieldSpec {
    const char* key;
    const char* alias;  // a second key for the same field, or nullptr
    Presence presence;
    // Reads a present value (null included) into the record; an error text on failure.
    std::function<std::optional<std::string>(const JsonValue&, R&)> read;
};

template <class R>
Result<R> read_record(const JsonValue& value);

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
constexpr const char* integer_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return "u8";
    if constexpr (std::is_same_v<T, std::uint32_t>)
        return "u32";
    if constexpr (std::is_same_v<T, std::int32_t>)
        return "i32";
    if constexpr (std::is_same_v<T, std::int64_t>)
        return "i64";
    return "integer";
}

inline std::string invalid_type(const JsonValue& v, const std::string& expected) {
    return "invalid type: " + v.describe() + ", expected " + expected;
}

template <class T>
std::optional<std::string> read_value(const JsonValue& v, T& out) {
    if constexpr (IsOptional<T>::value) {
        if (v.kind == JsonValue::Kind::Null) {
            out.reset();
            return std::nullopt;
        }
        typename T::value_type inner{};
        if (auto err = read_value(v, inner))
            return err;
        out = std::move(inner);
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (v.kind != JsonValue::Kind::Boolean)
            return invalid_type(v, "a boolean");
        out = v.boolean;
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (v.kind != JsonValue::Kind::String)
            return invalid_type(v, "a string");
        out = v.text;
        return std::nullopt;
    } else if constexpr (std::is_integral_v<T>) {
        using L = std::numeric_limits<T>;
        if (v.kind == JsonValue::Kind::Unsigned) {
            if (v.unsigned_ > static_cast<std::uint64_t>(L::max())) {
                return "invalid value: " + v.describe() + ", expected " + integer_name<T>();
            }
            out = static_cast<T>(v.unsigned_);
            return std::nullopt;
        }
        if (v.kind == JsonValue::Kind::Negative) {
            if (v.negative == 0) {  // -0
                out = 0;
                return std::nullopt;
            }
            if constexpr (std::is_unsigned_v<T>) {
                return "invalid value: " + v.describe() + ", expected " + integer_name<T>();
            } else {
                if (v.negative < static_cast<std::int64_t>(L::min())) {
                    return "invalid value: " + v.describe() + ", expected " + integer_name<T>();
                }
                out = static_cast<T>(v.negative);
                return std::nullopt;
            }
        }
        return invalid_type(v, integer_name<T>());
    } else if constexpr (IsVector<T>::value) {
        if (v.kind != JsonValue::Kind::Array)
            return invalid_type(v, "a sequence");
        T list;
        list.reserve(v.items.size());
        for (const JsonValue& item : v.items) {
            auto element = read_record<typename T::value_type>(item);
            if (!element)
                return element.error();
            list.push_back(std::move(*element));
        }
        out = std::move(list);
        return std::nullopt;
    } else {
        static_assert(sizeof(T) == 0, "no reader for this member type");
    }
}

}  // namespace detail

// One row of a record's key table.
template <class R, class T>
FieldSpec<R> field(const char* key, T R::*member, Presence presence, const char* alias = nullptr) {
    return FieldSpec<R>{key, alias, presence,
                        [member, key](const JsonValue& v, R& r) -> std::optional<std::string> {
                            auto err = detail::read_value(v, r.*member);
                            if (err)
                                *err += " at field `" + std::string(key) + "`";
                            return err;
                        }};
}

template <class R>
Result<R> read_record(const JsonValue& value) {
    const auto& fields = R::fields();
    const std::string name = std::string("struct ") + R::kName;
    R record{};
    if (value.kind == JsonValue::Kind::Object) {
        std::vector<bool> seen(fields.size(), false);
        for (const auto& [key, member] : value.members) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const FieldSpec<R>& f = fields[i];
                if (key != f.key && (f.alias == nullptr || key != f.alias))
                    continue;
                if (seen[i])
                    return fail("duplicate field `" + std::string(f.key) + "`");
                seen[i] = true;
                if (auto err = f.read(member, record))
                    return fail(*err);
                break;
            }
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!seen[i] && fields[i].presence == Presence::Required) {
                return fail("missing field `" + std::string(fields[i].key) + "`");
            }
        }
        return record;
    }
    if (value.kind == JsonValue::Kind::Array && R::kArrayForm) {
        const std::size_t count = fields.size();
        const std::string with =
            name + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
        if (value.items.size() > count) {
            return fail("invalid length " + std::to_string(value.items.size()) +
                        ", expected fewer elements in array");
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (i < value.items.size()) {
                if (auto err = fields[i].read(value.items[i], record))
                    return fail(*err);
                continue;
            }
            if (i < R::kArrayMin || fields[i].presence == Presence::Required) {
                return fail("invalid length " + std::to_string(i) + ", expected " + with);
            }
        }
        return record;
    }
    return fail("invalid type: " + value.describe() + ", expected " + name);
}

// A whole reply body read as record R.
template <class R>
Result<R> read_record_body(std::string_view body) {
    auto value = parse_strict_json(body);
    if (!value)
        return value.failure();
    return read_record<R>(*value);
}

}  // namespace zud::wifi
