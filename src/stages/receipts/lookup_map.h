#pragma once
// A small table read once into a map: what a search by key in it would find.

#include <map>
#include <string>

#include "db/session.h"

namespace qor3 {

// The values (column v) of a query's rows by their key (column k): the first row of each key,
// in the query's order, as a search for the first row with that key finds it.
template <class Key, class KeyOf>
std::map<Key, values::Value> firstRowPerKey(db::Session& s, const std::string& path,
                                            const char* sql, KeyOf keyOf) {
    std::map<Key, values::Value> out;
    for (db::Recordset r = s.open(path, sql); !r.eof(); r.moveNext())
        out.emplace(keyOf(r.field("k")), r.field("v"));
    return out;
}

}  // namespace qor3
