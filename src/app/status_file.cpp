/*
 * Turns the state a cycle leaves in Context into JSON text, puts that text in place of the status
 * file, and, for --status, reads the file back as a table with a verdict and an exit status.
 * Writer and reader share only the JSON keys and the form of the local times, so a key changed in
 * statusJson must change in runStatus too. Null means nothing to tell: the writer puts it for an
 * empty text, and the reader shows it as a dash, a blank or 0. The age of the last cycle is judged
 * last and overrides what start-up and the registers gave.
 */
#include "app/status_file.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "app/cycle.h"
#include "platform/platform_error.h"
#include "values/dates.h"
#include "values/text.h"

namespace qor3::app {
namespace {

using nlohmann::json;

// Both limits are compared with ">", so a sync exactly 300 seconds old still counts as recent, and
// so does a cycle exactly 120 seconds old.
constexpr long kSyncedWithin = 5 * 60;  // seconds
constexpr long kCyclingWithin = 2 * 60;

// Unknown leaves the switch and shares the final return with any value outside the enumeration, so
// the table has a text for every state.
const char* probeText(ProbeState p) {
    switch (p) {
        case ProbeState::Answering:
            return "answers";
        case ProbeState::NotAnswering:
            return "does not answer";
        case ProbeState::Busy:
            return "busy";
        case ProbeState::Unknown:
            break;
    }
    return "not probed";
}

const char* turnText(TurnOutcome t) {
    switch (t) {
        case TurnOutcome::NotAnswering:
            return "not answering";
        case TurnOutcome::Busy:
            return "busy";
        case TurnOutcome::AlreadyDone:
            return "already done";
        case TurnOutcome::Clean:
            return "clean";
        case TurnOutcome::Failed:
            return "failed";
        case TurnOutcome::None:
            break;
    }
    return "none";
}

// Texts that quote the store's data (an error, why start-up ended) are stored printable on
// one line, as the run log and the journal show them.
json textOrNull(const std::string& s) {
    // An empty text becomes null rather than "", so a reader can test for null alone to learn that
    // there is nothing to report.
    return s.empty() ? json(nullptr) : json(values::printable(s));
}

// Null, a missing key passed on as null, or a value of another type gives nullopt instead of the
// exception that get would throw.
std::optional<std::time_t> momentOf(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return localSeconds(value.get<std::string>());
}

// Each unit is kept until two of the next are full, and divisions round down: 119 gives "119 s
// ago", 120 gives "2 min ago", 7199 gives "119 min ago" and 172800 gives "2 days ago". A negative
// age means the moment lies after the reader's clock.
std::string ageText(long seconds) {
    if (seconds < 0) return "in the future";
    if (seconds < 120) return fmt::format("{} s ago", seconds);
    if (seconds < 2 * 3600) return fmt::format("{} min ago", seconds / 60);
    if (seconds < 2 * 86400) return fmt::format("{} h ago", seconds / 3600);
    return fmt::format("{} days ago", seconds / 86400);
}

// A field of the file as the table shows it: printable on one line, whatever the file holds
// (a JSON text may spell any control character).
std::string text(const json& j, const char* key, const char* none = "-") {
    // A missing key and a null both give `none`. Other values that are not strings are shown as
    // their JSON text, so the number 3 becomes "3".
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return none;
    if (it->is_string()) return values::printable(it->get<std::string>());
    return values::printable(it->dump(-1, ' ', false, json::error_handler_t::replace));
}

// Anything but an integer counts as 0, so an absent counter prints as 0 and not as a dash.
long number(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<long>() : 0;
}

}  // namespace

std::optional<std::time_t> localSeconds(const std::string& isoMoment) {
    const auto t = values::parseIso(isoMoment);
    if (!t) return std::nullopt;
    return localSeconds(platform::LocalTime{t->date.year, t->date.month, t->date.day, t->hour,
                                            t->minute, t->second});
}

std::optional<std::time_t> localSeconds(const platform::LocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // -1 lets mktime decide from the time zone whether summer time applies on that date; a fixed 0
    // or 1 would shift moments of the other season by an hour.
    tm.tm_isdst = -1;
    const std::time_t s = std::mktime(&tm);
    // mktime reports failure as -1, so the one real moment with that value, a second before the
    // epoch, is given up as well.
    if (s == static_cast<std::time_t>(-1)) return std::nullopt;
    return s;
}

std::string statusJson(const Context& ctx) {
    json registers = json::array();
    // The count is held between 0 and kMaxRegisters before it is used as an index: a negative
    // setting gives an empty list. registersConfigured below still carries the setting as it
    // stands.
    const int configured = std::min(std::max(ctx.settings.registerCount, 0), kMaxRegisters);
    for (int i = 1; i <= configured; ++i) {
        const RegisterStatus& s = ctx.run.status[static_cast<std::size_t>(i)];
        // Some fields depend on others, so that stale details are not shown: errorSince is written
        // only beside a standing error, and probeProblem only while the probe is NotAnswering. A
        // negative linesWaiting stands for an unknown number and becomes null.
        registers.push_back({
            {"number", i},
            {"worked", i <= kCycleRegisters},
            {"probe", probeText(s.probe)},
            {"lastTurn", turnText(s.lastTurn.outcome)},
            {"lastCleanSync", textOrNull(s.lastCleanSync)},
            {"today",
             {{"lines", s.linesToday},
              {"barcodes", s.barcodesToday},
              {"invoices", s.invoicesToday},
              {"refused", s.refusedToday}}},
            {"linesWaiting", s.linesWaiting < 0 ? json(nullptr) : json(s.linesWaiting)},
            {"lastError", textOrNull(s.lastError)},
            {"errorSince", textOrNull(s.lastError.empty() ? std::string() : s.errorSince)},
            {"probeProblem",
             textOrNull(s.probe == ProbeState::NotAnswering ? s.probeProblem : std::string())},
            {"lastRefusal", textOrNull(s.lastRefusal)},
        });
    }
    const json status = {
        {"program", std::string("qor3 ") + QOR3_VERSION},
        {"time", ctx.run.lastCycleTime},
        {"pid", static_cast<long>(::getpid())},
        {"startup",
         {{"done", ctx.run.startupDone}, {"problem", values::printable(ctx.run.startupProblem)}}},
        {"icmpRefusal", textOrNull(ctx.run.icmpRefusal)},
        {"registersConfigured", ctx.settings.registerCount},
        {"registers", registers},
    };
    // Texts from the data may hold bytes that are not UTF-8: they are replaced, not refused.
    return status.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

void writeStatusFile(const StatusFileTarget& target, const std::string& text) {
    if (target.files == nullptr) return;
    try {
        // Only FileError is reworded, with the system's text for its error number; any other
        // exception reaches the caller unchanged.
        target.files->replaceFile(target.path, text, target.mode);
    } catch (const platform::FileError& e) {
        throw std::runtime_error("cannot write the status file " + target.path.string() + ": " +
                                 std::error_code(e.error(), std::generic_category()).message());
    }
}

int runStatus(const std::filesystem::path& path, std::time_t now, std::ostream& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        out << "qor3 --status: no status file " << path.string()
            << ": the service has not cycled (is it running? see systemctl status qor3)\n";
        return kStatusNoCycles;
    }
    // With exceptions turned off, broken JSON comes back as a discarded value. The object test
    // matters too, since value() below throws on an array or a plain number.
    const json status = json::parse(in, nullptr, false);
    if (status.is_discarded() || !status.is_object()) {
        out << "qor3 --status: " << path.string() << " is not a status file\n";
        return kStatusNoCycles;
    }

    const std::optional<std::time_t> cycle = momentOf(status.value("time", json()));
    const long cycleAge = cycle ? static_cast<long>(now - *cycle) : -1;
    out << fmt::format("{}, last cycle {} ({})\n", text(status, "program"), text(status, "time"),
                       cycle ? ageText(cycleAge) : "unknown");

    // Starts from the best result. Start-up and the registers may only lower it while it is still
    // kStatusSynced, so the first cause found is the one the verdict names.
    int result = kStatusSynced;
    std::string verdict = "every register synced within 5 minutes";
    // A file without "startup" or "done" is treated as one whose start-up ended early.
    const json startup = status.value("startup", json::object());
    if (!startup.value("done", false)) {
        out << "start-up ended early, nothing is processed: " << text(startup, "problem", "")
            << "\n";
        result = kStatusLagging;
        verdict = "start-up ended early";
    }
    if (const std::string icmp = text(status, "icmpRefusal", ""); !icmp.empty())
        out << "no register can answer: " << icmp << "\n";

    out << fmt::format("{:<9}{:<17}{:<21}{:>7}{:>9}{:>9}{:>8}{:>8}  {}\n", "register", "probe",
                       "last clean sync", "lines", "barcodes", "invoices", "refused", "waiting",
                       "last error");
    const json registers = status.value("registers", json::array());
    for (const json& r : registers) {
        const long i = number(r, "number");
        const json today = r.value("today", json::object());
        const std::optional<std::time_t> synced = momentOf(r.value("lastCleanSync", json()));
        const bool worked = r.value("worked", true);
        // Position 11 is just past "YYYY-MM-DD ", so "2026-12-18 17:05:12" is shown as "17:05:12"
        // and its age. From 86400 seconds on the time alone would mislead, and the next step shows
        // "2026-12-18 17:05" instead.
        std::string sync = synced ? text(r, "lastCleanSync").substr(11) + " " +
                                        ageText(static_cast<long>(now - *synced))
                                  : "never";
        if (synced && now - *synced >= 86400) sync = text(r, "lastCleanSync").substr(0, 16);
        if (!worked) sync = "(not in the cycle)";
        std::string error = text(r, "lastError", "");
        if (!error.empty() && r.contains("errorSince") && r["errorSince"].is_string())
            error = "since " + text(r, "errorSince").substr(11) + ": " + error;
        // The column has room for one cause: the standing error wins, and the probe's problem
        // fills in only without one.
        if (error.empty()) error = text(r, "probeProblem", "");
        // linesWaiting goes through text, not number, so that an unknown count prints as "-" and
        // cannot be taken for an empty queue.
        out << fmt::format("{:<9}{:<17}{:<21}{:>7}{:>9}{:>9}{:>8}{:>8}  {}\n", i, text(r, "probe"),
                           sync, number(today, "lines"), number(today, "barcodes"),
                           number(today, "invoices"), number(today, "refused"),
                           text(r, "linesWaiting"), error);
        // A register that never synced lags as well; one outside the cycle is not judged. Later
        // lagging registers still get their table line but leave the verdict alone.
        if (worked && (!synced || now - *synced > kSyncedWithin) && result == kStatusSynced) {
            result = kStatusLagging;
            verdict = fmt::format("register {} has not synced within 5 minutes", i);
        }
    }
    // Without registers the loop has judged nothing; the wording changes but the exit status stays
    // kStatusSynced.
    if (registers.empty() && result == kStatusSynced) verdict = "no register is configured";

    // Comes last because old data proves nothing about the present: even a table full of
    // recent-looking syncs gives kStatusNoCycles when the cycle's time is missing or more than 120
    // seconds old.
    if (!cycle || cycleAge > kCyclingWithin) {
        result = kStatusNoCycles;
        verdict = cycle ? "the last cycle is " + ageText(cycleAge) + ": the service is not cycling"
                        : "the file names no time of a cycle";
    }
    out << "qor3 --status: " << verdict << "\n";
    return result;
}

}  // namespace qor3::app
