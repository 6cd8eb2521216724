#include "wifi/json_value.h"

#include <nlohmann/json.hpp>

namespace zud::wifi {

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

namespace {

// Builds the value tree from nlohmann's SAX events.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return add(JsonValue{}); }
    bool boolean(bool value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Boolean;
        v.boolean = value;
        return add(std::move(v));
    }
    bool number_integer(number_integer_t value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Negative;
        v.negative = value;
        return add(std::move(v));
    }
    bool number_unsigned(number_unsigned_t value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Unsigned;
        v.unsigned_ = value;
        return add(std::move(v));
    }
    bool number_float(number_float_t, const string_t& written) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Float;
        v.text = written;
        return add(std::move(v));
    }
    bool string(string_t& value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::String;
        v.text = std::move(value);
        return add(std::move(v));
    }
    bool binary(binary_t&) override {
        error_ = "binary values are not JSON";
        return false;
    }
    bool start_object(std::size_t) override { return open(JsonValue::Kind::Object); }
    bool key(string_t& value) override {
        pending_key_ = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonValue::Kind::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        if (error_.empty()) {
            // nlohmann reports text after a complete value as a syntax error.
            error_ = complete_ ? "trailing characters" : ex.what();
        }
        return false;
    }

    bool complete() const { return complete_; }
    const std::string& error() const { return error_; }
    JsonValue take() { return std::move(root_); }

private:
    bool open(JsonValue::Kind kind) {
        if (static_cast<int>(stack_.size()) >= kMaxJsonDepth) {
            error_ = "recursion limit exceeded";
            return false;
        }
        JsonValue v;
        v.kind = kind;
        stack_.push_back(Frame{std::move(v), std::move(pending_key_)});
        pending_key_.clear();
        return true;
    }
    bool close() {
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        pending_key_ = std::move(frame.key);
        return add(std::move(frame.value));
    }
    bool add(JsonValue v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            complete_ = true;
            return true;
        }
        JsonValue& parent = stack_.back().value;
        if (parent.kind == JsonValue::Kind::Array) {
            parent.items.push_back(std::move(v));
        } else {
            parent.members.emplace_back(std::move(pending_key_), std::move(v));
            pending_key_.clear();
        }
        return true;
    }

    struct Frame {
        JsonValue value;
        std::string key;  // the key this value stands under in its parent object
    };
    std::vector<Frame> stack_;
    std::string pending_key_;
    JsonValue root_;
    bool complete_ = false;
    std::string error_;
};

}  // namespace

std::string JsonValue::describe() const {
    switch (kind) {
        case Kind::Null:
            return "null";
        case Kind::Boolean:
            return boolean ? "boolean `true`" : "boolean `false`";
        case Kind::Negative:
            return "integer `" + std::to_string(negative) + "`";
        case Kind::Unsigned:
            return "integer `" + std::to_string(unsigned_) + "`";
        case Kind::Float:
            return "floating point `" + text + "`";
        case Kind::String:
            return "string " + nlohmann::json(text).dump(-1, ' ', false,
                                                         nlohmann::json::error_handler_t::replace);
        case Kind::Array:
            return "sequence";
        case Kind::Object:
            return "map";
    }
    return "value";
}

Result<JsonValue> parse_strict_json(std::string_view body) {
    TreeBuilder builder;
    const bool ok = nlohmann::json::sax_parse(body.begin(), body.end(), &builder,
                                              nlohmann::json::input_format_t::json, true);
    if (!ok || !builder.complete()) {
        return fail(builder.error().empty() ? std::string("unexpected end of input")
                                            : builder.error());
    }
    return builder.take();
}

}  // namespace zud::wifi
