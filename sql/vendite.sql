-- Sales database (vendite.mdb, beside dati.mdb): the registers' sales, one header per
-- register and calendar day, one line per receipt line.
-- Fields that may hold a number or a text (or whatever a writer puts there) have no declared
-- type: the engine then keeps a text as a text and a number as a number.

-- Sale headers: key anno + numero; agente is the register. regis is " " after an import
-- run and "R" once the register has closed the day. Totals and VAT slots 01..07.
CREATE TABLE vente (
    codutente INTEGER,
    anno INTEGER,
    numero INTEGER,
    dataor TEXT,
    cliente INTEGER,
    dsccliente TEXT,
    codsede INTEGER,
    dscsede TEXT,
    commesso INTEGER,
    annofa INTEGER,
    numfa INTEGER,
    causa TEXT,
    spese REAL,
    bolli REAL,
    agente INTEGER,
    tipodoc TEXT,
    colli REAL,
    peso REAL,
    omaggio REAL,
    regis TEXT,
    totale REAL,
    totimp REAL,
    totiva REAL,
    imp01 REAL, iva01 TEXT, ims01 REAL,
    imp02 REAL, iva02 TEXT, ims02 REAL,
    imp03 REAL, iva03 TEXT, ims03 REAL,
    imp04 REAL, iva04 TEXT, ims04 REAL,
    imp05 REAL, iva05 TEXT, ims05 REAL,
    imp06 REAL, iva06 TEXT, ims06 REAL,
    imp07 REAL, iva07 TEXT, ims07 REAL
);
CREATE INDEX vente_key ON vente(anno, agente, dataor, numero);

-- Sale lines, linked to the header by bannoc = anno and bnumer = numero, numbered by bns.
-- numsco, numscons, orainsec and cassa identify the receipt line a sale line came from.
CREATE TABLE venmo (
    codute INTEGER,
    bannoc INTEGER,
    bnumer INTEGER,
    bns INTEGER,
    bdator TEXT,
    articoli INTEGER,
    unitam TEXT,
    prezzo REAL,
    costof REAL,
    cosmp REAL,
    quantita REAL,
    tipmov TEXT,            -- "AR" for an article line, " " otherwise
    descrizione TEXT,
    iva TEXT,               -- two-digit VAT code
    totrig REAL,            -- line total without VAT
    totiva REAL,            -- line total with VAT
    eanrig TEXT COLLATE RTRIM,
    colli REAL,
    codafo TEXT,
    przpro REAL,
    sconto REAL,
    commesso,
    dscColore TEXT,
    taglia,
    desfor TEXT,
    desgru TEXT,
    annobo INTEGER,
    numbo INTEGER,
    provvi REAL,
    codrep INTEGER,
    desrep TEXT,
    ricarica REAL,
    totcos REAL,
    numsco INTEGER,         -- receipt number at the register
    numscons INTEGER,       -- line number within the receipt
    orainsec INTEGER,       -- receipt time in seconds since midnight
    ora TEXT,
    numcas INTEGER,
    cassa INTEGER,
    bflag2 TEXT,            -- "A" keeps the line out of registration
    scopro INTEGER,
    tessera TEXT,
    descli TEXT,
    pivacli TEXT,
    codfis TEXT,
    tipobattuta,
    bflag1 TEXT
);
-- The day comes last: it is compared as a range of texts (with or without a time of day).
CREATE INDEX venmo_receipt ON venmo(cassa, numsco, numscons, orainsec, bdator);
CREATE INDEX venmo_sale ON venmo(bannoc, bnumer, bns);
