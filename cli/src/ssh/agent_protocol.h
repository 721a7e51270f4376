// The agent's answers, one request at a time, independent of sockets: the identities, the
// signatures, and a failure for everything else (adding, removing, locking, unknown
// extensions). A connection bound as forwarded gets no signature.
#pragma once

#include "lib/secure_memory.h"
#include "ssh/ssh_key.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolith::cli::ssh {

// Largest request accepted; a longer one is refused before it is read.
inline constexpr std::size_t kMaxMessage = 256 * 1024;

enum MessageType : std::uint8_t {
    kFailure = 5,
    kSuccess = 6,
    kRequestIdentities = 11,
    kIdentitiesAnswer = 12,
    kSignRequest = 13,
    kSignResponse = 14,
    kExtension = 27,
};

struct ServedKey {
    SshKey key;
    std::string comment;
};

struct ConnectionState {
    bool forwarded = false;
};

// The answer's body (without its length) to one request's body.
SecureBytes answer(const std::vector<ServedKey>& keys, ConnectionState& state,
                   std::string_view request);

// An item name as a comment `ssh-add -l` can print: no control characters, no bidirectional
// overrides or isolates that would reorder what the user reads, one bounded line.
std::string key_comment(std::string_view item_name);

}  // namespace ferrolith::cli::ssh
