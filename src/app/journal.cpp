/*
 * Turns any text into one clean line for standard error and decides whether there is a journal to
 * write to at all. The choice looks at the stream itself, so the environment variable alone is not
 * enough.
 */
#include "app/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "values/text.h"

namespace qor3::app {

std::string journalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t n = values::charLength(text, pos);
        const auto byte = static_cast<unsigned char>(text[pos]);
        // A length of 1 on a byte of 0x80 or above marks a malformed sequence, since ASCII alone
        // is valid as a single byte.
        if (n == 1 && byte >= 0x80)
            out += "\xEF\xBF\xBD";  // U+FFFD
        else if (n == 1 && (byte < 0x20 || byte == 0x7F))
            out += ' ';
        else
            out.append(text.substr(pos, n));
        pos += n;
    }
    return out;
}

bool isJournalStream(int fd, const char* journalStream) {
    if (journalStream == nullptr || *journalStream == '\0') return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    // Device 8 and inode 1234 give "8:1234", which must match the whole variable.
    const std::string expected = std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                                 std::to_string(static_cast<unsigned long long>(st.st_ino));
    return expected == journalStream;
}

std::unique_ptr<Journal> Journal::forStandardError() {
    if (isJournalStream(STDERR_FILENO, std::getenv("JOURNAL_STREAM")))
        return std::make_unique<Journal>(std::cerr, true);
    if (::isatty(STDERR_FILENO) == 1) return std::make_unique<Journal>(std::cerr, false);
    return nullptr;
}

void Journal::write(Priority priority, std::string_view text) {
    std::string line;
    if (prefixes_) line = "<" + std::to_string(static_cast<int>(priority)) + ">";
    line += journalText(text);
    line += '\n';
    // Flushed at once, so the line is not held back in a buffer.
    out_ << line << std::flush;
}

}  // namespace qor3::app
