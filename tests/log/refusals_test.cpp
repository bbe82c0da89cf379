// The memory of refused records logged in a run: the first meeting is logged and counted,
// later ones within the hour are quiet, and an hour on the record is logged again.

#include "log/refusals.h"

#include <gtest/gtest.h>

namespace qor3::log {
namespace {

using Seen = RefusalMemory::Seen;

TEST(RefusalMemoryTest, FirstThenQuietForAnHourThenAgain) {
    const struct {
        const char* key;
        platform::LocalTime at;
        Seen seen;
    } steps[] = {
        {"line 1", {2026, 12, 18, 23, 30, 0}, Seen::First},
        {"line 1", {2026, 12, 18, 23, 30, 10}, Seen::Quiet},
        {"line 2", {2026, 12, 18, 23, 45, 0}, Seen::First},
        {"line 1", {2026, 12, 19, 0, 29, 59}, Seen::Quiet},
        {"line 1", {2026, 12, 19, 0, 30, 0}, Seen::Again},  // an hour on, past midnight
        {"line 1", {2026, 12, 19, 1, 0, 0}, Seen::Quiet},
        {"line 2", {2026, 12, 19, 0, 45, 0}, Seen::Again},
        {"line 1", {2026, 12, 19, 0, 10, 0}, Seen::Again},  // the clock set back
    };
    RefusalMemory memory;
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.key) + " at " + std::to_string(s.at.hour) + ":" +
                     std::to_string(s.at.minute));
        EXPECT_EQ(memory.meet(s.key, s.at), s.seen);
    }
}

}  // namespace
}  // namespace qor3::log
