/*
 * Tracks reserved body bytes in one mutex-guarded counter: take() adds a share and returns a Hold,
 * whose destructor passes it to give_back().
 */
#include "http/body_budget.h"

#include <algorithm>
#include <unistd.h>

namespace ferrolith::http {

std::optional<BodyBudget::Hold> BodyBudget::take(const std::shared_ptr<BodyBudget>& budget,
                                                 std::size_t bytes) {
    std::lock_guard lock(budget->mutex_);
    // Capped so that a request larger than the whole budget can still be admitted once nothing
    // else is held.
    bytes = std::min(bytes, budget->capacity_);
    if (budget->capacity_ - budget->held_ < bytes) return std::nullopt;
    budget->held_ += bytes;
    return Hold(budget, bytes);
}

std::size_t BodyBudget::held() {
    std::lock_guard lock(mutex_);
    return held_;
}

void BodyBudget::give_back(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    held_ -= std::min(bytes, held_);
}

std::size_t default_body_budget() {
    constexpr std::size_t kFloor = std::size_t(32) << 20, kCeiling = std::size_t(256) << 20;
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return kCeiling;
    // 512 MiB of memory gives 128 MiB; 64 MiB would give 16 and is raised to 32.
    return std::clamp(std::size_t(pages) * std::size_t(page) / 4, kFloor, kCeiling);
}

}  // namespace ferrolith::http
