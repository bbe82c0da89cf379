#pragma once
// Which refused records the run log has been told of in this run of the program. A record
// refused for a value its field cannot take stays waiting and is met again every cycle:
// it is logged the first time and again at most once an hour while it stays refused. The
// hour is measured on the monotonic clock, so that a wall clock set back or forward (by
// hand, by a time server) neither repeats a line early nor hides it.

#include <chrono>
#include <string>
#include <unordered_map>

namespace qor3::log {

class RefusalMemory {
  public:
    // First: never met in this run (log it, count it). Again: last logged an hour ago or
    // more (log it again). Quiet: logged within the hour.
    enum class Seen { First, Again, Quiet };

    // Meets the refusal named by `key` (the text of its log line) at `now`, a reading of the
    // monotonic clock (platform::Clock::monotonic).
    Seen meet(const std::string& key, std::chrono::nanoseconds now);

  private:
    std::unordered_map<std::string, std::chrono::nanoseconds> lastLogged_;
};

}  // namespace qor3::log
