#include "log/run_log.h"

#include <fmt/format.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "platform/platform_error.h"
#include "values/text.h"

namespace qor3::log {

namespace {

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// One conversion descriptor for the length of a call.
class Converter {
  public:
    Converter() : cd_(iconv_open("WINDOWS-1252", "UTF-8")) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw LogError(fmt::format("cannot convert to Windows-1252: {}", std::strerror(errno)));
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

}  // namespace

std::string logFileName(const platform::LocalTime& startDay) {
    return fmt::format("C:\\kelvo\\bkp\\logqor3_{:02}{:02}{:04}.txt", startDay.day, startDay.month,
                       startDay.year);
}

std::string toWindows1252(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    Converter conv;
    std::string out;
    out.reserve(utf8.size());
    // Character by character: ASCII is copied, every other character is handed to iconv
    // on its own. A character without a Windows-1252 form, or a byte that starts no
    // UTF-8 character, becomes one "?"; nothing is dropped. (One iconv call over the whole
    // text would rescan the rest of it at each such character.)
    for (std::size_t pos = 0; pos < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[pos]);
        if (c < 0x80) {
            out += utf8[pos++];
            continue;
        }
        const std::size_t len = values::charLength(utf8, pos);
        char converted = '?';
        if (len > 1) {
            char* in = const_cast<char*>(utf8.data() + pos);
            std::size_t inLeft = len;
            char* dst = &converted;
            std::size_t outLeft = 1;
            if (iconv(conv.get(), &in, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1))
                converted = '?';
            iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        }
        out += converted;
        pos += len;
    }
    return out;
}

RunLog::RunLog(platform::FileSystem& files, platform::Clock& clock, std::ostream& lost)
    : files_(files), clock_(clock), lost_(lost) {}

RunLog::~RunLog() { close(); }

std::string RunLog::open() {
    close();
    fileLog_ = logFileName(clock_.now());
    try {
        file_ = files_.openForAppend(fileLog_);
    } catch (const platform::FileError& e) {
        throw LogError(fmt::format("cannot open the run log {} ({}): {}", fileLog_,
                                   e.hostPath().string(), std::strerror(e.error())));
    } catch (const platform::PlatformError& e) {
        throw LogError(fmt::format("cannot open the run log {}: {}", fileLog_, e.what()));
    }
    return fileLog_;
}

// Messages quote the store's data (keys, paths, the engine's messages): each is made
// printable on one line here, where every line passes, so that no value can end a line or
// send a terminal's control codes. The program's own texts hold no control character and
// pass unchanged.
void RunLog::plain(std::string_view message) {
    if (!file_) return;
    write(values::printable(message), "");
}

void RunLog::stamped(std::string_view message) {
    if (!file_) return;
    const platform::LocalTime t = clock_.now();
    write(values::printable(message), fmt::format("{:02}/{:02}/{:04}-{:02}:{:02}:{:02}", t.day,
                                                  t.month, t.year, t.hour, t.minute, t.second));
}

void RunLog::close() {
    file_.reset();  // every line is already flushed
}

void RunLog::write(const std::string& message, const std::string& stamp) {
    if (!file_) return;
    // Each line is flushed as it is written, so that an unattended run that stops
    // abruptly still leaves its last lines in the file. A line that cannot be written is
    // left out whole (the file keeps only whole lines) and goes to standard error instead.
    try {
        file_->append(toWindows1252(stamp + message + "\r\n"));
    } catch (const platform::FileError& e) {
        lost_ << "qor3: not written to the run log " << fileLog_ << ": " << stamp << message << "\n"
              << std::flush;
        throw LogError(
            fmt::format("cannot write to the run log {}: {}", fileLog_, std::strerror(e.error())));
    }
}

}  // namespace qor3::log
