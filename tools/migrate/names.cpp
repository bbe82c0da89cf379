/*
 * Folds names to lower case byte by byte, so that sameName and findTable can compare them by plain
 * string equality.
 */
#include "names.h"

#include "old_file.h"

namespace qor3::migrate {

std::string foldName(std::string_view name) {
    std::string out(name);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // U+00C0..U+00DE (but not U+00D7, the multiplication sign) are 0xC3 0x80..0x9E.
            auto d = static_cast<unsigned char>(out[i + 1]);
            // À is 0xC3 0x80 and becomes 0xC3 0xA0, à: adding 0x20 to the second byte keeps the
            // length the same.
            if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
            ++i;
        }
    }
    return out;
}

bool sameName(std::string_view a, std::string_view b) { return foldName(a) == foldName(b); }

const OldTable* findTable(const OldFile& file, const std::string& name) {
    const std::string wanted = foldName(name);
    // The first match wins; the pointer refers into the file's own list.
    for (const OldTable& t : file.tables())
        if (foldName(t.name) == wanted) return &t;
    return nullptr;
}

}  // namespace qor3::migrate
