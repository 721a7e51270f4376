/*
 * Turns SSH wire fields into values and back, big-endian throughout. The reader steps through a
 * buffer it does not own, so its views last only as long as that buffer. A read that would pass
 * the end returns nothing and leaves the position unchanged.
 */
#include "ssh/wire.h"

namespace ferrolith::cli::ssh {

std::optional<std::uint8_t> WireReader::byte() {
    if (remaining() < 1) return std::nullopt;
    return data_[pos_++];
}

std::optional<std::uint32_t> WireReader::uint32() {
    if (remaining() < 4) return std::nullopt;
    std::uint32_t v = (std::uint32_t(data_[pos_]) << 24) | (std::uint32_t(data_[pos_ + 1]) << 16) |
                      (std::uint32_t(data_[pos_ + 2]) << 8) | std::uint32_t(data_[pos_ + 3]);
    pos_ += 4;
    return v;
}

std::optional<std::string_view> WireReader::string() {
    std::size_t start = pos_;
    std::optional<std::uint32_t> length = uint32();
    // Comparing with what remains, rather than adding to the position, cannot overflow, even for a
    // length of 0xffffffff.
    if (!length || *length > remaining()) {
        pos_ = start;
        return std::nullopt;
    }
    std::string_view s(reinterpret_cast<const char*>(data_ + pos_), *length);
    pos_ += *length;
    return s;
}

std::optional<std::string_view> WireReader::mpint() {
    std::optional<std::string_view> s = string();
    if (!s) return std::nullopt;
    // The top bit is the sign, so 0x80 must arrive as 00 80. A refused negative number has already
    // been consumed.
    if (!s->empty() && (static_cast<unsigned char>((*s)[0]) & 0x80)) return std::nullopt;
    while (!s->empty() && (*s)[0] == '\0') s->remove_prefix(1);
    return s;
}

std::string_view WireReader::rest() const {
    return {reinterpret_cast<const char*>(data_ + pos_), remaining()};
}

void WireWriter::uint32(std::uint32_t v) {
    out_.push_back(std::uint8_t(v >> 24));
    out_.push_back(std::uint8_t(v >> 16));
    out_.push_back(std::uint8_t(v >> 8));
    out_.push_back(std::uint8_t(v));
}

void WireWriter::string(std::string_view s) {
    uint32(static_cast<std::uint32_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
}

void WireWriter::mpint(std::string_view magnitude) {
    while (!magnitude.empty() && magnitude[0] == '\0') magnitude.remove_prefix(1);
    // A zero byte keeps the number positive: magnitude 80 is written as 00 00 00 02 00 80, and
    // zero as a bare length of 0.
    bool pad = !magnitude.empty() && (static_cast<unsigned char>(magnitude[0]) & 0x80);
    uint32(static_cast<std::uint32_t>(magnitude.size() + (pad ? 1 : 0)));
    if (pad) out_.push_back(0);
    out_.insert(out_.end(), magnitude.begin(), magnitude.end());
}

}  // namespace ferrolith::cli::ssh
