// The stock update of a sold article and its barcode row, and the last-sale stamp of the
// article. Both write in the caller's transaction and commit nothing themselves.

#include "stages/articles/stock_update.h"

#include <array>
#include <string_view>

#include "values/dates.h"
#include "values/numeric.h"
#include "values/text.h"

namespace qor3 {

namespace {

using values::Value;

// Stock columns 1..4 of the movement: inventory, purchases, reserved, sold.
constexpr std::array<std::string_view, 5> kArticleColumns = {"", "qinv", "qacq", "qres", "qven"};
constexpr std::array<std::string_view, 5> kBarcodeColumns = {"", "einv", "eacq", "eres", "even"};

bool notZero(const Value& v) { return !v.isNull() && !values::equals(v, Value(0)); }

// Applies columns 1..4 of the movement to the row's stock columns and returns the new stock
// on hand, first + second - third - fourth. Null in, Null out.
template <class Row>
Value bookColumns(const Globals& g, Row& row, const std::array<std::string_view, 5>& columns) {
    std::array<Value, 5> after{};
    for (std::size_t k = 1; k <= 4; ++k) {
        const Value qty(g.QtaMovimento[k].toDouble());
        const Value before = row.field(columns[k]);
        after[k] = g.SegnoMovimento[k] == "+" ? before + qty : before - qty;
        row.set(columns[k], after[k]);
    }
    return after[1] + after[2] - after[3] - after[4];
}

// The stock columns of the article the cursor stands on, after the movement.
void bookArticle(const Globals& g, db::Table& listi01) {
    const Value qgia = bookColumns(g, listi01, kArticleColumns);
    listi01.set("qgia", qgia);
    const Value valgia = qgia * listi01.field("cofart");
    listi01.set("valgia", valgia);
    if (notZero(qgia)) listi01.set("cosmp", valgia / qgia);  // else the last average stays
}

// The barcode row of EanCorrente after the movement (its article exists).
void bookBarcode(Context& ctx) {
    Globals& g = ctx.g;
    db::Table codean = ctx.db.openTable(g.PercorsoDati, "codean");
    codean.setIndex("keyean");
    if (!codean.seek({Value(values::fixedWidth(g.EanCorrente, 13))})) return;
    codean.edit();
    codean.set("egia", bookColumns(g, codean, kBarcodeColumns));
    codean.set("flagean", Value(" "));
    codean.update();
}

// The last-sale columns of the article the cursor stands on, for a sale of `DataVendita`.
void stampLastSale(db::Table& listi01, const Value& DataVendita, const Value& QtaVenduta) {
    const Value day = values::datePart(DataVendita, "DataVendita");
    Value qultven = listi01.field("qultven");
    const Value dultven = listi01.field("dultven");
    // A sale of another day, earlier or later, restarts the count; an article never sold
    // (dultven Null) keeps its count.
    if (!dultven.isNull() &&
        values::toDayNumber(dultven, "listi01.dultven") != values::toDayNumber(day))
        qultven = Value(0);
    listi01.set("dultven", day);
    // A count that holds no value counts as 0, as on a new article.
    if (qultven.isNull()) qultven = Value(0);
    const Value sum = qultven + QtaVenduta;
    listi01.set("qultven", Value(values::roundThroughPattern(
                               sum.toDouble("listi01.qultven + QtaVenduta"), "########0.000")));
}

// The article CodArticolo, positioned; false when it does not exist.
bool seekArticle(Context& ctx, db::Table& listi01) {
    listi01 = ctx.db.openTable(ctx.g.PercorsoDati, "listi01");
    listi01.setIndex("primary");
    return listi01.seek({Value(std::int64_t{ctx.g.CodArticolo})});
}

void clearMovement(Globals& g) {
    for (std::size_t k = 1; k <= 5; ++k) {
        g.SegnoMovimento[k].assign(1, ' ');
        g.QtaMovimento[k] = values::Fixed4();
    }
}

void bookMovement(Context& ctx) {
    // An article that does not exist takes no movement, and neither does its barcode.
    db::Table listi01;
    if (!seekArticle(ctx, listi01)) return;
    listi01.edit();
    bookArticle(ctx.g, listi01);
    listi01.update();
    bookBarcode(ctx);
}

}  // namespace

void Aggiorno_giacenza(Context& ctx) {
    Globals& g = ctx.g;
    if (g.CodArticolo != 0) bookMovement(ctx);
    // Cleared only on a normal return: after a failure the caller still sees the movement.
    clearMovement(g);
}

void Aggiorno_ultima_vendita(Context& ctx, const values::Value& DataVendita,
                             const values::Value& QtaVenduta) {
    db::Table listi01;
    if (!seekArticle(ctx, listi01)) return;
    listi01.edit();
    stampLastSale(listi01, DataVendita, QtaVenduta);
    listi01.update();
}

void bookSale(Context& ctx, bool bookStock, const values::Value& DataVendita,
              const values::Value& QtaVenduta) {
    Globals& g = ctx.g;
    const bool stock = bookStock && g.CodArticolo != 0;
    db::Table listi01;
    if (seekArticle(ctx, listi01)) {
        listi01.edit();
        if (stock) bookArticle(g, listi01);
        stampLastSale(listi01, DataVendita, QtaVenduta);
        listi01.update();
        if (stock) bookBarcode(ctx);
    }
    if (bookStock) clearMovement(g);
}

}  // namespace qor3
