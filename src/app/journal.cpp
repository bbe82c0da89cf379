/*
 * Writes message lines to standard error when it is the systemd journal or a terminal, with a
 * "<N>" priority prefix for the journal only.
 */
#include "app/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "values/text.h"

namespace qor3::app {

// Child processes inherit JOURNAL_STREAM even when their output is redirected, so its device:inode
// pair is compared with what fd really is.
bool isJournalStream(int fd, const char* journalStream) {
    if (journalStream == nullptr || *journalStream == '\0') return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    const std::string expected = std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                                 std::to_string(static_cast<unsigned long long>(st.st_ino));
    return expected == journalStream;
}

// Null when standard error is neither, for example a plain file; the caller has to allow for that.
std::unique_ptr<Journal> Journal::forStandardError() {
    if (isJournalStream(STDERR_FILENO, std::getenv("JOURNAL_STREAM")))
        return std::make_unique<Journal>(std::cerr, true);
    if (::isatty(STDERR_FILENO) == 1) return std::make_unique<Journal>(std::cerr, false);
    return nullptr;
}

void Journal::write(Priority priority, std::string_view text) {
    std::string line;
    if (prefixes_) line = "<" + std::to_string(static_cast<int>(priority)) + ">";
    line += values::printable(text);
    line += '\n';
    out_ << line << std::flush;
}

}  // namespace qor3::app
