#pragma once
// A register's steps, in order, as one sequence:
//
//   article stage -> customer stage -> invoice import -> receipt import
//   -> day registration -> customer loader
//
// The customer stage ends the sequence when the register no longer answers. The day
// registration runs also when the register did not answer the receipt import, and is left
// out when a stop ended that import with lines still waiting; the customer loader starts
// after it either way.
//
// One recovery per sequence: from the moment the article stage has reached the register
// (switched on, register answering), a failure is logged ("- ERRORE cassa N: ...") and the
// sequence goes on from the customer stage. A failure in the article walk leads to the
// customer stage's first run; a failure after a clean walk, to its second. A failure before
// the register was reached, and a second failure, go to the caller.
//
// The chain builds the register's turn, probes the register again before each step that
// reaches it, and keeps what the stages tell in the register's status.

#include <cstdint>

#include "app/context.h"
#include "run/turn.h"

namespace qor3 {

// Register i's turn: its number (0 to kMaxRegisters, else std::out_of_range) and its path
// in the register directory.
Turn turnOf(Context& ctx, std::int16_t i);

// Runs the register's steps in order, with the recovery above.
void runRegisterChain(Context& ctx, Turn& turn);
void runRegisterChain(Context& ctx, std::int16_t i);

// The customer stage and, while the register answers, the steps after it: the part of the
// sequence that the recovery runs again. Failures go to the caller.
void runFromCustomerStage(Context& ctx, Turn& turn);
void runFromCustomerStage(Context& ctx, std::int16_t i);

// The customer stage: false when the register no longer answers, its chain then ends.
bool runCustomerStage(Context& ctx, Turn& turn);

// The invoice import; a register that does not answer keeps its invoices for a later pass.
void runInvoiceImport(Context& ctx, Turn& turn);

// The receipt import, the day registration and the customer loader: the sequence's last
// three steps. Returns the working register number. Failures go to the caller, and end the
// steps where they happen.
std::int16_t runReceiptSteps(Context& ctx, Turn& turn);
std::int16_t runReceiptSteps(Context& ctx, std::int16_t i);

}  // namespace qor3
