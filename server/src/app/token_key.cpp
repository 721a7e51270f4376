/*
 * Yields the raw signing key from the environment or from a hex text file that is created on
 * demand. Both sources go through the same trimming and decoding, so one length rule covers them.
 * The file is read back even by the process that has just generated a key, because another process
 * may have linked its own first and the key under the final name is the one that counts.
 */
#include "app/token_key.h"

#include "common/codec.h"
#include "common/crypto.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrolith {

namespace {

std::string decode_key_text(std::string text, const std::string& where) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.erase(0, 1);
    auto key = codec::hex_decode(text);
    // Two digits make one byte, so 64 digits give the 32 bytes required here. A longer key is
    // accepted; text that is not hexadecimal and text that is too short end in the same error.
    if (!key || key->size() < 32)
        throw std::runtime_error(where + " must hold at least 64 hexadecimal digits");
    return *key;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read key file " + path + ": " + std::strerror(errno));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

std::string load_token_key(const std::string& key_file) {
    // An empty variable counts as unset and leads on to the file. A set but malformed one throws
    // instead of falling back, so a typing error cannot silently switch the server to another key.
    if (const char* env = std::getenv("FERROLITH_TOKEN_KEY"); env && *env) {
        return decode_key_text(env, "FERROLITH_TOKEN_KEY");
    }
    std::filesystem::path path(key_file);
    // The error code is dropped on purpose: if the directory is still missing, the open() below
    // fails and throws with the reason.
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    // The key appears whole or not at all: written to a temporary file, flushed, then linked
    // under its name. link() fails when the name exists, so when several processes start at
    // once exactly one key wins and every process reads that one; a crash leaves at most a
    // stray temporary file, never an empty key.
    if (::access(key_file.c_str(), F_OK) != 0) {
        // The random suffix, 12 hex digits, gives each starting process its own temporary file,
        // and O_EXCL refuses a name that is already there.
        std::string temp = key_file + ".tmp-" + codec::hex_encode(crypto::random_bytes(6));
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::runtime_error("cannot create key file " + key_file + ": " +
                                     std::strerror(errno));
        std::string text = codec::hex_encode(crypto::random_bytes(32)) + "\n";
        bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                  ::fsync(fd) == 0;
        ::close(fd);
        int linked = ok ? ::link(temp.c_str(), key_file.c_str()) : -1;
        // Kept before unlink() can overwrite errno. EEXIST means that another process linked its
        // key first, which is not an error.
        int link_error = errno;
        ::unlink(temp.c_str());
        if (!ok || (linked != 0 && link_error != EEXIST)) {
            throw std::runtime_error("cannot write key file " + key_file + ": " +
                                     std::strerror(link_error));
        }
        // The fsync() above covers the file's contents; syncing the directory makes its new name
        // durable too.
        std::string dir = path.has_parent_path() ? path.parent_path().string() : ".";
        if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    struct stat st {};
    // The mask 077 picks the group and other bits: 0640 leaves 040 and warns, 0600 leaves 0.
    // Loading goes on either way.
    if (::stat(key_file.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
        std::cerr << "warning: key file " << key_file
                  << " is readable by other users; chmod 600 it\n";
    }
    return decode_key_text(read_file(key_file), "key file " + key_file);
}

}  // namespace ferrolith
