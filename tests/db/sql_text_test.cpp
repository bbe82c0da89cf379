/*
 * Checks two helpers that read SQL text: one turns round the direction of an ORDER BY list, the
 * other tells whether a text is a number.
 */
#include "db/sql_text.h"

#include <gtest/gtest.h>

namespace qor3::db {
namespace {

// A term without a direction counts as ascending. Commas inside parentheses do not split terms,
// and "descr" is a column, not a DESC.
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

// Blanks may surround a number but not divide it, and a point needs a digit on one side.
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
