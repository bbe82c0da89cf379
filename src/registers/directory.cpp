// Where each register's database is: `casse`.`percorsoint` of the main database.

#include "registers/registers.h"
#include "values/text.h"

namespace qor3 {

std::string Percorso_interno_cassa(Context& ctx, std::int16_t i) {
    db::Recordset var =
        ctx.db.open(ctx.g.PercorsoDati, "select * from casse where numero = ?", {values::Value(i)});
    if (var.eof()) return "";
    const values::Value path = var.field("percorsoint");
    if (path.isNull()) return "";
    return values::trimBlanks(path.toText("casse.percorsoint"));
}

}  // namespace qor3
