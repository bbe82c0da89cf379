/*
 * Moves customers from "R" to "T" once no row of casse is still "NONFA". The registers are checked
 * before the customers are opened, so a single waiting register holds back all of them and the
 * result keeps its defaults.
 */
#include "stages/customers/customer_stage.h"

namespace qor3 {

void beginCustomerStage(log::RunLog& log) { log.plain("Aggiorno Clienti alla casse"); }

CustomerClearing clearSentCustomers(const BackOffice& office, log::RunLog& log) {
    CustomerClearing done;
    if (office.db.queryOne(office.settings.mainDbPath,
                           "SELECT * FROM casse WHERE aggiornopuntidacassa = 'NONFA' "))
        return done;
    done.cleared = true;
    log.plain("Pulisco Clienti se le casse sono tutte aggiornate");
    db::Recordset customers = office.db.openEditable(
        office.settings.mainDbPath, {.table = "clienti",
                                     .criterion = "trasmesso = 'R'",
                                     .text = "SELECT * FROM clienti WHERE trasmesso = 'R'"});
    // With no customer at "R", cleared is still true and the count 0; a waiting register gives
    // cleared false instead.
    if (customers.eof()) return done;
    // One commit for all customers; a failure leaves every one "R" for a later run.
    db::Transaction tx(office.db, office.settings.mainDbPath);
    long marked = 0;
    customers.moveFirst();
    while (!customers.eof()) {
        customers.edit();
        customers.set("trasmesso", "T");
        customers.update();
        ++marked;
        customers.moveNext();
    }
    tx.commit();
    done.customers = marked;
    log.plain("Operazione Pulisco Clienti terminata con successo");
    return done;
}

}  // namespace qor3
