#pragma once
// Which refused records the run log has been told of in this run of the program. A record
// refused for a value its field cannot take stays waiting and is met again every cycle:
// it is logged the first time and again at most once an hour while it stays refused.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/interfaces.h"

namespace qor3::log {

class RefusalMemory {
  public:
    // First: never met in this run (log it, count it). Again: last logged an hour ago or
    // more (log it again). Quiet: logged within the hour.
    enum class Seen { First, Again, Quiet };

    // Meets the refusal named by `key` (the text of its log line) at `now`.
    Seen meet(const std::string& key, const platform::LocalTime& now);

  private:
    std::unordered_map<std::string, std::int64_t> lastLogged_;  // key -> seconds
};

}  // namespace qor3::log
