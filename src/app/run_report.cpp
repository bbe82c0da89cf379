/*
 * Turns what start-up and each cycle leave in the context into journal lines, the status file and
 * messages to the service manager. After a cycle, cycleDone compares each register's last turn
 * with the state remembered for it, so that an unchanged state stays quiet unless work was done or
 * a failure has lasted; then come the summary, the status file and the notifications. The text
 * helpers only read the context and the turns, while the memory between cycles lives in the
 * RunReport object. Two clocks are used: the monotonic one decides when a line is due, the wall
 * clock only supplies the times shown.
 */
#include "app/run_report.h"

#include <fmt/format.h>

#include <exception>
#include <vector>

#include "app/cli.h"
#include "app/cycle.h"
#include "app/status_file.h"
#include "registers/registers.h"
#include "run/register_number.h"
#include "run/register_status.h"
#include "values/dates.h"
#include "values/text.h"

namespace qor3::app {
namespace {

// Only exactly 1 takes the singular, so zero reads "0 barcodes".
std::string plural(long n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::string counts(const RegisterTurn& t) {
    return fmt::format(
        "{} taken over, {} copied, {} imported, {}, day {}registered",
        plural(t.barcodes, "barcode", "barcodes"), plural(t.invoices, "invoice", "invoices"),
        plural(t.lines, "receipt line", "receipt lines"),
        plural(t.refused, "record refused", "records refused"), t.dayRegistered ? "" : "not ");
}

// The state a turn leaves the register in; a change of it is worth a line.
std::string stateKey(const RegisterTurn& t) {
    // The key is compared from cycle to cycle. The failure text is part of it, so a register that
    // fails in a new way counts as changed; the reason for a silence is left out, so a differing
    // reason does not. reportTurn recognises the "failed" prefix and the "did not answer" text, so
    // they must change together.
    switch (t.outcome) {
        case TurnOutcome::NotAnswering:
            return "did not answer";
        case TurnOutcome::Failed:
            return "failed: " + t.failure;
        case TurnOutcome::Busy:
            return "busy";
        case TurnOutcome::Clean:
        // AlreadyDone shares the key of Clean, so moving between the two is no change of state.
        case TurnOutcome::AlreadyDone:
        case TurnOutcome::None:
            break;
    }
    return "clean";
}

// Registering the day counts as work even when all four counts are zero.
bool didWork(const RegisterTurn& t) {
    return t.barcodes > 0 || t.invoices > 0 || t.lines > 0 || t.refused > 0 || t.dayRegistered;
}

// The day's counts of the registers the cycle works on, added up.
std::string todayCounts(const Context& ctx) {
    // Serves only as an adder for the four counts; its outcome and times are not used.
    RegisterTurn sum;
    for (int i = 1; i <= kCycleRegisters && i <= ctx.settings.registerCount; ++i) {
        const RegisterStatus& s = ctx.run.status[static_cast<std::size_t>(i)];
        sum.barcodes += s.barcodesToday;
        sum.invoices += s.invoicesToday;
        sum.lines += s.linesToday;
        sum.refused += s.refusedToday;
    }
    return fmt::format("{} taken over, {} copied, {} imported, {}",
                       plural(sum.barcodes, "barcode", "barcodes"),
                       plural(sum.invoices, "invoice", "invoices"),
                       plural(sum.lines, "receipt line", "receipt lines"),
                       plural(sum.refused, "record refused", "records refused"));
}

// Cuts HH:MM out of a moment such as "2024-05-06 14:05:33": five characters from position 11 give
// "14:05". Shorter text, an empty one included, comes back whole instead of making substr throw.
std::string hourMinute(const std::string& isoMoment) {
    return isoMoment.size() >= 16 ? isoMoment.substr(11, 5) : isoMoment;
}

std::string startLine(const Context& ctx) {
    std::string line = fmt::format("qor3 {} started: root {}, {} configured", QOR3_VERSION,
                                   ctx.platform.paths.root().string(),
                                   plural(ctx.settings.registerCount, "register", "registers"));
    if (ctx.settings.registerCount > kCycleRegisters)
        line += fmt::format(" (the cycle works on registers 1 to {})", kCycleRegisters);
    return line;
}

// What keeps registers from ever answering, as start-up found it: no permission to send the
// ping, a register whose address is not one. Empty when nothing does.
std::vector<std::string> lastingProbeProblems(const Context& ctx) {
    std::vector<std::string> out;
    if (!ctx.run.icmpRefusal.empty()) out.push_back(ctx.run.icmpRefusal);
    // Goes past kCycleRegisters, unlike the cycle loops, because start-up probes every configured
    // register.
    for (int i = 1; i <= ctx.settings.registerCount && i <= kMaxRegisters; ++i) {
        const std::string& why = ctx.run.status[static_cast<std::size_t>(i)].probeProblem;
        if (neverAnswers(why)) out.push_back(fmt::format("register {}: {}", i, why));
    }
    return out;
}

}  // namespace

std::string turnLine(int i, const RegisterTurn& t) {
    const std::string who = fmt::format("register {}: ", i);
    switch (t.outcome) {
        case TurnOutcome::NotAnswering:
            return who + "did not answer" + (t.failure.empty() ? "" : ": " + t.failure);
        case TurnOutcome::Busy:
            return who + "answered, skipped: its semaphore says busy";
        case TurnOutcome::AlreadyDone:
            return who + "answered, already worked on in this cycle";
        case TurnOutcome::Clean:
            return who + fmt::format("answered, done in {:.2f} s: {}", t.seconds, counts(t));
        case TurnOutcome::Failed:
            // The counts stand in a failed turn's line too, since work may have been done before
            // the failure.
            return who + fmt::format("answered, failed in {:.2f} s ({}): {}", t.seconds, t.failure,
                                     counts(t));
        case TurnOutcome::None:
            break;
    }
    return who + "no turn";
}

// The order matters: a failed turn that also refused records is an Error, not a Warning. A turn
// that went well but refused a record is still a Warning; a busy register is only Info.
Priority turnPriority(const RegisterTurn& t) {
    if (t.outcome == TurnOutcome::Failed) return Priority::Error;
    if (t.outcome == TurnOutcome::NotAnswering || t.refused > 0) return Priority::Warning;
    return Priority::Info;
}

std::string cycleSummary(const Context& ctx) {
    // Must come first: without a finished start-up no cycle time can be relied on below.
    if (!ctx.run.startupDone)
        return "nothing is processed: start-up ended early: " + ctx.run.startupProblem;
    std::string clean, failing, silent, busy;
    auto add = [](std::string& list, int i) {
        list += (list.empty() ? "" : ",") + std::to_string(i);
    };
    int worked = 0;
    for (int i = 1; i <= kCycleRegisters && i <= ctx.settings.registerCount; ++i) {
        // Counts the registers within the cycle's range, also those without a turn, which then
        // appear in none of the lists.
        ++worked;
        switch (ctx.run.status[static_cast<std::size_t>(i)].lastTurn.outcome) {
            case TurnOutcome::Clean:
            case TurnOutcome::AlreadyDone:
                add(clean, i);
                break;
            case TurnOutcome::Failed:
                add(failing, i);
                break;
            case TurnOutcome::NotAnswering:
                add(silent, i);
                break;
            case TurnOutcome::Busy:
                add(busy, i);
                break;
            case TurnOutcome::None:
                break;
        }
    }
    if (worked == 0)
        return "cycle " + hourMinute(ctx.run.lastCycleTime) + ": no register configured";
    // Keeps everything after the date, seconds included. substr throws on a text shorter than 11
    // characters, so a cycle must have set lastCycleTime by now.
    std::string s = fmt::format("cycle {}: registers clean: {}", ctx.run.lastCycleTime.substr(11),
                                clean.empty() ? "none" : clean);
    if (!failing.empty()) s += "; failing: " + failing;
    if (!silent.empty()) s += "; not answering: " + silent;
    if (!busy.empty()) s += "; busy: " + busy;
    return s;
}

// The journal and the notifier are kept by pointer and reference, not owned, so both must outlive
// this object.
RunReport::RunReport(Journal* journal, ServiceNotifier& notifier, StatusFileTarget statusFile)
    : journal_(journal), notifier_(notifier), statusFile_(std::move(statusFile)) {}

void RunReport::write(Priority p, const std::string& text) {
    if (journal_ != nullptr) journal_->write(p, text);
}

void RunReport::startupDone(Context& ctx) {
    if (ctx.run.startupDone) {
        const std::vector<std::string> problems = lastingProbeProblems(ctx);
        std::string line = startLine(ctx);
        for (const std::string& p : problems) line += "; " + p;
        // One lasting problem makes the whole start line an Error, yet READY is still sent, as the
        // run goes on.
        write(problems.empty() ? Priority::Info : Priority::Error, line);
        notifier_.ready(fmt::format("start-up done, {}",
                                    plural(ctx.settings.registerCount, "register", "registers")));
    } else {
        write(Priority::Error, fmt::format("qor3 {} started, but start-up ended early: nothing is "
                                           "processed: {}",
                                           QOR3_VERSION, ctx.run.startupProblem));
        // READY goes out here too, or a manager waiting for it would take the start as hanging. As
        // startupDone is false, the summary gives the reason start-up ended.
        notifier_.ready(cycleSummary(ctx));
    }
}

void RunReport::reportTurn(int i, const RegisterTurn& turn, const std::string& now) {
    Repeat& r = repeats_[static_cast<std::size_t>(i)];
    const std::string key = stateKey(turn);
    const bool failed = turn.outcome == TurnOutcome::Failed;
    // Same state as in the cycle before. The first failure set cycles to 1, so the reminder comes
    // with the 30th failing cycle in a row, then the 60th. It takes the place of the turn's own
    // line in that cycle; in the others a line is written only if work was done.
    if (key == r.key) {
        ++r.cycles;
        if (failed && r.cycles % kRepeatLineEvery == 0)
            write(turnPriority(turn), fmt::format("register {}: same failure for {} cycles since "
                                                  "{}: {}",
                                                  i, r.cycles, r.since, turn.failure));
        else if (didWork(turn))
            write(turnPriority(turn), turnLine(i, turn));
        return;
    }
    // These are read before r is overwritten below, which would lose the old state.
    const bool first = r.key.empty();
    const bool wasFailing = r.key.starts_with("failed"), wasSilent = r.key == "did not answer";
    // A trouble of a single cycle gets no closing line. A failure that gives way to a different
    // failure does get one, as the key has changed.
    if (r.cycles > 1 && (wasFailing || wasSilent))
        write(Priority::Info,
              fmt::format("register {}: the last {} ended after {} cycles since {}", i,
                          wasFailing ? "failure" : "silence", r.cycles, r.since));
    r = Repeat{key, 1, hourMinute(now)};
    // A first turn that found nothing to do is told by the first summary.
    if (first && key == "clean" && !didWork(turn)) return;
    write(turnPriority(turn), turnLine(i, turn));
}

void RunReport::summarise(const Context& ctx) {
    const platform::LocalTime at = ctx.platform.clock.now();
    // The hour runs on the monotonic clock, as the refusals' does: a wall clock set back or
    // ahead neither repeats nor skips a summary.
    const std::chrono::nanoseconds now = ctx.platform.clock.monotonic();
    // Counted before the early return, so quiet cycles and the one now shown are both included.
    ++summary_.cycles;
    // shownAt is empty until the first summary, so the first cycle always shows one. With a cycle
    // every 10 s, the 359 after it return here and the 360th, at 3600 s, writes "360 cycles since
    // 14:05".
    if (summary_.shownAt && now - *summary_.shownAt < kSummaryEvery) return;
    const std::string cycles =
        summary_.shownAt
            ? fmt::format("{} since {}", plural(summary_.cycles, "cycle", "cycles"), summary_.since)
            : "first cycle";
    write(Priority::Info,
          fmt::format("summary, {}: {}; today: {}", cycles, cycleSummary(ctx), todayCounts(ctx)));
    // Starts again from 0, not 1: the cycle just shown belongs to the summary already written.
    summary_ = Summary{now, 0, hourMinute(isoMoment(at))};
}

void RunReport::cycleDone(Context& ctx) {
    for (int i = 1; i <= kCycleRegisters && i <= ctx.settings.registerCount; ++i) {
        const RegisterTurn& turn = ctx.run.status[static_cast<std::size_t>(i)].lastTurn;
        // A register without a turn keeps its remembered state and streak; stateKey would
        // otherwise call it clean.
        if (turn.outcome != TurnOutcome::None) reportTurn(i, turn, ctx.run.lastCycleTime);
    }
    summarise(ctx);
    writeStatusFile(ctx);
    notifier_.status(cycleSummary(ctx));
    notifier_.watchdog();
}

void RunReport::recordRefused(Context& /*ctx*/, int i, const std::string& told) {
    write(Priority::Warning, fmt::format("register {}: record refused: {}", i, told));
}

void RunReport::writeStatusFile(const Context& ctx) {
    if (statusFile_.files == nullptr) return;
    try {
        // The app:: is needed: the bare name would find this member function, not the free one
        // that writes the file.
        app::writeStatusFile(statusFile_, statusJson(ctx));
        if (!statusFileProblem_.empty())
            write(Priority::Info, "the status file is written again: " + statusFile_.path.string());
        statusFileProblem_.clear();
    } catch (const std::exception& e) {
        // The same message in a row is told once, a different one again. The exception ends here,
        // so the cycle's status and watchdog messages still go out.
        if (statusFileProblem_ != e.what()) write(Priority::Warning, e.what());
        statusFileProblem_ = e.what();
    }
}

void RunReport::importProgress(Context& ctx, int i, long done, long found) {
    notifier_.watchdog();  // a long import is work, not a hang
    // The ping above is sent first, even for a number that has no slot here.
    const auto n = RegisterNumber::of(i);
    if (!n) return;
    Progress& p = progress_[n->slot()];
    const std::chrono::nanoseconds now = ctx.platform.clock.monotonic();
    // A new import: its first batch is the reference.
    if (done <= p.lastDone || found != p.lastFound) p.shown = now;
    // Kept on quiet calls too, so that a new import is recognised by comparing with the batch just
    // before it.
    p.lastDone = done;
    p.lastFound = found;
    // With batches at 0, 3 and 6 s, the first sets the reference, the second stays quiet and the
    // third is shown and becomes the new reference. An import shorter than 5 s writes no progress
    // line.
    if (now - p.shown < kProgressEvery) return;
    p.shown = now;
    write(Priority::Info,
          fmt::format("register {}: {} of {} receipt lines imported", i, done, found));
}

void RunReport::stopped(const std::string& why, int exitStatus) {
    const std::string line = fmt::format("qor3 stops: {} (exit status {})", why, exitStatus);
    // 3: a register failed in the last cycle (said in its own line); else a failure to run.
    write(exitStatus == 0                  ? Priority::Info
          : exitStatus == kExitChainFailed ? Priority::Warning
                                           : Priority::Error,
          line);
    // The manager gets the same text as the journal, also when there is no journal.
    notifier_.stopping(line);
}

}  // namespace qor3::app
