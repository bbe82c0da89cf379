/*
 * Sums up a folder in one line of text, counting its files in a single pass and then asking the
 * file system for the free room.
 */
#include "app/folder_usage.h"

#include <fmt/format.h>

namespace qor3::app {

// 7500000 becomes 7500 KB, then "7.5 MB"; TB is the last unit, however large the number.
std::string sizeText(std::uintmax_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    double size = static_cast<double>(bytes) / 1000;
    const char* unit = "KB";
    for (const char* next : {"MB", "GB", "TB"}) {
        if (size < 1000) break;
        size /= 1000;
        unit = next;
    }
    return fmt::format("{:.1f} {}", size, unit);
}

std::string folderUsage(const std::filesystem::path& folder) {
    std::uintmax_t bytes = 0, files = 0;
    std::error_code ec;
    // A folder that cannot be opened yields no entries, so the text then begins "0 files, 0
    // bytes".
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (!e.is_regular_file(ec)) continue;
        const std::uintmax_t size = e.file_size(ec);
        if (ec) continue;  // gone meanwhile
        bytes += size;
        ++files;
    }
    std::string text =
        fmt::format("{} {}, {}", files, files == 1 ? "file" : "files", sizeText(bytes));
    const std::filesystem::space_info room = std::filesystem::space(folder, ec);
    if (!ec) text += ", " + sizeText(room.available) + " free";
    return text;
}

}  // namespace qor3::app
