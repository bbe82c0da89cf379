#pragma once
// The day counters of a register's status: the receipt lines imported, the barcodes taken
// over and the records refused since the clock's midnight. Every place that counts goes
// through countToday or countRefusedToday, so that the counts start again from zero on the
// first count (or cycle) of a new day.
//
// Header-only: the stages, below the application library, count through it too.

#include <cstddef>
#include <cstdint>

#include "app/context.h"

namespace qor3 {

// The day of a clock reading as yyyymmdd.
inline std::int32_t dayKey(const platform::LocalTime& t) {
    return t.year * 10000 + t.month * 100 + t.day;
}

// Starts the counts of register i afresh when they belong to a day other than the clock's.
// Registers outside 0..kMaxRegisters have no status and are left alone.
inline void rollCountsDay(Context& ctx, int i) {
    if (i < 0 || i > kMaxRegisters) return;
    RegisterStatus& s = ctx.form.status[static_cast<std::size_t>(i)];
    const std::int32_t today = dayKey(ctx.platform.clock.now());
    if (s.countsDay == today) return;
    s.countsDay = today;
    s.linesToday = 0;
    s.barcodesToday = 0;
    s.refusedToday = 0;
}

// Adds to register i's counts of today.
inline void countToday(Context& ctx, int i, long lines, long barcodes) {
    if (i < 0 || i > kMaxRegisters) return;
    rollCountsDay(ctx, i);
    RegisterStatus& s = ctx.form.status[static_cast<std::size_t>(i)];
    s.linesToday += lines;
    s.barcodesToday += barcodes;
}

// Adds to register i's count of records refused today for a value their field cannot take.
inline void countRefusedToday(Context& ctx, int i, long records) {
    if (i < 0 || i > kMaxRegisters) return;
    rollCountsDay(ctx, i);
    ctx.form.status[static_cast<std::size_t>(i)].refusedToday += records;
}

}  // namespace qor3
