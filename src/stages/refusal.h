#pragma once
// The refusal of one register record (a receipt line, an invoice, a barcode) for a value
// that its field cannot take. The record stays waiting and is met again every cycle, so its
// log line is written the first time in this run of the program and again at most once an
// hour; it counts once per run among the register's refused records of the day.

#include <string>

#include "db/db_error.h"
#include "log/run_log.h"
#include "run/turn.h"

namespace qor3 {

enum class LineKind { Plain, Stamped };

// Refuses the record whose log line is `message`.
void refuseRecord(log::RunLog& log, StageOutput& out, const std::string& message, LineKind kind);

// Writes `message` as refuseRecord does (first time in this run, then at most once an hour)
// without counting a record: for what holds records back without being one of them.
void logRefusal(log::RunLog& log, StageOutput& out, const std::string& message, LineKind kind);

// Counts a refused record named by `key` without a line of its own (another line, logged
// through refuseRecord, says why).
void countRefusal(StageOutput& out, const std::string& key);

// Whether a failure of the database layer is a value that the field it was assigned to
// cannot take (a text that is not a number in a numeric column), rather than a failure of
// the file, table or engine.
bool isRefusedValue(const db::DbError& e);

}  // namespace qor3
