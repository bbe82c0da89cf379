/*
 * Folds one sale line into the caller's VAT summary: the rate is read from the database, net and
 * tax are worked out in double precision, and the result goes into the slot of that code or the
 * first empty one.
 */
#include "stages/sales/vat_lookup.h"

#include <optional>

#include "schema/lookups.h"
#include "values/numeric.h"

namespace qor3 {

namespace {

const std::string kEmptySlot = "  ";

float single(double x) { return static_cast<float>(x); }

}  // namespace

void addToVatSummary(Context& ctx, VatSummary& summary, const std::string& vatCode,
                     double lineAmount, double netAmount) {
    RunSettings& g = ctx.g;
    std::int16_t rate = 0;
    if (const std::optional<values::Value> perce =
            ctx.db.queryValue(g.mainDbPath, schema::kVatRateOfCode, {values::Value(vatCode)}))
        rate = values::toInt16(*perce, "aliquote.perce");
    // With rate 22, a line amount of 12.20 and a net amount of 10.50 give net 10.00 and tax 2.20.
    double net = netAmount;
    if (lineAmount > net) net = values::roundHalfEven(lineAmount / (1 + rate / 100.0), 4);
    const double tax = net * rate / 100;

    for (VatSlot& slot : summary.slots) {
        if (slot.code == vatCode) {
            slot.net = single(slot.net + net);
            slot.tax = single(slot.tax + tax);
            return;
        }
    }
    for (VatSlot& slot : summary.slots) {
        if (slot.code == kEmptySlot) {
            slot = VatSlot{vatCode, single(net), single(tax)};
            return;
        }
    }
}

}  // namespace qor3
