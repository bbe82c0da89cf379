// The stock update of a sold article and its barcode row, and the last-sale stamp of the
// article. Both write in the caller's transaction and commit nothing themselves. Only the
// fields that a sale changes are read, and each row is written by its row key.

#include "bookings/stock_update.h"

#include <string_view>

#include "bookings/reported_as.h"
#include "values/dates.h"
#include "values/numeric.h"
#include "values/text.h"

namespace qor3 {

namespace {

using values::Value;

bool notZero(const Value& v) { return !v.isNull() && !values::equals(v, Value(0)); }

// Applies columns 1..4 of the movement to the stock columns and returns the new stock on
// hand, first + second - third - fourth. Null in, Null out.
Value bookColumns(const StockMovement& m, std::array<Value, 5>& stock) {
    for (std::size_t k = 1; k <= 4; ++k) {
        const Value qty(m.quantity[k].toDouble());
        stock[k] = m.sign[k] == '+' ? stock[k] + qty : stock[k] - qty;
    }
    return stock[1] + stock[2] - stock[3] - stock[4];
}

// One row's update by its row key (a row read in this transaction: it writes that one row),
// failing as the update of the table's record would.
void updateRow(const BackOffice& office, const char* table, const std::string& sql,
               const db::Params& params) {
    reportedAs("cannot update record", office.settings.mainDbPath, table,
               [&] { office.db.executeOne(office.settings.mainDbPath, sql, params, table); });
}

// A read of the row with that key, failing as the seek of the table's record would.
db::Recordset seekRow(const BackOffice& office, const char* table, const char* sql,
                      const Value& key) {
    return reportedAs("cannot seek record", office.settings.mainDbPath, table,
                      [&] { return office.db.open(office.settings.mainDbPath, sql, {key}); });
}

// The article's changes, column by column, in the order of the update's SET list.
struct ArticleWrite {
    std::string set;
    db::Params values;
    void add(const char* column, Value v) {
        set += set.empty() ? "" : ", ";
        set += column;
        set += " = ?";
        values.push_back(std::move(v));
    }
};

// The stock columns of the article after the movement.
void bookArticle(const StockMovement& m, ArticleStock article, ArticleWrite& w) {
    const Value qgia = bookColumns(m, article.stock);
    w.add("qinv", article.stock[1]);
    w.add("qacq", article.stock[2]);
    w.add("qres", article.stock[3]);
    w.add("qven", article.stock[4]);
    w.add("qgia", qgia);
    const Value valgia = qgia * article.cofart;
    w.add("valgia", valgia);
    if (notZero(qgia)) w.add("cosmp", valgia / qgia);  // else the last average stays
}

// The last-sale columns of the article, for a sale of `saleDay`.
void stampLastSale(const ArticleStock& article, const Value& saleDay, const Value& soldQuantity,
                   ArticleWrite& w) {
    const Value day = values::datePart(saleDay, "DataVendita");
    Value qultven = article.qultven;
    // A sale of another day, earlier or later, restarts the count; an article never sold
    // (dultven Null) keeps its count.
    if (!article.dultven.isNull() &&
        values::toDayNumber(article.dultven, "listi01.dultven") != values::toDayNumber(day))
        qultven = Value(0);
    w.add("dultven", day);
    // A count that holds no value counts as 0, as on a new article.
    if (qultven.isNull()) qultven = Value(0);
    const Value sum = qultven + soldQuantity;
    w.add("qultven", Value(values::roundThroughPattern(sum.toDouble("listi01.qultven + QtaVenduta"),
                                                       "########0.000")));
}

void writeArticle(const BackOffice& office, std::int32_t article, ArticleWrite& w) {
    w.values.emplace_back(std::int64_t{article});
    updateRow(office, "listi01", "UPDATE listi01 SET " + w.set + " WHERE codart = ?", w.values);
}

// The values of the barcode row's update after the movement (its article exists).
db::Params barcodeWrite(const StockMovement& m, BarcodeStock barcode) {
    const Value egia = bookColumns(m, barcode.stock);
    return {barcode.stock[1], barcode.stock[2],     barcode.stock[3], barcode.stock[4], egia,
            Value(" "),       Value(barcode.rowKey)};
}

void writeBarcode(const BackOffice& office, const db::Params& values) {
    updateRow(office, "codean",
              "UPDATE codean SET einv = ?, eacq = ?, eres = ?, even = ?, egia = ?, flagean = ? "
              "WHERE {rowkey} = ?",
              values);
}

std::optional<ArticleStock> readArticle(const BackOffice& office, std::int32_t article) {
    const db::Recordset r = seekRow(
        office, "listi01",
        "select qinv, qacq, qres, qven, cofart, qultven, dultven from listi01 where codart = ?",
        Value(std::int64_t{article}));
    if (r.eof()) return std::nullopt;
    return ArticleStock{
        {Value(), r.field("qinv"), r.field("qacq"), r.field("qres"), r.field("qven")},
        r.field("cofart"),
        r.field("qultven"),
        r.field("dultven")};
}

std::optional<BarcodeStock> readBarcode(const BackOffice& office, const std::string& barcode) {
    const db::Recordset r = seekRow(office, "codean",
                                    "select {rowkey} as r, einv, eacq, eres, even from codean"
                                    " where eanare = ? order by {rowkey} limit 1",
                                    Value(values::fixedWidth(barcode, 13)));
    if (r.eof()) return std::nullopt;
    return BarcodeStock{
        r.field("r").integer(),
        {Value(), r.field("einv"), r.field("eacq"), r.field("eres"), r.field("even")}};
}

}  // namespace

SaleStock readSaleStock(const BackOffice& office, const StockMovement& movement) {
    SaleStock s;
    s.article = readArticle(office, movement.article);
    // The barcode takes a movement only with its article.
    if (s.article && movement.article != 0) s.barcode = readBarcode(office, movement.barcode);
    return s;
}

SaleBooking prepareSale(const StockMovement& movement, bool bookStock, const values::Value& saleDay,
                        const values::Value& soldQuantity, const SaleStock& found) {
    SaleBooking b;
    if (!found.article) return b;
    const bool stock = bookStock && movement.article != 0;
    ArticleWrite w;
    if (stock) bookArticle(movement, *found.article, w);
    stampLastSale(*found.article, saleDay, soldQuantity, w);
    b.article = movement.article;
    b.articleSet = std::move(w.set);
    b.articleValues = std::move(w.values);
    if (stock && found.barcode) b.barcode = barcodeWrite(movement, *found.barcode);
    return b;
}

void writeSale(const BackOffice& office, const SaleBooking& booking) {
    if (booking.articleSet.empty()) return;
    ArticleWrite w{booking.articleSet, booking.articleValues};
    writeArticle(office, booking.article, w);
    if (booking.barcode) writeBarcode(office, *booking.barcode);
}

}  // namespace qor3
