#pragma once
// A register's stages, in order, as one sequence:
//
//   article stage -> customer stage -> invoice import -> receipt import
//
// The customer stage ends the sequence when the register no longer answers.
//
// One recovery per sequence: from the moment the article stage has reached the register
// (switched on, register answering), a failure is logged ("- ERRORE cassa N: ...") and the
// sequence goes on from the customer stage. A failure in the article walk leads to the
// customer stage's first run; a failure after a clean walk, to its second. A failure before
// the register was reached, and a second failure, go to the caller.

#include <cstdint>

#include "run/context.h"

namespace qor3 {

// Runs register i's stages in order, with the recovery above.
void runRegisterChain(Context& ctx, std::int16_t i);

// The customer stage and, while the register answers, the invoice and receipt imports: the
// part of the sequence that the recovery runs again. Failures go to the caller.
void runFromCustomerStage(Context& ctx, std::int16_t i);

}  // namespace qor3
