-- Register database (\\host\cassa\archivi\cassa.mdb): the register software's own data,
-- shared with the back office. The hand-over rests on flag fields: Semafori.Flag1,
-- codean.flagagg, movimenti.aggiornogiacenza.
-- Fields that may hold a number or a text (or whatever a writer puts there) have no declared
-- type: the engine then keeps a text as a text and a number as a number.

-- One record: 0 or 2 while the register leaves its database free, any other value busy.
CREATE TABLE Semafori (
    Flag1 INTEGER
);

-- Barcodes added or changed at the register: flagagg "A" waiting, "T" taken over.
CREATE TABLE codean (
    eanare TEXT COLLATE RTRIM,
    desart TEXT,
    przpub REAL,
    ivart,
    codrep,
    tipart,
    flagagg TEXT
);
CREATE INDEX codean_flagagg ON codean(flagagg);

-- Invoices issued at the register (fl1ts "F" for the back office to copy), laid out like
-- the back office's invoice headers.
CREATE TABLE fatte (
    codutente INTEGER,
    anno INTEGER,
    numero INTEGER,
    codtipdoc TEXT,
    dataor TEXT,
    ora TEXT,
    cliente INTEGER,
    dsccliente TEXT,
    codsede INTEGER,
    dscsede TEXT,
    codlis INTEGER,
    fl1ts TEXT,
    regis TEXT,
    commesso INTEGER,
    annofa INTEGER,
    numfa INTEGER,
    datafa TEXT,
    causa TEXT,
    spese REAL,
    bolli REAL,
    agente INTEGER,
    codpagamento TEXT,
    tipodoc TEXT,
    totale REAL,
    totimp REAL,
    totiva REAL,
    dataUs TEXT,
    oraUs TEXT,
    aspetto TEXT,
    porto TEXT,
    acura TEXT,
    colli REAL,
    peso REAL,
    note TEXT,
    omaggio REAL,
    imp01 REAL, iva01 TEXT, ims01 REAL,
    imp02 REAL, iva02 TEXT, ims02 REAL,
    imp03 REAL, iva03 TEXT, ims03 REAL,
    imp04 REAL, iva04 TEXT, ims04 REAL,
    imp05 REAL, iva05 TEXT, ims05 REAL,
    imp06 REAL, iva06 TEXT, ims06 REAL,
    imp07 REAL, iva07 TEXT, ims07 REAL
);
CREATE INDEX fatte_key ON fatte(numero, anno, codtipdoc);
CREATE INDEX fatte_fl1ts ON fatte(fl1ts);

-- Lines of the register's invoices (articoli 0: the article is found by its barcode).
CREATE TABLE fatmo (
    codute INTEGER,
    bnumer INTEGER,
    bannoc INTEGER,
    codtipdoc TEXT,
    bns INTEGER,
    bdator TEXT,
    articoli INTEGER,
    unitam TEXT,
    imballo REAL,
    costof REAL,
    cosmp REAL,
    quantita REAL,
    bflag1 TEXT,
    bflag2 TEXT,
    tipmov TEXT,
    descrizione TEXT,
    iva TEXT,
    prezzo REAL,
    totrig REAL,
    totaleivato REAL,
    eanrig TEXT COLLATE RTRIM,
    colli REAL,
    codafo TEXT,
    scopro REAL,
    przpro REAL,
    sconto REAL,
    commesso INTEGER,
    dsccolore TEXT,
    taglia TEXT,
    desfor TEXT,
    desgru TEXT,
    annobo INTEGER,
    numbo INTEGER,
    databo TEXT,
    provvi REAL,
    codrep INTEGER
);
CREATE INDEX fatmo_key ON fatmo(bnumer, bannoc, codtipdoc, bns);

-- Receipt lines written by the register: bflag3 "S" lines are imported while
-- aggiornogiacenza is "N", and marked "S" once they are in the back-office sales.
-- eanrig holds a barcode, a price-embedded code starting with "2", or 13 NUL characters
-- for a line sold without a code. tiporecord: 10 or less articles, 23/24 loyalty points.
CREATE TABLE movimenti (
    bflag3 TEXT,
    aggiornogiacenza TEXT,
    bdator TEXT,            -- receipt date, "YYYY-MM-DD"
    bnumer INTEGER,         -- receipt number
    bora TEXT,              -- receipt time, "HH:MM:SS"
    bns INTEGER,            -- line number within the receipt
    eanrig TEXT COLLATE RTRIM,
    codrep INTEGER,
    descrizione TEXT,
    quantita REAL,
    prezzo REAL,
    totrig REAL,            -- line total with VAT
    sconto REAL,
    operatore,
    tiporecord INTEGER,
    numcassa INTEGER,
    bflag1 TEXT,
    tessera TEXT,           -- loyalty card of the receipt, Null without one
    descli TEXT,
    pivacli TEXT,
    codfis TEXT,
    tipobattuta
);
CREATE INDEX movimenti_waiting ON movimenti(aggiornogiacenza, bflag3);
