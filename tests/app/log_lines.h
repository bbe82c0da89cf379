#pragma once
// The run log as a test reads it back: its lines without CR LF.

#include <string>
#include <vector>

namespace qor3::testing {

// The stamp that FakeClock gives every timestamped line.
inline const std::string kStamp = "10/03/2025-09:15:02";

inline std::vector<std::string> logLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find("\r\n", start);
        if (end == std::string::npos) {
            if (start < text.size()) lines.push_back(text.substr(start) + "<no CR LF>");
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
}

inline int countContaining(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) ++n;
    return n;
}

// Index of the first line equal to `line`, -1 when there is none.
inline int indexOf(const std::vector<std::string>& lines, const std::string& line) {
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (lines[k] == line) return static_cast<int>(k);
    return -1;
}

}  // namespace qor3::testing
