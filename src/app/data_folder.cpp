/*
 * Splits a database path at its backslashes to find the folder in front of the main database, and
 * upper-cases ASCII letters.
 */
#include "app/data_folder.h"

#include <string_view>
#include <vector>

#include "values/text.h"

namespace qor3 {

std::optional<std::string> dataFolderOfDatabase(const std::string& database) {
    // The first eleven pieces are looked at.
    const std::vector<std::string_view> pieces = values::splitAtBackslash(database);
    std::string folder;
    for (std::size_t k = 0; k < pieces.size() && k <= 10; ++k) {
        const std::string name = values::trimBlanks(pieces[k]);
        // The trimmed name serves the comparison only; a bare "dati.mdb" gives an empty folder,
        // not nullopt.
        if (name == "dati.mdb" || name == "Dati.mdb" || name == "DATI.MDB") return folder;
        (folder += pieces[k]) += "\\";
    }
    return std::nullopt;
}

std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace qor3
