/*
 * Turns a five-character SQLSTATE into an ErrorKind by testing whole codes and two-character
 * classes, so that 08006 becomes Io through its class and an unlisted code becomes Engine.
 */
#include "db/postgres/sqlstate.h"

namespace qor3::db::pg {

ErrorKind kindOfSqlState(std::string_view code) {
    if (code.size() != 5) return ErrorKind::Engine;
    const std::string_view cls = code.substr(0, 2);
    if (code == "55P03") return ErrorKind::Locked;
    if (code == "40P01" || code == "40001") return ErrorKind::Busy;
    if (cls == "08" || code == "57P01" || code == "57P02" || code == "57P03") return ErrorKind::Io;
    if (code == "53100") return ErrorKind::Full;
    if (cls == "23") return ErrorKind::Constraint;
    if (code == "25006") return ErrorKind::ReadOnly;
    return ErrorKind::Engine;
}

}  // namespace qor3::db::pg
