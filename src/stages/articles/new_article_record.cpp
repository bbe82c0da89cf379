#include "stages/articles/new_article_record.h"

#include <string>

#include "values/dates.h"
#include "values/numeric.h"
#include "values/text.h"

namespace qor3 {

using values::Value;

namespace {

// The bare small constants are 16-bit numbers. The constants of fields of no fixed type are
// written as the store's files have always held them: numbers in the fields that held
// numbers (colli, scosal, soglia, ...), texts in those that held texts (colore, codpro, ...).
const Value kZero{std::int16_t{0}};
const Value kOne{std::int16_t{1}};

// The first n characters of a description. A register row without a description gives an
// article without one rather than a walk that fails on that row at every cycle.
Value firstChars(const Value& text, std::size_t n) {
    if (text.isNull()) return Value::null();
    return Value(values::leftChars(text.toText("desart"), n));
}

}  // namespace

Value articleDay(const platform::LocalTime& today) {
    return Value(values::isoDate(values::Date{today.year, today.month, today.day}));
}

RegisterBarcode RegisterBarcode::read(const db::Recordset& row) {
    return RegisterBarcode{row.field("eanare"), row.field("desart"), row.field("przpub"),
                           row.field("ivart"),  row.field("codrep"), row.field("tipart")};
}

std::optional<std::string> barcodeProblem(const RegisterBarcode& r) {
    try {
        r.eanare.toText("eanare");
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

void fillNewArticle(db::Recordset& a, const RegisterBarcode& r, std::int32_t articleCode,
                    const platform::LocalTime& today) {
    const Value day = articleDay(today);
    a.set("codart", Value(std::int64_t{articleCode}));
    a.set("desart", firstChars(r.desart, 50));
    a.set("umart", "PZ");
    a.set("ricart", kZero);
    a.set("przart", kZero);
    a.set("przpub", r.przpub);
    a.set("imbart", kOne);
    a.set("ivart", r.ivart);
    a.set("cobart", kZero);
    a.set("sc1art", kZero);
    a.set("sc2art", kZero);
    a.set("sc3art", kZero);
    a.set("cofart", kZero);
    a.set("cosiva", kZero);
    a.set("fl1art", "0");
    a.set("fl2art", Value::null());
    a.set("fl3art", Value::null());
    a.set("desfor", Value::null());
    a.set("desgru", kZero);
    a.set("dessot", ".");
    a.set("data1", Value::null());
    a.set("data2", Value::null());
    a.set("colli", kZero);
    a.set("tipges", Value::null());
    a.set("tipart", "1");
    a.set("annoco", Value(today.year));
    a.set("qinv", kZero);
    a.set("qacq", kZero);
    a.set("qres", kZero);
    a.set("qven", kZero);
    a.set("qgia", kZero);
    a.set("datreg", day);
    a.set("colore", "0");
    a.set("codafo", Value::null());
    a.set("cosmp", kZero);
    a.set("scopro", Value::null());
    a.set("przpro", Value::null());
    a.set("scosal", kZero);
    a.set("przsal", kZero);
    a.set("valgia", "0");
    a.set("q1", kZero);
    a.set("sq1", kZero);
    a.set("q2", kZero);
    a.set("sq2", kZero);
    a.set("scomi", kZero);
    a.set("desrep", ".");
    a.set("descas", firstChars(r.desart, 20));
    a.set("codrep", r.codrep);
    a.set("dultord", Value::null());
    a.set("qultord", kZero);
    a.set("dultven", Value::null());
    a.set("qultven", kZero);
    a.set("dultora", Value::null());
    a.set("dultcar", Value::null());
    a.set("qultcar", kZero);
    a.set("scomag", Value::null());
    a.set("marg", kZero);
    a.set("cosoff", Value::null());
    a.set("margof", Value::null());
    a.set("quaco", kOne);
    a.set("codgru", kOne);
    a.set("codfor", Value::null());
    a.set("datagg", day);
    a.set("taglia", Value::null());
    a.set("codpro", "0");
    a.set("numpro", "0");
    a.set("stapro", "");
    a.set("sel", "");
    a.set("note", "");
    a.set("flag_peso", r.tipart);
    a.set("umquaco", "PZ");
    a.set("datasca", Value::null());
    // prztot gets no value of its own: the database default stands.
}

void fillNewBarcode(db::Recordset& c, const RegisterBarcode& r, std::int32_t articleCode) {
    const Value pezzix = kOne;
    c.set("eanare", r.eanare);
    c.set("codare", Value(std::int64_t{articleCode}));
    c.set("colare", Value::null());
    c.set("tagliare", Value::null());
    c.set("einv", kZero);
    c.set("eacq", kZero);
    c.set("eres", kZero);
    c.set("even", kZero);
    c.set("egia", kZero);
    c.set("codlis", Value::null());
    c.set("desfor", Value::null());
    c.set("flagean", "S");
    c.set("neti", "1");
    c.set("codafo", ".");
    c.set("qtaord", kZero);
    c.set("pezzix", pezzix);
    c.set("prezzo", r.przpub);
    c.set("prezzox", pezzix * r.przpub);
    c.set("desart", r.desart);
    c.set("stato", "R");
    c.set("aggi", "A");
    c.set("unita", Value::null());
    c.set("soglia", kZero);
    c.set("omaggio", kZero);
    c.set("puntif", kZero);
    c.set("scoval", kZero);
    c.set("codpro", "0");
    c.set("mix", "0");
    c.set("sconto", kZero);
}

void fillBarcodeRefresh(db::Recordset& c, const RegisterBarcode& r) {
    c.set("flagean", "S");
    c.set("prezzo", r.przpub);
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
