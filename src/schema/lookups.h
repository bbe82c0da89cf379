#pragma once
// The lookups that several parts of the program make on one table, each written once here.
// The texts use the database layer's words for what engines spell differently (see
// db::Session).

namespace qor3::schema {

// aliquote: the VAT rate (perce) of a VAT code (codali), the first row of the code in the
// table's order.
inline constexpr char kVatRateOfCode[] =
    "select perce from aliquote where codali = ? order by {rowkey} limit 1";
// The same for every code at once, read as key (k) and rate (v) in the table's order (the
// first row of a code is its rate). Only codes stored as texts: a code searched for is one.
inline constexpr char kVatRatesByCode[] =
    "select codali as k, perce as v from aliquote where {is_text(codali)} order by {rowkey}";

}  // namespace qor3::schema
