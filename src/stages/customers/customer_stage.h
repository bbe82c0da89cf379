#pragma once
// The customer stage: clears the customers' transmission marks once no register waits for
// loyalty changes any more.

#include <cstdint>

#include "run/context.h"

namespace qor3 {

// The customer stage of register i. Returns whether the register still answers: when it has
// gone since the article stage, nothing is cleared and its chain ends here.
bool sendCustomersToRegister(Context& ctx, std::int16_t i);

// Marks every customer "R" as transmitted ("T"), in one commit, when no register's
// aggiornopuntidacassa is "NONFA".
void clearSentCustomers(Context& ctx);

}  // namespace qor3
