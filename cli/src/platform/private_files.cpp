/*
 * Turns a server and account into a fixed-length file name and creates a folder path one component
 * at a time.
 */
#include "platform/private_files.h"

#include "common/codec.h"
#include "lib/crypto.h"

#include <cerrno>
#include <sys/stat.h>

namespace ferrolith::cli {

std::string hashed_name(const std::string& server, const std::string& account) {
    // The newline keeps pairs apart: "ab" with "c" and "a" with "bc" hash differently.
    std::string key = server + "\n" + account;
    SecureBytes digest = sha256(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
    std::string out;
    codec::hex_encode(digest.data(), digest.size(), out);
    return out;
}

bool make_private_dirs(const std::string& dir) {
    // For "/a/b" this makes "/a", then "/a/b".
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        if (mkdir(dir.substr(0, pos).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace ferrolith::cli
