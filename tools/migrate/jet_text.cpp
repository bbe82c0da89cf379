/*
 * Turns text bytes from an old database file into UTF-8, for two source encodings. Jet 4 text is
 * first unpacked into UTF-16 code units, and only then encoded, so that surrogate pairs are joined
 * across the whole string. Windows-1252 text goes byte by byte straight to code points. Neither
 * path reports an error: malformed input is replaced or dropped.
 */
#include "jet_text.h"

#include <cstdint>

#include "values/text.h"

namespace qor3::migrate {

namespace {

// UTF-16 code units to UTF-8.
std::string utf8FromUnits(const std::u16string& units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra ++i keeps the low half
            // from being read again.
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form, so it becomes the
            // replacement character.
            u = 0xFFFD;
        }
        values::appendUtf8(out, u);
    }
    return out;
}

}  // namespace

std::string utf8FromJet4(std::string_view s) {
    std::u16string units;
    units.reserve(s.size());
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        bool compressed = true;
        for (std::size_t i = 2; i < s.size();) {
            // A zero byte switches between one-byte and two-byte units and yields no character: FF
            // FE 41 00 AC 20 00 42 gives "A€B".
            if (byte(i) == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                units += static_cast<char16_t>(byte(i));
                ++i;
            } else if (i + 1 < s.size()) {
                units += static_cast<char16_t>(byte(i) | (byte(i + 1) << 8));
                i += 2;
            } else {
                break;
            }
        }
    } else {
        // Plain little-endian pairs; an odd last byte is dropped.
        for (std::size_t i = 0; i + 1 < s.size(); i += 2)
            units += static_cast<char16_t>(byte(i) | (byte(i + 1) << 8));
    }
    return utf8FromUnits(units);
}

std::string utf8FromWindows1252(std::string_view s) {
    // 0x80..0x9F; 0 marks the unassigned bytes, which keep their own number.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        std::uint32_t cp = c;
        // 0x80 becomes U+20AC, while the unassigned 0x81 stays U+0081.
        if (c >= 0x80 && c <= 0x9F && kHigh[c - 0x80] != 0) cp = kHigh[c - 0x80];
        values::appendUtf8(out, cp);
    }
    return out;
}

}  // namespace qor3::migrate
