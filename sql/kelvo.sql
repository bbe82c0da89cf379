-- Company database (C:\vask\kelvo.mdb): the company records that start-up reads.

-- One record per company code; `database` is the full Windows path of the main database.
CREATE TABLE "società" (
    codute INTEGER NOT NULL,
    "database" TEXT,
    ragsoc TEXT DEFAULT ''
);
CREATE INDEX "società_codute" ON "società"(codute);

-- Start-up only checks that the company code has a record here.
CREATE TABLE inizio (
    codute INTEGER NOT NULL
);
CREATE INDEX inizio_codute ON inizio(codute);
