#include "app/data_folder.h"

#include "values/text.h"

namespace qor3 {

std::optional<std::string> Cartella_dati(const std::string& database) {
    std::string folder;
    std::size_t start = 0;
    for (int k = 0; k <= 10; ++k) {
        const std::size_t end = database.find('\\', start);
        const std::string component =
            database.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string name = values::trimBlanks(component);
        if (name == "dati.mdb" || name == "Dati.mdb" || name == "DATI.MDB") return folder;
        if (end == std::string::npos) break;
        folder += component + "\\";
        start = end + 1;
    }
    return std::nullopt;
}

std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace qor3
