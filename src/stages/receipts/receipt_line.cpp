#include "stages/receipts/receipt_line.h"

#include <exception>

#include "run/register_number.h"
#include "run/turn.h"
#include "values/dates.h"
#include "values/numeric.h"

namespace qor3 {

using values::Value;

const char* const kWaitingReceiptLines =
    "select * from movimenti WHERE bflag3 = 'S' and aggiornogiacenza = 'N' order by bdator, "
    "bnumer,bora ";

ReceiptLine ReceiptLine::read(const db::Recordset& s) {
    ReceiptLine l;
    l.bdator = s.field("bdator");
    l.bnumer = s.field("bnumer");
    l.bora = s.field("bora");
    l.bns = s.field("bns");
    l.eanrig = s.field("eanrig");
    l.codrep = s.field("codrep");
    l.descrizione = s.field("descrizione");
    l.quantita = s.field("quantita");
    l.prezzo = s.field("prezzo");
    l.totrig = s.field("totrig");
    l.sconto = s.field("sconto");
    l.operatore = s.field("operatore");
    l.tiporecord = s.field("tiporecord");
    l.numcassa = s.field("numcassa");
    l.bflag1 = s.field("bflag1");
    l.tessera = s.field("tessera");
    l.descli = s.field("descli");
    l.pivacli = s.field("pivacli");
    l.codfis = s.field("codfis");
    l.tipobattuta = s.field("tipobattuta");
    l.aggiornogiacenza = s.field("aggiornogiacenza");
    return l;
}

std::optional<ReceiptKey> checkReceiptLine(const ReceiptLine& l, std::string& why) {
    struct Required {
        const char* name;
        const Value& v;
    };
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
    auto shown = [](const Value& v) { return v.isNull() ? std::string("?") : v.toText(); };
    return "Scontrino " + shown(l.bnumer) + " riga " + shown(l.bns) + " della cassa " +
           std::to_string(i) + " non importato: " + why;
}

}  // namespace qor3
