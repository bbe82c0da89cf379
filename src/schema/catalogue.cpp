/*
 * Holds the tables and fields of five kinds of database as constant data and hands out the set for
 * one kind through layoutOf. Each kind has its own list of layouts, and a layout's optional third
 * list names those of its fields that are stored without a type. The fatte and vente headers pass
 * through withVatSlots while the lists are built, which adds their repeated VAT columns; after
 * that the data does not change. The same table name can stand under several kinds with different
 * fields, as codean and fatte do for Main and Register, so a field added under one kind has to be
 * considered separately for the other.
 */
#include "schema/catalogue.h"

namespace qor3::schema {
namespace {

// A header of the sale/invoice layout: the fields given, then imp, iva, ims of slots 01..07.
TableLayout withVatSlots(TableLayout t) {
    // The fields come out slot by slot: imp01, iva01, ims01, then imp02 and so on to ims07, 21 in
    // all. The "0" is a fixed prefix and not padding, so the names hold two digits only while slot
    // stays below 10; a slot 10 would give imp010. Wrapping "0" in std::string makes the + a
    // string concatenation, since two plain character pointers cannot be added.
    for (int slot = 1; slot <= 7; ++slot)
        for (const char* f : {"imp", "iva", "ims"})
            t.fields.push_back(f + std::string("0") + std::to_string(slot));
    // The layout came in by value, so the braced list at each use is extended in place and handed
    // back. Its untyped list is not touched, which leaves the slot fields among the typed ones.
    return t;
}

// The accented letter in società is part of the table name, so saving this source in another
// encoding can change the name that is looked for.
const std::vector<TableLayout> kCompany = {
    {"società", {"codute", "database"}},
    {"inizio", {"codute"}},
};
// In listi01, ivart, codrep and flag_peso are untyped because the article stage copies the
// register's ivart, codrep and tipart into them as stored, whether number or text. In codean, aggi
// is the mark by which that stage tells the rows it may refresh; the register's codean carries
// flagagg instead.
const std::vector<TableLayout> kMain = {
    {"automa", {"codice", "aaa"}, {"aaa"}},
    {"utenti", {"codutente", "nrpos"}},
    {"casse", {"numero", "percorsoint", "aggiornopuntidacassa", "datauap"}},
    {"listi01",
     {"codart", "desart",  "umart",   "ricart",  "przart",  "przpub",  "imbart",    "ivart",
      "cobart", "sc1art",  "sc2art",  "sc3art",  "cofart",  "cosiva",  "fl1art",    "fl2art",
      "fl3art", "desfor",  "desgru",  "dessot",  "data1",   "data2",   "colli",     "tipges",
      "tipart", "annoco",  "qinv",    "qacq",    "qres",    "qven",    "qgia",      "datreg",
      "colore", "codafo",  "cosmp",   "scopro",  "przpro",  "scosal",  "przsal",    "valgia",
      "q1",     "sq1",     "q2",      "sq2",     "scomi",   "prztot",  "desrep",    "descas",
      "codrep", "dultord", "qultord", "dultven", "qultven", "dultora", "dultcar",   "qultcar",
      "scomag", "marg",    "cosoff",  "margof",  "quaco",   "codgru",  "codfor",    "datagg",
      "taglia", "codpro",  "numpro",  "stapro",  "sel",     "note",    "flag_peso", "umquaco",
      "datasca"},
     {"ivart",  "fl1art", "fl2art", "fl3art", "colli",  "tipges", "tipart", "colore",   "scopro",
      "przpro", "scosal", "przsal", "q1",     "sq1",    "q2",     "sq2",    "scomi",    "prztot",
      "codrep", "scomag", "cosoff", "margof", "codfor", "taglia", "codpro", "flag_peso"}},
    {"codean",
     {"eanare", "codare", "colare",  "tagliare", "einv",    "eacq",  "eres",   "even",
      "egia",   "codlis", "desart",  "desfor",   "flagean", "neti",  "codafo", "qtaord",
      "pezzix", "prezzo", "prezzox", "stato",    "aggi",    "unita", "soglia", "omaggio",
      "puntif", "scoval", "codpro",  "mix",      "sconto"},
     {"colare", "tagliare", "codlis", "desfor", "neti", "unita", "soglia", "omaggio", "puntif",
      "scoval", "codpro", "mix", "sconto"}},
    {"aliquote", {"codali", "perce"}},
    {"reparti", {"codice", "iva"}},
    {"clienti", {"trasmesso", "tessera", "punticum", "puntisca", "puntisal", "flagagg", "dataagg"}},
    {"numeri", {"codutente", "anno", "tipo", "descrizione", "ultnum"}},
    withVatSlots(
        {"fatte",
         {"codutente", "anno",       "numero",  "codtipdoc",    "dataor",  "ora",
          "cliente",   "dsccliente", "codsede", "dscsede",      "codlis",  "fl1ts",
          "regis",     "commesso",   "annofa",  "numfa",        "datafa",  "causa",
          "spese",     "bolli",      "agente",  "codPagamento", "tipodoc", "totale",
          "totimp",    "totiva",     "dataUs",  "oraUs",        "aspetto", "porto",
          "acura",     "colli",      "peso",    "note",         "omaggio", "fatturadascontrino"}}),
    {"fatmo", {"codute", "bnumer",   "bannoc",    "codtipdoc",   "bns",     "articoli",
               "unitam", "colli",    "dscColore", "bdator",      "imballo", "costof",
               "cosmp",  "quantita", "bflag1",    "bflag2",      "tipmov",  "descrizione",
               "iva",    "prezzo",   "totrig",    "totaleivato", "eanrig",  "codafo",
               "scopro", "przpro",   "sconto",    "commesso",    "taglia",  "desfor",
               "desgru", "annobo",   "numbo",     "databo",      "provvi",  "codrep"}},
};
// The 23 fields given for vente and the 21 slot fields make 44. A field named in an untyped list
// must stand in the main list too, as commesso, taglia and tipobattuta do in venmo.
const std::vector<TableLayout> kSales = {
    withVatSlots({"vente", {"anno",    "agente",   "dataor",    "numero",  "totale",     "totimp",
                            "totiva",  "regis",    "codutente", "cliente", "dsccliente", "codsede",
                            "dscsede", "commesso", "annofa",    "numfa",   "causa",      "spese",
                            "bolli",   "tipodoc",  "colli",     "peso",    "omaggio"}}),
    {"venmo",
     {"bnumer",  "bannoc",   "tipmov",   "bflag2",      "totiva",     "iva",    "totrig",
      "codute",  "bns",      "bdator",   "articoli",    "unitam",     "prezzo", "costof",
      "cosmp",   "quantita", "bflag1",   "descrizione", "eanrig",     "colli",  "codafo",
      "scopro",  "przpro",   "sconto",   "commesso",    "dscColore",  "taglia", "desfor",
      "desgru",  "annobo",   "numbo",    "provvi",      "codrep",     "desrep", "ricarica",
      "totcos",  "numsco",   "numscons", "orainsec",    "ora",        "numcas", "cassa",
      "tessera", "descli",   "pivacli",  "codfis",      "tipobattuta"},
     {"commesso", "taglia", "tipobattuta"}},
};
// One table without a third list, so its untyped list is empty.
const std::vector<TableLayout> kLoyalty = {
    {"movtessere", {"tessera", "data", "numsco", "numcassa", "tipo", "ora", "punti", "descli"}},
};
// The register's side of the article exchange is codean: the stage selects the rows whose flagagg
// is "A" and sets "T" once a row is taken over. Its ivart, codrep and tipart are untyped like the
// listi01 fields that receive them, so a change of typing here has to be matched there.
const std::vector<TableLayout> kRegister = {
    {"Semafori", {"Flag1"}},
    {"codean",
     {"eanare", "desart", "przpub", "ivart", "codrep", "tipart", "flagagg"},
     {"ivart", "codrep", "tipart"}},
    withVatSlots({"fatte", {"fl1ts",        "anno",    "numero",     "codtipdoc", "dataor",
                            "ora",          "cliente", "dsccliente", "codsede",   "dscsede",
                            "codlis",       "regis",   "commesso",   "annofa",    "numfa",
                            "datafa",       "causa",   "spese",      "bolli",     "agente",
                            "codpagamento", "tipodoc", "totale",     "totimp",    "totiva"}}),
    {"fatmo",
     {"bnumer", "bannoc",      "codtipdoc", "bns",      "bdator",    "articoli",    "eanrig",
      "unitam", "imballo",     "costof",    "cosmp",    "quantita",  "bflag1",      "bflag2",
      "tipmov", "descrizione", "iva",       "prezzo",   "totrig",    "totaleivato", "codafo",
      "scopro", "przpro",      "sconto",    "commesso", "dsccolore", "taglia",      "desfor",
      "desgru", "annobo",      "numbo",     "databo",   "provvi",    "codrep"}},
    {"movimenti",
     {"bflag3", "aggiornogiacenza", "bdator",      "bnumer",     "bora",   "bns",
      "eanrig", "codrep",           "descrizione", "quantita",   "prezzo", "totrig",
      "sconto", "operatore",        "tiporecord",  "numcassa",   "bflag1", "tessera",
      "descli", "pivacli",          "codfis",      "tipobattuta"},
     {"operatore", "tipobattuta"}},
};

}  // namespace

// The reference stays valid until the program ends, so callers need no copy. The lists are filled
// during static initialization, and a global in another source file whose initializer calls this
// may run before them and find an empty list.
const std::vector<TableLayout>& layoutOf(DatabaseKind kind) {
    // There is no default case, so a compiler that checks switches over enums can report a new
    // DatabaseKind that has no case here. Until it gets one, such a kind falls through to the
    // register's list.
    switch (kind) {
        case DatabaseKind::Company:
            return kCompany;
        case DatabaseKind::Main:
            return kMain;
        case DatabaseKind::Sales:
            return kSales;
        case DatabaseKind::Loyalty:
            return kLoyalty;
        case DatabaseKind::Register:
            break;
    }
    // Register leaves the switch and returns here, which gives the function a return value on
    // every path.
    return kRegister;
}

}  // namespace qor3::schema
