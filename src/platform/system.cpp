// The message box without a window, and the system's clock.

#include "platform/system.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "values/text.h"

namespace qor3::platform {

void StderrMessageBox::show(const std::string& text, BoxIcon /*icon*/) {
    // One line per box, so that an operator's log reader sees each box once and whole: the
    // box's own line breaks become blanks, any other control character is shown escaped.
    std::string flat = text;
    for (char& c : flat)
        if (c == '\n' || c == '\r') c = ' ';
    const std::string line = "qor3: message: " + values::printable(flat) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

LocalTime SystemClock::now() {
    // The precise clock, not time(): time() reads the kernel's coarse clock, which may still
    // show the previous second for a few milliseconds after the precise one has moved on.
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

std::chrono::nanoseconds SystemClock::monotonic() {
    return std::chrono::steady_clock::now().time_since_epoch();
}

void SystemClock::sleep(std::chrono::nanoseconds span) {
    if (span > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(span);
}

}  // namespace qor3::platform
