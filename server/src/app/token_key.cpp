#include "app/token_key.h"

#include "service/crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ferrolith {

namespace {

std::string decode_key_text(std::string text, const std::string& where) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
  auto key = crypto::hex_decode(text);
  if (!key || key->size() < 32) throw std::runtime_error(where + " must hold at least 64 hexadecimal digits");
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
  if (const char* env = std::getenv("FERROLITH_TOKEN_KEY"); env && *env) {
    return decode_key_text(env, "FERROLITH_TOKEN_KEY");
  }
  std::filesystem::path path(key_file);
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
  }
  // O_EXCL: when several processes start at once, exactly one writes the key.
  int fd = ::open(key_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    std::string text = crypto::hex_encode(crypto::random_bytes(32)) + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
      ::unlink(key_file.c_str());
      throw std::runtime_error("cannot write key file " + key_file);
    }
  } else if (errno != EEXIST) {
    throw std::runtime_error("cannot create key file " + key_file + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::stat(key_file.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    std::cerr << "warning: key file " << key_file << " is readable by other users; chmod 600 it\n";
  }
  // A process that lost the race may see the file before its writer finished.
  for (int attempt = 0;; ++attempt) {
    std::string text = read_file(key_file);
    if (!text.empty() && text.back() == '\n') return decode_key_text(text, "key file " + key_file);
    if (attempt >= 50) return decode_key_text(text, "key file " + key_file);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace ferrolith
