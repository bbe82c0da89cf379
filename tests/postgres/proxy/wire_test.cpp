/*
 * Checks the framing, the COMMIT test, the tracking of prepared SQL and the log text against
 * messages built by hand. The helpers build on each other: uint32 and cstr make fields, message()
 * frames a body, and parse, bind, execute, query and closeMessage make the client's messages.
 * only() turns such bytes back into a Message for the functions that take one. Most tests run a
 * table of cases, with SCOPED_TRACE naming the case that failed.
 */
#include "wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qor3::pgproxy {
namespace {

// Big-endian, and always four characters, zeros included: 12 gives 00 00 00 0c.
std::string uint32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A typed message: its type, its length field, its body.
std::string message(char type, const std::string& body) {
    // The length field counts itself but not the type byte, hence the 4.
    return std::string(1, type) + uint32(static_cast<std::uint32_t>(body.size() + 4)) + body;
}

// The NUL is added as a counted character; appending the literal "\0" would add nothing.
std::string cstr(const std::string& s) { return s + std::string(1, '\0'); }

std::string parse(const std::string& name, const std::string& sql) {
    // The two zero bytes are a 16-bit count of parameter types, none here.
    return message('P', cstr(name) + cstr(sql) + std::string(2, '\0'));
}
std::string bind(const std::string& portal, const std::string& statement) {
    // Six zero bytes are three 16-bit counts, all zero: parameter formats, parameters and result
    // formats.
    return message('B', cstr(portal) + cstr(statement) + std::string(6, '\0'));
}
// The trailing zero is the row limit, meaning no limit.
std::string execute(const std::string& portal) { return message('E', cstr(portal) + uint32(0)); }
std::string query(const std::string& sql) { return message('Q', cstr(sql)); }
std::string closeMessage(char kind, const std::string& name) {
    return message('C', std::string(1, kind) + cstr(name));
}

// The Message points into `bytes`, so a call on a temporary must use the result within the same
// full expression, as the tests here do.
Message only(const std::string& bytes) {
    const auto m = splitMessage(bytes);
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(m.has_value());
    EXPECT_EQ(m->size(), bytes.size());
    return *m;
}

TEST(Wire, OpeningPacketsAreKnownByTheirCode) {
    struct Case {
        std::uint32_t code;
        Opening kind;
    };
    for (const Case& c : std::vector<Case>{{196608, Opening::Startup},
                                           {80877103, Opening::SslRequest},
                                           {80877104, Opening::GssEncRequest},
                                           {80877102, Opening::CancelRequest},
                                           {131072, Opening::Other}}) {
        SCOPED_TRACE(c.code);
        // 4 bytes of length, 4 of code and 4 of payload make the 12 that the length field states.
        const std::string packet = uint32(12) + uint32(c.code) + "abcd";
        EXPECT_FALSE(splitOpening(packet.substr(0, 11)).has_value());
        // The bytes of a following packet must not be counted, so the size stays 12.
        const auto opening = splitOpening(packet + "next");
        ASSERT_TRUE(opening.has_value());
        EXPECT_EQ(opening->kind, c.kind);
        EXPECT_EQ(opening->size, 12u);
    }
    // Eight bytes are present, but a length of 4 leaves no room for the code.
    EXPECT_THROW(splitOpening(uint32(4) + uint32(196608)), WireError);
}

TEST(Wire, MessagesSplitAtTheirLength) {
    const std::string two = query("SELECT 1") + message('S', "");
    const auto first = splitMessage(two);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->type, 'Q');
    EXPECT_EQ(first->length, 4u + 9u);
    EXPECT_EQ(first->body, std::string("SELECT 1") + '\0');
    // The first message's size() is 14, which is where the second one starts.
    const auto second = splitMessage(std::string_view(two).substr(first->size()));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->type, 'S');
    EXPECT_EQ(second->size(), 5u);
    // Each shorter prefix, from 0 to 13 bytes, must be reported as incomplete and not as an error.
    for (std::size_t cut = 0; cut < first->size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(splitMessage(two.substr(0, cut)).has_value());
    }
    EXPECT_THROW(splitMessage(std::string("Q") + uint32(3)), WireError);
    // The length is over kMaxMessageLength, and must throw with only five bytes present instead of
    // waiting for the rest.
    EXPECT_THROW(splitMessage(std::string("d") + uint32(0x7fffffff)), WireError);
}

