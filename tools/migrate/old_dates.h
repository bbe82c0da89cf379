#pragma once
// Date values of the old engine: days since 1899-12-30, the time of day as the fraction
// (on days before 1899-12-30 the fraction still counts forward from that day's midnight).

#include <optional>
#include <string>

namespace qor3::migrate {

// The ISO text of an old date value, to the second: "YYYY-MM-DD" when the time is
// midnight, "YYYY-MM-DD HH:MM:SS" otherwise, "HH:MM:SS" for a time of day on day zero (the
// engine's time values). Day zero at midnight is "00:00:00" in a column formatted as a
// time, "1899-12-30" otherwise. nullopt outside the engine's dates, 0100-01-01 to
// 9999-12-31.
std::optional<std::string> isoFromOldDate(double days, bool timeColumn);

}  // namespace qor3::migrate
