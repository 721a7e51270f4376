/*
 * Remembers one number per server and account in a small text file and uses it to refuse older
 * vault versions. check compares against the file without changing it, remember raises the number
 * under an exclusive lock, and forget deletes the file. A missing file or an unparsable number
 * counts as nothing seen, so check then accepts whatever version it is given.
 */
#include "platform/version_memory.h"

#include "lib/errors.h"
#include "platform/private_files.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrolith::cli {

namespace {

std::optional<std::int64_t> read_version(int fd) {
    char buffer[32] = {};
    // Reading at offset 0 does not depend on the file position. The largest 64-bit value has 19
    // digits, so the buffer is ample.
    ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0) return std::nullopt;
    std::int64_t value = 0;
    // Parsing stops at the first character that is not a digit, so "42" with its newline gives 42;
    // an overflowing or negative number is rejected.
    auto [end, ec] = std::from_chars(buffer, buffer + n, value);
    if (ec != std::errc() || value < 0) return std::nullopt;
    return value;
}

// Closing the descriptor also drops its flock, so leaving the scope by return or by exception
// releases the lock.
struct LockedFile {
    int fd = -1;
    ~LockedFile() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

VersionMemory::VersionMemory(const std::string& state_dir, const std::string& server,
                             const std::string& account) {
    dir_ = state_dir + "/versions";
    path_ = dir_ + "/" + hashed_name(server, account);
}

std::optional<std::int64_t> VersionMemory::highest() const {
    LockedFile f{open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (f.fd < 0) return std::nullopt;
    flock(f.fd, LOCK_SH);
    return read_version(f.fd);
}

void VersionMemory::check(std::int64_t version) const {
    std::optional<std::int64_t> seen = highest();
    // An equal version passes: with 7 remembered, 7 and 8 are accepted and 6 throws.
    if (seen && version < *seen) {
        throw VaultError("The server went back in time: it sent vault version " +
                         std::to_string(version) + ", but version " + std::to_string(*seen) +
                         " was seen before. If the server was restored from a backup on purpose, "
                         "run 'ferrolith-cli reset-version' and try again.");
    }
}

void VersionMemory::remember(std::int64_t version) const {
    if (!make_private_dirs(dir_))
        throw VaultError("Could not create the state folder " + dir_ + ".");
    LockedFile f{open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (f.fd < 0) throw VaultError("Could not write the vault version memory " + path_ + ".");
    // The lock is held from the read to the write. If two runs bring 8 and 9, the file ends at 9
    // in either order, because the later one compares with what the earlier one wrote.
    flock(f.fd, LOCK_EX);
    std::optional<std::int64_t> seen = read_version(f.fd);
    if (seen && *seen >= version) return;
    std::string text = std::to_string(version) + "\n";
    // Truncating first keeps leftovers of longer, unreadable content from following the new
    // digits. A short write counts as a failure.
    if (ftruncate(f.fd, 0) != 0 ||
        pwrite(f.fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
        fsync(f.fd) != 0) {
        throw VaultError("Could not write the vault version memory " + path_ + ".");
    }
}

void VersionMemory::forget() const {
    // A file that is already gone is what the caller wants, so forgetting twice is no error.
    if (unlink(path_.c_str()) != 0 && errno != ENOENT) {
        throw VaultError("Could not remove the vault version memory " + path_ + ".");
    }
}

}  // namespace ferrolith::cli
