#pragma once
// The four writes of the article stage: a new article in listi01, a new barcode row in the
// back-office codean, the refresh of a known barcode row and the refresh of its article.
//
// The new records are written each by one statement; each refresh sets the columns of its
// write on a record that the caller has put into edit() and then updates (a value that its
// field cannot take is refused by the set, before the update writes). Columns not named
// here are left alone: a new record keeps the database defaults, an edited one its values.
// Quoted constants are written as texts; a numeric column stores the number the text spells.

#include <cstdint>
#include <optional>
#include <string>

#include "db/recordset.h"
#include "db/session.h"
#include "platform/interfaces.h"
#include "values/value.h"

namespace qor3 {

// The columns the stage reads from a register's codean row.
struct RegisterBarcode {
    values::Value eanare, desart, przpub, ivart, codrep, tipart;
    static RegisterBarcode read(const db::Recordset& row);
};

// What keeps a register barcode from being taken over (a Null barcode, a price that is not
// a finite number), naming the field and its value; nullopt when it can be taken over.
// ivart, codrep and tipart hold a number or a text and are copied as stored.
std::optional<std::string> barcodeProblem(const RegisterBarcode& r);

// "- Barcode <eanare> della cassa <i> non importato: <why>"
std::string refusedBarcodeMessage(const RegisterBarcode& r, std::int16_t i, const std::string& why);

// The day an article is dated with (datreg, datagg) when written at `today`.
values::Value articleDay(const platform::LocalTime& today);

// New article `articleCode` in listi01 of the main database `mainDb`, dated `today`, and its
// barcode row in codean (aggi "A", stato "R", flagean "S"). Every value is checked before
// the first write, so that a value its field cannot take leaves nothing written. (The stage
// gives the article a code no article has.)
void writeNewArticle(db::Session& s, const std::string& mainDb, const RegisterBarcode& r,
                     std::int32_t articleCode, const platform::LocalTime& today);

// Refresh of a known barcode row (one with aggi "A"): price, price times the row's own
// pezzix, description; aggi, codare and pezzix stay.
void fillBarcodeRefresh(db::Recordset& codean, const RegisterBarcode& r);

// Refresh of the article of a refreshed barcode: price, VAT code, department, date.
void fillArticleRefresh(db::Recordset& listi01, const RegisterBarcode& r,
                        const platform::LocalTime& today);

}  // namespace qor3
