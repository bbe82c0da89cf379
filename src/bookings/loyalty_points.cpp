// The loyalty points of a receipt line: the customer's points, the register's mark for the
// customer loader and the card movement. Writes in the caller's transaction.

#include "bookings/loyalty_points.h"

#include "values/dates.h"
#include "values/numeric.h"

namespace qor3 {

namespace {

using values::Value;

std::string today(Context& ctx) {
    const platform::LocalTime t = ctx.platform.clock.now();
    return values::isoDate(values::Date{t.year, t.month, t.day});
}

void bookOnCustomer(Context& ctx, const std::string& tessera, std::int16_t tipRec,
                    std::int16_t punti, const std::string& day) {
    db::Recordset data2 = ctx.db.openEditable(
        ctx.g.mainDbPath, {.table = "clienti", .criterion = "tessera = ?"}, {Value(tessera)});
    if (data2.eof()) return;
    data2.edit();
    Value earned = data2.field("punticum");
    Value redeemed = data2.field("puntisca");
    if (tipRec == 23) {
        earned = earned + Value(punti);
        data2.set("punticum", earned);
    }
    if (tipRec == 24) {
        redeemed = redeemed + Value(punti);
        data2.set("puntisca", redeemed);
    }
    data2.set("puntisal", earned - redeemed);
    data2.set("flagagg", "A");
    data2.set("trasmesso", "R");
    data2.set("dataagg", Value(day));
    data2.update();
}

// The register has loyalty changes to receive from the customer loader.
void markRegister(Context& ctx, std::int16_t numcassa, const std::string& day) {
    db::Recordset variab2 = ctx.db.openEditable(
        ctx.g.mainDbPath, {.table = "casse", .criterion = "numero = ?"}, {Value(numcassa)});
    if (variab2.eof()) return;
    variab2.edit();
    variab2.set("datauap", Value(day));
    variab2.set("aggiornopuntidacassa", "NONFA");
    variab2.update();
}

}  // namespace

void reportLoyaltyFileMissing(Context& ctx) {
    if (ctx.run.loyaltyFileMissingShown) return;
    ctx.run.loyaltyFileMissingShown = true;
    ctx.platform.box.show("ATTENZIONE.... Nella cartella kelvo manca il file FIDEL",
                          platform::BoxIcon::Critical);
}

void bookCardPoints(Context& ctx, const std::string& card, std::int16_t recordType,
                    std::int16_t punti, const CardLine& line) {
    if (!ctx.platform.files.fileExists(ctx.g.loyaltyDbPath)) throw LoyaltyFileMissing();
    const std::string movementCard = line.tessera.isNull() ? card : line.tessera.toText("tessera");
    const Value data = values::datePart(line.bdator, "bdator");
    const std::int16_t numcassa = values::toInt16(line.numcassa, "numcassa");
    const std::string day = today(ctx);

    // Every call books its points: a receipt line already in the back office is only
    // marked, and a line and all its bookings are one transaction, so a call is never a
    // repeat. The card movement stays one record per key.
    bookOnCustomer(ctx, card, recordType, punti, day);
    markRegister(ctx, numcassa, day);
    const values::DayTextRange range = values::dayTextRange(values::toDayNumber(data));
    db::Recordset fidel = ctx.db.openEditable(
        ctx.g.loyaltyDbPath,
        {.table = "movtessere",
         .criterion =
             "tessera = ? and numsco = ? and numcassa = ? and tipo = ? and {in_day(data)}"},
        {Value(movementCard), line.bnumer, Value(numcassa), line.tiporecord, range.first,
         range.next});
    if (!fidel.eof()) return;
    fidel.addNew();
    fidel.set("tipo", line.tiporecord);
    fidel.set("data", data);
    fidel.set("ora", line.bora);
    fidel.set("tessera", Value(movementCard));
    fidel.set("numcassa", Value(numcassa));
    fidel.set("numsco", line.bnumer);
    fidel.set("punti", line.quantita);
    fidel.set("descli", Value(""));  // no customer description is at hand here
    fidel.update();
}

}  // namespace qor3
