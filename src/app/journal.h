#pragma once
// The journal: one-line messages on standard error for the service manager's journal, with
// the priority prefix that journald reads ("<3>" error, "<4>" warning, "<6>" info). They
// come beside the run log and never in its place. The text is made valid UTF-8 on one line
// (values::printable: control characters, line ends included, and bytes that start no
// well-formed sequence are shown escaped).

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace qor3::app {

enum class Priority { Error = 3, Warning = 4, Info = 6 };

class Journal {
  public:
    // Writes to `out`, each line led by its priority prefix when `prefixes` is set.
    Journal(std::ostream& out, bool prefixes) : out_(out), prefixes_(prefixes) {}

    // Standard error when it is the journal (JOURNAL_STREAM names it; with prefixes) or a
    // terminal (without); nullptr otherwise, so that cron and scripts get no extra lines.
    static std::unique_ptr<Journal> forStandardError();

    void write(Priority priority, std::string_view text);
    bool prefixes() const { return prefixes_; }

  private:
    std::ostream& out_;
    bool prefixes_;
};

// Whether the environment's JOURNAL_STREAM ("device:inode") names the file open on `fd`.
bool isJournalStream(int fd, const char* journalStream);

}  // namespace qor3::app
