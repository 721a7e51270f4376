// The session's local socket: where it lives, who may talk to it, and its framing. A message is
// a 4-byte big-endian length and that many bytes; its body is a list of fields, each a 4-byte
// big-endian length and its bytes, the first field naming the request or the answer. Sizes are
// checked before anything is buffered.
#pragma once

#include "lib/arguments.h"
#include "lib/secure_memory.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolith::cli {

inline constexpr std::size_t kMaxSessionMessage = 64 * 1024;
inline constexpr std::size_t kMaxSessionFields = 16;
// How long either side waits for the other's message before giving up on it.
inline constexpr int kSessionIoTimeoutMs = 5000;

using SessionFields = std::vector<SecureString>;

// $XDG_RUNTIME_DIR/ferrolith, or nothing when XDG_RUNTIME_DIR is not an absolute path.
std::optional<std::string> session_dir(const EnvLookup& env);

// The socket of the session for one normalised server address and account, named by a hash so
// that the folder does not list accounts.
std::string session_socket_path(const std::string& dir, const std::string& server,
                                const std::string& account);

// Creates the folder 0700 when missing (the sessions' and the SSH agent's); a VaultError when
// it exists but is not a folder owned by this user and closed to everyone else.
void make_private_dir(const std::string& dir);
// True when the folder exists, is owned by this user and closed to others.
bool is_private_dir(const std::string& dir);

// A connected socket, or -1 when nothing listens there.
int connect_to(const std::string& path);

SecureString encode_fields(const std::vector<std::string_view>& fields);
// Nothing when the body is malformed or has too many fields.
std::optional<SessionFields> decode_fields(std::string_view body);

bool send_message(int fd, const std::vector<std::string_view>& fields);
// Nothing on a closed, slow, oversized or malformed message.
std::optional<SessionFields> receive_message(int fd, int timeout_ms = kSessionIoTimeoutMs);

}  // namespace ferrolith::cli
