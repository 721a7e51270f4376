// The master password: typed on the terminal without echo, or read from a file descriptor
// given by a script. Never from an argument or the environment.
#pragma once

#include "lib/secure_memory.h"

#include <optional>
#include <string>

namespace ferrolith::cli {

inline constexpr std::size_t kMaxPasswordBytes = 4096;

// From descriptor fd up to the first newline (or its end); a descriptor above 2 is closed
// afterwards so that no child inherits it.
SecureString read_password_fd(int fd);
// For a command that reads no password (help): the descriptor is closed unread.
void close_password_fd(int fd);
// From /dev/tty with echo off; a UserError when there is no terminal.
SecureString read_password_tty(const std::string& prompt);

}  // namespace ferrolith::cli
