-- Main database (dati.mdb): settings, registers, catalogue, VAT rates, departments,
-- loyalty customers, document counters and the invoices copied from the registers.
-- Dates are ISO-8601 texts; barcodes compare with trailing blanks ignored (RTRIM).
-- Fields that may hold a number or a text (or whatever a writer puts there) have no declared
-- type: the engine then keeps a text as a text and a number as a number.

-- Settings record of a company, found by codice = company code; aaa switches the
-- article stage on (a text whose leading number is read).
CREATE TABLE automa (
    codice INTEGER NOT NULL,
    aaa
);
CREATE INDEX automa_codice ON automa(codice);

-- Company user record: nrpos is the number of cash registers (at most 10).
CREATE TABLE utenti (
    codutente INTEGER NOT NULL,
    nrpos INTEGER
);
CREATE INDEX utenti_codutente ON utenti(codutente);

-- One record per cash register: where its own database is, and its loyalty hand-over state
-- ("NONFA" while the register still has loyalty changes to receive).
CREATE TABLE casse (
    numero INTEGER NOT NULL,
    descrizione TEXT DEFAULT '',
    percorsoint TEXT,
    aggiornopuntidacassa TEXT DEFAULT '',
    datauap TEXT
);
CREATE INDEX casse_numero ON casse(numero);

-- Articles (price list). codart is the key ("primary"): a new article takes the highest + 1.
CREATE TABLE listi01 (
    codart INTEGER PRIMARY KEY,
    desart TEXT,
    umart TEXT,
    ricart REAL,
    przart REAL,
    przpub REAL,            -- public (shelf) price
    imbart REAL,
    ivart,                  -- VAT code
    cobart REAL,
    sc1art REAL,
    sc2art REAL,
    sc3art REAL,
    cofart REAL,            -- supplier cost
    cosiva REAL,
    fl1art,
    fl2art,
    fl3art,
    desfor TEXT,            -- supplier description
    desgru TEXT,            -- group description
    dessot TEXT,
    data1 TEXT,
    data2 TEXT,
    colli,
    tipges,
    tipart,
    annoco INTEGER,
    qinv REAL DEFAULT 0,    -- stock columns: qgia = qinv + qacq - qres - qven
    qacq REAL DEFAULT 0,
    qres REAL DEFAULT 0,
    qven REAL DEFAULT 0,
    qgia REAL DEFAULT 0,
    datreg TEXT,
    colore,
    codafo TEXT,            -- supplier code
    cosmp REAL,             -- average cost = valgia / qgia
    scopro,
    przpro,
    scosal,
    przsal,
    valgia REAL DEFAULT 0,  -- stock value = qgia * cofart
    q1,
    sq1,
    q2,
    sq2,
    scomi,
    prztot,
    desrep TEXT,            -- department description
    descas TEXT,
    codrep,                 -- department code
    dultord TEXT,
    qultord REAL,
    dultven TEXT,           -- day of the last sale
    qultven REAL,           -- quantity sold on dultven
    dultora TEXT,
    dultcar TEXT,
    qultcar REAL,
    scomag,
    marg REAL,
    cosoff,
    margof,
    quaco REAL,
    codgru INTEGER,
    codfor,
    datagg TEXT,            -- date of the last change
    taglia,
    codpro,
    numpro INTEGER,         -- offer number; above 0 while on offer
    stapro TEXT,
    sel TEXT,
    note TEXT,
    flag_peso,
    umquaco TEXT,
    datasca TEXT
);

