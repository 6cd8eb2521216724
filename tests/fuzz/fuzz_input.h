// Reads a fuzz input piece by piece: the targets take their choices and the bytes
// a peer sends from the same buffer, and an exhausted buffer gives zeros and
// empty pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zud::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    std::size_t remaining() const { return size_ - pos_; }

    std::uint8_t byte() { return empty() ? 0 : data_[pos_++]; }

    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v = (v << 8) | byte();
        }
        return v;
    }

    // At most `n` bytes (fewer at the end of the input).
    std::span<const std::uint8_t> bytes(std::size_t n) {
        n = std::min(n, remaining());
        std::span<const std::uint8_t> out(data_ + pos_, n);
        pos_ += n;
        return out;
    }

    std::span<const std::uint8_t> rest() { return bytes(remaining()); }

    std::string_view rest_text() {
        auto b = rest();
        return {reinterpret_cast<const char*>(b.data()), b.size()};
    }

    // The text up to the first `separator` (taken away) or to the end.
    std::string_view text_until(std::uint8_t separator) {
        const std::uint8_t* start = data_ + pos_;
        const std::uint8_t* end = data_ + size_;
        const std::uint8_t* at = std::find(start, end, separator);
        std::string_view out(reinterpret_cast<const char*>(start),
                             static_cast<std::size_t>(at - start));
        pos_ = static_cast<std::size_t>(at - data_) + (at == end ? 0 : 1);
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace zud::fuzz
