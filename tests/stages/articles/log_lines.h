#pragma once
// Reading a run log back in stage tests.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qor3::testing {

// The lines of a log text, without their CR LF.
inline std::vector<std::string> logLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// How many lines are exactly `line`.
inline int countLine(std::string_view text, std::string_view line) {
    int n = 0;
    for (const auto& l : logLines(text))
        if (l == line) ++n;
    return n;
}

// How many lines hold `part`.
inline int countLinesWith(std::string_view text, std::string_view part) {
    int n = 0;
    for (const auto& l : logLines(text))
        if (l.find(part) != std::string::npos) ++n;
    return n;
}

}  // namespace qor3::testing