TEST(Wire, CommitIsKnownInItsForms) {
    struct Case {
        const char* sql;
        bool commit;
    };
    // The false cases cover a longer word, a COMMIT with other words after it, a COMMIT among
    // other statements, and the word inside a literal.
    for (const Case& c : std::vector<Case>{{"COMMIT", true},
                                           {"commit", true},
                                           {"  Commit ;", true},
                                           {"COMMIT;", true},
                                           {"commit work", true},
                                           {"COMMIT\n TRANSACTION;", true},
                                           {"COMMITS", false},
                                           {"COMMIT PREPARED 'x'", false},
                                           {"INSERT INTO t VALUES (1); COMMIT", false},
                                           {"COMMIT; SELECT 1", false},
                                           {"ROLLBACK", false},
                                           {"", false},
                                           {"SELECT 'COMMIT'", false}}) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(isCommit(c.sql), c.commit);
    }
}

TEST(Wire, AnExecuteIsKnownByTheStatementItsPortalBinds) {
    // `runs` is what PreparedSql::run must return for this message; it is empty when the message
    // runs nothing or runs SQL that is not known.
    struct Step {
        std::string bytes;
        std::string runs;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // In the closing case, portal "p" is gone after its Close, and "q" is bound to a statement
    // already closed, so both Executes give an empty text.
    const std::vector<Case> cases = {
        {"simple query", {{query("COMMIT"), "COMMIT"}}},
        {"unnamed statement and portal",
         {{parse("", "COMMIT"), ""}, {bind("", ""), ""}, {execute(""), "COMMIT"}}},
        {"named statement, executed later",
         {{parse("c1", "COMMIT"), ""},
          {parse("", "INSERT INTO t VALUES ($1)"), ""},
          {bind("", ""), ""},
          {execute(""), "INSERT INTO t VALUES ($1)"},
          {bind("p", "c1"), ""},
          {execute("p"), "COMMIT"}}},
        {"a statement parsed again under the same name",
         {{parse("s", "COMMIT"), ""},
          {parse("s", "SELECT 1"), ""},
          {bind("", "s"), ""},
          {execute(""), "SELECT 1"}}},
        {"a portal bound again",
         {{parse("c", "COMMIT"), ""},
          {parse("i", "SELECT 2"), ""},
          {bind("", "c"), ""},
          {bind("", "i"), ""},
          {execute(""), "SELECT 2"}}},
        {"a closed statement and portal run nothing known",
         {{parse("c", "COMMIT"), ""},
          {bind("p", "c"), ""},
          {closeMessage('P', "p"), ""},
          {execute("p"), ""},
          {closeMessage('S', "c"), ""},
          {bind("q", "c"), ""},
          {execute("q"), ""}}},
        {"a simple query drops the unnamed portal",
         {{parse("", "COMMIT"), ""},
          {bind("", ""), ""},
          {query("SELECT 3"), "SELECT 3"},
          {execute(""), ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One tracker per case: the steps build on each other, but the cases must not.
        PreparedSql prepared;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(prepared.run(only(c.steps[i].bytes)), c.steps[i].runs);
        }
    }
}

TEST(Wire, AFieldWithoutItsNulIsABrokenStream) {
    // These messages have a correct length, so only() accepts them and the error comes from
    // reading the fields. In the Parse, the name is terminated and the SQL is not.
    EXPECT_THROW(frontendFields(only(message('Q', "COMMIT"))), WireError);
    EXPECT_THROW(frontendFields(only(message('P', cstr("s") + "COMMIT"))), WireError);
    EXPECT_THROW(frontendFields(only(message('C', ""))), WireError);
}

TEST(Wire, CommandTagsAreReadFromCommandComplete) {
    EXPECT_EQ(commandTag(only(message('C', cstr("COMMIT")))), "COMMIT");
    EXPECT_EQ(commandTag(only(message('C', cstr("INSERT 0 1")))), "INSERT 0 1");
    EXPECT_EQ(commandTag(only(message('Z', "I"))), "");
}

TEST(Wire, PrintableEscapesAndCutsAtWholeCharacters) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string shown;
    };
    // The text with a NUL inside is given its length, 4, or it would end at the "x".
    // "caff\xc3\xa8" is five characters in six bytes, so a limit of 5 must keep both bytes of the
    // last letter.
    for (const Case& c : std::vector<Case>{
             {"SELECT 1", 60, "SELECT 1"},
             {"a\nb\tc\"d\\e", 60, "a\\nb\\tc\\\"d\\\\e"},
             {std::string("x\0y\x1b", 4), 60, "x\\x00y\\x1b"},
             {"abcdef", 3, "abc"},
             {"caff\xc3\xa8 latte", 5, "caff\xc3\xa8"},
             {"\xc3\xa8\xc3\xa8\xc3\xa8", 2, "\xc3\xa8\xc3\xa8"},
         }) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(printable(c.text, c.max), c.shown);
    }
}

}  // namespace
}  // namespace qor3::pgproxy
