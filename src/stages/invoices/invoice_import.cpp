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
#include "registers/registers.h"
#include "run/register_number.h"
#include "run/register_status.h"
#include "stages/invoices/invoice_records.h"
#include "stages/refusal.h"
#include "values/numeric.h"

namespace qor3 {

namespace {

using values::Value;

// An invoice that cannot be copied is named in the log with what is wrong with it, and left
// at the register for a later pass, so that it does not hold back the others.
void logSkipped(Context& ctx, std::int16_t i, const db::Recordset& invoice,
                const std::string& reason) {
    refuseRecord(ctx, i, refusedInvoiceMessage(invoice, i, reason), LineKind::Stamped);
}

// Whether the back office holds an invoice of this number, year and type.
bool invoiceStored(Context& ctx, const InvoiceKey& key) {
    return ctx.db
        .queryValue(ctx.g.mainDbPath,
                    "select 1 from fatte where numero = ? and anno = ? and codtipdoc = ?",
                    {key.numero, Value(key.anno), Value(key.tipo)})
        .has_value();
}

// Counter, header and lines of one invoice, committed together: a failure leaves nothing of
// the invoice behind, so that a later pass copies it whole. False when the back office
// holds the invoice by the time the transaction has the write lock (another writer copied
// it since it was looked for): then nothing is written.
bool copyInvoice(Context& ctx, const InvoiceKey& key, db::Recordset& fatte,
                 const db::Recordset& invoice, db::Recordset& lines) {
    db::Transaction tx(ctx.db, ctx.g.mainDbPath);
    if (invoiceStored(ctx, key)) return false;
    raiseCounter(ctx, ctx.g.companyCode, key.tipo, key.anno, key.numero);
    fatte.addNew();
    fillInvoiceHeader(ctx, fatte, invoice);
    fatte.update();
    for (; !lines.eof(); lines.moveNext()) {
        const std::int16_t bns = values::wholeInt16(lines.field("bns"), "bns");
        db::Recordset fatmo = ctx.db.openEditable(
            ctx.g.mainDbPath,
            {.table = "fatmo",
             .criterion = "bnumer = ? and bannoc = ? and codtipdoc = ? and bns = ?"},
            {key.numero, Value(key.anno), Value(key.tipo), Value(bns)});
        if (!fatmo.eof()) continue;  // the back office holds this line already
        fatmo.addNew();
        fillInvoiceLine(ctx, fatmo, lines);
        fatmo.update();
    }
    tx.commit();
    return true;
}

void importInvoices(Context& ctx, std::int16_t i, const std::string& registerPath) {
    db::Recordset fatteCassa = ctx.db.open(registerPath, "select * from fatte WHERE  fl1ts = 'F' ");
    db::Recordset fatte =
        ctx.db.openEditable(ctx.g.mainDbPath, {.table = "fatte", .text = "select * from fatte "});
    for (; !fatteCassa.eof(); fatteCassa.moveNext()) {
        InvoiceKey key;
        try {
            key = readInvoiceKey(fatteCassa);
        } catch (const values::ValueError& e) {
            logSkipped(ctx, i, fatteCassa, e.what());
            continue;
        }
        // Headers added earlier in this pass are seen here too.
        if (fatte.findFirst("numero = ? and anno = ? and codtipdoc = ?",
                            {key.numero, Value(key.anno), Value(key.tipo)}))
            continue;
        // Copied in the order the register wrote them (the key's index would give bns order).
        db::Recordset fatmoCassa =
            ctx.db.open(registerPath,
                        "select * from fatmo where bnumer = ? and bannoc = ? and codtipdoc = ? "
                        "order by {rowkey}",
                        {key.numero, Value(key.anno), Value(key.tipo)});
        try {
            checkLineNumbers(fatmoCassa);
        } catch (const values::ValueError& e) {
            logSkipped(ctx, i, fatteCassa, e.what());
            continue;
        }
        // A value that a back-office field cannot take, in the header or in any line, leaves
        // nothing of the invoice behind (its transaction rolls back) and the others go on.
        try {
            if (copyInvoice(ctx, key, fatte, fatteCassa, fatmoCassa)) countInvoicesToday(ctx, i, 1);
        } catch (const values::ValueError& e) {
            logSkipped(ctx, i, fatteCassa, e.what());
        } catch (const db::DbError& e) {
            if (!isRefusedValue(e)) throw;
            logSkipped(ctx, i, fatteCassa, e.field() + ": " + e.detail());
        }
    }
}

}  // namespace

void copyInvoices(Context& ctx, std::int16_t i) {
    const std::string registerPath = registerDatabasePath(ctx, i);
    const std::optional<RegisterNumber> number = RegisterNumber::of(i);
    if (!number)
        throw std::out_of_range("Importo_fatture: register number " + std::to_string(i) +
                                " is outside 0 to " + std::to_string(kMaxRegisters));
    // A register that does not answer keeps its invoices for a later pass.
    if (registerAnswers(ctx, ctx.run.registerPaths[number->slot()], i))
        importInvoices(ctx, i, registerPath);
}

}  // namespace qor3
