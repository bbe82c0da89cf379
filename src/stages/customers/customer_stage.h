#pragma once
// The customer stage: clears the customers' transmission marks once no register waits for
// loyalty changes any more. The chain probes the register between its two steps: a register
// gone since the article stage has nothing cleared, and its chain ends there.

#include "log/run_log.h"
#include "run/turn.h"

namespace qor3 {

// The stage begins: "Aggiorno Clienti alla casse".
void beginCustomerStage(log::RunLog& log);

// What clearing the customers came to.
struct CustomerClearing {
    bool cleared = false;  // no register waits: the customers marked "R" were looked at
    long customers = 0;    // customers set from "R" to "T", committed
};

// Marks every customer "R" as transmitted ("T"), in one commit, when no register's
// aggiornopuntidacassa is "NONFA".
CustomerClearing clearSentCustomers(const BackOffice& office, log::RunLog& log);

}  // namespace qor3
