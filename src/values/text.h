#pragma once
// Text rules of the data. Texts are UTF-8; lengths and cuts count characters
// (code points), not bytes. Texts may hold NUL characters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qor3::values {

// The first n characters of a text (the whole text when shorter).
std::string leftChars(std::string_view s, std::size_t n);
// A text of exactly n characters: cut at n, padded on the right with blanks.
std::string fixedWidth(std::string_view s, std::size_t n);
// Blanks (spaces only) removed at both ends.
std::string trimBlanks(std::string_view s);
std::size_t charCount(std::string_view s);
// The byte length of the character that starts at byte `pos` (pos < s.size()): the length
// of a well-formed UTF-8 sequence there, 1 for a byte that starts none (each such byte
// counts as one character).
std::size_t charLength(std::string_view s, std::size_t pos);
// ASCII letters in lower case; every other byte (UTF-8 included) as it is. Names of tables,
// fields and files compare this way.
inline char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string lowerAscii(std::string_view text);
// Whether two texts are equal once ASCII letters are lower-cased (every other byte compares
// as it is). Inline: the database layer matches field names this way on every read.
inline bool equalsNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}
// An SQL identifier in double quotes, a double quote inside doubled: codean -> "codean".
std::string quoteIdentifier(std::string_view name);
// The pieces of a text between backslashes, pointing into it: a\b\ gives "a", "b" and "";
// an empty text gives one empty piece.
std::vector<std::string_view> splitAtBackslash(std::string_view s);
// A text made printable on one line, for the log, the journal and reports: CR, LF, TAB
// and the other C0 control characters, DEL and the C1 controls (U+0080..U+009F) are shown
// escaped (\r, \n, \t, \xNN, \u00NN); every other character, UTF-8 included, stays as
// it is (a backslash too: Windows paths read as they are written). A byte that starts no
// well-formed UTF-8 sequence shows as \xNN.
std::string printable(std::string_view s);
// Appends the UTF-8 form of code point `cp` (at most U+10FFFF) to `out`.
void appendUtf8(std::string& out, std::uint32_t cp);
// Exact, case-sensitive comparison (codes such as "A", "NONFA" are whole texts).
inline bool sameText(std::string_view a, std::string_view b) { return a == b; }

}  // namespace qor3::values
