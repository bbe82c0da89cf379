// The invoice import: every invoice that a register issued (fl1ts "F") and the back office
// does not hold yet is copied into the main database, header and lines, and the counter of
// its document type is raised to its number. The register's database is only read, so every
// pass reads all its invoices again and recognises the copied ones by number, year and type.

#include "stages/invoices/invoice_import.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "bookings/numbering.h"
#include "stages/invoices/invoice_records.h"
#include "stages/refusal.h"
#include "values/numeric.h"

namespace qor3 {

namespace {

using values::Value;

// An invoice that cannot be copied is named in the log with what is wrong with it, and left
// at the register for a later pass, so that it does not hold back the others.
void logSkipped(log::RunLog& log, StageOutput& out, std::int16_t i, const db::Recordset& invoice,
                const std::string& reason) {
    refuseRecord(log, out, refusedInvoiceMessage(invoice, i, reason), LineKind::Stamped);
}

// Whether the back office holds an invoice of this number, year and type.
bool invoiceStored(const BackOffice& office, const InvoiceKey& key) {
    return office.db
        .queryValue(office.settings.mainDbPath,
                    "select 1 from fatte where numero = ? and anno = ? and codtipdoc = ?",
                    {key.numero, Value(key.year), Value(key.documentType)})
        .has_value();
}

// Counter, header and lines of one invoice, committed together: a failure leaves nothing of
// the invoice behind, so that a later pass copies it whole. False when the back office
// holds the invoice by the time the transaction has the write lock (another writer copied
// it since it was looked for): then nothing is written.
bool copyInvoice(const BackOffice& office, const InvoiceKey& key, db::Recordset& fatte,
                 const db::Recordset& invoice, db::Recordset& lines) {
    db::Transaction tx(office.db, office.settings.mainDbPath);
    if (invoiceStored(office, key)) return false;
    raiseCounter(office, office.settings.companyCode, key.documentType, key.year, key.numero);
    fatte.addNew();
    fillInvoiceHeader(office, fatte, invoice);
    fatte.update();
    for (; !lines.eof(); lines.moveNext()) {
        const std::int16_t bns = values::wholeInt16(lines.field("bns"), "bns");
        db::Recordset fatmo = office.db.openEditable(
            office.settings.mainDbPath,
            {.table = "fatmo",
             .criterion = "bnumer = ? and bannoc = ? and codtipdoc = ? and bns = ?"},
            {key.numero, Value(key.year), Value(key.documentType), Value(bns)});
        if (!fatmo.eof()) continue;  // the back office holds this line already
        fatmo.addNew();
        fillInvoiceLine(office, fatmo, lines);
        fatmo.update();
    }
    tx.commit();
    return true;
}

}  // namespace

InvoiceImport importInvoices(const BackOffice& office, log::RunLog& log, StageOutput& out,
                             const Turn& turn, const std::string& registerPath) {
    const std::int16_t i = turn.number.value();
    InvoiceImport done;
    db::Recordset fatteCassa =
        office.db.open(registerPath, "select * from fatte WHERE  fl1ts = 'F' ");
    db::Recordset fatte = office.db.openEditable(
        office.settings.mainDbPath, {.table = "fatte", .text = "select * from fatte "});
    for (; !fatteCassa.eof(); fatteCassa.moveNext()) {
        InvoiceKey key;
        try {
            key = readInvoiceKey(fatteCassa);
        } catch (const values::ValueError& e) {
            logSkipped(log, out, i, fatteCassa, e.what());
            continue;
        }
        // Headers added earlier in this pass are seen here too.
        if (fatte.findFirst("numero = ? and anno = ? and codtipdoc = ?",
                            {key.numero, Value(key.year), Value(key.documentType)}))
            continue;
        // Copied in the order the register wrote them (the key's index would give bns order).
        db::Recordset fatmoCassa =
            office.db.open(registerPath,
                           "select * from fatmo where bnumer = ? and bannoc = ? and codtipdoc = ? "
                           "order by {rowkey}",
                           {key.numero, Value(key.year), Value(key.documentType)});
        try {
            checkLineNumbers(fatmoCassa);
        } catch (const values::ValueError& e) {
            logSkipped(log, out, i, fatteCassa, e.what());
            continue;
        }
        // A value that a back-office field cannot take, in the header or in any line, leaves
        // nothing of the invoice behind (its transaction rolls back) and the others go on.
        try {
            if (copyInvoice(office, key, fatte, fatteCassa, fatmoCassa)) {
                out.invoiceCopied();
                ++done.copied;
            }
        } catch (const values::ValueError& e) {
            logSkipped(log, out, i, fatteCassa, e.what());
        } catch (const db::DbError& e) {
            if (!isRefusedValue(e)) throw;
            logSkipped(log, out, i, fatteCassa, e.field() + ": " + e.detail());
        }
    }
    return done;
}

}  // namespace qor3
