#pragma once
// A receipt line waiting at a register (table movimenti), read once from the current record
// of the receipt source, and the checks that a line must pass before it can be imported.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "db/recordset.h"
#include "values/value.h"

namespace qor3 {

// The fixed source text of the receipt lines waiting at a register.
extern const char* const kWaitingReceiptLines;

struct ReceiptLine {
    values::Value bdator, bnumer, bora, bns, eanrig, codrep, descrizione, quantita, prezzo, totrig,
        sconto, operatore, tiporecord, numcassa, bflag1, tessera, descli, pivacli, codfis,
        tipobattuta, aggiornogiacenza;

    // The fields of the current record of `scontrini`.
    static ReceiptLine read(const db::Recordset& row);
};

// The places of a receipt line's fields in a record source, found by name once, so that a
// walk reads line after line by place.
class ReceiptLineFields {
  public:
    // Fails as reading a field of `lines` by name does when one is missing.
    explicit ReceiptLineFields(const db::Recordset& lines);
    // The fields of the current record of the source the places were found in.
    ReceiptLine read(const db::Recordset& lines) const;

  private:
    std::array<int, 21> at_{};
};

// What every importable line carries, converted.
struct ReceiptKey {
    std::int32_t day = 0;      // day number of bdator
    std::int32_t seconds = 0;  // seconds of the day of bora
    std::int16_t bns = 0;
    std::int16_t numcassa = 0;  // 1..10: it indexes the per-register arrays
    std::int16_t tiporecord = 0;
};

// The key of a line, or nullopt with `why` saying what makes the line unimportable
// (a Null in a field that is always needed, a value out of range).
std::optional<ReceiptKey> checkReceiptLine(const ReceiptLine& line, std::string& why);

// "Scontrino <bnumer> riga <bns> della cassa <i> non importato: <why>"
std::string notImportedMessage(const ReceiptLine& line, std::int16_t i, const std::string& why);

}  // namespace qor3
