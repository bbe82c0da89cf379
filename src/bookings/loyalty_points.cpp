// The loyalty points of a receipt line: the customer's points, the register's mark for the
// customer loader and the card movement. Writes in the caller's transaction.

#include "bookings/loyalty_points.h"

#include "values/dates.h"
#include "values/numeric.h"

namespace qor3 {

namespace {

using values::Value;

std::string today(platform::Clock& clock) {
    const platform::LocalTime t = clock.now();
    return values::isoDate(values::Date{t.year, t.month, t.day});
}

void bookOnCustomer(const BackOffice& office, const std::string& card, std::int16_t recordType,
                    std::int16_t points, const std::string& day) {
    db::Recordset customer =
        office.db.openEditable(office.settings.mainDbPath,
                               {.table = "clienti", .criterion = "tessera = ?"}, {Value(card)});
    if (customer.eof()) return;
    customer.edit();
    Value earned = customer.field("punticum");
    Value redeemed = customer.field("puntisca");
    if (recordType == 23) {
        earned = earned + Value(points);
        customer.set("punticum", earned);
    }
    if (recordType == 24) {
        redeemed = redeemed + Value(points);
        customer.set("puntisca", redeemed);
    }
    customer.set("puntisal", earned - redeemed);
    customer.set("flagagg", "A");
    customer.set("trasmesso", "R");
    customer.set("dataagg", Value(day));
    customer.update();
}

// The register has loyalty changes to receive from the customer loader.
void markRegister(const BackOffice& office, std::int16_t numcassa, const std::string& day) {
    db::Recordset registerEntry =
        office.db.openEditable(office.settings.mainDbPath,
                               {.table = "casse", .criterion = "numero = ?"}, {Value(numcassa)});
    if (registerEntry.eof()) return;
    registerEntry.edit();
    registerEntry.set("datauap", Value(day));
    registerEntry.set("aggiornopuntidacassa", "NONFA");
    registerEntry.update();
}

}  // namespace

void reportLoyaltyFileMissing(StageOutput& out, platform::MessageBox& box) {
    if (!out.loyaltyFileMissingFirst()) return;
    box.show("ATTENZIONE.... Nella cartella kelvo manca il file FIDEL",
             platform::BoxIcon::Critical);
}

void bookCardPoints(const BackOffice& office, const platform::FileSystem& files,
                    platform::Clock& clock, const std::string& card, std::int16_t recordType,
                    std::int16_t points, const CardLine& line) {
    // On a server the loyalty database is a schema that start-up has checked; only a file
    // can go missing.
    if (!office.db.backOfficeServer() && !files.fileExists(office.settings.loyaltyDbPath))
        throw LoyaltyFileMissing();
    const std::string movementCard = line.tessera.isNull() ? card : line.tessera.toText("tessera");
    const Value data = values::datePart(line.bdator, "bdator");
    const std::int16_t numcassa = values::toInt16(line.numcassa, "numcassa");
    const std::string day = today(clock);

    // Every call books its points: a receipt line already in the back office is only
    // marked, and a line and all its bookings are one transaction, so a call is never a
    // repeat. The card movement stays one record per key.
    bookOnCustomer(office, card, recordType, points, day);
    markRegister(office, numcassa, day);
    const values::DayTextRange range = values::dayTextRange(values::toDayNumber(data));
    db::Recordset movement = office.db.openEditable(
        office.settings.loyaltyDbPath,
        {.table = "movtessere",
         .criterion =
             "tessera = ? and numsco = ? and numcassa = ? and tipo = ? and {in_day(data)}"},
        {Value(movementCard), line.bnumer, Value(numcassa), line.tiporecord, range.first,
         range.next});
    if (!movement.eof()) return;
    movement.addNew();
    movement.set("tipo", line.tiporecord);
    movement.set("data", data);
    movement.set("ora", line.bora);
    movement.set("tessera", Value(movementCard));
    movement.set("numcassa", Value(numcassa));
    movement.set("numsco", line.bnumer);
    movement.set("punti", line.quantita);
    movement.set("descli", Value(""));  // no customer description is at hand here
    movement.update();
}

}  // namespace qor3
