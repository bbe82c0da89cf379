// The memory of refused records logged in a run: the first meeting is logged and counted,
// later ones within the hour are quiet, and an hour on the record is logged again. The hour
// is counted on the monotonic clock, whatever the wall clock does.

#include "log/refusals.h"

#include <gtest/gtest.h>

#include "fixtures/fakes.h"

namespace qor3::log {
namespace {

using Seen = RefusalMemory::Seen;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(RefusalMemoryTest, FirstThenQuietForAnHourThenAgain) {
    const struct {
        const char* key;
        std::chrono::nanoseconds at;  // monotonic
        Seen seen;
    } steps[] = {
        {"line 1", minutes(0), Seen::First},  {"line 1", seconds(10), Seen::Quiet},
        {"line 2", minutes(15), Seen::First}, {"line 1", minutes(59) + seconds(59), Seen::Quiet},
        {"line 1", minutes(60), Seen::Again}, {"line 1", minutes(90), Seen::Quiet},
        {"line 2", minutes(75), Seen::Again}, {"line 1", minutes(120), Seen::Again},
    };
    RefusalMemory memory;
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.key) + " at " +
                     std::to_string(std::chrono::duration_cast<seconds>(s.at).count()) + " s");
        EXPECT_EQ(memory.meet(s.key, s.at), s.seen);
    }
}

// The wall clock set back or forward an hour moves nothing: the line stays quiet until an
// hour has passed on the monotonic clock.
TEST(RefusalMemoryTest, AWallClockStepIsNoHourGoneBy) {
    const struct {
        const char* name;
        platform::LocalTime stepTo;
    } cases[] = {
        {"set back an hour", {2026, 12, 18, 22, 30, 10}},
        {"set back a day", {2026, 12, 17, 23, 30, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeClock clock;
        clock.t = {2026, 12, 18, 23, 30, 0};
        RefusalMemory memory;
        EXPECT_EQ(memory.meet("line 1", clock.monotonic()), Seen::First);
        clock.t = c.stepTo;
        EXPECT_EQ(memory.meet("line 1", clock.monotonic()), Seen::Quiet);
        clock.t.minute += 10;  // ten minutes on from the step
        EXPECT_EQ(memory.meet("line 1", clock.monotonic()), Seen::Quiet);
        clock.steps += minutes(60);  // an hour has passed in truth
        EXPECT_EQ(memory.meet("line 1", clock.monotonic()), Seen::Again);
    }
}

}  // namespace
}  // namespace qor3::log
