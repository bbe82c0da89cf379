/*
 * Reads waiting receipt lines from a register's movimenti rows and decides whether each can be
 * imported. Field positions are looked up once per recordset, then each row is copied by position
 * into a ReceiptLine. checkReceiptLine turns such a line into the typed key that the import works
 * with, or gives the reason for refusing it, which notImportedMessage words for the log.
 */
#include "stages/receipts/receipt_line.h"

#include <exception>
#include <iterator>
#include <tuple>

#include "run/register_number.h"
#include "run/turn.h"
#include "values/dates.h"
#include "values/numeric.h"

namespace qor3 {

using values::Value;

// The import passes the same criterion and order separately beside this text, so a change here
// belongs there too. Sorting by bdator first keeps a day's lines together, which matters because a
// change of day opens a new sale header.
const char* const kWaitingReceiptLines =
    "select * from movimenti WHERE bflag3 = 'S' and aggiornogiacenza = 'N' order by bdator, "
    "bnumer,bora ";

namespace {

// Pairs a column name with the member it fills, so one loop can read the whole line.
struct LineField {
    const char* name;
    Value ReceiptLine::*member;
};

// Every field of a receipt line, in the order they are read.
constexpr LineField kLineFields[] = {
    {"bdator", &ReceiptLine::bdator},
    {"bnumer", &ReceiptLine::bnumer},
    {"bora", &ReceiptLine::bora},
    {"bns", &ReceiptLine::bns},
    {"eanrig", &ReceiptLine::eanrig},
    {"codrep", &ReceiptLine::codrep},
    {"descrizione", &ReceiptLine::descrizione},
    {"quantita", &ReceiptLine::quantita},
    {"prezzo", &ReceiptLine::prezzo},
    {"totrig", &ReceiptLine::totrig},
    {"sconto", &ReceiptLine::sconto},
    {"operatore", &ReceiptLine::operatore},
    {"tiporecord", &ReceiptLine::tiporecord},
    {"numcassa", &ReceiptLine::numcassa},
    {"bflag1", &ReceiptLine::bflag1},
    {"tessera", &ReceiptLine::tessera},
    {"descli", &ReceiptLine::descli},
    {"pivacli", &ReceiptLine::pivacli},
    {"codfis", &ReceiptLine::codfis},
    {"tipobattuta", &ReceiptLine::tipobattuta},
    {"aggiornogiacenza", &ReceiptLine::aggiornogiacenza},
};

}  // namespace

ReceiptLine ReceiptLine::read(const db::Recordset& s) { return ReceiptLineFields(s).read(s); }

ReceiptLineFields::ReceiptLineFields(const db::Recordset& lines) {
    // at_ runs parallel to kLineFields: a field added to the table without resizing at_ stops the
    // build here.
    static_assert(std::size(kLineFields) == std::tuple_size_v<decltype(at_)>);
    for (std::size_t k = 0; k < at_.size(); ++k) at_[k] = lines.fieldIndex(kLineFields[k].name);
}

// The recordset must have the column layout of the one given to the constructor, since only stored
// positions are used.
ReceiptLine ReceiptLineFields::read(const db::Recordset& lines) const {
    ReceiptLine l;
    for (std::size_t k = 0; k < at_.size(); ++k) l.*kLineFields[k].member = lines.fieldAt(at_[k]);
    return l;
}

std::optional<ReceiptKey> checkReceiptLine(const ReceiptLine& l, std::string& why) {
    struct Required {
        const char* name;
        const Value& v;
    };
    // Nulls are refused before any conversion, so the reason names the first missing field. codrep
    // and the amounts may be Null at this stage.
    for (const Required& r :
         {Required{"bdator", l.bdator}, Required{"bnumer", l.bnumer}, Required{"bns", l.bns},
          Required{"bora", l.bora}, Required{"eanrig", l.eanrig},
          Required{"descrizione", l.descrizione}, Required{"numcassa", l.numcassa},
          Required{"tiporecord", l.tiporecord}}) {
        if (r.v.isNull()) {
            why = std::string(r.name) + " is Null";
            return std::nullopt;
        }
    }
    try {
        ReceiptKey k;
        k.day = values::toDayNumber(l.bdator, "bdator");
        k.seconds = values::secondsOfDay(l.bora, "bora");
        // Called only for its exception, as are the toText calls below: the result is not kept in
        // the key.
        values::wholeNumber(l.bnumer, "bnumer");
        k.bns = values::wholeInt16(l.bns, "bns");
        k.numcassa = values::wholeInt16(l.numcassa, "numcassa");
        k.tiporecord = values::wholeInt16(l.tiporecord, "tiporecord");
        l.eanrig.toText("eanrig");
        l.descrizione.toText("descrizione");
        if (!l.codrep.isNull()) values::wholeInt16(l.codrep, "codrep");
        // Copied into numeric fields of the sale line: Null stays Null, anything else must
        // be a finite number.
        for (const Required& r : {Required{"quantita", l.quantita}, Required{"prezzo", l.prezzo},
                                  Required{"totrig", l.totrig}, Required{"sconto", l.sconto}})
            values::checkNumberOrNull(r.v, r.name);
        // Fitting 16 bits is not enough: a numcassa of 0 converts, yet is refused here.
        if (!RegisterNumber::ofRegister(k.numcassa)) {
            why = "numcassa " + std::to_string(k.numcassa) + " is outside 1.." +
                  std::to_string(kMaxRegisters);
            return std::nullopt;
        }
        return k;
    } catch (const values::ValueError& e) {
        why = e.what();
        return std::nullopt;
    }
}

std::string notImportedMessage(const ReceiptLine& l, std::int16_t i, const std::string& why) {
    // A refused line may lack its own number: with bnumer Null, bns 3 and register 2 the text
    // begins "Scontrino ? riga 3 della cassa 2".
    auto shown = [](const Value& v) { return v.isNull() ? std::string("?") : v.toText(); };
    return "Scontrino " + shown(l.bnumer) + " riga " + shown(l.bns) + " della cassa " +
           std::to_string(i) + " non importato: " + why;
}

}  // namespace qor3
