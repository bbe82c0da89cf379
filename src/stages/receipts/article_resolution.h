#pragma once
// What a receipt line sold: its article, department, VAT code, costs, catalogue texts and
// the quantity to book, resolved from the scanned code (a barcode, a price-embedded code
// starting with "2", or 13 NUL characters for a line sold without a code) against the
// catalogue of the main database.

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>

#include "bookings/stock_update.h"
#include "db/recordset.h"
#include "run/turn.h"
#include "stages/receipts/receipt_line.h"

namespace qor3 {

// The resolved attributes of one line. Every line starts from these empty values, so a
// line whose resolution leaves an attribute unset never shows the previous line's value.
struct ResolvedArticle {
    double quantity = 0;
    std::int32_t article = 0;
    std::string unit = "PZ";
    double supplierCost = 0;  // single precision
    double averageCost = 0;   // single precision
    std::int16_t vatCode = 0;
    std::int16_t department = 0;
    std::string departmentDescription = " ";
    std::string supplierCode = " ";
    std::string groupDescription = " ";
    std::string supplierDescription = " ";
    std::int32_t offer = 0;  // 1 when the article is on offer
    // What the sale of the line is booked on, when the lookup read it on the way (a code found
    // as it stands, which is also the barcode the stock is booked on).
    std::optional<SaleStock> stock;
};

// The VAT code (iva) of each department, by its code, as the first row of reparti with that
// code holds it.
using DepartmentVat = std::map<std::int64_t, values::Value>;

// The sources a run opens once: the catalogue join (`variab`), and the departments' VAT
// codes, read again at the start of every batch.
struct CatalogueSources {
    db::Recordset variab;
    DepartmentVat departments;
};

// The fixed source text of the catalogue join.
extern const char* const kCatalogueJoin;

// Opens the catalogue join on the main database.
db::Recordset openCatalogue(const BackOffice& office);
// Reads the departments' VAT codes.
DepartmentVat readDepartments(const BackOffice& office);

// The barcode search of a line's code as it stands (the read resolveArticle makes first for
// such a code), sent while the line's duplicate check is still on its way so that both travel
// together: its rows, or how it failed (raised by resolveArticle or raiseSearchFailure). None
// for a line whose code is searched otherwise (no code, a price-embedded one) or cannot be read.
struct CodeSearch {
    std::optional<db::Recordset> rows;
    std::exception_ptr failure;
};
CodeSearch searchCodeAlong(const BackOffice& office, const ReceiptLine& line);
// Raises the search's failure, named as resolveArticle names it; nothing when it has none.
void raiseSearchFailure(const BackOffice& office, const CodeSearch& search);

// Resolves the line (`searched`: its code's search, sent before). A line sold
// without a code whose description matches no barcode takes its keyed department (codrep)
// with that department's VAT, costs equal to its price, article 0, unit "PZ", texts " ",
// supplier code "." and quantity 0. Fails (ValueError) on a Null that a path of the
// resolution needs (quantita, prezzo, codrep).
ResolvedArticle resolveArticle(const BackOffice& office, CatalogueSources& src,
                               const ReceiptLine& line, CodeSearch searched = {});

// The bounds of the texts that start with `prefix`: lower <= text < upper (upper empty when
// there is no such bound). For range conditions that an index on the column can serve.
struct PrefixRange {
    std::string lower, upper;
};
PrefixRange prefixRange(const std::string& prefix);

}  // namespace qor3
