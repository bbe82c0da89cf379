#include "stages/sales/sale_registration.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "stages/sales/vat_lookup.h"
#include "values/dates.h"
#include "values/numeric.h"
#include "values/text.h"

namespace qor3 {

using values::Value;

namespace {

bool isText(const Value& v, const char* text) {
    return v.isText() && values::sameText(v.text(), text);
}

// A line counts when it is an article line, not kept out, and has a total; a Null in any
// of the three fields keeps it out.
bool counts(const db::Recordset& line) {
    const Value tipmov = line.field("tipmov"), bflag2 = line.field("bflag2"),
                totiva = line.field("totiva");
    if (tipmov.isNull() || bflag2.isNull() || totiva.isNull()) return false;
    return isText(tipmov, "AR") && !isText(bflag2, "A") && !values::equals(totiva, Value(0));
}

// The amounts of a line that counts, read before any of them is added, so that a line
// holding a value its field cannot take is left out whole. Fails with ValueError.
struct LineAmounts {
    std::string iva;
    double totiva = 0;
    std::optional<double> totrig;  // none when Null: the line stays out of totale
};
LineAmounts amountsOf(const db::Recordset& line) {
    LineAmounts a;
    a.iva = values::fixedWidth(line.field("iva").toText("venmo.iva"), 2);
    a.totiva = line.field("totiva").toDouble("venmo.totiva");
    const Value totrig = line.field("totrig");
    if (!totrig.isNull()) a.totrig = totrig.toDouble("venmo.totrig");
    return a;
}

// The sum of the summary's amounts (net or tax), each taken as fixed point, rounded to 2
// decimals.
double slotSum(const VatSummary& summary, float VatSlot::*amount) {
    values::Fixed4 sum;
    for (const VatSlot& slot : summary.slots) sum += values::Fixed4::fromDouble(slot.*amount);
    return sum.roundHalfEven(2).toDouble();
}

// The totals of a sale from its lines: totale and the VAT summary.
struct SaleTotals {
    double totale = 0;
    VatSummary vat;
};

// Adds up the lines of sale `numero` that count; a line that counts but holds a value its
// field cannot take is left out and logged.
SaleTotals totalsOf(Context& ctx, db::Recordset& vendite, std::int16_t numero) {
    SaleTotals totals;
    for (; !vendite.eof(); vendite.moveNext()) {
        if (!counts(vendite)) continue;
        LineAmounts a;
        try {
            a = amountsOf(vendite);
        } catch (const values::ValueError& e) {
            ctx.log.plain("Vendita " + std::to_string(numero) + " riga " +
                          vendite.field("bns").debugString() + " esclusa dai totali: " + e.what());
            continue;
        }
        if (a.totrig) totals.totale += a.totiva;
        // totrig is already net of VAT: it goes in as both the line amount and the net
        // amount, so the tax is net x rate and a return (a negative amount) lowers the slot.
        const double net = a.totrig.value_or(0);
        addToVatSummary(ctx, totals.vat, a.iva, net, net);
    }
    return totals;
}

// The day of the register's latest registered header up to today: the latest whose day can
// be read. A registered header dated after today (a register's clock once set ahead) does not
// count, or it would keep every day before its own from being registered.
std::optional<std::int32_t> latestRegisteredDay(Context& ctx, std::int16_t cassa,
                                                std::int32_t today) {
    db::Recordset registered = ctx.db.open(
        ctx.g.salesDbPath,
        "select dataor from vente where agente = ? and regis = 'R' and dataor is not null "
        "and dataor < ? order by dataor desc",
        {Value(cassa), values::dayTextRange(today).next});
    for (; !registered.eof(); registered.moveNext()) {
        try {
            return values::toDayNumber(registered.field("dataor"), "vente.dataor");
        } catch (const values::ValueError&) {
            // Not a day: the next one down decides.
        }
    }
    return std::nullopt;
}

// Registers the header on which `vente` stands; its success is logged once committed. Fails
// with ValueError, before it writes or logs anything, when the header's numero or anno
// cannot be read.
RegisteredSale registerSale(Context& ctx, db::Recordset& vente) {
    const std::int16_t numero = values::toInt16(vente.field("numero"), "vente.numero");
    const std::int16_t anno = values::wholeInt16(vente.field("anno"), "vente.anno");
    ctx.log.plain("Sto registrando la vendita " + std::to_string(numero) + ". Attendere prego ...");

    // In the order the lines were written: the VAT slots fill in the order rates first appear.
    db::Recordset vendite = ctx.db.open(
        ctx.g.salesDbPath, "select * from venmo where bnumer = ? and bannoc = ? order by {rowkey}",
        {Value(numero), Value(anno)});
    const SaleTotals totals = totalsOf(ctx, vendite, numero);
    ctx.log.plain("Calcolo i totali della vendita ...");

    vente.edit();
    for (std::size_t k = 0; k < totals.vat.slots.size(); ++k) {
        const VatSlot& slot = totals.vat.slots[k];
        const std::string n = fmt::format("{:02}", k + 1);
        vente.set("imp" + n, Value(slot.net));
        vente.set("ims" + n, Value(slot.tax));
        vente.set("iva" + n, Value(slot.code));
    }
    vente.set("totale", Value(totals.totale));
    vente.set("totimp", Value(slotSum(totals.vat, &VatSlot::net)));
    vente.set("totiva", Value(slotSum(totals.vat, &VatSlot::tax)));
    vente.set("regis", Value("R"));
    vente.update();
    const Value dataor = vente.field("dataor");
    return {anno, numero,
            values::printable(dataor.isText() ? dataor.text() : dataor.debugString())};
}

}  // namespace

std::vector<RegisteredSale> registerPendingSales(Context& ctx, std::int16_t cassa,
                                                 std::int32_t today) {
    // Days as ranges of their texts: a header stored with a time of day is of its date.
    std::string criterion = "agente = ? and (regis is null or regis <> 'R') and dataor < ?";
    db::Params params{Value(cassa), values::dayTextRange(today).next};
    if (const std::optional<std::int32_t> from = latestRegisteredDay(ctx, cassa, today)) {
        criterion += " and dataor >= ?";
        params.push_back(values::dayTextRange(*from).first);
    }
    db::Recordset vente = ctx.db.openEditable(
        ctx.g.salesDbPath,
        {.table = "vente", .criterion = criterion, .order = "substr(dataor, 1, 10), numero"},
        params);
    std::vector<RegisteredSale> registered;
    for (; !vente.eof(); vente.moveNext()) registered.push_back(registerSale(ctx, vente));
    return registered;
}

void logRegistered(Context& ctx, std::int16_t cassa, const std::vector<RegisteredSale>& sales) {
    for (const RegisteredSale& sale : sales) {
        ctx.platform.pump.yield();
        ctx.log.plain("Vendita " + std::to_string(sale.numero) + " REGISTRATA CON SUCCESSO.");
        ctx.platform.pump.yield();
        ctx.log.stamped("- Vendita " + std::to_string(sale.numero) + "/" +
                        std::to_string(sale.anno) + " del " + sale.dataor + " della cassa " +
                        std::to_string(cassa) + " registrata");
    }
}

}  // namespace qor3
