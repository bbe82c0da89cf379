#include "log/refusals.h"

#include "values/dates.h"

namespace qor3::log {

namespace {

constexpr std::int64_t kQuietSeconds = 3600;

std::int64_t secondsOf(const platform::LocalTime& t) {
    const std::int64_t day = values::dayNumber(values::Date{t.year, t.month, t.day});
    return day * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace

RefusalMemory::Seen RefusalMemory::meet(const std::string& key, const platform::LocalTime& now) {
    const std::int64_t at = secondsOf(now);
    auto [it, inserted] = lastLogged_.try_emplace(key, at);
    if (inserted) return Seen::First;
    // A clock set back counts as an hour gone by, so that the line is not hidden for long.
    if (at - it->second < kQuietSeconds && at >= it->second) return Seen::Quiet;
    it->second = at;
    return Seen::Again;
}

}  // namespace qor3::log
