/*
 * Remembers on disk the highest vault version and the item times seen for a server and account, so
 * that a server answering with an older vault is noticed. Two files share a hashed name, the
 * second with an added suffix; readers take a shared lock and writers an exclusive one. check
 * compares a version with the stored one, remember only moves the stored version upwards, and
 * forget removes both files so that the next version is accepted whatever it is.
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

// Parsing stops at the first character that is not a digit, so "42\n" gives 42. An empty file,
// such as one just created by remember, gives nothing, as does a negative number.
std::optional<std::int64_t> read_version(int fd) {
    char buffer[32] = {};
    ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(buffer, buffer + n, value);
    if (ec != std::errc() || value < 0) return std::nullopt;
    return value;
}

// The item memory of a vault of many thousand items is a few hundred KiB; more is not ours.
constexpr std::size_t kMaxItemMemoryBytes = 16 << 20;

std::string read_all(int fd) {
    std::string text;
    char buffer[16384];
    // The size is tested before each read, so the text can pass the limit by at most one buffer
    // before reading stops.
    for (off_t at = 0; text.size() <= kMaxItemMemoryBytes;) {
        ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

// Closes the descriptor on every way out, exceptions included; that also releases the flock taken
// on it.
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
    items_path_ = path_ + ".items";
}

std::optional<std::int64_t> VersionMemory::highest() const {
    LockedFile f{open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (f.fd < 0) return std::nullopt;
    flock(f.fd, LOCK_SH);
    return read_version(f.fd);
}

void VersionMemory::check(std::int64_t version) const {
    std::optional<std::int64_t> seen = highest();
    // With 7 remembered, 6 throws while 7 and 8 pass. With nothing remembered, any version passes.
    if (seen && version < *seen) {
        throw VaultError("The server went back in time: it sent vault version " +
                         std::to_string(version) + ", but version " + std::to_string(*seen) +
                         " was seen before. If the server was restored from a backup on purpose, "
                         "run 'ferrolith-cli reset-version' and try again.");
    }
}

void VersionMemory::remember(std::int64_t version, const Json& records) const {
    if (!make_private_dirs(dir_))
        throw VaultError("Could not create the state folder " + dir_ + ".");
    auto failed = [](const std::string& path) {
        return VaultError("Could not write the vault version memory " + path + ".");
    };
    {
        // The inner block closes this file, and so drops its lock, before the items file is
        // opened; the two locks are not held together.
        LockedFile f{open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
        if (f.fd < 0) throw failed(path_);
        // The lock is taken before the old value is read, so comparing and writing are one step
        // among processes using it: one holding 9 cannot overwrite a 10 written meanwhile.
        flock(f.fd, LOCK_EX);
        std::optional<std::int64_t> seen = read_version(f.fd);
        if (!seen || *seen < version) {
            std::string text = std::to_string(version) + "\n";
            // Emptied first, so that no bytes of a longer earlier content remain after the new
            // number.
            if (ftruncate(f.fd, 0) != 0 ||
                pwrite(f.fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
                fsync(f.fd) != 0) {
                throw failed(path_);
            }
        }
    }
    ItemTimes accepted = times_of(records);
    if (accepted.empty()) return;
    LockedFile f{open(items_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (f.fd < 0) throw failed(items_path_);
    flock(f.fd, LOCK_EX);
    ItemTimes times = parse_item_times(read_all(f.fd));
    bool newer = false;
    for (const auto& [id, at] : accepted) {
        auto it = times.find(id);
        // One item that is unknown or has a later time is enough to rewrite the file; otherwise it
        // is left untouched.
        newer = newer || it == times.end() || it->second < at;
    }
    if (!newer) return;
    keep_newer(times, accepted);
    std::string text = format_item_times(times);
    if (ftruncate(f.fd, 0) != 0 ||
        pwrite(f.fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
        fsync(f.fd) != 0) {
        throw failed(items_path_);
    }
}

ItemTimes VersionMemory::item_times() const {
    LockedFile f{open(items_path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (f.fd < 0) return {};
    flock(f.fd, LOCK_SH);
    return parse_item_times(read_all(f.fd));
}

void VersionMemory::forget() const {
    for (const std::string& path : {path_, items_path_}) {
        // A file that is already gone counts as removed, so forgetting twice succeeds.
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            throw VaultError("Could not remove the vault version memory " + path + ".");
    }
}

}  // namespace ferrolith::cli
