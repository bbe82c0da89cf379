#pragma once
// The day counters of a register's status: the receipt lines imported, the barcodes taken
// over, the invoices copied and the records refused since the clock's midnight. Every place
// that counts goes through countToday, countInvoicesToday or countRefusedToday, so that the
// counts start again from zero on the first count (or cycle) of a new day. A count is made
// only after the commit that holds what it counts.
//
// Header-only: the stages, below the application library, count through it too.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "run/context.h"
#include "run/register_number.h"
#include "values/dates.h"

namespace qor3 {

// The day of a clock reading as yyyymmdd.
inline std::int32_t dayKey(const platform::LocalTime& t) {
    return t.year * 10000 + t.month * 100 + t.day;
}

// A clock reading as "YYYY-MM-DD HH:MM:SS".
inline std::string isoMoment(const platform::LocalTime& t) {
    return values::isoDateTime(
        values::DateTime{values::Date{t.year, t.month, t.day}, t.hour, t.minute, t.second});
}

// Register i's status; nullptr outside 0..kMaxRegisters: those registers have no status,
// and every count below leaves them alone.
inline RegisterStatus* statusOf(Context& ctx, int i) {
    const std::optional<RegisterNumber> n = RegisterNumber::of(i);
    return n ? &ctx.run.status[n->slot()] : nullptr;
}

// Starts the counts of register i afresh when they belong to a day other than the clock's.
inline void rollCountsDay(Context& ctx, int i) {
    RegisterStatus* status = statusOf(ctx, i);
    if (status == nullptr) return;
    RegisterStatus& s = *status;
    const std::int32_t today = dayKey(ctx.platform.clock.now());
    if (s.countsDay == today) return;
    s.countsDay = today;
    s.linesToday = 0;
    s.barcodesToday = 0;
    s.refusedToday = 0;
    s.invoicesToday = 0;
}

// Adds to register i's counts of today.
inline void countToday(Context& ctx, int i, long lines, long barcodes) {
    RegisterStatus* status = statusOf(ctx, i);
    if (status == nullptr) return;
    rollCountsDay(ctx, i);
    RegisterStatus& s = *status;
    s.linesToday += lines;
    s.barcodesToday += barcodes;
    if (lines > 0 && s.importFound > 0) {
        s.importDone += lines;
        if (s.linesWaiting > 0)
            s.linesWaiting = s.linesWaiting > lines ? s.linesWaiting - lines : 0;
        if (ctx.observer != nullptr)
            ctx.observer->importProgress(ctx, i, s.importDone, s.importFound);
    }
}

// Adds to register i's count of invoices copied today.
inline void countInvoicesToday(Context& ctx, int i, long invoices) {
    RegisterStatus* s = statusOf(ctx, i);
    if (s == nullptr) return;
    rollCountsDay(ctx, i);
    s->invoicesToday += invoices;
}

// A receipt import of register i begins with `found` lines waiting; the lines it writes
// are counted off as they are committed (countToday).
inline void importBegins(Context& ctx, int i, long found) {
    RegisterStatus* status = statusOf(ctx, i);
    if (status == nullptr) return;
    RegisterStatus& s = *status;
    s.linesWaiting = found;
    s.importFound = found;
    s.importDone = 0;
}

// Adds to register i's count of records refused today for a value their field cannot take.
inline void countRefusedToday(Context& ctx, int i, long records) {
    RegisterStatus* s = statusOf(ctx, i);
    if (s == nullptr) return;
    rollCountsDay(ctx, i);
    s->refusedToday += records;
}

}  // namespace qor3
