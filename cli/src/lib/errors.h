// The two kinds of failure the command line reports, each with a one-line message for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace ferrolith::cli {

// The command was used wrongly: a missing argument, an unknown item or field. Exit code 1.
class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The vault or the server failed or lied: network, wrong password, a record the key does not
// vouch for, a rollback. Exit code 2.
class VaultError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server could not be reached at all: the connection was refused, the name did not resolve,
// or it timed out. Never a TLS failure or any answer the server gave.
class ServerUnreachable : public VaultError {
public:
    using VaultError::VaultError;
};

inline constexpr int kExitUserError = 1;
inline constexpr int kExitVaultError = 2;

}  // namespace ferrolith::cli
