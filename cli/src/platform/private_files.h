// What the files kept per server and account share: a name that does not reveal the account,
// and folders only their owner can read.
#pragma once

#include <string>

namespace ferrolith::cli {

// The SHA-256 of the server address and account, in hex.
std::string hashed_name(const std::string& server, const std::string& account);

// Creates the folder and its missing parents 0700; false when one cannot be made.
bool make_private_dirs(const std::string& dir);

}  // namespace ferrolith::cli
