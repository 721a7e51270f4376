#include "lib/secure_memory.h"

#include <openssl/crypto.h>

#include <fstream>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ferrolith::cli {

void wipe(void* data, std::size_t size) {
    if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

namespace {
bool everything_locked = false;
}  // namespace

void lock_pages(void* data, std::size_t size) {
    if (!everything_locked && data != nullptr && size > 0) (void)mlock(data, size);
}

namespace {

// Whether the process holds CAP_IPC_LOCK (lock without limit), read from /proc so that no
// capability library is needed.
bool may_lock_without_limit() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) != 0) continue;
        try {
            unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
            constexpr int kCapIpcLock = 14;
            return (caps >> kCapIpcLock) & 1u;
        } catch (...) {
            return false;
        }
    }
    return false;
}

}  // namespace

void harden_process() {
    rlimit no_core{0, 0};
    (void)setrlimit(RLIMIT_CORE, &no_core);
    (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    // Locking every page also covers the key derivation's 32 MiB and the parsed items, but a
    // future allocation fails once the lock limit is reached; so lock everything only when the
    // limit is generous (or absent, as for a process that may lock without limit).
    constexpr rlim_t kEnough = 1024ull * 1024 * 1024;
    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)setrlimit(RLIMIT_MEMLOCK, &limit);
    }
    bool may_lock_all = may_lock_without_limit() ||
                        (getrlimit(RLIMIT_MEMLOCK, &limit) == 0 &&
                         (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kEnough));
    if (may_lock_all) everything_locked = mlockall(MCL_CURRENT | MCL_FUTURE) == 0;
}

}  // namespace ferrolith::cli
