/*
 * Turns the run's state into Prometheus gauge text and rewrites the metrics file with it at the
 * end of a cycle. A table pairs metric names with small readers of a register's status;
 * metricsText walks it and then adds the gauges that concern the whole run. MetricsReport sits in
 * front of another observer: it hands the event on first, then writes the file, and remembers the
 * last failure so that the journal hears of changes and not of repeats.
 */
#include "app/metrics_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <optional>

#include "app/cycle.h"
#include "app/status_file.h"

namespace qor3::app {
namespace {

// A moment that localSeconds cannot read becomes 0, so the sample is still written.
double secondsOrZero(const std::string& isoMoment) {
    const std::optional<std::time_t> s = localSeconds(isoMoment);
    return s ? static_cast<double>(*s) : 0;
}

double flag(bool b) { return b ? 1 : 0; }

// The readers are lambdas without captures, which is what lets them convert to plain function
// pointers; they can use nothing but the status passed in.
struct RegisterGauge {
    const char* name;
    const char* help;
    std::optional<double> (*value)(const RegisterStatus&);  // nullopt: no sample
};

const RegisterGauge kRegisterGauges[] = {
    {"qor3_register_last_clean_sync_timestamp_seconds",
     "Time of the register's last turn without an error (0: none since qor3 started).",
     [](const RegisterStatus& s) -> std::optional<double> {
         return secondsOrZero(s.lastCleanSync);
     }},
    {"qor3_register_answering", "1 when the register answered its last probe.",
     [](const RegisterStatus& s) -> std::optional<double> {
         // Busy counts as answering too: a busy register shows 1 here and 1 in qor3_register_busy,
         // while one that merely answers shows 1 and 0.
         return flag(s.probe == ProbeState::Answering || s.probe == ProbeState::Busy);
     }},
    {"qor3_register_busy", "1 when the register's semaphore said busy in the last cycle.",
     [](const RegisterStatus& s) -> std::optional<double> {
         return flag(s.probe == ProbeState::Busy);
     }},
    {"qor3_register_failing", "1 while the register's last error stands.",
     [](const RegisterStatus& s) -> std::optional<double> { return flag(!s.lastError.empty()); }},
    {"qor3_register_lines_today", "Receipt lines imported today.",
     [](const RegisterStatus& s) -> std::optional<double> {
         return static_cast<double>(s.linesToday);
     }},
    {"qor3_register_barcodes_today", "Barcodes taken over today.",
     [](const RegisterStatus& s) -> std::optional<double> {
         return static_cast<double>(s.barcodesToday);
     }},
    {"qor3_register_invoices_today", "Invoices copied today.",
     [](const RegisterStatus& s) -> std::optional<double> {
         return static_cast<double>(s.invoicesToday);
     }},
    {"qor3_register_records_refused_today",
     "Register records refused today for a value their field cannot take.",
     [](const RegisterStatus& s) -> std::optional<double> {
         return static_cast<double>(s.refusedToday);
     }},
    {"qor3_register_lines_waiting",
     "Receipt lines waiting at the register, as its last import found them (absent: unknown).",
     [](const RegisterStatus& s) -> std::optional<double> {
         // A negative count means unknown and gives no sample; 0 is a real count and is written.
         if (s.linesWaiting < 0) return std::nullopt;
         return static_cast<double>(s.linesWaiting);
     }},
};

void family(std::string& out, const char* name, const char* help) {
    out += fmt::format("# HELP {} {}\n# TYPE {} gauge\n", name, help, name);
}

}  // namespace

std::string metricsText(const Context& ctx) {
    std::string out;
    // Clamped at both ends: a configured count of 3 gives registers 1 to 3, a negative one gives
    // none, and one above kCycleRegisters stops there.
    const int worked = std::min<int>(kCycleRegisters, std::max(ctx.settings.registerCount, 0));
    for (const RegisterGauge& g : kRegisterGauges) {
        family(out, g.name, g.help);
        // Registers run inside the gauge loop because the text format wants a family's samples
        // together under its HELP and TYPE lines.
        for (int i = 1; i <= worked; ++i)
            if (const std::optional<double> v =
                    g.value(ctx.run.status[static_cast<std::size_t>(i)]))
                out += fmt::format("{}{{register=\"{}\"}} {}\n", g.name, i, *v);
    }
    family(out, "qor3_startup_done", "1 when start-up ran to its end (0: nothing is processed).");
    out += fmt::format("qor3_startup_done {}\n", flag(ctx.run.startupDone));
    family(out, "qor3_cycle_duration_seconds", "How long the last cycle took.");
    out += fmt::format("qor3_cycle_duration_seconds {}\n", ctx.run.lastCycleSeconds);
    family(out, "qor3_last_cycle_timestamp_seconds", "Time of the end of the last cycle.");
    out +=
        fmt::format("qor3_last_cycle_timestamp_seconds {}\n", secondsOrZero(ctx.run.lastCycleTime));
    return out;
}

// Keeps references to the observer and the file system and a bare pointer to the journal, so they
// must outlive this object.
MetricsReport::MetricsReport(RunObserver& next, platform::FileSystem& files,
                             std::filesystem::path path, Journal* journal)
    : next_(next), files_(files), path_(std::move(path)), journal_(journal) {}

void MetricsReport::startupDone(Context& ctx) { next_.startupDone(ctx); }

void MetricsReport::importProgress(Context& ctx, int i, long done, long found) {
    next_.importProgress(ctx, i, done, found);
}

void MetricsReport::cycleDone(Context& ctx) {
    // Stands outside the try: an exception from the next observer goes to the caller, and the file
    // is then left as it was.
    next_.cycleDone(ctx);
    using std::filesystem::perms;
    try {
        files_.replaceFile(
            path_, metricsText(ctx),
            perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
        if (!problem_.empty() && journal_ != nullptr)
            journal_->write(Priority::Info, "the metrics file is written again: " + path_.string());
        problem_.clear();
    } catch (const std::exception& e) {
        const std::string why = std::string("the metrics file is not written: ") + e.what();
        // Compared by full text: the same failure in three cycles running warns once, while a
        // different reason warns again.
        if (why != problem_ && journal_ != nullptr) journal_->write(Priority::Warning, why);
        problem_ = why;
    }
}

}  // namespace qor3::app
