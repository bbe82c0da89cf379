/*
 * Checks the text helpers against tables of cases, most of them chosen where bytes and characters
 * part ways: accented letters, NUL bytes inside a text and broken UTF-8. Counting, cutting and
 * padding work in characters, while case folding and comparison touch ASCII letters alone.
 * charCount() is tested first and then serves as a second check on appendUtf8() and fixedWidth(),
 * so a fault in it can show up in their tests too.
 */
#include "values/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qor3::values {
namespace {

using namespace std::string_literals;

TEST(TextTest, CharCountCountsCodePoints) {
    struct Case {
        std::string s;
        std::size_t n;
    };
    // Texts with a NUL inside need the s suffix or an explicit length, because a plain literal
    // would end at the first NUL. In a broken sequence each byte counts by itself, so the two
    // bytes E2 82 give 2 and an encoded surrogate gives 3.
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {"caffè", 5},
        {"€5", 2},
        {"\xF0\x9F\x8D\x8E", 1},  // one emoji, four bytes
        {std::string(13, '\0'), 13},
        {"a\0b"s, 3},
        {"\xE8", 1},          // a stray byte counts as one character
        {"\xE2\x82", 2},      // a cut sequence: each byte on its own
        {"\xC0\xAF", 2},      // an overlong form is not a character
        {"\xED\xA0\x80", 3},  // a surrogate is not a character
    };
    for (const auto& c : cases) {
        // Prints the text with its odd bytes escaped, so that a failing case can be told from the
        // others.
        SCOPED_TRACE(testing::PrintToString(c.s));
        EXPECT_EQ(charCount(c.s), c.n);
    }
}

// Each length of the encoding at both of its ends, appended after what the text holds.
TEST(TextTest, AppendUtf8EncodesEveryLength) {
    struct Case {
        std::uint32_t cp;
        std::string utf8;
    };
    // The neighbours 7F and 80, 7FF and 800, FFFF and 10000 are where the encoding grows by a
    // byte; 10FFFF is the last code point there is.
    const std::vector<Case> cases = {
        {0x00, "\0"s},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE8, "è"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "€"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F34E, "\xF0\x9F\x8D\x8E"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cp);
        // Starting from "a" shows that the text is extended and not replaced. The count must then
        // be 2 for each code point, NUL included.
        std::string out = "a";
        appendUtf8(out, c.cp);
        EXPECT_EQ(out, "a" + c.utf8);
        EXPECT_EQ(charCount(out), 2u);
    }
}

TEST(TextTest, LeftCharsCutsAtCharacters) {
    struct Case {
        std::string s;
        std::size_t n;
        std::string expected;
    };
    // Five characters of "caffè latte" are six bytes, so a cut by bytes would split the è. A count
    // beyond the end returns the whole text, and 0 returns an empty one.
    const std::vector<Case> cases = {
        {"abcdef", 3, "abc"}, {"ab", 5, "ab"}, {"caffè latte", 5, "caffè"}, {"èèè", 2, "èè"},
        {"€uro", 1, "€"},     {"abc", 0, ""},  {"\0\0\0x"s, 3, "\0\0\0"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.s));
        EXPECT_EQ(leftChars(c.s, c.n), c.expected);
    }
}

TEST(TextTest, FixedWidthPadsAndCuts) {
    struct Case {
        std::string s;
        std::size_t n;
        std::string expected;
    };
    // "città" has five characters in six bytes, so a width of 7 adds two blanks and not one.
    // Thirteen NULs already fill their width and stay as they are, and seventeen digits lose the
    // last four.
    const std::vector<Case> cases = {
        {"80012345", 13, "80012345     "},
        {"8001234567890", 13, "8001234567890"},
        {"80012345678901234", 13, "8001234567890"},
        {"", 3, "   "},
        {"città", 7, "città  "},
        {std::string(13, '\0'), 13, std::string(13, '\0')},
        {"\0\0"s, 4, "\0\0  "s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.s));
        std::string out = fixedWidth(c.s, c.n);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(charCount(out), c.n);
    }
}

