/*
 * Checks the rewriting of `?` marks into PostgreSQL's `$n` parameters, as text alone and with no
 * server. One table gives each statement with its expected rewriting and parameter count; marks
 * inside literals, quoted names, comments and dollar quotes must come through untouched.
 */
#include "db/postgres/placeholders.h"

#include <gtest/gtest.h>

namespace qor3::db::pg {
namespace {

TEST(NumberParameters, NumbersMarksOutsideLiteralsNamesAndComments) {
    struct Case {
        const char* sql;
        const char* numbered;
        // The highest parameter number, not the count of marks: `a = ?3 AND b = ?` has two marks,
        // but the bare one follows 3 and becomes $4, so 4 is expected.
        int parameters;
    };
    const Case cases[] = {
        {"SELECT 1", "SELECT 1", 0},
        {"a = ? AND b = ?", "a = $1 AND b = $2", 2},
        {"a = '?' AND b = ?", "a = '?' AND b = $1", 1},
        {"a = 'it''s ?' AND b = ?", "a = 'it''s ?' AND b = $1", 1},
        {"a = '' AND b = ?", "a = '' AND b = $1", 1},
        {"\"col?\" = ?", "\"col?\" = $1", 1},
        {"\"a\"\"?\" = ?", "\"a\"\"?\" = $1", 1},
        {"a = ? -- why? \n AND b = ?", "a = $1 -- why? \n AND b = $2", 2},
        {"a = ? -- trailing ?", "a = $1 -- trailing ?", 1},
        {"/* ? /* nested ? */ ? */ a = ?", "/* ? /* nested ? */ ? */ a = $1", 1},
        {"a = E'\\' ?' AND b = ?", "a = E'\\' ?' AND b = $1", 1},
        {"a = $$ ? $$ AND b = ?", "a = $$ ? $$ AND b = $1", 1},
        {"a = $t$ ? $t$ AND b = ?", "a = $t$ ? $t$ AND b = $1", 1},
        {"a = ?3 AND b = ?", "a = $3 AND b = $4", 4},
        {"a = ?2 AND b = ?1", "a = $2 AND b = $1", 2},
        {"a = '?", "a = '?", 0},  // an unterminated literal stays one
        {"a - -? OR a/?", "a - -$1 OR a/$2", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        NumberedSql out = numberParameters(c.sql);
        EXPECT_EQ(out.text, c.numbered);
        EXPECT_EQ(out.parameters, c.parameters);
    }
}

}  // namespace
}  // namespace qor3::db::pg
