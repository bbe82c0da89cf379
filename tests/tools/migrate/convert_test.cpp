// Old values turned into what the new columns store: the storage conventions (Null stays
// Null, texts whole, barcodes digit for digit, dates as ISO text) and the refusals.

#include "convert.h"

#include <gtest/gtest.h>

#include <cmath>

#include "jet_text.h"
#include "old_dates.h"

namespace qor3::migrate {
namespace {

// The two columns differ in their last flag, which marks a column of times. It matters for the
// value 0, which is either midnight or a date.
const OldColumn kDateColumn{"bdator", OldType::DateTime, 8, false};
const OldColumn kTimeColumn{"bora", OldType::DateTime, 8, true};

TEST(OldDates, IsoTextByWhatTheValueHolds) {
    // An old date counts days from 1899-12-30, with the time of day as its fraction: 45726.5 is
    // noon on 2025-03-10, and 50709 seconds are 14:05:09.
    struct Case {
        double days;
        bool timeColumn;
        const char* iso;
    };
    // For -1.25 the whole part gives 1899-12-29 and the 0.25 then runs forward to 06:00; taking
    // the floor instead would give 1899-12-28 18:00. Rounding to seconds comes before the choice
    // of form: 86399.6 seconds become 86400, which carries into the next day and leaves a
    // midnight, written as the day alone.
    const Case cases[] = {
        {45726.0, false, "2025-03-10"},           // midnight: the day alone
        {45726.5, false, "2025-03-10 12:00:00"},  // day and time
        {45726.0 + 50709.0 / 86400, false, "2025-03-10 14:05:09"},
        {50709.0 / 86400, false, "14:05:09"},  // day zero: a time of day
        {0.0, true, "00:00:00"},               // midnight in a time column
        {0.0, false, "1899-12-30"},
        {-1.25, false, "1899-12-29 06:00:00"},  // before day zero the fraction counts forward
        {-728.0, false, "1898-01-01"},
        {-657434.0, false, "0100-01-01"},
        {2958465.0, false, "9999-12-31"},
        {2958465.0 + 86399.0 / 86400, false, "9999-12-31 23:59:59"},
        {45726.0 + 86399.6 / 86400, false, "2025-03-11"},  // rounds to the next midnight
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(isoFromOldDate(c.days, c.timeColumn), std::optional<std::string>(c.iso));
    }
    // One day past either end of the range, and a NaN. Comparisons of a NaN with a bound are
    // false, so a check that only asks "too small or too large" would let it through.
    for (double outside : {-657435.0, 2958466.0, std::nan("")}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(isoFromOldDate(outside, false), std::nullopt);
    }
}

// Unwraps a conversion that should have succeeded. A refusal is recorded as a failure with its
// reason, and an empty cell is returned so that the loop over the cases can go on.
Cell cellOf(const Converted& c) {
    if (const Cell* cell = std::get_if<Cell>(&c)) return *cell;
    ADD_FAILURE() << "refused: " << std::get<Refusal>(c).reason;
    return {};
}

TEST(ConvertField, ValuesArriveAsTheColumnStoresThem) {
    const OldColumn text{"eanrig", OldType::Text, 13, false};
    // Also used for singles, currency, booleans and binary data: the conversion has to follow the
    // kind of the value, not the declared type of the column.
    const OldColumn number{"n", OldType::Double, 8, false};
    // Built by count, because a literal of NULs converted to a string would end at the first one.
    const std::string nuls(13, '\0');
    struct Case {
        const char* what;
        Field field;
        const OldColumn& from;
        Affinity to;
        Cell expected;
    };
    // Currency is an integer in ten-thousandths, so 127500 is 12.75 and 40000 is 4. A single
    // becomes text by its own shortest form, "1.1", but as a real keeps its exact widened value,
    // so 0.1f does not turn into the double 0.1. Affinity::Blob, a column without a type, leaves
    // texts and numbers as they are: "007" keeps its zeros.
    const Case cases[] = {
        {"Null stays Null in a text column", Field::null(), text, Affinity::Text, Cell::null()},
        {"Null stays Null in a number column", Field::null(), number, Affinity::Real, Cell::null()},
        {"an empty text stays an empty text", Field::text(""), text, Affinity::Text,
         Cell::text("")},
        {"13 NUL characters kept", Field::text(nuls), text, Affinity::Text, Cell::text(nuls)},
        {"a barcode text keeps its leading zeros", Field::text("0012345678905"), text,
         Affinity::Text, Cell::text("0012345678905")},
        {"trailing blanks kept", Field::text("8001 "), text, Affinity::Text, Cell::text("8001 ")},
        {"a barcode held as a double, digit for digit", Field::real64(8001234567890.0), number,
         Affinity::Text, Cell::text("8001234567890")},
        {"a double in a text column, shortest form", Field::real64(0.1), number, Affinity::Text,
         Cell::text("0.1")},
        {"a single in a text column, as the single read", Field::single(1.1f), number,
         Affinity::Text, Cell::text("1.1")},
        {"currency in a text column, exact", Field::currency(127500), number, Affinity::Text,
         Cell::text("12.75")},
        {"currency as a real, its decimal", Field::currency(-10001), number, Affinity::Real,
         Cell::number(-1.0001)},
        {"a single as a real, no further loss", Field::single(0.1f), number, Affinity::Real,
         Cell::number(static_cast<double>(0.1f))},
        {"a whole double into an integer", Field::real64(22.0), number, Affinity::Integer,
         Cell::whole(22)},
        {"whole currency into an integer", Field::currency(40000), number, Affinity::Integer,
         Cell::whole(4)},
        {"a text that spells a number into an integer", Field::text(" 7 "), text, Affinity::Integer,
         Cell::whole(7)},
        {"a text that spells a number into a real", Field::text("1.22"), text, Affinity::Real,
         Cell::number(1.22)},
        {"an integer into a text column", Field::whole(-3), number, Affinity::Text,
         Cell::text("-3")},
        {"yes into an integer", Field::boolean(true), number, Affinity::Integer, Cell::whole(1)},
        {"no into a text", Field::boolean(false), number, Affinity::Text, Cell::text("0")},
        {"a date into a text column", Field::date(45726.0), kDateColumn, Affinity::Text,
         Cell::text("2025-03-10")},
        {"a time into a column without a type", Field::date(0.5), kTimeColumn, Affinity::Blob,
         Cell::text("12:00:00")},
        {"a text stays a text without a type", Field::text("007"), text, Affinity::Blob,
         Cell::text("007")},
        {"a number stays a number without a type", Field::whole(7), number, Affinity::Blob,
         Cell::whole(7)},
        {"binary data into a column without a type", Field::blob(std::string("\x01\x00", 2)),
         number, Affinity::Blob, Cell::blob(std::string("\x01\x00", 2))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Cell got = cellOf(convertField(c.field, c.from, c.to));
        EXPECT_TRUE(got.sameAs(c.expected))
            << describe(got) << " expected " << describe(c.expected);
    }
}

TEST(ConvertField, ValuesTheColumnCannotTakeAreRefused) {
    // One text column serves all the cases, so the refusals depend on the value and the target
    // affinity alone.
    const OldColumn any{"c", OldType::Text, 10, false};
    struct Case {
        const char* what;
        Field field;
        Affinity to;
    };
    // Currency 15 is 0.0015, hence not whole. A date is refused by a number column although it is
    // held as a double, and binary data by a text column even when its bytes would read as text.
    // 3e6 days lie beyond 2958465, the last day of 9999.
    const Case cases[] = {
        {"a fraction into an integer", Field::real64(1.5), Affinity::Integer},
        {"fractional currency into an integer", Field::currency(15), Affinity::Integer},
        {"a word into an integer", Field::text("abc"), Affinity::Integer},
        {"an empty text into a real", Field::text(""), Affinity::Real},
        {"a date into a number column", Field::date(45726.0), Affinity::Real},
        {"binary data into a text column", Field::blob("ab"), Affinity::Text},
        {"a date out of range", Field::date(3e6), Affinity::Text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(std::holds_alternative<Refusal>(convertField(c.field, any, c.to)));
    }
}

TEST(JetText, EveryCharacterKept) {
    using namespace std::string_literals;
    // Compressed: "AB", a switch to two bytes a character, U+20AC, a switch back, "C".
    const std::string compressed =
        "\xFF\xFE"
        "AB\x00\xAC\x20\x00"
        "C"s;
    // Literals are split before "C", and before "AB" above, because a hex escape takes in every
    // hex digit that follows it: "\xACC" would be one escape, not two characters.
    EXPECT_EQ(utf8FromJet4(compressed),
              "AB\xE2\x82\xAC"
              "C");
    // The explicit length keeps the trailing zero byte. Without the leading FF FE the bytes are
    // read as plain two-byte characters, so a zero pair is a NUL character and not a switch.
    const std::string withNul(
        "A\x00\x00\x00"
        "B\x00",
        6);  // UTF-16LE "A", NUL, "B"
    EXPECT_EQ(utf8FromJet4(withNul), std::string("A\0B", 3));
    // Low byte first, the units are D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. They
    // must become one four-byte sequence, not two of three bytes.
    const std::string pair("\x3D\xD8\x00\xDE", 4);  // U+1F600 as a surrogate pair
    EXPECT_EQ(utf8FromJet4(pair), "\xF0\x9F\x98\x80");
    // 0x80 is the euro sign in Windows-1252, while 0x81 has no character there and is kept as
    // U+0081 rather than dropped or replaced.
    EXPECT_EQ(utf8FromWindows1252("Bol\xEDvar \x80 \x81"), "Bol\xC3\xADvar \xE2\x82\xAC \xC2\x81");
    EXPECT_EQ(utf8FromWindows1252(std::string("\0\0", 2)), std::string("\0\0", 2));
}

}  // namespace
}  // namespace qor3::migrate
