#include "stages/articles/new_article_record.h"

#include <string>

#include "values/dates.h"
#include "values/numeric.h"
#include "values/text.h"

namespace qor3 {

using values::Value;

namespace {

// The pieces of 1 of a new barcode row (its pezzix), which its prezzox is the price times.
const Value kOne{std::int16_t{1}};

// The first n characters of a description. A register row without a description gives an
// article without one rather than a walk that fails on that row at every cycle.
Value firstChars(const Value& text, std::size_t n) {
    if (text.isNull()) return Value::null();
    // A description of 60 characters leaves 50 in desart and 20 in descas, while the barcode row
    // takes it whole.
    return Value(values::leftChars(text.toText("desart"), n));
}

}  // namespace

Value articleDay(const platform::LocalTime& today) {
    return Value(values::isoDate(values::Date{today.year, today.month, today.day}));
}

RegisterBarcode RegisterBarcode::read(const db::Recordset& row) {
    // The values go in by position, in the order the struct declares them. All six have the same
    // type, so a swapped pair would still compile.
    return RegisterBarcode{row.field("eanare"), row.field("desart"), row.field("przpub"),
                           row.field("ivart"),  row.field("codrep"), row.field("tipart")};
}

std::optional<std::string> barcodeProblem(const RegisterBarcode& r) {
    try {
        // Called for its exception alone: a Null barcode raises ValueError. It comes first, so a
        // row with a bad barcode and a bad price is reported for the barcode.
        r.eanare.toText("eanare");
        // A Null price passes and is copied as Null.
        values::checkNumberOrNull(r.przpub, "przpub");
        return std::nullopt;
    } catch (const values::ValueError& e) {
        return std::string(e.what());
    }
}

std::string refusedBarcodeMessage(const RegisterBarcode& r, std::int16_t i,
                                  const std::string& why) {
    return "- Barcode " + (r.eanare.isNull() ? std::string("?") : r.eanare.debugString()) +
           " della cassa " + std::to_string(i) + " non importato: " + why;
}

namespace {

// The new article record: the register's values and the day bound, the constants of the
// other columns part of the statement. The constants of fields of no fixed type are written
// as the store's files have always held them: numbers in the fields that held numbers (colli,
// scosal, soglia, ...), texts in those that held texts (colore, codpro, ...).
const char* const kNewArticle =
    "INSERT INTO listi01 (codart, desart, umart, ricart, przart, przpub, imbart, ivart, cobart, "
    "sc1art, sc2art, sc3art, cofart, cosiva, fl1art, fl2art, fl3art, desfor, desgru, dessot, "
    "data1, data2, colli, tipges, tipart, annoco, qinv, qacq, qres, qven, qgia, datreg, colore, "
    "codafo, cosmp, scopro, przpro, scosal, przsal, valgia, q1, sq1, q2, sq2, scomi, desrep, "
    "descas, codrep, dultord, qultord, dultven, qultven, dultora, dultcar, qultcar, scomag, "
    "marg, cosoff, margof, quaco, codgru, codfor, datagg, taglia, codpro, numpro, stapro, sel, "
    "note, flag_peso, umquaco, datasca) VALUES (?1, ?2, 'PZ', 0, 0, ?3, 1, ?4, 0, 0, 0, 0, 0, "
    "0, '0', NULL, NULL, NULL, 0, '.', NULL, NULL, 0, NULL, '1', ?5, 0, 0, 0, 0, 0, ?6, '0', "
    "NULL, 0, NULL, NULL, 0, 0, '0', 0, 0, 0, 0, 0, '.', ?7, ?8, NULL, 0, NULL, 0, NULL, NULL, "
    "0, NULL, 0, NULL, NULL, 1, 1, NULL, ?6, NULL, '0', '0', '', '', '', ?9, 'PZ', NULL)";

// The new barcode row, in the same way.
const char* const kNewBarcode =
    "INSERT INTO codean (eanare, codare, colare, tagliare, einv, eacq, eres, even, egia, "
    "codlis, desfor, flagean, neti, codafo, qtaord, pezzix, prezzo, prezzox, desart, stato, "
    "aggi, unita, soglia, omaggio, puntif, scoval, codpro, mix, sconto) VALUES (?1, ?2, NULL, "
    "NULL, 0, 0, 0, 0, 0, NULL, NULL, 'S', '1', '.', 0, 1, ?3, ?4, ?5, 'R', 'A', NULL, 0, 0, 0, "
    "0, '0', '0', 0)";

}  // namespace

void writeNewArticle(db::Session& s, const std::string& mainDb, const RegisterBarcode& r,
                     std::int32_t articleCode, const platform::LocalTime& today) {
    const Value code{std::int64_t{articleCode}};
    const db::Params article{code,
                             firstChars(r.desart, 50),
                             r.przpub,
                             r.ivart,
                             Value(today.year),
                             articleDay(today),
                             firstChars(r.desart, 20),
                             r.codrep,
                             r.tipart};
    const db::Params barcode{r.eanare, code, r.przpub, kOne * r.przpub, r.desart};
    s.checkAssignable(mainDb, "listi01",
                      {{"codart", &article[0]},
                       {"desart", &article[1]},
                       {"przpub", &article[2]},
                       {"ivart", &article[3]},
                       {"annoco", &article[4]},
                       {"datreg", &article[5]},
                       {"datagg", &article[5]},
                       {"descas", &article[6]},
                       {"codrep", &article[7]},
                       {"flag_peso", &article[8]}});
    s.checkAssignable(mainDb, "codean",
                      {{"eanare", &barcode[0]},
                       {"codare", &barcode[1]},
                       {"prezzo", &barcode[2]},
                       {"prezzox", &barcode[3]},
                       {"desart", &barcode[4]}});
    s.execute(mainDb, kNewArticle, article);
    s.execute(mainDb, kNewBarcode, barcode);
}

void fillBarcodeRefresh(db::Recordset& c, const RegisterBarcode& r) {
    // A stock movement sets flagean to a blank, so the refresh has to write "S" again.
    c.set("flagean", "S");
    c.set("prezzo", r.przpub);
    // Uses the row's own pezzix, which may no longer be 1: with 6 and a price of 1.50, prezzox
    // becomes 9.00. The record must therefore stand on the row being edited.
    c.set("prezzox", c.field("pezzix") * r.przpub);
    c.set("desart", r.desart);
    c.set("stato", "R");
}

void fillArticleRefresh(db::Recordset& a, const RegisterBarcode& r,
                        const platform::LocalTime& today) {
    a.set("przpub", r.przpub);
    a.set("ivart", r.ivart);
    a.set("codrep", r.codrep);
    a.set("datagg", articleDay(today));
}

}  // namespace qor3
