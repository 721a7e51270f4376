// Where the token signing key comes from: FERROLITH_TOKEN_KEY, else a key file that the
// first start creates with mode 0600. The key never lives in the code.
#pragma once

#include <string>

namespace ferrolith {

// Returns the raw key bytes; throws std::runtime_error with a readable message.
std::string load_token_key(const std::string& key_file);

}  // namespace ferrolith
