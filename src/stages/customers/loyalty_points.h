#pragma once
// The booking of loyalty points of a receipt line on the customer, the register mark and
// the card movement.

#include <cstdint>
#include <string>

#include "run/context.h"
#include "values/value.h"

namespace qor3 {

// The fields of the receipt line being imported that the points booking reads.
struct CardLine {
    values::Value tessera, bdator, bora, bnumer, tiporecord, numcassa, quantita;
};

// Books `punti` of type TipRec (23 earned, 24 redeemed) on the customer with card Tessera,
// marks the line's register "NONFA" and records the card movement once per key (card, day,
// receipt, register, type). The points are added on every call. Writes in the caller's
// transaction.
void Aggiorna_Punti(Context& ctx, std::string& Tessera, const std::int16_t& TipRec,
                    const std::int16_t& punti, const CardLine& line);

}  // namespace qor3
