#pragma once

#include <optional>
#include <span>
#include <string>

namespace ferrolith {

// Decompresses one Brotli stream; nullopt when the stream is corrupt or truncated.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed);

}  // namespace ferrolith
