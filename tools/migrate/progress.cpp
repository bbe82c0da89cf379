/*
 * Draws a one-line progress bar that rewrites itself. start decides whether the table gets a bar,
 * and advance and finish do nothing when it does not.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>

namespace qor3::migrate {

TerminalProgress::TerminalProgress(std::FILE* out)
    : out_(out), terminal_(::isatty(::fileno(out)) == 1) {}

void TerminalProgress::start(const std::string& table, std::int64_t total) {
    // An active bar has a total above kMinRows, so the divisions by total_ cannot meet zero.
    active_ = terminal_ && total > kMinRows;
    table_ = table;
    total_ = total;
    shown_ = -1;
    if (active_) draw(0);
}

void TerminalProgress::advance(std::int64_t done) {
    if (!active_) return;
    const int percent = static_cast<int>(std::min<std::int64_t>(100, done * 100 / total_));
    // Redraws only when the percentage changes, not for every row.
    if (percent != shown_) draw(done);
}

void TerminalProgress::draw(std::int64_t done) {
    const int percent = static_cast<int>(std::min<std::int64_t>(100, done * 100 / total_));
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(out_, "\r%-20.20s [%s%s] %3d%% %lld/%lld", table_.c_str(),
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), percent,
                 static_cast<long long>(done), static_cast<long long>(total_));
    std::fflush(out_);
    shown_ = percent;
}

void TerminalProgress::finish() {
    if (!active_) return;
    // Shows the full bar whatever count advance last gave.
    draw(total_);
    std::fputc('\n', out_);
    active_ = false;
}

}  // namespace qor3::migrate
