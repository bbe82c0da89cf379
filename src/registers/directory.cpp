// Where each register's database is: `casse`.`percorsoint` of the main database.

#include <optional>

#include "registers/registers.h"
#include "values/text.h"

namespace qor3 {

std::string registerDatabasePath(const BackOffice& office, std::int16_t i) {
    const std::optional<db::Row> entry = office.db.queryOne(
        office.settings.mainDbPath,
        "select * from casse where numero = ? order by {rowkey} limit 1", {values::Value(i)});
    if (!entry) return "";
    const values::Value& path = entry->field("percorsoint");
    if (path.isNull()) return "";
    return values::trimBlanks(path.toText("casse.percorsoint"));
}

}  // namespace qor3
