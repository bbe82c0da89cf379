// The semaphore of a register: `Semafori`.`Flag1` of the register's own database.
//   0 free, 2 free and to be reset to 0 once worked on, any other value busy.

#include <string>

#include "registers/registers.h"
#include "values/numeric.h"

namespace qor3 {
namespace {

bool isFree(std::int16_t flag) { return flag == 0 || flag == 2; }

// The register's semaphore table; the message box tells the operator when it has no record.
db::Recordset openSemaphore(db::Session& db, platform::MessageBox& box, const Turn& turn,
                            bool* empty) {
    db::Recordset semaphore = db.openEditable(turn.path, {.table = "Semafori", .text = "Semafori"});
    *empty = semaphore.eof();
    if (*empty)
        box.show("Semaforo cassa " + std::to_string(turn.number.value()) + " non inizializzato!");
    return semaphore;
}

}  // namespace

std::int16_t readSemaphore(db::Session& db, platform::MessageBox& box, const Turn& turn) {
    bool empty = false;
    db::Recordset semaphore = openSemaphore(db, box, turn, &empty);
    if (empty) return 0;
    return isFree(values::toInt16(semaphore.field("Flag1"), "Semafori.Flag1")) ? 0 : 1;
}

void releaseSemaphore(db::Session& db, platform::MessageBox& box, const Turn& turn) {
    // The release fails silently: the value then stays as it was, and the next cycle
    // reads it again.
    try {
        bool empty = false;
        db::Recordset semaphore = openSemaphore(db, box, turn, &empty);
        if (empty) return;
        if (!isFree(values::toInt16(semaphore.field("Flag1"), "Semafori.Flag1"))) return;
        semaphore.edit();
        semaphore.set("Flag1", values::Value(0));
        semaphore.update();
    } catch (...) {
    }
}

}  // namespace qor3
