#pragma once
// The stock update of a sold article and its barcode, and the last-sale stamp. A sale is
// booked in two steps: prepareSale computes the whole booking from what the sale is booked
// on (as the receipt import's article lookup read it, or readSaleStock), so that a value
// that cannot be taken is refused before anything is written; writeSale writes it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "db/recordset.h"
#include "run/context.h"
#include "values/numeric.h"
#include "values/value.h"

namespace qor3 {

// A stock movement: the article and its barcode, and for each stock column 1..4 (inventory,
// purchases, reserved, sold; [0] is not used) the quantity and its sign: '+' raises the
// column, any other sign lowers it.
struct StockMovement {
    std::int32_t article = 0;
    std::string barcode = std::string(13, ' ');
    std::array<values::Fixed4, 5> quantity{};
    std::array<char, 5> sign{' ', ' ', ' ', ' ', ' '};
};

// The fields of listi01 and codean that a sale changes, as stored before it: the article's
// stock columns 1..4 (qinv, qacq, qres, qven), cofart and the last sale, and the barcode
// row's stock columns 1..4 (einv, eacq, eres, even) with its row key.
struct ArticleStock {
    std::array<values::Value, 5> stock;
    values::Value cofart, qultven, dultven;
};
struct BarcodeStock {
    std::int64_t rowKey = 0;
    std::array<values::Value, 5> stock;
};
// What a sale of a movement is booked on: its article (none when it does not exist) and the
// first barcode row of its 13-character barcode (none when there is no such row).
struct SaleStock {
    std::optional<ArticleStock> article;
    std::optional<BarcodeStock> barcode;
};

// Reads what a sale of the movement is booked on.
SaleStock readSaleStock(Context& ctx, const StockMovement& movement);

// A sale's booking as computed before anything is written (every value that can be refused
// is computed by prepareSale): the article's update (none when the article does not exist)
// and the barcode row's (when the barcode takes the movement).
struct SaleBooking {
    std::int32_t article = 0;
    std::string articleSet;  // "column = ?, ..." of the article's update; empty: no update
    db::Params articleValues;
    std::optional<db::Params> barcode;
};
SaleBooking prepareSale(const StockMovement& movement, bool bookStock, const values::Value& saleDay,
                        const values::Value& soldQuantity, const SaleStock& found);
// Writes a prepared booking; fails only as a write of the database does.
void writeSale(Context& ctx, const SaleBooking& booking);

}  // namespace qor3
