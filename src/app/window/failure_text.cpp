/*
 * Puts Italian phrases in the place of known English ones inside an error text; whatever surrounds
 * them, such as a file name, stays as it is, and so does a text without a known phrase.
 */
#include "app/window/failure_text.h"

#include <utility>

namespace qor3::window {

std::string italianFailure(std::string error) {
    // Longer phrases first: none is a part of a later one.
    static const std::pair<const char*, const char*> kPhrases[] = {
        {"is an old Access database file; it must be converted to SQLite first",
         "è un vecchio file Access: va convertito in SQLite"},
        {"the database is locked by another program",
         "il database è bloccato da un altro programma"},
        {"is a folder, not a database", "è una cartella, non un database"},
        {"is empty, not a database", "è vuoto, non è un database"},
        {"is not an SQLite database", "non è un database SQLite"},
        {"cannot open record source", "non si apre la lettura"},
        {"cannot open database", "non si apre il database"},
        {"cannot open table", "non si apre la tabella"},
        {"file not found", "file non trovato"},
        {"cannot be read", "non si può leggere"},
    };
    for (const auto& [english, italian] : kPhrases) {
        const std::string from(english);
        // The search resumes behind the inserted text, so a replacement is not searched again for
        // the same phrase. In "a.mdb: file not found" the match at 7 gives way to 16 characters,
        // and the next search starts at 23.
        for (std::size_t at = error.find(from); at != std::string::npos;
             at = error.find(from, at + std::char_traits<char>::length(italian)))
            error.replace(at, from.size(), italian);
    }
    return error;
}

}  // namespace qor3::window
