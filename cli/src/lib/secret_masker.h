// Replaces every secret in a stream of output with "<concealed>", also when a secret arrives
// split across several reads: a tail that could still begin a secret is held back until the
// next read (or the end of the stream) settles it.
#pragma once

#include <string_view>
#include <vector>

#include "lib/secure_memory.h"

namespace ferrolith::cli {

inline constexpr std::string_view kConcealed = "<concealed>";

class SecretMasker {
public:
    // Empty secrets are ignored; when one secret begins another, the longer one wins.
    explicit SecretMasker(std::vector<SecureString> secrets);

    // The text that can be written now.
    SecureString feed(std::string_view chunk);
    // Everything still held back, at the end of the stream.
    SecureString finish();

private:
    SecureString scan(std::string_view chunk, bool at_end);

    std::vector<SecureString> secrets_;
    SecureString pending_;
    bool first_byte_[256] = {};
};

}  // namespace ferrolith::cli
