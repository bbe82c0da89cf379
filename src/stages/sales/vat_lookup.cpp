#include "stages/sales/vat_lookup.h"

#include <optional>

#include "values/numeric.h"

namespace qor3 {

namespace {

constexpr int kSlots = 7;
const std::string kEmptySlot = "  ";

float single(double x) { return static_cast<float>(x); }

}  // namespace

void Pulisco_slot_iva(Context& ctx) {
    for (int k = 1; k <= kSlots; ++k) {
        ctx.g.SlotIvaCodice[k] = kEmptySlot;
        ctx.g.SlotIvaImponibile[k] = 0;
        ctx.g.SlotIvaImposta[k] = 0;
    }
}

void Cerco_aliquota(Context& ctx, double importoRiga, double imponibile) {
    Globals& g = ctx.g;
    std::int16_t rate = 0;
    if (const std::optional<values::Value> perce = ctx.db.queryValue(
            g.PercorsoDati, "select perce from aliquote where codali = ? order by rowid limit 1",
            {values::Value(g.CodiceIva)}))
        rate = values::toInt16(*perce, "aliquote.perce");
    double net = imponibile;
    if (importoRiga > net) net = values::roundHalfEven(importoRiga / (1 + rate / 100.0), 4);
    const double tax = net * rate / 100;

    for (int k = 1; k <= kSlots; ++k) {
        if (g.SlotIvaCodice[k] == g.CodiceIva) {
            g.SlotIvaImponibile[k] = single(g.SlotIvaImponibile[k] + net);
            g.SlotIvaImposta[k] = single(g.SlotIvaImposta[k] + tax);
            return;
        }
    }
    for (int k = 1; k <= kSlots; ++k) {
        if (g.SlotIvaCodice[k] == kEmptySlot) {
            g.SlotIvaCodice[k] = g.CodiceIva;
            g.SlotIvaImponibile[k] = single(net);
            g.SlotIvaImposta[k] = single(tax);
            return;
        }
    }
}

}  // namespace qor3
