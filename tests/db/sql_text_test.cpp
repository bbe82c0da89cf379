#include "db/sql_text.h"

#include <gtest/gtest.h>

namespace qor3::db {
namespace {

struct ShapeCase {
    const char* source;
    bool updatable;
    const char* table;
    const char* where;
    const char* orderBy;
};

TEST(AnalyseSource, TellsTheOneTableAndItsClauses) {
    const ShapeCase cases[] = {
        {"select * from codean ", true, "codean", "", ""},
        {"select * from codean where flagagg= 'A'", true, "codean", "flagagg= 'A'", ""},
        {"SELECT * FROM casse WHERE aggiornopuntidacassa = 'NONFA' ", true, "casse",
         "aggiornopuntidacassa = 'NONFA'", ""},
        {"select * from listi01  ORDER BY Codart", true, "listi01", "", "Codart"},
        {"select * from movimenti WHERE bflag3 = 'S' and aggiornogiacenza = 'N' order by bdator, "
         "bnumer,bora ",
         true, "movimenti", "bflag3 = 'S' and aggiornogiacenza = 'N'", "bdator, bnumer,bora"},
        {"select * from fatte WHERE  fl1ts = 'F' ", true, "fatte", "fl1ts = 'F'", ""},
        {"select * from clienti where tessera = ?", true, "clienti", "tessera = ?", ""},
        {"Semafori", true, "Semafori", "", ""},
        {"  fatmo ", true, "fatmo", "", ""},
        {"select * from t where d = 'group by x' order by a", true, "t", "d = 'group by x'", "a"},
        {"select * from t where d = 'x order by y'", true, "t", "d = 'x order by y'", ""},
        {"select * from aliquote;", true, "aliquote", "", ""},
        {"select codean.codare AS articoli, listi01.umart AS unitaM ,pezzix  from codean inner "
         "join listi01 on (codean.codare = listi01.codart)",
         false, "", "", ""},
        {"select codare from codean", false, "", "", ""},
        {"select * from codean, listi01", false, "", "", ""},
        {"select * from codean where codare in (select codart from listi01)", false, "", "", ""},
        {"select * from codean limit 5", false, "", "", ""},
        {"select count(*) from codean", false, "", "", ""},
        {"select * from codean group by codare", false, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        SourceShape s = analyseSource(c.source);
        EXPECT_EQ(s.updatable, c.updatable);
        EXPECT_EQ(s.table, c.table);
        EXPECT_EQ(s.where, c.where);
        EXPECT_EQ(s.orderBy, c.orderBy);
    }
}

TEST(ReverseOrder, TurnsEveryTerm) {
    const std::pair<const char*, const char*> cases[] = {
        {"Codart", "Codart DESC"},
        {"bdator, bnumer,bora", "bdator DESC, bnumer DESC, bora DESC"},
        {"a desc, b ASC", "a ASC, b DESC"},
        {"mid(x, 1, 2), y", "mid(x, 1, 2) DESC, y DESC"},
        {"descr", "descr DESC"},
        {"x COLLATE NOCASE DESC", "x COLLATE NOCASE ASC"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(reverseOrder(in), out);
    }
}

TEST(SpellsNumber, ReadsNumbersAsTheEngineDoes) {
    const std::pair<const char*, bool> cases[] = {
        {"12", true},   {"-12", true},  {"+1.5", true},   {" 3 ", true},   {".5", true},
        {"5.", true},   {"1e3", true},  {"1.5E-2", true}, {"", false},     {" ", false},
        {"abc", false}, {"12a", false}, {"1e", false},    {"0x10", false}, {".", false},
        {"1 2", false}, {"--1", false},
    };
    for (const auto& [text, number] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(spellsNumber(text), number);
    }
}

}  // namespace
}  // namespace qor3::db
