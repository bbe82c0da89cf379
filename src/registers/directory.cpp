// Where each register's database is: `casse`.`percorsoint` of the main database.

#include <optional>

#include "registers/registers.h"
#include "values/text.h"

namespace qor3 {

std::string registerDatabasePath(Context& ctx, std::int16_t i) {
    const std::optional<db::Row> var = ctx.db.queryOne(
        ctx.g.mainDbPath, "select * from casse where numero = ? order by {rowkey} limit 1",
        {values::Value(i)});
    if (!var) return "";
    const values::Value& path = var->field("percorsoint");
    if (path.isNull()) return "";
    return values::trimBlanks(path.toText("casse.percorsoint"));
}

}  // namespace qor3
