// The SSH wire encoding (uint32, byte strings, mpints) over buffers that may hold key
// material: everything lives in wiped memory, and every read is checked against the end.
#pragma once

#include "lib/secure_memory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrolith::cli::ssh {

class WireReader {
public:
    WireReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::optional<std::uint8_t> byte();
    std::optional<std::uint32_t> uint32();
    // A length-prefixed string; the view points into the reader's buffer.
    std::optional<std::string_view> string();
    // An mpint's magnitude without leading zero bytes; nothing for a negative number.
    std::optional<std::string_view> mpint();
    std::size_t remaining() const { return size_ - pos_; }
    std::string_view rest() const;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

class WireWriter {
public:
    void byte(std::uint8_t b) { out_.push_back(b); }
    void uint32(std::uint32_t v);
    void string(std::string_view s);
    // A non-negative number given as its big-endian magnitude.
    void mpint(std::string_view magnitude);
    const SecureBytes& bytes() const { return out_; }
    SecureBytes take() { return std::move(out_); }

private:
    SecureBytes out_;
};

inline std::string_view as_view(const SecureBytes& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace ferrolith::cli::ssh
