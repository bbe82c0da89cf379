#pragma once
// The status file: a small JSON file that the program replaces after every cycle, and
// qor3 --status, which reads it back as a table.
//
//   {"program": "qor3 0.1.0", "time": "2026-12-18 17:05:12", "pid": 812,
//    "startup": {"done": true, "problem": ""}, "registersConfigured": 3,
//    "registers": [{"number": 1, "worked": true, "probe": "answers", "lastTurn": "clean",
//                   "lastCleanSync": "2026-12-18 17:05:12", "today": {"lines": 12, ...},
//                   "linesWaiting": 0, "lastError": null, "errorSince": null,
//                   "probeProblem": null, "lastRefusal": null}, ...],
//    "icmpRefusal": null}
//
// Errors are as an operator is told them (host file, Windows path, reason; no SQL):
// lastError the register's standing failure, probeProblem why its last probe had no answer,
// lastRefusal the first refusal of the last record it refused, icmpRefusal why this user may
// not send the ping.
//
// Times are the local time of the back-office PC.

#include <ctime>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "app/context.h"
#include "platform/interfaces.h"

namespace qor3::app {

// The Windows path of the status file when --status-file does not name one.
inline constexpr const char* kDefaultStatusFile = "C:\\kelvo\\bkp\\qor3-status.json";

// What ctx holds after a cycle, as the text of the status file.
std::string statusJson(const Context& ctx);

// Where the status file goes: the host file `path`, replaced through `files` with the
// permissions `mode`. No `files`: no status file is written.
struct StatusFileTarget {
    platform::FileSystem* files = nullptr;
    std::filesystem::path path;
    std::filesystem::perms mode = std::filesystem::perms::none;
};

// Replaces the status file with `text` (FileSystem::replaceFile: a reader sees the old file
// or the new one, never a part). Throws std::runtime_error "cannot write the status file
// PATH: REASON" when it cannot.
void writeStatusFile(const StatusFileTarget& target, const std::string& text);

// A local time "YYYY-MM-DD HH:MM:SS", as the status file writes it, in seconds since the
// epoch; nullopt when it is not one.
std::optional<std::time_t> localSeconds(const std::string& isoMoment);
// The same of a local time as the clock gives it.
std::optional<std::time_t> localSeconds(const platform::LocalTime& t);

// Exit statuses of qor3 --status.
inline constexpr int kStatusSynced = 0;    // every register worked on synced in 5 minutes
inline constexpr int kStatusLagging = 1;   // one did not, or start-up ended early
inline constexpr int kStatusNoCycles = 2;  // the file is missing, unreadable or 2 minutes old

// qor3 --status: prints the file at `path` as a table on `out` and returns the status.
// `now` is the time to measure the ages against.
int runStatus(const std::filesystem::path& path, std::time_t now, std::ostream& out);

}  // namespace qor3::app
