// A refused record is logged the first time in the run and again at most once an hour, and
// told to the stage's output once per run, however often it is met.

#include "stages/refusal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fixtures/log_lines.h"
#include "fixtures/stage_output.h"
#include "fixtures/test_context.h"

namespace qor3::testing {
namespace {

using namespace std::chrono_literals;

TEST(RefuseRecord, LogsOnceAnHourAndTellsTheOutputOncePerRun) {
    TestContext t(1);
    RecordedOutput out(t.clock);
    const std::string line = "Scontrino 1 riga 1 non importato: qta";
    const struct {
        const char* name;
        std::chrono::nanoseconds after;  // monotonic time moved on before the meeting
        int lines;                       // the record's log lines so far
    } meetings[] = {
        {"first meeting", 0s, 1},
        {"again at once", 0s, 1},
        {"again within the hour", 59min, 1},
        {"an hour after the line", 1min, 2},
        {"again after that", 1s, 2},
    };
    for (const auto& m : meetings) {
        SCOPED_TRACE(m.name);
        t.clock.steps += m.after;
        refuseRecord(*t.log, out, line, LineKind::Plain);
        EXPECT_EQ(countLine(t.logText(), line), m.lines);
        EXPECT_EQ(out.refused, std::vector<std::string>{line});
    }
    EXPECT_EQ(out.refusedUnlogged, 0);
}

TEST(RefuseRecord, ARefusalWithoutALineOfItsOwnCountsOncePerRun) {
    TestContext t(1);
    RecordedOutput out(t.clock);
    for (int k = 0; k < 3; ++k) countRefusal(out, "line 1 of receipt 7");
    countRefusal(out, "line 2 of receipt 7");
    EXPECT_EQ(out.refusedUnlogged, 2);
    EXPECT_TRUE(out.refused.empty());
    EXPECT_TRUE(logLines(t.logText()).empty());

    // Logging what holds records back counts none of them.
    logRefusal(*t.log, out, "- Vendita 3 illeggibile", LineKind::Stamped);
    EXPECT_EQ(countLinesWith(t.logText(), "- Vendita 3 illeggibile"), 1);
    EXPECT_EQ(out.refusedUnlogged, 2);
    EXPECT_TRUE(out.refused.empty());
}

}  // namespace
}  // namespace qor3::testing
