/*
 * Stores the vault and its version as one JSON document per account and reads it back after
 * checking its shape. save writes a temporary file next to the final one and renames it into
 * place, so load meets either the previous document or the new one, not a half-written mix. The
 * modification time of the file doubles as the time of the save.
 */
#include "platform/vault_cache.h"

#include "platform/private_files.h"
#include "platform/small_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrolith::cli {

namespace {

// As large as any answer the server may send.
constexpr std::size_t kMaxCacheBytes = 64 * 1024 * 1024 + 4096;

}  // namespace

VaultCache::VaultCache(const std::string& cache_dir, const std::string& server,
                       const std::string& account)
    : dir_(cache_dir), path_(cache_dir + "/" + hashed_name(server, account) + ".vault") {}

void VaultCache::save(const Json& vault, std::int64_t version) const {
    if (!make_private_dirs(dir_)) return;
    Json doc = Json::object();
    doc["version"] = version;
    doc["vault"] = vault;
    std::string text = doc.dump();
    // The process id keeps two concurrent commands from writing the same temporary file, and
    // staying in the same folder keeps the rename within one filesystem, where it is atomic.
    std::string temp = path_ + ".tmp-" + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    bool written = true;
    // A write may take less than it was offered: if 6,000 of 10,000 bytes go out, the next turn
    // offers the remaining 4,000.
    for (std::size_t done = 0; written && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    // Synced before the rename, because after a crash the final name could otherwise point to
    // incomplete data.
    written = written && fsync(fd) == 0;
    close(fd);
    // On failure the temporary file is removed and any earlier cache stays in place.
    if (!written || rename(temp.c_str(), path_.c_str()) != 0) unlink(temp.c_str());
}

std::optional<CachedVault> VaultCache::load() const {
    struct stat st {};
    // A symbolic link or other special file counts as no cache. The same result supplies the
    // modification time used below.
    if (lstat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::optional<std::string> text = read_small_file(path_, kMaxCacheBytes, "vault cache");
    if (!text) return std::nullopt;
    std::optional<Json> doc = parse_json(*text);
    // The order matters: each lookup happens after its container is known to be an object that has
    // the key. Callers can rely on header being an object and records an array, but what those
    // hold is not checked here.
    if (!doc || !doc->is_object() || !doc->contains("vault") || !(*doc)["vault"].is_object() ||
        !(*doc)["vault"].contains("header") || !(*doc)["vault"]["header"].is_object() ||
        !(*doc)["vault"].contains("records") || !(*doc)["vault"]["records"].is_array() ||
        !doc->contains("version") || !(*doc)["version"].is_number_integer()) {
        return std::nullopt;
    }
    CachedVault cached;
    cached.version = (*doc)["version"].get<std::int64_t>();
    cached.vault = std::move((*doc)["vault"]);
    cached.saved = std::chrono::system_clock::from_time_t(st.st_mtime);
    return cached;
}

}  // namespace ferrolith::cli
