#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace ferrolith {

// Milliseconds since the Unix epoch. Services take it as a value so tests can move time.
using Clock = std::function<int64_t()>;

inline int64_t system_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace ferrolith