TEST(TextTest, TrimBlanksRemovesSpacesOnly) {
    struct Case {
        std::string s, expected;
    };
    // Tabs and NULs are not blanks: they stay, and they also stop the trimming.
    const std::vector<Case> cases = {
        {"  ab c  ", "ab c"}, {"", ""},         {"   ", ""},
        {"\tab\t", "\tab\t"}, {" \0 "s, "\0"s}, {"x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.s));
        EXPECT_EQ(trimBlanks(c.s), c.expected);
    }
}

TEST(TextTest, SameTextIsExact) {
    // A trailing blank makes a difference here, so a caller comparing padded fields has to trim
    // them first.
    EXPECT_TRUE(sameText("NONFA", "NONFA"));
    EXPECT_FALSE(sameText("A", "a"));
    EXPECT_FALSE(sameText("S", "S "));
}

TEST(TextTest, LowerAsciiLowersOnlyAsciiLetters) {
    struct Case {
        std::string s, expected;
    };
    // Bytes of UTF-8 characters (società, ÀB) are left as they are, so a name never changes
    // length or breaks a character.
    const std::vector<Case> cases = {
        {"CodArt", "codart"},
        {"società", "società"},
        {"ÀB", "Àb"},
        {"A_Z@[`{", "a_z@[`{"},
        {"", ""},
        {"x\0Y"s, "x\0y"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(lowerAscii(c.s), c.expected);
    }
    // The overload for one character follows the same rule: a byte outside ASCII comes back
    // unchanged.
    EXPECT_EQ(lowerAscii('Q'), 'q');
    EXPECT_EQ(lowerAscii('\xC0'), '\xC0');
}

TEST(TextTest, EqualsNoCaseAsciiIgnoresOnlyTheCaseOfAsciiLetters) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    // The pairs @ and `, [ and { differ by the same bit as a capital and its small letter. A
    // comparison that merely masked that bit would call them equal.
    const std::vector<Case> cases = {
        {"CodArt", "codart", true},
        {"C:\\KELVO", "c:\\kelvo", true},
        {"", "", true},
        {"x\0Y"s, "X\0y"s, true},
        {"codart", "codart ", false},   // lengths differ
        {"x\0a"s, "x\0b"s, false},      // a NUL does not end the comparison
        {"società", "SOCIETÀ", false},  // À is not ASCII: its bytes compare as they are
        {"ÀB", "Àb", true},
        {"@", "`", false},  // neighbours of the letters are not letters
        {"[", "{", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b);
        EXPECT_EQ(equalsNoCaseAscii(c.a, c.b), c.equal);
        // The answer must not depend on which text comes first.
        EXPECT_EQ(equalsNoCaseAscii(c.b, c.a), c.equal);
    }
}

// A quote inside the name is doubled, so a"b becomes "a""b" and the text after the quote remains
// part of the name instead of being read as SQL.
TEST(TextTest, QuoteIdentifierDoublesInnerQuotes) {
    EXPECT_EQ(quoteIdentifier("codean"), "\"codean\"");
    EXPECT_EQ(quoteIdentifier("società"), "\"società\"");
    EXPECT_EQ(quoteIdentifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(quoteIdentifier("x\" OR 1 --"), "\"x\"\" OR 1 --\"");
    EXPECT_EQ(quoteIdentifier(""), "\"\"");
}

// A text with n backslashes gives n + 1 pieces. The share path has four, hence five pieces: two
// empty ones in front and one at the end. The empty text gives one empty piece.
TEST(TextTest, SplitAtBackslashKeepsEveryPiece) {
    const struct {
        const char* s;
        std::vector<std::string_view> pieces;
    } cases[] = {
        {"", {""}},
        {"DATI.MDB", {"DATI.MDB"}},
        {"C:\\kelvo\\dati.mdb", {"C:", "kelvo", "dati.mdb"}},
        {"\\\\127.0.0.2\\cassa\\", {"", "", "127.0.0.2", "cassa", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(splitAtBackslash(c.s), c.pieces);
    }
}

TEST(TextTest, PrintableKeepsAMessageOnOneLine) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain text", "plain text"},
        {"77\r\nriga due\r\n", "77\\r\\nriga due\\r\\n"},
        {"\x1b[31mrosso", "\\x1b[31mrosso"},
        {"a\tb\x7f", "a\\tb\\x7f"},
        {std::string("\0\0", 2), "\\x00\\x00"},
        {"\\\\127.0.0.2\\cassa", "\\\\127.0.0.2\\cassa"},
        {"caff\xc3\xa8 \xe2\x82\xac", "caff\xc3\xa8 \xe2\x82\xac"},
        {"c1\xc2\x85x", "c1\\u0085x"},
        {"bad\xff\xc3", "bad\\xff\\xc3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(values::printable(c.in), c.out);
    }
}

}  // namespace
}  // namespace qor3::values