-- Barcodes of the articles: eanare (index "keyean") belongs to article codare.
-- Price-embedded codes start with "2" and are stored as 7 characters, "00000" and a check digit.
CREATE TABLE codean (
    eanare TEXT COLLATE RTRIM,
    codare INTEGER,
    colare,
    tagliare,
    einv REAL DEFAULT 0,    -- barcode stock columns: egia = einv + eacq - eres - even
    eacq REAL DEFAULT 0,
    eres REAL DEFAULT 0,
    even REAL DEFAULT 0,
    egia REAL DEFAULT 0,
    codlis,
    desart TEXT,
    desfor,
    flagean TEXT,
    neti,
    codafo TEXT,
    qtaord REAL,
    pezzix REAL,            -- pieces per scanned unit
    prezzo REAL,
    prezzox REAL,
    stato TEXT,
    aggi TEXT,              -- "A": created from a register, refreshed by its later changes
    unita,
    soglia,
    omaggio,
    puntif,
    scoval,
    codpro,
    mix,
    sconto
);
CREATE INDEX keyean ON codean(eanare);
CREATE INDEX codean_codare ON codean(codare);
-- Lines sold without a code are matched on the first 25 characters of the description,
-- compared with exactly this expression.
CREATE INDEX codean_desart25 ON codean(trim(substr(desart,1,25)));

-- VAT rates: two-digit code ("04", "10", "22") and percentage.
CREATE TABLE aliquote (
    codali TEXT,
    perce INTEGER,
    descrizione TEXT DEFAULT ''
);
CREATE INDEX codali ON aliquote(codali);

-- Departments, searched by their 16-bit code through the index "reparto"; iva is the
-- department's VAT code.
CREATE TABLE reparti (
    codice INTEGER,
    descrizione TEXT DEFAULT '',
    iva INTEGER
);
CREATE INDEX reparto ON reparti(codice);

-- Loyalty customers, found by card number; trasmesso "R" after a points change, "T" once
-- every register has received it.
CREATE TABLE clienti (
    codice INTEGER,
    ragsoc TEXT DEFAULT '',
    tessera TEXT,
    punticum INTEGER DEFAULT 0,   -- points earned
    puntisca INTEGER DEFAULT 0,   -- points redeemed
    puntisal INTEGER DEFAULT 0,   -- balance = punticum - puntisca
    flagagg TEXT DEFAULT '',
    trasmesso TEXT DEFAULT '',
    dataagg TEXT
);
CREATE INDEX clienti_tessera ON clienti(tessera);
CREATE INDEX clienti_trasmesso ON clienti(trasmesso);

-- Document counters: last number used per company, year and type ("VE" for sales, an
-- invoice's codtipdoc for invoices).
CREATE TABLE numeri (
    codutente INTEGER,
    anno INTEGER,
    tipo TEXT,
    descrizione TEXT,
    ultnum INTEGER DEFAULT 0
);
CREATE INDEX numeri_key ON numeri(codutente, anno, tipo);

-- Invoice headers; invoices copied from a register keep its number (key numero, anno,
-- codtipdoc). Totals and the seven VAT slots (imp, iva, ims + slot 01..07) as in vente.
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
    codPagamento TEXT,
    tipodoc TEXT,
    totale REAL,
    totimp REAL,
    totiva REAL,
    dataUs TEXT,
    oraUs TEXT DEFAULT '',
    aspetto TEXT DEFAULT '',
    porto TEXT DEFAULT '',
    acura TEXT DEFAULT '',
    colli REAL,
    peso REAL,
    note TEXT,
    omaggio REAL,
    fatturadascontrino TEXT,
    imp01 REAL, iva01 TEXT, ims01 REAL,
    imp02 REAL, iva02 TEXT, ims02 REAL,
    imp03 REAL, iva03 TEXT, ims03 REAL,
    imp04 REAL, iva04 TEXT, ims04 REAL,
    imp05 REAL, iva05 TEXT, ims05 REAL,
    imp06 REAL, iva06 TEXT, ims06 REAL,
    imp07 REAL, iva07 TEXT, ims07 REAL
);
CREATE INDEX fatte_key ON fatte(numero, anno, codtipdoc);

-- Invoice lines, linked to the header by bnumer = numero, bannoc = anno and codtipdoc,
-- numbered by bns.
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
    dscColore TEXT,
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
