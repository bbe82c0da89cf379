#pragma once
// A register's status as the run keeps it, and its day counters: the receipt lines
// imported, the barcodes taken over, the invoices copied and the records refused since the
// clock's midnight. Every count goes through countToday, countInvoicesToday or
// countRefusedToday, so that the counts start again from zero on the first count (or cycle)
// of a new day. A count is made only after the commit that holds what it counts.

#include <cstdint>
#include <string>

#include "platform/interfaces.h"
#include "values/dates.h"

namespace qor3 {

// What the window shows of a register beyond the fixed elements.
enum class ProbeState { Unknown, Answering, NotAnswering, Busy };

// What a register's turn in a cycle came to.
enum class TurnOutcome {
    None,          // no turn yet (or not among the registers the cycle works on)
    NotAnswering,  // the probe had no answer
    Busy,          // its semaphore said busy: skipped
    AlreadyDone,   // worked on earlier in the same cycle
    Clean,         // the chain ran without an error
    Failed,        // an error reached the cycle or the article stage's recovery
};

// A register's last turn: its outcome and what the turn added to the day's counts.
struct RegisterTurn {
    TurnOutcome outcome = TurnOutcome::None;
    long barcodes = 0, invoices = 0, lines = 0, refused = 0;
    bool dayRegistered = false;  // the register's day flag was consumed: its day's sale registered
    double seconds = 0;
    std::string failure;  // the last error of the turn
};

struct RegisterStatus {
    ProbeState probe = ProbeState::Unknown;
    // Why the last probe had no answer, as an operator is told it ("" when it answered).
    std::string probeProblem;
    long linesToday = 0;     // receipt lines imported today
    long barcodesToday = 0;  // barcodes taken over today
    long refusedToday = 0;   // register records refused today for a value their field cannot take
    long invoicesToday = 0;  // register invoices copied today
    std::string lastError;
    std::string lastRefusal;     // the log line of the last record refused (first time in this run)
    std::int32_t countsDay = 0;  // the day the counts belong to, as yyyymmdd (0: none yet)

    // Receipt lines waiting at the register: as its last import found them, less the lines
    // that import wrote; -1 while unknown. `importFound` is what the import under way (or
    // the last one) found waiting, `importDone` the lines it has written so far.
    long linesWaiting = -1;
    long importFound = 0, importDone = 0;

    RegisterTurn lastTurn;
    std::string lastCleanSync;  // local time of the last turn without an error, ISO form
    std::string errorSince;     // local time since when lastError has stood, ISO form
};

// The day of a clock reading as yyyymmdd.
inline std::int32_t dayKey(const platform::LocalTime& t) {
    return t.year * 10000 + t.month * 100 + t.day;
}

// A clock reading as "YYYY-MM-DD HH:MM:SS".
inline std::string isoMoment(const platform::LocalTime& t) {
    return values::isoDateTime(
        values::DateTime{values::Date{t.year, t.month, t.day}, t.hour, t.minute, t.second});
}

// Starts the counts afresh when they belong to a day other than `now`'s.
inline void rollCountsDay(RegisterStatus& s, const platform::LocalTime& now) {
    const std::int32_t today = dayKey(now);
    if (s.countsDay == today) return;
    s.countsDay = today;
    s.linesToday = 0;
    s.barcodesToday = 0;
    s.refusedToday = 0;
    s.invoicesToday = 0;
}

// Adds to the counts of today. Returns whether the lines moved the import under way on
// (its progress is then worth telling).
inline bool countToday(RegisterStatus& s, const platform::LocalTime& now, long lines,
                       long barcodes) {
    rollCountsDay(s, now);
    s.linesToday += lines;
    s.barcodesToday += barcodes;
    if (lines <= 0 || s.importFound <= 0) return false;
    s.importDone += lines;
    if (s.linesWaiting > 0) s.linesWaiting = s.linesWaiting > lines ? s.linesWaiting - lines : 0;
    return true;
}

// Adds to the count of invoices copied today.
inline void countInvoicesToday(RegisterStatus& s, const platform::LocalTime& now, long invoices) {
    rollCountsDay(s, now);
    s.invoicesToday += invoices;
}

// A receipt import begins with `found` lines waiting; the lines it writes are counted off
// as they are committed (countToday).
inline void importBegins(RegisterStatus& s, long found) {
    s.linesWaiting = found;
    s.importFound = found;
    s.importDone = 0;
}

// Adds to the count of records refused today for a value their field cannot take.
inline void countRefusedToday(RegisterStatus& s, const platform::LocalTime& now, long records) {
    rollCountsDay(s, now);
    s.refusedToday += records;
}

}  // namespace qor3
