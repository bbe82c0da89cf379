// The semaphore of a register: `Semafori`.`Flag1` of the register's own database.
//   0 free, 2 free and to be reset to 0 once worked on, any other value busy.

#include <string>

#include "registers/registers.h"
#include "values/numeric.h"

namespace qor3 {
namespace {

bool isFree(std::int16_t flag) { return flag == 0 || flag == 2; }

// The register's semaphore table; the message box tells the operator when it has no record.
db::Recordset openSemafori(Context& ctx, std::int16_t i, bool* empty) {
    db::Recordset semafori =
        ctx.db.openEditable(ctx.run.registerPaths.at(static_cast<std::size_t>(i)),
                            {.table = "Semafori", .text = "Semafori"});
    *empty = semafori.eof();
    if (*empty)
        ctx.platform.box.show("Semaforo cassa " + std::to_string(i) + " non inizializzato!");
    return semafori;
}

}  // namespace

std::int16_t readSemaphore(Context& ctx, std::int16_t i) {
    bool empty = false;
    db::Recordset semafori = openSemafori(ctx, i, &empty);
    if (empty) return 0;
    return isFree(values::toInt16(semafori.field("Flag1"), "Semafori.Flag1")) ? 0 : 1;
}

void releaseSemaphore(Context& ctx, std::int16_t i) {
    // The release fails silently: the value then stays as it was, and the next cycle
    // reads it again.
    try {
        bool empty = false;
        db::Recordset semafori = openSemafori(ctx, i, &empty);
        if (empty) return;
        if (!isFree(values::toInt16(semafori.field("Flag1"), "Semafori.Flag1"))) return;
        semafori.edit();
        semafori.set("Flag1", values::Value(0));
        semafori.update();
    } catch (...) {
    }
}

}  // namespace qor3
