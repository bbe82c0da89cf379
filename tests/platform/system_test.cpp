// The headless message box and the wall clock.

#include "platform/system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

TEST(StderrMessageBox, WritesEachBoxAsOneLine) {
    struct Case {
        std::string text, line;
    };
    const Case cases[] = {
        {"Semaforo cassa 4 non inizializzato!",
         "qor3: message: Semaforo cassa 4 non inizializzato!\n"},
        {"prima riga\r\nseconda", "qor3: message: prima riga  seconda\n"},
        {"", "qor3: message: \n"},
        {"percorso \\\\127.0.0.4\x1b[2J\tcassa",
         "qor3: message: percorso \\\\127.0.0.4\\x1b[2J\\tcassa\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ::testing::internal::CaptureStderr();
        qor3::platform::StderrMessageBox().show(c.text, qor3::platform::BoxIcon::Critical);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    }
}

// The monotonic reading moves forward with the steady clock.
TEST(SystemClock, MonotonicFollowsTheSteadyClock) {
    qor3::platform::SystemClock clock;
    const auto before = std::chrono::steady_clock::now().time_since_epoch();
    const auto reading = clock.monotonic();
    const auto after = std::chrono::steady_clock::now().time_since_epoch();
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, after);
}

// A sleep returns after its span at the earliest, by the monotonic reading; one that is not
// positive returns at once.
TEST(SystemClock, SleepWaitsItsSpanByTheMonotonicClock) {
    qor3::platform::SystemClock clock;
    const auto before = clock.monotonic();
    clock.sleep(std::chrono::milliseconds(20));
    EXPECT_GE(clock.monotonic() - before, std::chrono::milliseconds(20));
    clock.sleep(std::chrono::nanoseconds(-5));
    clock.sleep(std::chrono::nanoseconds::zero());
}

// Local time in a zone 14 hours east of UTC, against the calendar of std::chrono: the
// year is the full year and the month counts from 1.
TEST(SystemClock, GivesTheLocalCalendarDayAndTime) {
    const char* saved = std::getenv("TZ");
    std::string keep = saved ? saved : "";
    ::setenv("TZ", "XYZ-14", 1);
    ::tzset();
    using namespace std::chrono;
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto before = floor<seconds>(system_clock::now());
        auto t = qor3::platform::SystemClock().now();
        if (floor<seconds>(system_clock::now()) != before) continue;  // a second went by
        auto local = before + hours(14);
        year_month_day day{floor<days>(local)};
        hh_mm_ss time{local - floor<days>(local)};
        EXPECT_EQ(t.year, static_cast<int>(day.year()));
        EXPECT_EQ(t.month, static_cast<int>(static_cast<unsigned>(day.month())));
        EXPECT_EQ(t.day, static_cast<int>(static_cast<unsigned>(day.day())));
        EXPECT_EQ(t.hour, time.hours().count());
        EXPECT_EQ(t.minute, time.minutes().count());
        EXPECT_EQ(t.second, time.seconds().count());
        break;
    }
    if (saved)
        ::setenv("TZ", keep.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
