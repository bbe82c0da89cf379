/*
 * Turns customers marked "R" into "T", but only once no register in casse still reads "NONFA". The
 * register must answer first; if it does not, false is returned before any mark is touched.
 */
#include "stages/customers/customer_stage.h"

#include <cstdint>
#include <string>

#include "registers/registers.h"

namespace qor3 {

bool sendCustomersToRegister(Context& ctx, std::int16_t i) {
    ctx.log.plain("Aggiorno Clienti alla casse");
    // A number without a path throws std::out_of_range; a negative i becomes a huge index and
    // fails the same way.
    const std::string& path = ctx.run.registerPaths.at(static_cast<std::size_t>(i));
    if (!registerAnswers(ctx, path, i)) return false;
    clearSentCustomers(ctx);
    // True also when the marks stayed as they were because some register is still waiting.
    return true;
}

void clearSentCustomers(Context& ctx) {
    if (ctx.db.queryOne(ctx.g.mainDbPath,
                        "SELECT * FROM casse WHERE aggiornopuntidacassa = 'NONFA' "))
        return;
    ctx.log.plain("Pulisco Clienti se le casse sono tutte aggiornate");
    db::Recordset customers = ctx.db.openEditable(
        ctx.g.mainDbPath, {.table = "clienti",
                           .criterion = "trasmesso = 'R'",
                           .text = "SELECT * FROM clienti WHERE trasmesso = 'R'"});
    if (customers.eof()) return;
    // One commit for all customers; a failure leaves every one "R" for a later run.
    db::Transaction tx(ctx.db, ctx.g.mainDbPath);
    customers.moveFirst();
    while (!customers.eof()) {
        customers.edit();
        customers.set("trasmesso", "T");
        customers.update();
        customers.moveNext();
    }
    tx.commit();
    ctx.log.plain("Operazione Pulisco Clienti terminata con successo");
}

}  // namespace qor3
