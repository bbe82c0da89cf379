#pragma once
// The per-register chain: each stage ends by calling the next one for the same register.
//   Elaboro_articoli -> Aggiorno_clienti_casse -> Importo_fatture -> Importo_scontrini

#include <cstdint>

#include "run/context.h"

namespace qor3 {

void Elaboro_articoli(Context& ctx, const std::int16_t& i);  // stages/articles
void Aggiorno_clienti_casse(Context& ctx, std::int16_t i);   // stages/customers
void Pulisco_clienti(Context& ctx);                          // stages/customers
void Importo_fatture(Context& ctx, std::int16_t i);          // stages/invoices
void Importo_scontrini(Context& ctx, std::int16_t& i);       // stages/receipts

}  // namespace qor3
