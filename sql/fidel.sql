-- Loyalty database (fidel.mdb, beside dati.mdb).

-- Card movements: one record per loyalty receipt line booked (types 23 earned, 24 redeemed).
-- A movement is identified by card, receipt day, receipt number, register and type.
CREATE TABLE movtessere (
    tessera TEXT,
    data TEXT,              -- receipt date, "YYYY-MM-DD"
    numsco INTEGER,         -- receipt number at the register
    numcassa INTEGER,       -- register number
    tipo INTEGER,           -- 23 or 24
    ora TEXT,               -- receipt time
    punti REAL,             -- points of the line (the receipt quantity)
    descli TEXT DEFAULT ''
);
-- The day comes last: it is compared as a range of texts (with or without a time of day).
CREATE INDEX movtessere_key ON movtessere(tessera, numsco, numcassa, tipo, data);
