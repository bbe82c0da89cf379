#pragma once
// The run log: one text file per start-up day, "C:\kelvo\bkp\logqor3_" + ddmmyyyy + ".txt".
// Lines end in CR LF; the file holds Windows-1252 bytes (a character without a
// Windows-1252 form is written as "?"). Every line is flushed as it is written. A message
// is one line whatever it quotes: control characters in it are shown escaped
// (values::printable). The file holds whole lines only: a line that cannot be written is
// left out whole and shown on standard error.

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/interfaces.h"

namespace qor3::log {

// Raised when the log cannot be opened or written; the message names the file.
class LogError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The Windows path of the log of a start-up day.
std::string logFileName(const platform::LocalTime& startDay);
// UTF-8 to Windows-1252, "?" for what has no Windows-1252 form.
std::string toWindows1252(std::string_view utf8);

class RunLog {
  public:
    // `lost` receives the lines that could not be written (standard error).
    RunLog(platform::FileSystem& files, platform::Clock& clock, std::ostream& lost = std::cerr);
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Computes logFile from today's date and opens it for appending (created when missing).
    // Returns logFile. Throws LogError naming the file when it cannot be opened.
    std::string open();
    bool isOpen() const { return file_ != nullptr; }
    const std::string& fileName() const { return fileLog_; }

    // Throw LogError when the line cannot be written (it is then on `lost`, and not in the
    // file).
    void plain(std::string_view message);    // message + CR LF
    void stamped(std::string_view message);  // "dd/mm/yyyy-hh:mm:ss" + message + CR LF
    void close();

  private:
    void write(const std::string& message, const std::string& stamp);
    platform::FileSystem& files_;
    platform::Clock& clock_;
    std::ostream& lost_;
    std::string fileLog_;
    std::unique_ptr<platform::AppendFile> file_;
};

}  // namespace qor3::log
