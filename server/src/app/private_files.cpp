/*
 * Closes the server's files to other users in two ways: a umask for what the process creates
 * later, and a chmod of what already lies on disk.
 */
#include "app/private_files.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrolith {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateFolder = 0700;

// Compares the places themselves, not their spelling, so a symlink to the home directory matches.
// An unset or empty HOME, or a failed lookup, counts as different.
bool same_place(const fs::path& a, const char* b) {
    std::error_code ec;
    return b && *b && fs::equivalent(a, b, ec);
}

// Tightens `path` to `mode` when it is ours and open to others; true when it changed it.
bool close_one(const fs::path& path, mode_t mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 077) == 0) return false;
    // Keeps the owner's bits and adds those of `mode`: a file at 0644 becomes 0600, a folder at
    // 0755 becomes 0700.
    return ::chmod(path.c_str(), (st.st_mode & 0700) | (mode & 0700)) == 0;
}

}  // namespace

void make_new_files_private() {
    ::umask(077);
}

std::vector<std::string> close_open_files(const std::string& db_path, const std::string& key_file) {
    std::vector<std::string> changed;
    if (!db_path.empty()) {
        fs::path db(db_path);
        fs::path folder = db.has_parent_path() ? db.parent_path() : fs::path(".");
        struct stat st {};
        bool shared = ::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_ISVTX);
        // Closing one of these would lock other users out of far more than the database.
        bool personal = same_place(folder, ".") || same_place(folder, std::getenv("HOME")) ||
                        same_place(folder, "/");
        if (!shared && !personal && close_one(folder, kPrivateFolder))
            changed.push_back(folder.string() + "/");
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            fs::path file = db_path + suffix;
            if (close_one(file, kPrivateFile)) changed.push_back(file.string());
        }
    }
    if (!key_file.empty() && close_one(key_file, kPrivateFile)) changed.push_back(key_file);
    return changed;
}

}  // namespace ferrolith
