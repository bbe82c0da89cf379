/*
 * Rewords a failure for the narrow text of a window row in three independent steps: English
 * phrases are replaced by Italian ones, the text is cut down to start at its first file, and the
 * end is dropped until a caller's measure accepts it. The last two work on words parted by single
 * blanks, and recognise paths by their form alone, without touching the disk. Because words are
 * split at blanks, a path that contains one is seen as several words.
 */
#include "app/window/failure_text.h"

#include <string_view>
#include <utility>
#include <vector>

namespace qor3::window {
namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // …

// The result has at least one element, even for an empty text, and shortenAtWord relies on that
// when it takes the first. Two blanks in a row give an empty word between them, so joining with
// single blanks restores the text.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t blank = text.find(' ', from);
        out.push_back(text.substr(from, blank - from));
        if (blank == std::string::npos) return out;
        from = blank + 1;
    }
}

// A word split into its opening bracket, its core and what closes it (brackets, colons).
struct Word {
    // The three parts put together again give the word unchanged.
    std::string open, core, close;
};

Word split(const std::string& w) {
    Word out;
    std::size_t begin = w.starts_with("(") ? 1 : 0;
    std::size_t end = w.size();
    while (end > begin && std::string_view("):;,").find(w[end - 1]) != std::string_view::npos)
        --end;
    out.open = w.substr(0, begin);
    out.core = w.substr(begin, end - begin);
    out.close = w.substr(end);
    return out;
}

// Accepts a host path, a network path with two leading backslashes, or a drive such as "C:\". A
// lone "/" is no path, and neither is "C:" without its backslash.
bool isPath(const std::string& s) {
    if (s.starts_with("/") && s.size() > 1) return true;
    if (s.starts_with("\\\\")) return true;
    return s.size() >= 3 && s[1] == ':' && s[2] == '\\' &&
           ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

std::string fileName(const std::string& path) {
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

std::string italianFailure(std::string error) {
    // Longer phrases first: none is a part of a later one.
    static const std::pair<const char*, const char*> kPhrases[] = {
        {"not an IPv4 address (four numbers with dots); host names are not looked up",
         "non è un indirizzo IPv4 (quattro numeri separati da punti); i nomi non vengono risolti"},
        {"is an old Access database file; it must be converted to SQLite first",
         "è un vecchio file Access: va convertito in SQLite"},
        {"this user may not send ICMP echo requests (ping)",
         "questo utente non può inviare il ping (ICMP)"},
        {"the database is locked by another program",
         "il database è bloccato da un altro programma"},
        {"the address is never sent to (0.x.x.x)", "all'indirizzo 0.x.x.x non si invia nulla"},
        {"no network host in the path", "nessun host di rete nel percorso"},
        {"is a folder, not a database", "è una cartella, non un database"},
        {"no path in casse.percorsoint", "nessun percorso in casse.percorsoint"},
        {"is empty, not a database", "è vuoto, non è un database"},
        {"is not an SQLite database", "non è un database SQLite"},
        {"cannot open record source", "non si apre la lettura"},
        {"cannot read record source", "non si legge la lettura"},
        {"No such file or directory", "file o cartella inesistente"},
        {"no echo reply within", "nessuna risposta al ping entro"},
        {"No space left on device", "spazio esaurito sul disco"},
        {"Read-only file system", "file system in sola lettura"},
        {"cannot open database", "non si apre il database"},
        {"network unreachable", "rete irraggiungibile"},
        {"Input/output error", "errore di lettura o scrittura"},
        {"cannot open table", "non si apre la tabella"},
        {"Permission denied", "permesso negato"},
        {"host unreachable", "host irraggiungibile"},
        {"Is a directory", "è una cartella"},
        {"file not found", "file non trovato"},
        {"cannot be read", "non si può leggere"},
        {"SQLite code", "codice SQLite"},
        {", code ", ", codice "},
    };
    // Phrases are applied in table order, each to the result of those before it, and matched with
    // exact case. After a replacement the search goes on behind the Italian text, measured in
    // bytes as std::string counts, so the inserted words are not searched again for the same
    // phrase.
    for (const auto& [english, italian] : kPhrases) {
        const std::string from(english);
        for (std::size_t at = error.find(from); at != std::string::npos;
             at = error.find(from, at + std::char_traits<char>::length(italian)))
            error.replace(at, from.size(), italian);
    }
    return error;
}

std::string briefFailure(const std::string& text) {
    const std::vector<std::string> all = words(text);
    // The size of the list stands for "no path found"; the loop ends at the first path, and every
    // word before it is left out of the brief text.
    std::size_t firstPath = all.size();
    for (std::size_t k = 0; k < all.size() && firstPath == all.size(); ++k)
        if (isPath(split(all[k]).core)) firstPath = k;
    if (firstPath == all.size()) return text;

    std::vector<std::string> out;
    // True only just after a path with no punctuation behind it, the one place where a bracketed
    // path is taken as the same file's second name.
    bool afterPath = false;
    for (std::size_t k = firstPath; k < all.size(); ++k) {
        const Word w = split(all[k]);
        if (!isPath(w.core)) {
            out.push_back(all[k]);
            afterPath = false;
            continue;
        }
        if (afterPath && w.open == "(" && !out.empty()) {
            // The Windows path of the host path just named: only what closes after it stays.
            out.back() += w.close.substr(w.close.starts_with(")") ? 1 : 0);
            afterPath = false;
            continue;
        }
        out.push_back(w.open + fileName(w.core) + w.close);
        afterPath = w.close.empty();
    }
    std::string joined;
    for (const std::string& w : out) joined += (joined.empty() ? "" : " ") + w;
    return joined;
}

std::string shortenAtWord(const std::string& text,
                          const std::function<bool(const std::string&)>& fits) {
    if (fits(text)) return text;
    // The words kept, without the colon or comma that led on to the next, and "…".
    const auto cut = [](std::string kept) {
        while (!kept.empty() && std::string_view(":;,").find(kept.back()) != std::string_view::npos)
            kept.pop_back();
        return kept + kEllipsis;
    };
    const std::vector<std::string> all = words(text);
    // The first word is taken without asking `fits`, so there is a result even when nothing fits.
    std::string kept = all.front(), best = cut(kept);
    for (std::size_t k = 1; k < all.size(); ++k) {
        kept += " " + all[k];
        std::string candidate = cut(kept);
        // Stops at the first candidate that is too long, on the understanding that adding words
        // does not make a text fit again; `best` still holds the last one accepted.
        if (!fits(candidate)) break;
        best = std::move(candidate);
    }
    return best;
}

}  // namespace qor3::window
