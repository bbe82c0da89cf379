#include "stages/customers/customer_stage.h"

#include <cstdint>
#include <string>

#include "registers/registers.h"

namespace qor3 {

bool Aggiorno_clienti_casse(Context& ctx, std::int16_t i) {
    ctx.log.plain("Aggiorno Clienti alla casse");
    const std::string& path = ctx.form.PercorsoInterno.at(static_cast<std::size_t>(i));
    if (!Ping_cassa(ctx, path, i)) return false;
    Pulisco_clienti(ctx);
    return true;
}

void Pulisco_clienti(Context& ctx) {
    if (ctx.db.queryOne(ctx.g.PercorsoDati,
                        "SELECT * FROM casse WHERE aggiornopuntidacassa = 'NONFA' "))
        return;
    ctx.log.plain("Pulisco Clienti se le casse sono tutte aggiornate");
    db::Recordset customers = ctx.db.openEditable(
        ctx.g.PercorsoDati, {.table = "clienti",
                             .criterion = "trasmesso = 'R'",
                             .text = "SELECT * FROM clienti WHERE trasmesso = 'R'"});
    if (customers.eof()) return;
    // One commit for all customers; a failure leaves every one "R" for a later run.
    db::Transaction tx(ctx.db, ctx.g.PercorsoDati);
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
