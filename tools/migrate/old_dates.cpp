/*
 * Splits an old day count into a day and whole seconds, then picks the ISO form that fits.
 */
#include "old_dates.h"

#include <cmath>

#include "values/dates.h"

namespace qor3::migrate {

namespace {
constexpr double kFirstDay = -657434;  // 0100-01-01
constexpr double kLastDay = 2958466;   // the day after 9999-12-31
}  // namespace

std::optional<std::string> isoFromOldDate(double days, bool timeColumn) {
    if (!std::isfinite(days) || days < kFirstDay || days >= kLastDay) return std::nullopt;
    double whole = std::trunc(days);
    // The fraction counts forward even on negative days: -1.25 is day -1 at 21600 seconds,
    // 1899-12-29 06:00:00.
    auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(days - whole) * 86400.0));
    if (seconds >= 86400) {  // rounds up to the next midnight
        seconds -= 86400;
        whole += 1;
    }
    // Rounding can pass the upper limit: 2958465.999999 becomes day 2958466.
    if (whole >= kLastDay) return std::nullopt;
    values::DateTime t;
    t.date = values::dateFromDayNumber(static_cast<std::int32_t>(whole));
    t.hour = static_cast<int>(seconds / 3600);
    t.minute = static_cast<int>(seconds / 60 % 60);
    t.second = static_cast<int>(seconds % 60);
    // 0.25 gives "06:00:00".
    if (whole == 0 && (seconds != 0 || timeColumn)) return values::isoTime(t);
    if (seconds == 0) return values::isoDate(t.date);
    return values::isoDateTime(t);
}

}  // namespace qor3::migrate
