/*
 * Decides whether a repeated refusal is logged, from one last-logged time per key.
 */
#include "log/refusals.h"

namespace qor3::log {

namespace {

constexpr std::chrono::nanoseconds kQuiet = std::chrono::hours(1);

}  // namespace

RefusalMemory::Seen RefusalMemory::meet(const std::string& key, std::chrono::nanoseconds now) {
    auto [it, inserted] = lastLogged_.try_emplace(key, now);
    if (inserted) return Seen::First;
    if (now - it->second < kQuiet) return Seen::Quiet;
    // Only Again moves the time: Quiet meetings must not postpone the next line.
    it->second = now;
    return Seen::Again;
}

}  // namespace qor3::log
