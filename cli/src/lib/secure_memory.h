// Memory for keys, the master password and decrypted items: locked in RAM where the system
// allows it, and wiped before it is given back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ferrolith::cli {

void wipe(void* data, std::size_t size);

// Locks pages in RAM if the process may (best effort: a refusal is not an error). Pages stay
// locked until the process ends: locks do not stack, so unlocking one buffer would unlock its
// neighbours on the same page.
void lock_pages(void* data, std::size_t size);

template <typename T>
struct SecureAllocator {
    using value_type = T;
    SecureAllocator() noexcept = default;
    template <typename U>
    SecureAllocator(const SecureAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        T* p = std::allocator<T>{}.allocate(n);
        lock_pages(p, n * sizeof(T));
        return p;
    }
    void deallocate(T* p, std::size_t n) noexcept {
        wipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <typename U>
    bool operator==(const SecureAllocator<U>&) const noexcept {
        return true;
    }
};

using SecureBytes = std::vector<std::uint8_t, SecureAllocator<std::uint8_t>>;
using SecureString = std::basic_string<char, std::char_traits<char>, SecureAllocator<char>>;

// Makes the whole process hard to read from outside: no core files, no ptrace by other
// processes of the user, and every page locked when the system grants enough locked memory.
void harden_process();

}  // namespace ferrolith::cli
