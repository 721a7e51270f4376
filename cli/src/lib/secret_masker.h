// Replaces every secret in a stream of output with "<concealed>", also when a secret arrives
// split across several reads: a tail that could still begin a secret is held back until the
// next read (or the end of the stream) settles it. Where matches overlap (two secrets sharing
// bytes, or one secret repeated over itself), their union is concealed as one run, so no byte
// of any match shows. Bytes are compared exactly, within this one stream.
#pragma once

#include "lib/secure_memory.h"

#include <string_view>
#include <vector>

namespace ferrolith::cli {

inline constexpr std::string_view kConcealed = "<concealed>";

class SecretMasker {
public:
    // Empty secrets are ignored.
    explicit SecretMasker(std::vector<SecureString> secrets);

    // The text that can be written now.
    SecureString feed(std::string_view chunk);
    // Everything still held back, at the end of the stream.
    SecureString finish();

private:
    SecureString scan(std::string_view chunk, bool at_end);

    std::vector<SecureString> secrets_;
    SecureString pending_;
    // How many bytes at the start of pending_ belong to a match whose "<concealed>" was already
    // written.
    std::size_t carried_ = 0;
    bool first_byte_[256] = {};
};

}  // namespace ferrolith::cli
